// Event scripts of vexel-render --events: the lines that make events (frames from `at` and
// `N:`, clicks expanded, keys by name and by character with modifiers, `press`), comments, and
// bad lines refused with their line number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_script.h"
#include "player/key_translation.h"

namespace vexel {
namespace {

using Kind = ScriptedEvent::Kind;

// Collects each event's kind in order, so one comparison checks the whole expanded sequence.
std::vector<Kind> kindsOf(const EventScript& script) {
    std::vector<Kind> kinds;
    for (const ScriptedEvent& event : script.events) {
        kinds.push_back(event.kind);
    }
    return kinds;
}

TEST(EventScript, LinesBecomeTimedEvents) {
    std::string error;
    const std::optional<EventScript> script = parseEventScript(
        "# leading comment\n"
        "move 1 2\n"
        "at 3   ; section\n"
        "CLICK 10 -20\n"
        "wheel -2\n"
        "2: leave\n"
        "keydown shift+Tab\n"
        "press 'B'\n"
        "char ';'\n"
        "keyup F12\n",
        error);
    ASSERT_TRUE(script) << error;
    // A click expands to Move, Down and Up, and a press to KeyDown, Character and KeyUp. Keywords
    // match in any case. Events before any `at` fall on frame 1. Text after `;` or `#` is a
    // comment, but a quoted ';' is a character.
    EXPECT_EQ(kindsOf(*script),
              (std::vector<Kind>{Kind::Move, Kind::Leave, Kind::Move, Kind::Down, Kind::Up, Kind::Wheel, Kind::KeyDown,
                                 Kind::KeyDown, Kind::Character, Kind::KeyUp, Kind::Character, Kind::KeyUp}));
    const std::vector<ScriptedEvent>& e = script->events;
    EXPECT_EQ(e[0].frame, 1);
    EXPECT_EQ(e[1].frame, 2); // "2:" sorts before the events of frame 3
    EXPECT_EQ(e[2].frame, 3);
    // The click's position lands on the Move it begins with, and negative coordinates are
    // accepted.
    EXPECT_EQ(e[2].x, 10);
    EXPECT_EQ(e[2].y, -20);
    EXPECT_EQ(e[5].wheelLines, -2);
    EXPECT_EQ(e[6].virtualKey, vk::kTab);
    EXPECT_TRUE(e[6].shift);
    // 'B' is the B key with shift, typing b shifted.
    EXPECT_EQ(e[7].virtualKey, vk::kLetterA + 1);
    EXPECT_TRUE(e[7].shift);
    EXPECT_EQ(e[8].character, U'b');
    EXPECT_EQ(e[10].character, U';');
    // F12 is expected eleven codes past F1.
    EXPECT_EQ(e[11].virtualKey, vk::kF1 + 11);
}

TEST(EventScript, BadLinesNameTheirLine) {
    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad cases[] = {
        {"move 1 2\nclik 3 4\n", "line 2: unknown event 'clik'"},
        {"move 1\n", "line 1: expected 'move X Y'"},
        {"move 1 2 3\n", "line 1: expected 'move X Y'"},
        {"move 1 200000\n", "line 1: expected whole stage pixels"},
        {"at 0\n", "line 1: expected 'at FRAME'"},
        {"\n\nat 2 3\n", "line 3: expected 'at FRAME'"},
        {"0: down\n", "line 1: expected a frame number"},
        {"4:\n", "line 1: expected an event after the frame number"},
        {"wheel 0\n", "line 1: expected 'wheel LINES'"},
        {"keydown Hyper\n", "line 1: unknown key 'Hyper'"},
        {"char 'ab'\n", "line 1: expected one character"},
        {"char Enter\n", "line 1: expected 'char 'c''"},
        {"press 'a\n", "line 1: unterminated quoted character"},
    };
    for (const Bad& bad : cases) {
        SCOPED_TRACE(bad.text);
        std::string error;
        EXPECT_FALSE(parseEventScript(bad.text, error));
        // Matches a substring, so the message may carry more text around the expected part.
        EXPECT_NE(error.find(bad.message), std::string::npos) << error;
    }
}

} // namespace
} // namespace vexel

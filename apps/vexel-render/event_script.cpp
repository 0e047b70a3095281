// Parsing and replaying event scripts.
#include "event_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "player/key_translation.h"
#include "player/player.h"
#include "render_options.h"

namespace vexel {

namespace {

// Scripts give stage pixels; replay multiplies them by this to get the player's twips.
constexpr int32_t kTwipsPerPixel = 20;
// Stage pixels beyond this are refused (the stage plane is about 200000 pixels wide).
constexpr int64_t kMaxPixel = 100000;
constexpr int64_t kMaxWheelLines = 1000;
constexpr size_t kMaxEvents = 1000000;

struct KeyName {
    std::string_view name;
    int32_t virtualKey;
};

// Looked up after lower-casing, so "Enter", "ENTER" and "enter" match. Several entries are aliases
// for the same key.
constexpr KeyName kKeyNames[] = {
    {"enter", vk::kEnter},     {"return", vk::kEnter},      {"tab", vk::kTab},          {"escape", vk::kEscape},
    {"esc", vk::kEscape},      {"space", vk::kSpace},       {"backspace", vk::kBackspace}, {"delete", vk::kDelete},
    {"insert", vk::kInsert},   {"home", vk::kHome},         {"end", vk::kEnd},          {"pageup", vk::kPageUp},
    {"pagedown", vk::kPageDown}, {"left", vk::kLeft},       {"right", vk::kRight},      {"up", vk::kUp},
    {"down", vk::kDown},       {"shift", vk::kShift},       {"control", vk::kControl},  {"ctrl", vk::kControl},
};

// Lowers ASCII letters only. Other bytes pass through.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Stripping '\r' lets files with CRLF line ends parse the same as LF files.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits on blanks, keeping a quoted character ('x', which may be a quote or a blank) whole.
bool splitWords(std::string_view line, std::vector<std::string_view>& words, std::string& error) {
    // A word starting with a quote ends at the next quote found from two characters on. The
    // character right after the opening quote is therefore taken as it is, even a quote or a
    // blank: "'''" and "' '" are single words.
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        size_t start = i;
        if (line[i] == '\'') {
            const size_t close = line.find('\'', i + 2);
            if (i + 2 > line.size() || close == std::string_view::npos) {
                error = "unterminated quoted character";
                return false;
            }
            i = close + 1;
        } else {
            // Inside an unquoted word, a quote jumps to its closing quote and the ++i steps past
            // it, so "shift+' '" stays one word.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                // A plus joins a modifier to a quoted character: shift+'a'.
                if (line[i] == '\'') {
                    const size_t close = line.find('\'', i + 2);
                    if (close == std::string_view::npos) {
                        error = "unterminated quoted character";
                        return false;
                    }
                    i = close;
                }
                ++i;
            }
        }
        words.push_back(line.substr(start, i - start));
    }
    return true;
}

// Removes a comment: '#' or ';' outside a quoted character.
std::string_view withoutComment(std::string_view line) {
    // Quotes toggle a quoted state, and the character after an opening quote is skipped. "press
    // '#' # hash" therefore becomes "press '#' ", while "'''" does not end the quote early.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\'') {
            // The character after an opening quote is taken as it is.
            if (!quoted) {
                quoted = true;
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (!quoted && (line[i] == '#' || line[i] == ';')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// One leading '+' is dropped, since from_chars accepts only '-'. The whole text must be consumed
// and both bounds are inclusive: "+12" passes, "12px" and "++1" fail.
bool parseInteger(std::string_view text, int64_t low, int64_t high, int64_t& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && value >= low && value <= high;
}

// One UTF-8 code point making the whole text, or 0.
char32_t singleCodePoint(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4.
    // Continuation bytes and other patterns give 0.
    const auto first = static_cast<unsigned char>(text[0]);
    size_t length = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
    if (length == 0 || text.size() != length) {
        return 0;
    }
    // Example: "é" is C3 A9. The lead byte gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = length == 1 ? first : length == 2 ? (first & 0x1F) : length == 3 ? (first & 0x0F) : (first & 0x07);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Surrogate code points and values above U+10FFFF return 0, the same as malformed text.
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) ? c : 0;
}

// "NAME", "'c'", with optional "shift+" and "ctrl+" in front.
bool parseKey(std::string_view text, ScriptedEvent& event, std::string& error) {
    // Prefixes are matched ignoring case, in any order and any number of times: "Ctrl+Shift+'a'"
    // sets both flags. Only the first six characters are lowered for each check.
    for (;;) {
        const std::string lower = lowerCase(text.substr(0, std::min<size_t>(text.size(), 6)));
        if (lower.rfind("shift+", 0) == 0) {
            event.shift = true;
            text.remove_prefix(6);
        } else if (lower.rfind("ctrl+", 0) == 0) {
            event.control = true;
            text.remove_prefix(5);
        } else {
            break;
        }
    }
    if (text.size() >= 3 && text.front() == '\'' && text.back() == '\'') {
        const char32_t c = singleCodePoint(text.substr(1, text.size() - 2));
        if (c == 0) {
            error = "expected one character between the quotes";
            return false;
        }
        event.character = c;
        // An upper-case letter becomes its lower-case character with shift set, so 'A' parses the
        // same as shift+'a'. Characters other than letters, digits and blank set no virtual key
        // here.
        if (c >= U'a' && c <= U'z') {
            event.virtualKey = vk::kLetterA + static_cast<int32_t>(c - U'a');
        } else if (c >= U'A' && c <= U'Z') {
            event.virtualKey = vk::kLetterA + static_cast<int32_t>(c - U'A');
            event.character = c - U'A' + U'a';
            event.shift = true;
        } else if (c >= U'0' && c <= U'9') {
            event.virtualKey = vk::kDigit0 + static_cast<int32_t>(c - U'0');
        } else if (c == U' ') {
            event.virtualKey = vk::kSpace;
        }
        return true;
    }
    const std::string lower = lowerCase(text);
    for (const KeyName& key : kKeyNames) {
        if (lower == key.name) {
            event.virtualKey = key.virtualKey;
            // Only the space name also gets a character, so "press space" types a blank.
            if (key.virtualKey == vk::kSpace) {
                event.character = U' ';
            }
            return true;
        }
    }
    int64_t number = 0;
    // "f12" gives kF1 + 11. The accepted range is F1 to F15.
    if (lower.size() >= 2 && lower[0] == 'f' && parseInteger(std::string_view(lower).substr(1), 1, 15, number)) {
        event.virtualKey = vk::kF1 + static_cast<int32_t>(number) - 1;
        return true;
    }
    error = "unknown key '" + std::string(text) + "' (a key name such as Enter, Tab, Left, F1, or 'c')";
    return false;
}

// The caller guarantees at least one word. One line can expand to several events at the same
// frame: click gives Move, Down, Up; press gives KeyDown, then Character when there is a character
// and no ctrl, then KeyUp.
bool parseEventWords(const std::vector<std::string_view>& words, int64_t frame, std::vector<ScriptedEvent>& out,
                     std::string& error) {
    const std::string verb = lowerCase(words[0]);
    auto expectCount = [&](size_t count, const char* usage) {
        if (words.size() != count) {
            error = "expected '" + std::string(usage) + "'";
            return false;
        }
        return true;
    };
    ScriptedEvent event;
    event.frame = frame;
    if (verb == "move" || verb == "click") {
        if (!expectCount(3, verb == "move" ? "move X Y" : "click X Y")) {
            return false;
        }
        int64_t x = 0;
        int64_t y = 0;
        // Both coordinates lie within ±kMaxPixel, so the int32 casts below keep their values.
        if (!parseInteger(words[1], -kMaxPixel, kMaxPixel, x) || !parseInteger(words[2], -kMaxPixel, kMaxPixel, y)) {
            error = "expected whole stage pixels from -" + std::to_string(kMaxPixel) + " to " + std::to_string(kMaxPixel);
            return false;
        }
        event.kind = ScriptedEvent::Kind::Move;
        event.x = static_cast<int32_t>(x);
        event.y = static_cast<int32_t>(y);
        out.push_back(event);
        if (verb == "click") {
            event.kind = ScriptedEvent::Kind::Down;
            out.push_back(event);
            event.kind = ScriptedEvent::Kind::Up;
            out.push_back(event);
        }
        return true;
    }
    if (verb == "down" || verb == "up" || verb == "leave") {
        // These take no position. Replay uses the last position moved to, or the player's current
        // mouse position.
        if (!expectCount(1, verb.c_str())) {
            return false;
        }
        event.kind = verb == "down" ? ScriptedEvent::Kind::Down
                     : verb == "up" ? ScriptedEvent::Kind::Up
                                    : ScriptedEvent::Kind::Leave;
        out.push_back(event);
        return true;
    }
    if (verb == "wheel") {
        int64_t lines = 0;
        if (!expectCount(2, "wheel LINES") || !parseInteger(words[1], -kMaxWheelLines, kMaxWheelLines, lines) ||
            lines == 0) {
            error = "expected 'wheel LINES' with whole lines other than 0";
            return false;
        }
        event.kind = ScriptedEvent::Kind::Wheel;
        event.wheelLines = static_cast<int32_t>(lines);
        out.push_back(event);
        return true;
    }
    if (verb == "keydown" || verb == "keyup" || verb == "press" || verb == "char") {
        if (!expectCount(2, (verb + " KEY").c_str()) || !parseKey(words[1], event, error)) {
            return false;
        }
        if (verb == "char") {
            // Only the quoted form is accepted here: "char space" has a character but is refused.
            if (event.character == 0 || words[1].front() != '\'') {
                error = "expected 'char 'c''";
                return false;
            }
            event.kind = ScriptedEvent::Kind::Character;
            out.push_back(event);
            return true;
        }
        if (verb == "keydown" || verb == "press") {
            event.kind = ScriptedEvent::Kind::KeyDown;
            out.push_back(event);
        }
        // With ctrl held no character is sent, so ctrl+'c' presses the key without typing "c".
        if (verb == "press" && event.character != 0 && !event.control) {
            event.kind = ScriptedEvent::Kind::Character;
            out.push_back(event);
        }
        if (verb == "keyup" || verb == "press") {
            event.kind = ScriptedEvent::Kind::KeyUp;
            out.push_back(event);
        }
        return true;
    }
    error = "unknown event '" + std::string(words[0]) + "'";
    return false;
}

KeyModifiers modifiersOf(const ScriptedEvent& event) {
    KeyModifiers modifiers;
    modifiers.shift = event.shift;
    modifiers.control = event.control;
    // Num lock is always reported on.
    modifiers.numLock = true;
    return modifiers;
}

} // namespace

// A frame cursor starts at 1. "at N" moves it for all following lines, while "N: event" sets the
// frame for that line only. The stable sort puts events in frame order and keeps the file order
// within a frame. Example: "at 5", "click 1 1", "2: press space" gives the press events at frame 2
// before the click at frame 5.
std::optional<EventScript> parseEventScript(std::string_view text, std::string& error) {
    EventScript script;
    int64_t frame = 1;
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A final line without a newline consumes the rest of the text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = trim(withoutComment(line));
        if (line.empty()) {
            continue;
        }
        auto fail = [&](const std::string& message) {
            error = "line " + std::to_string(lineNumber) + ": " + message;
            return std::nullopt;
        };
        std::vector<std::string_view> words;
        std::string wordError;
        if (!splitWords(line, words, wordError)) {
            return fail(wordError);
        }
        int64_t lineFrame = frame;
        // "N: event" gives one line its own frame.
        const std::string_view first = words[0];
        // The size check keeps a lone ":" from being read as a frame prefix.
        if (first.size() > 1 && first.back() == ':') {
            if (!parseInteger(first.substr(0, first.size() - 1), 1, RenderOptions::kMaxFrames, lineFrame)) {
                return fail("expected a frame number from 1 to " + std::to_string(RenderOptions::kMaxFrames) +
                            " before ':'");
            }
            words.erase(words.begin());
            if (words.empty()) {
                return fail("expected an event after the frame number");
            }
        } else if (lowerCase(first) == "at") {
            // "at" must stand alone with its frame. It emits no event.
            if (words.size() != 2 || !parseInteger(words[1], 1, RenderOptions::kMaxFrames, frame)) {
                return fail("expected 'at FRAME' with a frame number from 1 to " +
                            std::to_string(RenderOptions::kMaxFrames));
            }
            continue;
        }
        if (!parseEventWords(words, lineFrame, script.events, wordError)) {
            return fail(wordError);
        }
        // Checked after each line, which adds at most three events.
        if (script.events.size() > kMaxEvents) {
            return fail("more than " + std::to_string(kMaxEvents) + " events");
        }
    }
    std::stable_sort(script.events.begin(), script.events.end(),
                     [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
    return script;
}

// next is the caller's cursor into the sorted events. Each call sends every event up to `frame`
// and advances past it, so calls with increasing frames send each event once, and events for
// frames already passed all go out in the first call. The position starts at the player's mouse,
// so Down, Up and Wheel without a Move use it. Example: origin 0, "move 10 5" gives 200, 100
// twips.
void replayEvents(Player& player, const EventScript& script, int64_t frame, size_t& next, int32_t originX,
                  int32_t originY) {
    int32_t x = player.inputState().mouseX;
    int32_t y = player.inputState().mouseY;
    for (; next < script.events.size() && script.events[next].frame <= frame; ++next) {
        const ScriptedEvent& event = script.events[next];
        switch (event.kind) {
        case ScriptedEvent::Kind::Move:
            x = originX + event.x * kTwipsPerPixel;
            y = originY + event.y * kTwipsPerPixel;
            player.mouseMove(x, y);
            break;
        case ScriptedEvent::Kind::Down:
            player.mouseDown(x, y, ClickKind::Single);
            break;
        case ScriptedEvent::Kind::Up:
            player.mouseUp(x, y);
            break;
        case ScriptedEvent::Kind::Wheel:
            player.mouseWheel(event.wheelLines, x, y);
            break;
        case ScriptedEvent::Kind::Leave:
            player.mouseLeft();
            break;
        case ScriptedEvent::Kind::KeyDown:
        case ScriptedEvent::Kind::KeyUp: {
            const PhysicalKey key{event.virtualKey, KeyLocation::Standard, false};
            const bool down = event.kind == ScriptedEvent::Kind::KeyDown;
            const KeyEvent translated = translateKey(key, event.character, modifiersOf(event), down);
            if (down) {
                player.keyDown(translated);
            } else {
                player.keyUp(translated);
            }
            break;
        }
        case ScriptedEvent::Kind::Character: {
            char32_t c = event.character;
            // This restores the upper case that parseKey folded into shift, so 'A' types "A".
            if (event.shift && c >= U'a' && c <= U'z') {
                c = c - U'a' + U'A';
            }
            const CharacterRules rules{false, player.contentVersion()};
            // Characters beyond the first plane arrive as two UTF-16 units, as from a window.
            std::vector<uint16_t> units;
            // Example: U+1F600 gives 0xF600 after subtracting 0x10000. 0xF600 >> 10 = 0x3D gives
            // 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
            if (c >= 0x10000) {
                units = {static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)),
                         static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
            } else {
                units = {static_cast<uint16_t>(c)};
            }
            for (uint16_t unit : units) {
                // A unit for which translateCharacter returns nothing is dropped, and the other
                // unit is still sent.
                if (std::optional<KeyEvent> typed = translateCharacter(unit, modifiersOf(event), rules)) {
                    player.charInput(*typed);
                }
            }
            break;
        }
        }
    }
}

} // namespace vexel

// Recent-movie list: shift rules and the settings file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/recent_movies.h"
#include "app/test_files.h"

namespace vexel {
namespace {

using Slots = RecentMovies::Slots;

// Slots from a short list; "-" marks an empty slot in the middle.
Slots slots(std::initializer_list<const char*> values) {
    // Fills slot i from the i-th value and skips "-", so values after a gap keep their positions.
    Slots result;
    int i = 0;
    for (const char* value : values) {
        if (std::string(value) != "-") {
            result[i] = value;
        }
        ++i;
    }
    return result;
}

// add returns a mask of the rewritten slots. The new path goes to slot 1, and earlier entries move
// down one slot until the path's old slot, the first empty slot or slot 9. For example, {b, c}
// plus a rewrites slots 1 to 3, giving 0x7. {b, b, c} plus a leaves slot 2 holding b, so its bit
// stays clear: 0x1 + 0x4 + 0x8 = 0xD.
TEST(RecentMoviesTest, ShiftRules) {
    struct Case {
        const char* name;
        Slots before;
        const char* added;
        Slots after;
        uint32_t rewritten; // bit 0 is slot 1
    };
    const Case cases[] = {
        {"empty list", slots({}), "a", slots({"a"}), 0x1},
        {"pushes down to the first empty slot", slots({"b", "c"}), "a", slots({"a", "b", "c"}), 0x7},
        {"already on top: nothing rewritten", slots({"a", "b", "c"}), "a", slots({"a", "b", "c"}), 0x0},
        {"moves up from the middle, stops at its old slot", slots({"b", "c", "a", "d"}), "a",
         slots({"a", "b", "c", "d"}), 0x7},
        {"stops after the first empty slot, later slots untouched", slots({"b", "-", "x"}), "a",
         slots({"a", "b", "x"}), 0x3},
        {"full list drops slot 9", slots({"1", "2", "3", "4", "5", "6", "7", "8", "9"}), "new",
         slots({"new", "1", "2", "3", "4", "5", "6", "7", "8"}), 0x1FF},
        {"full list with the path in slot 9", slots({"1", "2", "3", "4", "5", "6", "7", "8", "a"}), "a",
         slots({"a", "1", "2", "3", "4", "5", "6", "7", "8"}), 0x1FF},
        {"equal neighbours are not rewritten", slots({"b", "b", "c"}), "a", slots({"a", "b", "b", "c"}), 0xD},
        {"empty path changes nothing", slots({"b"}), "", slots({"b"}), 0x0},
    };
    for (const Case& c : cases) {
        // Each case builds a fresh list from its before slots.
        RecentMovies list(c.before);
        EXPECT_EQ(list.add(c.added), c.rewritten) << c.name;
        EXPECT_EQ(list.slots(), c.after) << c.name;
    }
}

TEST(RecentMoviesTest, EntriesStopAtTheFirstEmptySlot) {
    RecentMovies list(slots({"a", "b", "-", "d"}));
    // The "d" after the empty third slot is not listed.
    EXPECT_EQ(list.entries(), (std::vector<std::string>{"a", "b"}));
}

TEST(RecentMoviesTest, FileRoundTripKeepsOddPaths) {
    testing::TempDir dir;
    RecentMovies list(
        slots({"/x/plain.qvj", "/x/back\\slash.qvj", "/x/line\nbreak.qvj", "-", "/x/five=5.qvj"}));
    // Neither folder exists yet, so save must create config/vexelplayer itself.
    const std::string file = dir.file("config/vexelplayer/recent-movies");
    ASSERT_TRUE(list.save(file));
    // The saved file is readable and writable by its owner only.
    EXPECT_EQ(testing::fileMode(file), 0600u);
    EXPECT_EQ(RecentMovies::load(file).slots(), list.slots());
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("config/vexelplayer")),
                            std::filesystem::directory_iterator()),
              1);
}

// Only RecentMovie1 to RecentMovie9 with a nonempty value are kept, each in its numbered slot
// whatever its place in the text. Comments, other keys, slots 0 and 10, and the empty RecentMovie3
// are dropped.
TEST(RecentMoviesTest, ParseIgnoresForeignLines) {
    RecentMovies list =
        RecentMovies::parse("# comment\nRecentMovie2=/b\nRecentMovie0=/zero\nRecentMovie10=/ten\n"
                            "Other=/o\nRecentMovie1=/a\nRecentMovie3=\n");
    EXPECT_EQ(list.slots(), slots({"/a", "/b"}));
}

TEST(RecentMoviesTest, DefaultFileFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The old value is copied, because the getenv pointer may not survive setenv. It is restored
    // at the end so later tests see the original environment.
    std::string savedValue = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", "/some/config", 1);
    EXPECT_EQ(RecentMovies::defaultFile(), "/some/config/vexelplayer/recent-movies");
    // A relative value is ignored in favour of $HOME/.config.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    // The HOME check runs only when HOME is set and absolute.
    if (home != nullptr && home[0] == '/') {
        EXPECT_EQ(RecentMovies::defaultFile(), std::string(home) + "/.config/vexelplayer/recent-movies");
    }
    if (saved != nullptr) {
        setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
} // namespace vexel

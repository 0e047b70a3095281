// The player driving the display layer: the root starts at frame 0 with the clock, ticks enter
// frames on a stepped clock, a new root resets the stage, and malformed data quits.
#include <gtest/gtest.h>

#include <sstream>

#include "display/display_list_dump.h"
#include "display_test_support.h"
#include "platform/headless/headless_host.h"
#include "player/player.h"

namespace vexel::test {
namespace {

// This resets level 0, feeds it the whole image at its stated length, marks the end of the data
// and reports a successful load. The tests below expect the player to have started and entered one
// frame after this.
void load(Player& player, const std::vector<uint8_t>& bytes) {
    Movie& movie = player.createOrResetLevel0();
    movie.setExpectedLength(static_cast<int64_t>(bytes.size()));
    movie.pushData(bytes.data(), bytes.size());
    movie.endOfData();
    movie.finishLoad(LoadOutcome::Succeeded, player.contentVersion());
}

std::string dump(const Player& player) {
    std::ostringstream out;
    dumpDisplayList(player.displayList(), out);
    return out.str();
}

// In frame 1 the shape is at the origin, in frame 2 it is moved 20 along x, and in frame 3 it is
// removed. Three steps then give frames 2, 3 and 4 entered, and the fourth dump matches the first
// because the timeline looped.
TEST(PlayerDisplayTest, TheRootStartsAtFrameZeroAndStepsFrameByFrame) {
    HeadlessHost host;
    Player player(host);
    MovieBuilder movie(10, 3);
    movie.shape(1).put(1, 1).showFrame().move(1, 20, 0).showFrame().remove(1).showFrame();
    load(player, movie.finish());
    ASSERT_TRUE(player.hasStarted());
    EXPECT_TRUE(host.calls().clockRunning);
    EXPECT_EQ(player.framesEntered(), 1u);
    // stepFrame is given a way to move the headless clock, so each step can bring the next frame
    // due.
    const auto advance = [&host](double milliseconds) { host.advanceClock(milliseconds); };
    std::vector<std::string> dumps{dump(player)};
    for (int frame = 2; frame <= 4; ++frame) {
        ASSERT_TRUE(player.stepFrame(advance)) << frame;
        EXPECT_EQ(player.framesEntered(), static_cast<uint64_t>(frame));
        dumps.push_back(dump(player));
    }
    EXPECT_NE(dumps[0].find("matrix=(1,0,0,1,0,0)"), std::string::npos);
    EXPECT_NE(dumps[1].find("frame=2\n  depth=1 id=1 kind=shape name=\"\" matrix=(1,0,0,1,20,0)"), std::string::npos);
    EXPECT_EQ(dumps[2].find("kind=shape"), std::string::npos) << "removed in frame 3";
    EXPECT_EQ(dumps[3], dumps[0]) << "looped back to frame 1";
    EXPECT_GT(host.calls().repaintRequests, 1);

    // A new root replaces everything on stage.
    MovieBuilder other(10, 1);
    other.shape(7).put(3, 7).showFrame();
    load(player, other.finish());
    EXPECT_EQ(dump(player).find("id=1 "), std::string::npos);
    EXPECT_NE(dump(player).find("depth=3 id=7 kind=shape"), std::string::npos);
    // Loading a new root resets the frames-entered count to 1.
    EXPECT_EQ(player.framesEntered(), 1u);
}

TEST(PlayerDisplayTest, MalformedDataDuringPlayQuitsAndClearsTheStage) {
    HeadlessHost host;
    Player player(host);
    MovieBuilder movie(10, 2);
    // The one-byte tag 4 in frame 2 is too short to read as a placement, so reaching that frame
    // must fail.
    movie.shape(1).put(1, 1).showFrame().tag(4, {1}).showFrame(); // a too-short placement in frame 2
    load(player, movie.finish());
    ASSERT_TRUE(player.hasStarted());
    const auto advance = [&host](double milliseconds) { host.advanceClock(milliseconds); };
    // The first step reaches the broken frame, and the extra tick lets the player act on the
    // failure.
    player.stepFrame(advance);
    player.tick();
    EXPECT_EQ(player.exitStatus(), PlayerExitStatus::FatalDataQuit);
    EXPECT_TRUE(player.displayList().root().children().empty());
    // Once the player has quit, stepping no longer enters frames.
    EXPECT_FALSE(player.stepFrame(advance));
}

} // namespace
} // namespace vexel::test

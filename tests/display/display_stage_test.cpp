// The stage as the player drives it: levels, the start of the root, ticks with a stepped clock,
// and the reset before a new root movie.
#include <gtest/gtest.h>

#include "display/display_stage.h"
#include "display_test_support.h"

namespace vexel::test {
namespace {

// A clock the test moves by hand through `now`.
class SteppingClock : public Clock {
public:
    double nowMilliseconds() const override { return now; }
    double now = 0.0;
};

// Feeds the whole file in one push with its exact expected length. Unlike Stage, it does not call
// finishLoad.
std::unique_ptr<Movie> loadMovie(MovieClient& client, const std::vector<uint8_t>& bytes, MovieRole role,
                                 int32_t level) {
    auto movie = std::make_unique<Movie>(client, role, level);
    movie->setExpectedLength(static_cast<int64_t>(bytes.size()));
    movie->pushData(bytes.data(), bytes.size());
    movie->endOfData();
    return movie;
}

TEST(DisplayStageTest, TheRootStartsAtFrameZeroAndTicksRunFramesOnTime) {
    // The rate is 8.8 fixed point, so 10 << 8 is 10 frames a second, one frame every 100 ms.
    MovieBuilder builder(10, 3, 10 << 8); // 10 fps
    builder.shape(1).put(1, 1).showFrame().move(1, 20, 0).showFrame().move(1, 40, 0).showFrame();
    RecordingClient client;
    RecordingHooks hooks;
    TickHooks tickHooks;
    SteppingClock clock;
    DisplayStage stage(clock, hooks, tickHooks);
    std::unique_ptr<Movie> root = loadMovie(client, builder.finish(), MovieRole::Root, 0);
    EXPECT_EQ(stage.startRoot(*root), 10);
    Timeline* main = stage.levelTimeline(0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->currentFrame(), 0);
    // Tick every 10 ms: frames at 0, 100, 200 ms.
    std::vector<double> frameTimes;
    // Ticks from 0 to 250 ms run frames only at 0, 100 and 200 ms; at 250 ms the next frame is not
    // yet due.
    for (int tick = 0; tick <= 25; ++tick) {
        clock.now = tick * 10.0;
        if (stage.tick() > 0) {
            frameTimes.push_back(clock.now);
        }
    }
    EXPECT_EQ(frameTimes, (std::vector<double>{0, 100, 200}));
    EXPECT_EQ(stage.framesEntered(), 3u);
    // Three frames entered from frame 0 go to 1, then 2, then wrap to 0, which puts the shape back
    // at x=0.
    EXPECT_EQ(main->currentFrame(), 0) << "looped: frames 1, 2, then 0";
    EXPECT_EQ(stage.displayList().childAtDepth(*stage.displayList().levelClip(0), 1)->matrix().tx, 0);

    // Another level sits at its own depth under the stage root.
    MovieBuilder other(10, 1);
    other.shape(1).put(1, 1).showFrame();
    std::unique_ptr<Movie> level5 = loadMovie(client, other.finish(), MovieRole::Level, 5);
    Timeline* fifth = stage.attachLevel(*level5);
    ASSERT_NE(fifth, nullptr);
    // Jumps to frame 0 so the level's first frame is built.
    fifth->seekFrame(0, SeekMode::Jump);
    ASSERT_EQ(stage.displayList().root().children().size(), 2u);
    EXPECT_EQ(stage.displayList().root().children()[1]->depth(), 5);
    // The level is detached before its movie is destroyed.
    stage.detachLevel(5);
    level5.reset();
    EXPECT_EQ(stage.displayList().root().children().size(), 1u);

    // After reset, a tick runs no frames and no timelines remain registered.
    stage.reset();
    EXPECT_TRUE(stage.displayList().root().children().empty());
    EXPECT_EQ(stage.levelTimeline(0), nullptr);
    EXPECT_EQ(stage.tick(), 0) << "the clock is stopped";
    EXPECT_EQ(stage.displayList().liveTimelineCount(), 0u);
}

TEST(DisplayStageTest, LevelNumbersOutOfRangeGetNoTimeline) {
    RecordingClient client;
    RecordingHooks hooks;
    TickHooks tickHooks;
    SteppingClock clock;
    DisplayStage stage(clock, hooks, tickHooks);
    Movie high(client, MovieRole::Level, 0x7EFFFFFD);
    Movie negative(client, MovieRole::Level, -3);
    // 0x7EFFFFFD and negative levels fail the same range check as DisplayList::isValidLevel.
    EXPECT_EQ(stage.attachLevel(high), nullptr);
    EXPECT_EQ(stage.attachLevel(negative), nullptr);
}

} // namespace
} // namespace vexel::test

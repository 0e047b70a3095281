// The frame-due logic of the tick with a stepped clock, and the order of the work of a tick.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "display_test_support.h"

namespace vexel::test {
namespace {

// A clock whose time the tests set by writing `now`, so each tick happens at a chosen millisecond
// rather than at real time.
class SettableClock : public Clock {
public:
    double nowMilliseconds() const override { return now; }
    double now = 0.0;
};

// Writes each phase into a shared log.
class PhaseRecorder : public TickHooks {
public:
    // The recorder holds only a reference to the log, so the log must outlive it. The fixture
    // declares `log` before `phases` for that reason.
    explicit PhaseRecorder(std::vector<std::string>& log) : m_log(log) {}
    void collectorStep() override { m_log.push_back("collectorStep"); }
    // When `blocked` is set, the test at the end of this file expects a tick to log nothing after
    // collectorStep.
    bool frameWorkBlocked() override { return blocked; }
    void pollMedia() override { m_log.push_back("pollMedia"); }
    // This defaults to -1. The cap test sets 5000, 0 and 3 here to decide how many frames a tick
    // runs, whatever the elapsed time.
    int streamingSoundFramesDue() override { return soundFrames; }
    void idleWork() override { m_log.push_back("idleWork"); }
    void broadcastEnterFrame() override { m_log.push_back("enterFrame"); }
    void fireIntervalTimers() override { m_log.push_back("timers"); }
    void soundStep() override { m_log.push_back("sound"); }
    void runActionQueues() override {
        m_log.push_back("actions");
        // When `reenter` points at the scheduler, its tick is called from inside the actions
        // phase, and the returned frame count is logged so the test can check it.
        if (reenter != nullptr) {
            m_log.push_back("nested tick ran " + std::to_string(reenter->tick()));
        }
    }
    void bytecodeFrameStep() override { m_log.push_back("bytecode"); }
    void loaderInitNotifications() override { m_log.push_back("loaderInit"); }
    void afterFrames() override { m_log.push_back("afterFrames"); }
    void collectorPace() override { m_log.push_back("collectorPace"); }

    bool blocked = false;
    int soundFrames = -1;
    FrameScheduler* reenter = nullptr;

private:
    std::vector<std::string>& m_log;
};

// Members are initialised in declaration order, and each later member takes references to earlier
// ones. The display list uses timelineHooks, the recorder uses log, and the scheduler uses clock,
// displayList and phases, so this order must be kept.
class FrameSchedulerTest : public ::testing::Test {
protected:
    std::vector<std::string> log;
    RecordingHooks timelineHooks;
    DisplayList displayList{timelineHooks};
    PhaseRecorder phases{log};
    SettableClock clock;
    FrameScheduler scheduler{clock, displayList, phases};

    // This sets the clock first, so the tick sees the new time, and returns the number of frames
    // that tick ran.
    int framesAt(double now) {
        clock.now = now;
        return scheduler.tick();
    }
};

// The period is the interval divided by ten and rounded, with a floor of 1. For example, 83.33 ms
// becomes 8.33 and rounds to 8, 41.67 becomes 4, 33.33 becomes 3, and 15 becomes 1.5, which rounds
// up to 2. An interval of 4.9 gives 0.49, which rounds to 0 and is raised to 1. Zero, negative and
// NaN intervals also give 1.
TEST_F(FrameSchedulerTest, TimerPeriodIsATenthOfTheIntervalRoundedAtLeastOne) {
    struct Case {
        double interval;
        int period;
    };
    const std::vector<Case> cases = {
        {1000.0 / 12, 8}, {1000.0 / 24, 4},
        {1000.0 / 30, 3}, {1000.0, 100},
        {15.0, 2},        {4.9, 1},
        {1.0, 1},         {0.0, 1},
        {-5.0, 1},        {std::numeric_limits<double>::quiet_NaN(), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameScheduler::timerPeriodMilliseconds(c.interval), c.period) << c.interval;
    }
}

// Ticks arrive every 8 ms, and frame k is due at k × 83.33 ms. For example, frame 1 is due at
// 83.33, so it runs on the tick at 88 and not on the one at 80. Over 10000 frames, any error that
// added up would push some frame outside its one-period window.
TEST_F(FrameSchedulerTest, TwelveFramesPerSecondRunsWithoutDrift) {
    const double interval = 1000.0 / 12;
    const int period = FrameScheduler::timerPeriodMilliseconds(interval);
    scheduler.start(interval);
    int64_t frames = 0;
    for (int64_t tick = 0; frames < 10000; ++tick) {
        const double now = static_cast<double>(tick * period);
        const int ran = framesAt(now);
        // Two frames on one 8 ms tick would mean the schedule ran ahead.
        ASSERT_LE(ran, 1);
        if (ran == 1) {
            // Frame k runs on the first tick at or after k x 83.33 ms.
            const double due = static_cast<double>(frames) * interval;
            ASSERT_GE(now, due - 1e-6) << "frame " << frames;
            ASSERT_LT(now, due + period + 1e-6) << "frame " << frames;
            ++frames;
        }
    }
}

// After the frame at 0, the next frame is due at 83.33. The tick at 583 is 500 ms past that, more
// than two intervals late, so it runs one frame and nextFrameTime reports 583. The tick at 700 is
// 33.67 ms past 666.33 (583 + 83.33), so nextFrameTime reports 666.33 and not 700.
TEST_F(FrameSchedulerTest, ALateTickRunsOneFrameAndResetsTheNextFrameTime) {
    scheduler.start(1000.0 / 12);
    EXPECT_EQ(framesAt(0), 1);
    EXPECT_EQ(framesAt(8), 0);
    EXPECT_EQ(framesAt(583), 1);
    EXPECT_DOUBLE_EQ(scheduler.nextFrameTime(), 583);
    // A tick less than two intervals late keeps the schedule.
    EXPECT_EQ(framesAt(700), 1);
    EXPECT_DOUBLE_EQ(scheduler.nextFrameTime(), 583 + 1000.0 / 12);
}

// The clock starts at 100000 before start(), so the first tick at the same time runs a frame.
TEST_F(FrameSchedulerTest, ClockJumpsResynchroniseInBothDirections) {
    clock.now = 100000;
    scheduler.start(1000.0 / 12);
    EXPECT_EQ(framesAt(100000), 1);
    // Backwards by an hour: frames go on at once instead of waiting for the clock to come back.
    EXPECT_EQ(framesAt(100000 - 3600000), 1);
    // The reported time becomes the new clock value plus one interval, so the tick 8 ms later has
    // nothing due.
    EXPECT_DOUBLE_EQ(scheduler.nextFrameTime(), 100000 - 3600000 + 1000.0 / 12);
    EXPECT_EQ(framesAt(100000 - 3600000 + 8), 0);
    // Forwards by an hour: one frame, no catching up.
    EXPECT_EQ(framesAt(100000 + 3600000), 1);
    EXPECT_DOUBLE_EQ(scheduler.nextFrameTime(), 100000 + 3600000);
}

// A count of 5000 from the sound hook is cut to kMaxFramesPerTick, and the reported time stays at
// 0. With a count of 0, nothing runs at 1000 ms, even though 20 intervals of 50 ms have passed.
// With a count of 3, exactly 3 frames run.
TEST_F(FrameSchedulerTest, FramesDuePerTickAreCapped) {
    scheduler.start(50);
    phases.soundFrames = 5000;
    EXPECT_EQ(framesAt(0), FrameScheduler::kMaxFramesPerTick);
    EXPECT_DOUBLE_EQ(scheduler.nextFrameTime(), 0) << "resynchronised";
    phases.soundFrames = 0;
    EXPECT_EQ(framesAt(1000), 0) << "the sound is behind: nothing due";
    phases.soundFrames = 3;
    EXPECT_EQ(framesAt(1000), 3);
}

TEST_F(FrameSchedulerTest, FrameRateZeroHasTheOneMillisecondFloor) {
    // An interval of 0 is raised to 1 ms. So ticks at 0 and 1 each run a frame, and the tick at
    // 0.5 does not.
    scheduler.start(0.0);
    EXPECT_DOUBLE_EQ(scheduler.frameIntervalMilliseconds(), 1.0);
    EXPECT_EQ(framesAt(0), 1);
    EXPECT_EQ(framesAt(0.5), 0);
    EXPECT_EQ(framesAt(1), 1);
    // A movie with rate 0 reports the same floor.
    MovieBuilder movie(10, 1, 0);
    movie.showFrame();
    Stage stage(movie.finish());
    EXPECT_DOUBLE_EQ(stage.movie->frameIntervalMilliseconds(), 1.0);
}

// This builds a three-frame root timeline on the fixture's display list, so the scheduler's frame
// work has a timeline to advance.
TEST_F(FrameSchedulerTest, TheTickRunsItsPhasesInOrder) {
    MovieBuilder movie(10, 3);
    movie.showFrame(3);
    const std::vector<uint8_t> bytes = movie.finish();
    RecordingClient client;
    Movie loaded(client, MovieRole::Root, 0);
    loaded.setExpectedLength(static_cast<int64_t>(bytes.size()));
    loaded.pushData(bytes.data(), bytes.size());
    Timeline main(loaded, displayList, 0);
    main.seekFrame(0, SeekMode::Jump);
    // The initial seek already called hooks, so the list is cleared to leave only what the tick
    // adds.
    timelineHooks.calls.clear();

    // A tick before start() runs no frames.
    EXPECT_EQ(framesAt(0), 0) << "not started";
    scheduler.start(100);
    log.clear();
    EXPECT_EQ(framesAt(0), 1);
    EXPECT_EQ(timelineHooks.calls, std::vector<std::string>{"frameScripts main"}) << "the timeline advanced";
    EXPECT_EQ(
        log, (std::vector<std::string>{"collectorStep", "pollMedia", "enterFrame", "timers", "sound",
                                       "actions", "bytecode", "loaderInit", "afterFrames", "collectorPace"}));
    log.clear();
    // At 50 ms, half of the 100 ms interval has passed, so no frame is due and only the idle path
    // runs.
    EXPECT_EQ(framesAt(50), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"collectorStep", "pollMedia", "idleWork"}));
    log.clear();
    phases.blocked = true;
    // A blocked tick stops after the collector step, with no media poll and no idle work.
    EXPECT_EQ(framesAt(500), 0);
    EXPECT_EQ(log, std::vector<std::string>{"collectorStep"});
    phases.blocked = false;
    // A tick entered from inside a tick does nothing.
    phases.reenter = &scheduler;
    log.clear();
    EXPECT_EQ(framesAt(500), 1);
    // Index 6 comes right after "actions" at index 5 in the frame order. This shows the nested
    // tick returned 0, and the outer tick still finished its frame.
    EXPECT_EQ(log[6], "nested tick ran 0");
    // The display list is emptied before the local movie and timeline go out of scope, so it holds
    // nothing built from them.
    displayList.clear();
}

} // namespace
} // namespace vexel::test

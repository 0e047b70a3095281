// The frame clock's pacing under a stepped clock: ticks at a tenth of the frame interval, at most
// one pending, no drift, and the caret period.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/common/frame_pacer.h"
#include "player/host.h"

namespace vexel {
namespace {

class TestClock final : public Clock {
public:
    double nowMilliseconds() const override { return m_now; }
    void advance(double milliseconds) { m_now += milliseconds; }

private:
    double m_now = 1000.0;
};

TEST(FramePacer, TickPeriodIsATenthOfTheFrameInterval) {
    struct Case {
        double interval;
        int64_t period;
    };
    const Case cases[] = {{1000.0 / 30.0, 3},  {1000.0 / 12.0, 8},   {1000.0 / 24.0, 4},
                          {100.0, 10},         {5.0, 1},             {0.0, 1},
                          {-40.0, 1},          {1.0e12, 60000},      {std::nan(""), 60000},
                          {std::numeric_limits<double>::infinity(), 60000}};
    for (const Case& c : cases) {
        EXPECT_EQ(FramePacer::tickPeriodFor(c.interval), c.period) << c.interval;
    }
}

TEST(FramePacer, TicksOncePerPeriodWhenEachTickIsRun) {
    TestClock clock;
    FramePacer pacer(clock);
    EXPECT_FALSE(pacer.onTimer()) << "not started";
    pacer.start(100.0); // period 10 ms
    EXPECT_EQ(pacer.tickPeriod(), 10);
    EXPECT_EQ(pacer.millisecondsUntilNextDeadline(), 10);
    int ticks = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        clock.advance(1.0);
        if (pacer.onTimer()) {
            ++ticks;
            pacer.tickDone();
        }
    }
    EXPECT_EQ(ticks, 100);
    EXPECT_EQ(pacer.ticksDropped(), 0u);
}

TEST(FramePacer, AtMostOneTickIsPending) {
    TestClock clock;
    FramePacer pacer(clock);
    pacer.start(100.0);
    clock.advance(10.0);
    ASSERT_TRUE(pacer.onTimer());
    EXPECT_TRUE(pacer.tickPending());
    // The window thread is busy: further expiries are dropped, not queued.
    for (int i = 0; i < 5; ++i) {
        clock.advance(10.0);
        EXPECT_FALSE(pacer.onTimer());
    }
    EXPECT_EQ(pacer.ticksDropped(), 5u);
    pacer.tickDone();
    // The next deadline is still on the grid; the tick comes at it, not at once.
    clock.advance(5.0);
    EXPECT_FALSE(pacer.onTimer());
    clock.advance(5.0);
    EXPECT_TRUE(pacer.onTimer());
    EXPECT_EQ(pacer.ticksPosted(), 2u);
}

TEST(FramePacer, LateWakeUpsDoNotDrift) {
    TestClock clock;
    FramePacer pacer(clock);
    pacer.start(1000.0 / 30.0); // period 3 ms
    int ticks = 0;
    // The timer wakes 1.7 ms late every time; the grid stays where it was.
    for (int i = 0; i < 3000; ++i) {
        clock.advance(static_cast<double>(pacer.millisecondsUntilNextDeadline()) + 1.7);
        if (pacer.onTimer()) {
            ++ticks;
            pacer.tickDone();
        }
    }
    const double elapsed = clock.nowMilliseconds() - 1000.0;
    EXPECT_NEAR(ticks + static_cast<double>(pacer.ticksDropped()), std::floor(elapsed / 3.0), 1.0);
    EXPECT_GE(pacer.millisecondsUntilNextDeadline(), 1);
}

TEST(FramePacer, StopEndsTicksAndRestartClearsPending) {
    TestClock clock;
    FramePacer pacer(clock);
    pacer.start(100.0);
    clock.advance(10.0);
    ASSERT_TRUE(pacer.onTimer());
    pacer.stop();
    clock.advance(100.0);
    EXPECT_FALSE(pacer.onTimer());
    EXPECT_FALSE(pacer.isRunning());
    pacer.start(50.0);
    EXPECT_FALSE(pacer.tickPending());
    clock.advance(5.0);
    EXPECT_TRUE(pacer.onTimer());
}

TEST(FramePacer, CaretBlinksEvery400Milliseconds) {
    TestClock clock;
    FramePacer pacer(clock);
    EXPECT_FALSE(pacer.caretDue());
    pacer.start(100.0);
    int blinks = 0;
    for (int ms = 0; ms < 2000; ++ms) {
        clock.advance(1.0);
        blinks += pacer.caretDue() ? 1 : 0;
    }
    EXPECT_EQ(blinks, 5);
    // A long stall gives one blink, not a burst.
    clock.advance(5000.0);
    EXPECT_TRUE(pacer.caretDue());
    EXPECT_FALSE(pacer.caretDue());
}

TEST(FramePacer, MillisecondsAreSixtyFourBit) {
    TestClock clock;
    clock.advance(40.0 * 24 * 3600 * 1000); // past the 31-bit wrap of 24.8 days
    FramePacer pacer(clock);
    pacer.start(100.0);
    EXPECT_GT(pacer.nowMilliseconds(), int64_t{1} << 31);
    clock.advance(10.0);
    EXPECT_TRUE(pacer.onTimer());
}

} // namespace
} // namespace vexel

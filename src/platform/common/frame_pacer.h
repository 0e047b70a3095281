// FramePacer: the frame clock's timing, apart from any window system, so that it runs the same
// under a real timer thread and under a stepped clock in tests.
//
// While started, tick deadlines fall every tick period (a tenth of the frame interval, rounded,
// at least 1 ms) counted from the start, so late wake-ups do not make the clock drift. A timer
// (any thread) calls onTimer() when it wakes: when a deadline has passed and no tick is pending,
// the tick is to be posted and becomes pending; a deadline that passes while a tick is still
// pending is dropped, so ticks never pile up behind a slow frame. The window thread calls
// tickDone() when it has run the tick.
//
// The caret period (400 ms) runs beside it on the window thread: caretDue() says when the caret
// of a focused text field should blink.
//
// Time is whole milliseconds in 64 bits from the Clock, so nothing wraps.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vexel {

class Clock;

class FramePacer {
public:
    static constexpr int64_t kCaretPeriodMilliseconds = 400;
    static constexpr int64_t kMaxTickPeriodMilliseconds = 60000;

    explicit FramePacer(const Clock& clock);
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // A tenth of the frame interval, rounded, clamped to 1 .. kMaxTickPeriodMilliseconds
    // (a NaN or infinite interval gives the maximum).
    static int64_t tickPeriodFor(double frameIntervalMilliseconds);

    // Starts (or restarts) the clock: the first tick is due one period from now. Clears a pending tick.
    void start(double frameIntervalMilliseconds);
    void stop();
    bool isRunning() const;
    int64_t tickPeriod() const;

    // Timer side. True when a tick should be posted now; it is then pending.
    bool onTimer();
    // How long the timer should sleep before its next onTimer (at least 1 ms); the tick period
    // when stopped.
    int64_t millisecondsUntilNextDeadline() const;
    // Window side: the posted tick has run (or could not be posted).
    void tickDone();
    bool tickPending() const { return m_pending.load(); }

    // Window side: true once per caret period while running.
    bool caretDue();

    // Figures for tools and tests.
    uint64_t ticksPosted() const { return m_posted.load(); }
    uint64_t ticksDropped() const { return m_dropped.load(); }

    int64_t nowMilliseconds() const;

private:
    const Clock& m_clock;
    mutable std::mutex m_lock;
    bool m_running = false;
    int64_t m_period = 1;
    int64_t m_nextDeadline = 0;
    int64_t m_nextCaret = 0;
    std::atomic<bool> m_pending{false};
    std::atomic<uint64_t> m_posted{0};
    std::atomic<uint64_t> m_dropped{0};
};

} // namespace vexel

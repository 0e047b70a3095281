// FrameScheduler: the frame-due logic of the player's tick and the order of the work one due
// frame does. Time comes from a Clock (real in the player, stepped in tests and vexel-render).
//
// The host ticks about ten times per frame interval; each tick decides whether frames are due.
// The next-frame time advances by whole intervals (no drift); when the clock is more than two
// intervals away from it (a late tick, a clock that jumped) it is reset to now instead of
// catching up or waiting. Frames due per tick are capped.
//
// The player implements the phase hooks of TickHooks; a phase it does not use stays empty.
#pragma once

#include <cstdint>

namespace vexel {

class Clock;
class DisplayList;
class Timeline;

// Whether a tick comes from the frame clock, or from another host event that only services.
enum class TickKind { FrameTick, ServiceTick };

// The phases of a tick, in the order they run. Every hook does nothing by default.
class TickHooks {
public:
    virtual ~TickHooks() = default;
    // Step of the garbage collector (before anything else).
    virtual void collectorStep() {}
    // True when the tick must stop here (fatal data, a modal operation, scripts running, ...).
    virtual bool frameWorkBlocked() { return false; }
    // Poll sound, video and network streams.
    virtual void pollMedia() {}
    // Frames due according to a streaming sound that sets the pace, or -1 when none does.
    virtual int streamingSoundFramesDue() { return -1; }
    // A tick with no frame due: fast interval timers, sound buffers, completion events.
    virtual void idleWork() {}
    // A timeline with its own playing streaming sound advances only when the sound has caught up.
    virtual bool timelineMayAdvance(Timeline& timeline) {
        (void)timeline;
        return true;
    }
    // Per due frame, after every timeline has advanced:
    virtual void broadcastEnterFrame() {}
    virtual void fireIntervalTimers() {}
    virtual void soundStep() {}
    virtual void runActionQueues() {}
    virtual void bytecodeFrameStep() {}
    virtual void loaderInitNotifications() {}
    // After the frames: poll streams again, pending mouse moves and cursor, repaint request.
    virtual void afterFrames() {}
    // Let the collector pace its next work.
    virtual void collectorPace() {}
};

class FrameScheduler {
public:
    // Frames run by one tick at most (a streaming sound that ran far ahead cannot stall the
    // player for thousands of frames); the rest is dropped and the clock resynchronised.
    static constexpr int kMaxFramesPerTick = 10;
    // Intervals of more than this many frame intervals between now and the next-frame time
    // reset the next-frame time to now.
    static constexpr double kResyncIntervals = 2.0;

    FrameScheduler(const Clock& clock, DisplayList& displayList, TickHooks& hooks);

    // The period of the host's tick timer for a frame interval: a tenth of it, rounded, at
    // least 1 ms.
    static int timerPeriodMilliseconds(double frameIntervalMilliseconds);

    // Starts the clock: the next frame is due now. A frame rate of 0 has an interval of 0 or
    // less here; the interval is floored at 1 ms so time always moves forward.
    void start(double frameIntervalMilliseconds);
    void stop();
    bool isStarted() const { return m_started; }
    double frameIntervalMilliseconds() const { return m_interval; }
    double nextFrameTime() const { return m_nextFrameTime; }
    uint32_t tickCounter() const { return m_tickCounter; }

    // One tick; returns the frames run.
    int tick(TickKind kind = TickKind::FrameTick);
    // The work of one due frame: every timeline advances, then the phases.
    void runFrame();

private:
    const Clock& m_clock;
    DisplayList& m_displayList;
    TickHooks& m_hooks;
    bool m_started = false;
    bool m_inTick = false;
    double m_interval = 1.0;
    double m_nextFrameTime = 0.0;
    uint32_t m_tickCounter = 0;
};

} // namespace vexel

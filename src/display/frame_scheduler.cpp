/*
 * Decides on each host tick how many frames are due and runs them. start sets the interval and
 * makes a frame due at once. tick is guarded against reentry and calls the TickHooks phases in a
 * fixed order. It moves the next-frame time by whole intervals, resynchronises it when the clock
 * is too far off, and calls runFrame once per due frame. runFrame advances the timelines
 * registered in the DisplayList, then runs the per-frame phases. The clock, display list and hooks
 * are held by reference, so they must outlive the scheduler.
 */
#include "display/frame_scheduler.h"

#include <algorithm>
#include <cmath>

#include "display/display_list.h"
#include "display/timeline.h"
#include "base/clock.h"

namespace vexel {
namespace {

// Floor for the interval that start stores.
constexpr double kMinimumIntervalMilliseconds = 1.0;
// The tick counter is incremented and then wrapped here, so it cycles through 0 to 100.
constexpr uint32_t kTickCounterWrap = 101;

// Clears a flag on scope exit, so an early return cannot leave the guard set.
class ReentrancyGuard {
public:
    explicit ReentrancyGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ReentrancyGuard() { m_flag = false; }
    ReentrancyGuard(const ReentrancyGuard&) = delete;
    ReentrancyGuard& operator=(const ReentrancyGuard&) = delete;

private:
    bool& m_flag;
};

} // namespace

FrameScheduler::FrameScheduler(const Clock& clock, DisplayList& displayList, TickHooks& hooks)
    : m_clock(clock), m_displayList(displayList), m_hooks(hooks) {}

// Example: 33.3 ms gives 3.33, which rounds to 3. For 4 ms, 0.4 rounds to 0 and is raised to 1.
// Values are clamped at 1e9 before dividing, so the int cast stays in range.
int FrameScheduler::timerPeriodMilliseconds(double frameIntervalMilliseconds) {
    // Written as a negated comparison so that NaN takes this branch.
    if (!(frameIntervalMilliseconds > 0.0)) {
        return 1;
    }
    const double period = std::round(std::min(frameIntervalMilliseconds, 1e9) / 10.0);
    return std::max(1, static_cast<int>(period));
}

void FrameScheduler::start(double frameIntervalMilliseconds) {
    // NaN and rates of 0 (no interval) fall back to the floor.
    m_interval = frameIntervalMilliseconds >= kMinimumIntervalMilliseconds ? frameIntervalMilliseconds
                                                                           : kMinimumIntervalMilliseconds;
    // A restart discards any pending schedule; the first tick after start finds a frame due.
    m_nextFrameTime = m_clock.nowMilliseconds();
    m_started = true;
}

void FrameScheduler::stop() {
    m_started = false;
}

int FrameScheduler::tick(TickKind kind) {
    // A tick started from inside a hook returns 0 at once, without counting or calling any hook.
    if (m_inTick) {
        return 0;
    }
    ReentrancyGuard guard(m_inTick);
    if (++m_tickCounter >= kTickCounterWrap) {
        m_tickCounter = 0;
    }
    m_hooks.collectorStep();
    // The counter and collectorStep run even when stopped or blocked.
    if (m_hooks.frameWorkBlocked() || !m_started) {
        return 0;
    }
    const double now = m_clock.nowMilliseconds();
    int framesDue = 1;
    m_hooks.pollMedia();
    const int soundFrames = m_hooks.streamingSoundFramesDue();
    // A pacing sound replaces the single clock frame. At 0 frames the tick returns without
    // idleWork. Above 0 the count is capped: a sound at 25 gives 10 frames, and since 25 > 10 the
    // next-frame time is reset below, which drops the rest.
    if (soundFrames >= 0) {
        if (soundFrames < 1) {
            return 0;
        }
        framesDue = std::min(soundFrames, kMaxFramesPerTick);
    }
    // A clock that jumped back would otherwise hold every frame until it caught up again.
    if (now < m_nextFrameTime - kResyncIntervals * m_interval) {
        m_nextFrameTime = now;
    }
    // Only a frame tick waits here; a service tick that gets this far runs its frames regardless
    // of the next-frame time.
    if (kind == TickKind::FrameTick && now < m_nextFrameTime) {
        m_hooks.idleWork();
        return 0;
    }
    // Example: with interval 40, next 1000 and now 1005, next becomes 1040 and the drift of -35 is
    // kept. With now at 1200 the drift is 160 > 80, so next resets to 1200.
    m_nextFrameTime += m_interval * framesDue;
    const double drift = now - m_nextFrameTime;
    if (drift > kResyncIntervals * m_interval || drift < -kResyncIntervals * m_interval ||
        soundFrames > framesDue) {
        m_nextFrameTime = now;
    }
    for (int frame = 0; frame < framesDue; ++frame) {
        runFrame();
        // A frame that stops the scheduler or blocks frame work ends the loop; afterFrames and
        // collectorPace still run.
        if (!m_started || m_hooks.frameWorkBlocked()) {
            break;
        }
    }
    m_hooks.afterFrames();
    m_hooks.collectorPace();
    m_displayList.compactRegister();
    return framesDue;
}

void FrameScheduler::runFrame() {
    // Most recently attached first. Timelines attached during the pass are not visited; their
    // first frame already ran at placement, so their skip mark has done its work.
    const size_t count = m_displayList.registerSize();
    // The post-decrement test lets the unsigned index reach 0 without wrapping; null slots are
    // passed over.
    for (size_t index = count; index-- > 0;) {
        Timeline* timeline = m_displayList.registeredAt(index);
        if (timeline != nullptr && m_hooks.timelineMayAdvance(*timeline)) {
            timeline->advanceFrames(1);
        }
    }
    // Only entries appended since count was taken get their skip mark cleared.
    for (size_t index = count; index < m_displayList.registerSize(); ++index) {
        if (Timeline* timeline = m_displayList.registeredAt(index)) {
            timeline->clearFlag(Timeline::kFlagSkipNextAdvance);
        }
    }
    m_hooks.broadcastEnterFrame();
    m_hooks.fireIntervalTimers();
    m_hooks.soundStep();
    m_hooks.runActionQueues();
    m_hooks.bytecodeFrameStep();
    m_hooks.loaderInitNotifications();
}

} // namespace vexel

/*
 * Paces ticks against a clock. start sets the period and the first deadlines, each timer wake-up
 * calls onTimer, which asks for a tick only when none is pending, and tickDone clears that flag
 * once the tick has run. Deadlines move on a fixed grid, so a late wake-up counts ticks as dropped
 * instead of bunching them. The mutex guards every member use except in tickDone, which only
 * clears m_pending.
 */
#include "platform/common/frame_pacer.h"

#include <algorithm>
#include <cmath>

#include "player/host.h"

namespace vexel {

FramePacer::FramePacer(const Clock& clock) : m_clock(clock) {}

int64_t FramePacer::tickPeriodFor(double frameIntervalMilliseconds) {
    // A 33.3 ms interval gives round(3.33) = 3. NaN or a period at the maximum or above gives the
    // maximum, and anything that rounds below 1, negatives included, gives 1.
    const double period = std::round(frameIntervalMilliseconds / 10.0);
    if (std::isnan(period) || period >= static_cast<double>(kMaxTickPeriodMilliseconds)) {
        return kMaxTickPeriodMilliseconds;
    }
    return std::max<int64_t>(1, static_cast<int64_t>(period));
}

int64_t FramePacer::nowMilliseconds() const {
    const double now = m_clock.nowMilliseconds();
    // The negated test also sends NaN to 0, and the 9e18 cap keeps the cast within int64_t range.
    if (!(now > 0.0)) {
        return 0;
    }
    return now >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(now);
}

void FramePacer::start(double frameIntervalMilliseconds) {
    const int64_t now = nowMilliseconds();
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = true;
    m_period = tickPeriodFor(frameIntervalMilliseconds);
    m_nextDeadline = now + m_period;
    m_nextCaret = now + kCaretPeriodMilliseconds;
    m_pending = false;
}

void FramePacer::stop() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    m_pending = false;
}

bool FramePacer::isRunning() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_running;
}

int64_t FramePacer::tickPeriod() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_period;
}

bool FramePacer::onTimer() {
    const int64_t now = nowMilliseconds();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running || now < m_nextDeadline) {
        return false;
    }
    // Every deadline up to now is used up by this wake-up; the next one stays on the grid.
    const int64_t passed = (now - m_nextDeadline) / m_period + 1;
    // Deadline 100, period 10, now 125: passed = 3 and the next deadline is 130. With a tick still
    // pending all 3 count as dropped; otherwise 1 is posted and 2 are dropped.
    m_nextDeadline += passed * m_period;
    if (m_pending.exchange(true)) {
        m_dropped += static_cast<uint64_t>(passed);
        return false;
    }
    ++m_posted;
    m_dropped += static_cast<uint64_t>(passed - 1);
    return true;
}

int64_t FramePacer::millisecondsUntilNextDeadline() const {
    const int64_t now = nowMilliseconds();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running) {
        return m_period;
    }
    return std::max<int64_t>(1, m_nextDeadline - now);
}

void FramePacer::tickDone() { m_pending = false; }

bool FramePacer::caretDue() {
    const int64_t now = nowMilliseconds();
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_running || now < m_nextCaret) {
        return false;
    }
    // The same catch-up as onTimer, on the caret's own grid.
    m_nextCaret += ((now - m_nextCaret) / kCaretPeriodMilliseconds + 1) * kCaretPeriodMilliseconds;
    return true;
}

} // namespace vexel

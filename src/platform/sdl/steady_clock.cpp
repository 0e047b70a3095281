// SteadyClock: monotonic milliseconds from std::chrono::steady_clock.
#include "platform/sdl/steady_clock.h"

namespace vexel {

SteadyClock::SteadyClock() : m_start(std::chrono::steady_clock::now()) {}

// A double-based millisecond duration keeps fractions of a millisecond, and steady_clock never
// runs backwards.
double SteadyClock::nowMilliseconds() const {
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - m_start;
    return elapsed.count();
}

} // namespace vexel

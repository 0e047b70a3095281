// SteadyClock: the real Clock of the desktop player, monotonic milliseconds since it was made.
#pragma once

#include <chrono>

#include "player/host.h"

namespace vexel {

class SteadyClock final : public Clock {
public:
    SteadyClock();
    double nowMilliseconds() const override;

private:
    std::chrono::steady_clock::time_point m_start;
};

} // namespace vexel

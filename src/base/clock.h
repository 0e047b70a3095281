// Clock: the time source of the player and its frame scheduler.
#pragma once

namespace vexel {

// Monotonic time source in milliseconds. Real in the player, stepped in tests and vexel-render.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double nowMilliseconds() const = 0;
};

} // namespace vexel

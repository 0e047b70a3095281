// Pointer input helpers of the window hosts, free of any window system: double clicks and the
// wheel.
//
// A second press within 500 ms and 4 pixels of the first is a double click (a third press starts
// over). Wheels report notches or, on smooth wheels and touchpads, fractions of notches; the
// fractions add up, each notch is three lines, and the player gets whole lines, so slow smooth
// scrolling is not lost to rounding.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vexel {

class DoubleClickDetector {
public:
    static constexpr int64_t kDoubleClickMilliseconds = 500;
    static constexpr int32_t kDoubleClickDistance = 4;

    // A press at (x, y) at time `now` (ms); true when it completes a double click.
    bool press(int64_t now, int32_t x, int32_t y) {
        const bool isDouble = m_armed && now - m_lastTime <= kDoubleClickMilliseconds && now >= m_lastTime &&
                              std::abs(static_cast<int64_t>(x) - m_lastX) <= kDoubleClickDistance &&
                              std::abs(static_cast<int64_t>(y) - m_lastY) <= kDoubleClickDistance;
        m_armed = !isDouble;
        m_lastTime = now;
        m_lastX = x;
        m_lastY = y;
        return isDouble;
    }
    void reset() { m_armed = false; }

private:
    bool m_armed = false;
    int64_t m_lastTime = 0;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
};

class WheelAccumulator {
public:
    static constexpr int32_t kLinesPerNotch = 3;

    // Adds `notches` (fractions allowed, positive away from the user) and returns the whole lines
    // to report now (0 when the sum has not reached a line yet).
    int32_t add(double notches) {
        if (!std::isfinite(notches)) {
            return 0;
        }
        // A turn of direction drops what was left over from the other way.
        if ((notches > 0 && m_lines < 0) || (notches < 0 && m_lines > 0)) {
            m_lines = 0;
        }
        m_lines += notches * kLinesPerNotch;
        // Bounded, so a runaway device cannot overflow the result.
        const double whole = std::trunc(std::fmax(-1.0e6, std::fmin(1.0e6, m_lines)));
        m_lines -= whole;
        if (std::fabs(m_lines) > 1.0) {
            m_lines = 0;
        }
        return static_cast<int32_t>(whole);
    }
    void reset() { m_lines = 0; }

private:
    double m_lines = 0;
};

} // namespace vexel

// Fixed-point number formats of movie files and their conversions.
// 16.16 holds matrix scale and rotation terms (0x10000 is 1.0); 8.8 holds the frame rate
// and colour-transform multipliers (256 is 1.0). Conversions from floating point saturate
// instead of overflowing, and NaN converts to 0, so hostile values never hit undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace vexel {

constexpr int32_t kFixed16One = 0x10000;
constexpr int32_t kFixed8One = 0x100;

// Truncates toward zero and clamps to the int32 range; NaN gives 0.
inline int32_t saturatingDoubleToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

inline int32_t saturateToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

inline double fixed16ToDouble(int32_t value) { return static_cast<double>(value) / 65536.0; }
inline int32_t doubleToFixed16(double value) { return saturatingDoubleToInt32(value * 65536.0); }

inline double fixed8ToDouble(int32_t value) { return static_cast<double>(value) / 256.0; }
inline int32_t doubleToFixed8(double value) { return saturatingDoubleToInt32(value * 256.0); }

// Product of a 16.16 factor and an integer (for example twips), computed in 64 bits,
// truncated toward zero like the original integer arithmetic and saturated to int32.
inline int32_t fixed16Multiply(int32_t fixed, int32_t value) {
    int64_t product = static_cast<int64_t>(fixed) * static_cast<int64_t>(value);
    return saturateToInt32(product / 65536);
}

} // namespace vexel

// 32-bit colour: blue, green, red, alpha from the lowest byte up.
#pragma once

#include <cstdint>

namespace vexel {

// For example, fromRgba(0x11, 0x22, 0x33) gives value 0xFF112233, with alpha defaulting to 255 in
// the top byte.
struct Color {
    uint32_t value = 0;

    static constexpr Color fromRgba(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255) {
        return Color{static_cast<uint32_t>(blue) | (static_cast<uint32_t>(green) << 8) |
                     (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(alpha) << 24)};
    }

    // Each accessor shifts its channel down and truncates to the low 8 bits.
    constexpr uint8_t blue() const { return static_cast<uint8_t>(value); }
    constexpr uint8_t green() const { return static_cast<uint8_t>(value >> 8); }
    constexpr uint8_t red() const { return static_cast<uint8_t>(value >> 16); }
    constexpr uint8_t alpha() const { return static_cast<uint8_t>(value >> 24); }

    friend constexpr bool operator==(Color, Color) = default;
};

} // namespace vexel

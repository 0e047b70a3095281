// WideColor: one premultiplied colour in four 16-bit lanes (blue, green, red, alpha), the
// unit that span painters and the rasterizer's compositing work on. Each lane holds 0..255;
// colour lanes never exceed alpha. The wide lanes leave room for sums of up to 16 samples
// and for the per-lane arithmetic of blending without overflow.
#pragma once

#include <cstdint>

#include "base/color.h"

namespace vexel {

struct WideColor {
    uint16_t blue = 0;
    uint16_t green = 0;
    uint16_t red = 0;
    uint16_t alpha = 0;

    // Opaque red, the colour of gradient and bitmap styles (used only if they fall back to solid).
    static constexpr WideColor opaqueRed() { return WideColor{0, 0, 255, 255}; }

    // From a straight (not premultiplied) colour: an alpha of 254 or less premultiplies each
    // colour channel as channel * (alpha + 1) >> 8, which keeps 255 at 255 for opaque colours.
    static constexpr WideColor premultiplied(Color color) {
        const uint32_t alpha = color.alpha();
        if (alpha >= 255) {
            return WideColor{color.blue(), color.green(), color.red(), 255};
        }
        auto scale = [alpha](uint32_t channel) { return static_cast<uint16_t>((channel * (alpha + 1)) >> 8); };
        return WideColor{scale(color.blue()), scale(color.green()), scale(color.red()),
                         static_cast<uint16_t>(alpha)};
    }

    constexpr bool isOpaque() const { return alpha >= 255; }

    // Packs the lanes into a 32-bit colour (blue in the lowest byte), truncating each lane to 8 bits.
    constexpr Color toColor() const {
        return Color{static_cast<uint32_t>(blue & 0xFF) | (static_cast<uint32_t>(green & 0xFF) << 8) |
                     (static_cast<uint32_t>(red & 0xFF) << 16) | (static_cast<uint32_t>(alpha & 0xFF) << 24)};
    }

    friend constexpr bool operator==(const WideColor&, const WideColor&) = default;
};

static_assert(sizeof(WideColor) == 8, "four 16-bit lanes");

} // namespace vexel

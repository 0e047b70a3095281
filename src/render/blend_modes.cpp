// Blend-mode arithmetic on premultiplied lanes.
#include "render/blend_modes.h"

#include <algorithm>

namespace vexel {

namespace {

// x / 255 for x in 0..255 x 510, rounded: (x + (x >> 8) + 1) >> 8. Negative inputs shift
// arithmetically.
inline int32_t div255(int32_t x) { return (x + (x >> 8) + 1) >> 8; }

// Colour formulas below can leave 0..255; the result is pulled back into a lane's range here.
inline int32_t clampLane(int32_t v) { return std::clamp(v, 0, 255); }

// Lane order is blue, green, red, alpha, so index 3 is always alpha.
struct Lanes {
    int32_t v[4];
};

// Caps alpha at 255 and each colour lane at alpha, so every formula sees a valid premultiplied
// colour: red 300 with alpha 200 becomes red 200.
Lanes lanesOf(WideColor c) {
    const int32_t alpha = std::min<int32_t>(c.alpha, 255);
    return Lanes{{std::min<int32_t>(c.blue, alpha), std::min<int32_t>(c.green, alpha), std::min<int32_t>(c.red, alpha),
                  alpha}};
}

// Colour lane result of each mode (alpha handled by the caller).
int32_t colorLane(BlendMode mode, int32_t s, int32_t sa, int32_t d, int32_t da) {
    // The source alpha sa and destination alpha da scale the terms: a term like d * (255 - sa) is
    // the destination showing through the source.
    switch (mode) {
    case BlendMode::Multiply:
        // s*d plus each colour where the other is absent. With s = 255, sa = 255, d = 128, da =
        // 255 this gives div255(255 * 128) = 128.
        return div255(d * (255 - sa) + s * (d + 255 - da));
    case BlendMode::Screen:
        return div255(255 * d + s * (255 - d));
    case BlendMode::Lighten:
        // The larger of source-over-destination and destination-over-source; Darken below takes
        // the smaller.
        return std::max(s + div255(d * (255 - sa)), d + div255(s * (255 - da)));
    case BlendMode::Darken:
        return std::min(s + div255(d * (255 - sa)), d + div255(s * (255 - da)));
    case BlendMode::Difference:
        // s + d minus twice the overlap, with the overlap taken as the smaller of s*da and d*sa.
        return div255(255 * (s + d) - 2 * std::min(s * da, d * sa));
    case BlendMode::Add:
        return std::min(s + d, 255);
    case BlendMode::Subtract:
        return std::max(d - s, 0);
    case BlendMode::Invert:
        // d * (255 - sa) + sa * (255 - d): the destination inverted where the source covers it.
        return div255(d * (255 - 2 * sa) + 255 * sa);
    case BlendMode::Overlay:
        // Overlay picks its branch by the destination and Hardlight by the source. With da = 255,
        // da / 2 is 127, so d = 127 takes the first branch and d = 128 the second.
        if (da / 2 >= d) {
            return div255(s * (2 * d + 255 - da) + d * (255 - sa));
        }
        return s + d - div255((2 * s - sa) * d + da * (sa - s) + 255);
    case BlendMode::Hardlight:
        if (sa / 2 >= s) {
            return div255(d * (2 * s + 255 - sa) + s * (255 - da));
        }
        return s + d - div255((2 * d - da) * s + sa * (da - d) + 255);
    default:
        break;
    }
    // Every other mode is drawn as source over destination. The 256 - sa weight keeps d exact at
    // sa = 0 (d * 256 >> 8 = d), and at sa = 255 it adds d >> 8, which is 0 for any lane.
    return s + ((d * (256 - sa)) >> 8);
}

} // namespace

// Enum values equal their codes, so 1..15 cast directly; 0 and 16..255 fall back to Normal.
BlendMode blendModeFromCode(uint8_t code) {
    return code >= 1 && code <= 15 ? static_cast<BlendMode>(code) : BlendMode::Normal;
}

WideColor blendPixel(BlendMode mode, WideColor source, WideColor destination) {
    const Lanes s = lanesOf(source);
    const Lanes d = lanesOf(destination);
    const int32_t sa = s.v[3];
    const int32_t da = d.v[3];
    int32_t out[4];
    switch (mode) {
    case BlendMode::Alpha:
    case BlendMode::Erase: {
        // Alpha keeps the destination, all four lanes, in proportion to source alpha; Erase keeps
        // the complement. An opaque source under Erase clears the pixel.
        const int32_t keep = mode == BlendMode::Alpha ? sa : 255 - sa;
        for (int i = 0; i < 4; ++i) {
            out[i] = div255(d.v[i] * keep);
        }
        break;
    }
    case BlendMode::Add:
    case BlendMode::Subtract:
        for (int i = 0; i < 3; ++i) {
            out[i] = colorLane(mode, s.v[i], sa, d.v[i], da);
        }
        // Alpha of Add and Subtract is the saturated sum of both alphas.
        out[3] = std::min(sa + da, 255);
        break;
    case BlendMode::Normal:
    case BlendMode::Layer:
    case BlendMode::Shader:
        // Same over formula as the fallback in colorLane, here applied to alpha too.
        for (int i = 0; i < 4; ++i) {
            out[i] = s.v[i] + ((d.v[i] * (256 - sa)) >> 8);
        }
        break;
    default:
        for (int i = 0; i < 3; ++i) {
            out[i] = colorLane(mode, s.v[i], sa, d.v[i], da);
        }
        // Union of coverages, sa + da * (1 - sa); an opaque destination stays 255.
        out[3] = da == 255 ? 255 : sa + div255(da * (255 - sa));
        break;
    }
    // Colour lanes are clamped and then capped at the clamped alpha, so the result is again
    // premultiplied-valid.
    const int32_t alpha = clampLane(out[3]);
    return WideColor{static_cast<uint16_t>(std::min(clampLane(out[0]), alpha)),
                     static_cast<uint16_t>(std::min(clampLane(out[1]), alpha)),
                     static_cast<uint16_t>(std::min(clampLane(out[2]), alpha)), static_cast<uint16_t>(alpha)};
}

// A count of zero or less writes nothing; source and destination are read in step.
void blendSpan(BlendMode mode, const WideColor* source, WideColor* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        destination[i] = blendPixel(mode, source[i], destination[i]);
    }
}

} // namespace vexel

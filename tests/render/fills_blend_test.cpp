// Blend modes on premultiplied lanes, each checked against the same formulas evaluated in real
// numbers (x / 255 for the rounded division) on random valid colours, plus golden cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "render/blend_modes.h"

namespace vexel {
namespace {

// Each case gives the real-number value of one colour lane for premultiplied source lane s (alpha
// sa) over destination lane d (alpha da) on a 0..255 scale. For example, Multiply with opaque
// white s = 255 over d = 90, da = 255 gives (90 * 0 + 255 * 90) / 255 = 90, the unchanged
// destination lane that the golden Multiply case expects.
double colourReference(BlendMode mode, double s, double sa, double d, double da) {
    switch (mode) {
    case BlendMode::Multiply:
        return (d * (255 - sa) + s * (d + 255 - da)) / 255;
    case BlendMode::Screen:
        return (255 * d + s * (255 - d)) / 255;
    case BlendMode::Lighten:
        return std::max(s + d * (255 - sa) / 255, d + s * (255 - da) / 255);
    case BlendMode::Darken:
        return std::min(s + d * (255 - sa) / 255, d + s * (255 - da) / 255);
    case BlendMode::Difference:
        return (255 * (s + d) - 2 * std::min(s * da, d * sa)) / 255;
    case BlendMode::Add:
        return std::min(s + d, 255.0);
    case BlendMode::Subtract:
        return std::max(d - s, 0.0);
    case BlendMode::Invert:
        return (d * (255 - 2 * sa) + 255 * sa) / 255;
    case BlendMode::Overlay:
        // Overlay picks its branch on the destination: d = 0 with da = 255 gives floor(127.5) =
        // 127 >= 0, so the first branch applies, and half grey over black yields 128 * (0 + 0) /
        // 255 + 0 = 0.
        if (std::floor(da / 2) >= d) {
            return (s * (2 * d + 255 - da) + d * (255 - sa)) / 255;
        }
        return s + d - ((2 * s - sa) * d + da * (sa - s)) / 255;
    case BlendMode::Hardlight:
        // Hardlight mirrors Overlay with source and destination swapped, so the branch is chosen
        // by the source lane against half the source alpha.
        if (std::floor(sa / 2) >= s) {
            return (d * (2 * s + 255 - sa) + s * (255 - da)) / 255;
        }
        return s + d - ((2 * d - da) * s + sa * (da - d)) / 255;
    case BlendMode::Alpha:
        return d * sa / 255;
    case BlendMode::Erase:
        return d * (255 - sa) / 255;
    default:
        // Every mode not listed above falls here: source-over with the destination scaled by (256
        // - sa) / 256 and truncated. With sa = 0 the destination comes back unchanged, e.g. d = 40
        // gives floor(40 * 256 / 256) = 40.
        return s + std::floor(d * (256 - sa) / 256);
    }
}

// Add and Subtract both sum the alphas, capped at 255. Alpha and Erase scale the destination alpha
// by sa or by its complement. The three source-over modes use the same truncated 256 division as
// the colour default. Everything else uses the exact /255 union, e.g. sa = 128, da = 255 gives 128
// + 127 = 255.
double alphaReference(BlendMode mode, double sa, double da) {
    switch (mode) {
    case BlendMode::Add:
    case BlendMode::Subtract:
        return std::min(sa + da, 255.0);
    case BlendMode::Alpha:
        return da * sa / 255;
    case BlendMode::Erase:
        return da * (255 - sa) / 255;
    case BlendMode::Normal:
    case BlendMode::Layer:
    case BlendMode::Shader:
        return sa + std::floor(da * (256 - sa) / 256);
    default:
        return sa + da * (255 - sa) / 255;
    }
}

// About 40 in 256 draws are opaque and 20 in 256 are fully clear; the rest take a uniform alpha.
// Each lane is taken modulo alpha + 1, so it never exceeds alpha, and a zero alpha forces zero
// lanes, keeping the colour validly premultiplied.
WideColor randomPremultiplied(std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    const int pick = byte(rng);
    const uint16_t alpha = pick < 40 ? 255 : pick < 60 ? 0 : uint16_t(byte(rng));
    auto lane = [&]() { return uint16_t(alpha == 0 ? 0 : byte(rng) % (alpha + 1)); };
    return WideColor{lane(), lane(), lane(), alpha};
}

TEST(BlendModes, EveryModeMatchesReferenceOnRandomColours) {
    std::mt19937 rng(21);
    // Only codes 1..15 are looped here; codes 0 and 200 appear only in the golden cases.
    for (uint8_t code = 1; code <= 15; ++code) {
        const BlendMode mode = blendModeFromCode(code);
        int worst = 0;
        for (int trial = 0; trial < 20000; ++trial) {
            const WideColor s = randomPremultiplied(rng);
            const WideColor d = randomPremultiplied(rng);
            const WideColor got = blendPixel(mode, s, d);
            // The expected alpha is clamped first, so the colour target below can be capped at it
            // and stays premultiplied even where a formula overshoots.
            const double alpha = std::clamp(alphaReference(mode, s.alpha, d.alpha), 0.0, 255.0);
            const int alphaDiff = std::abs(int(got.alpha) - int(std::lround(alpha)));
            ASSERT_LE(alphaDiff, 1) << "mode " << int(code);
            // Pointers to members let one loop body check blue, green and red; alpha has its own
            // check above.
            const uint16_t WideColor::*lanes[] = {&WideColor::blue, &WideColor::green, &WideColor::red};
            for (auto lane : lanes) {
                const double want =
                    std::min(std::clamp(colourReference(mode, s.*lane, s.alpha, d.*lane, d.alpha), 0.0, 255.0), alpha);
                const int diff = std::abs(int(got.*lane) - int(std::lround(want)));
                worst = std::max(worst, diff);
                // The integer division by 255 rounds its product once per lane (within one unit).
                ASSERT_LE(diff, 1) << "mode " << int(code) << " S " << s.*lane << "/" << s.alpha << " D " << d.*lane
                                   << "/" << d.alpha << " got " << got.*lane << " want " << want;
                // Whatever the mode, no colour lane may end up above the result's alpha.
                ASSERT_LE(got.*lane, got.alpha);
            }
            // An opaque destination must stay opaque, except under Alpha and Erase, which scale
            // the destination alpha by the source alpha or its complement.
            if (d.alpha == 255 && mode != BlendMode::Alpha && mode != BlendMode::Erase) {
                ASSERT_EQ(got.alpha, 255) << "mode " << int(code);
            }
        }
        // The worst lane difference per mode is stored as a test property, so the margin is
        // visible even when every assertion passes.
        RecordProperty("worst_mode_" + std::to_string(code), worst);
    }
}

TEST(BlendModes, GoldenCases) {
    const WideColor halfGrey{128, 128, 128, 255};
    const WideColor white{255, 255, 255, 255};
    const WideColor black{0, 0, 0, 255};
    const WideColor colour{40, 90, 200, 255};
    const WideColor translucent{20, 30, 40, 128};
    const WideColor clear{};
    struct Case {
        BlendMode mode;
        WideColor s;
        WideColor d;
        WideColor expected;
    };
    // Worked entries: Difference of white over (40, 90, 200) gives (255 * 295 - 2 * 40 * 255) /
    // 255 = 215 for the first lane. Invert gives (40 * (255 - 510) + 255 * 255) / 255 = 215. Add
    // of two 128 greys is 256, capped to 255.
    const Case cases[] = {
        {BlendMode::Add, halfGrey, halfGrey, white},
        {BlendMode::Multiply, white, colour, colour},
        {BlendMode::Multiply, black, colour, black},
        {BlendMode::Screen, black, colour, colour},
        {BlendMode::Screen, white, colour, white},
        {BlendMode::Normal, colour, translucent, colour},
        {BlendMode::Normal, clear, translucent, translucent},
        {BlendMode::Difference, colour, colour, black},
        {BlendMode::Difference, white, colour, WideColor{215, 165, 55, 255}},
        {BlendMode::Subtract, white, colour, black},
        {BlendMode::Invert, white, colour, WideColor{215, 165, 55, 255}},
        {BlendMode::Lighten, black, colour, colour},
        {BlendMode::Darken, white, colour, colour},
        {BlendMode::Alpha, white, translucent, translucent},
        {BlendMode::Alpha, clear, colour, clear},
        {BlendMode::Erase, white, colour, clear},
        {BlendMode::Erase, clear, translucent, translucent},
        {BlendMode::Overlay, halfGrey, black, black},
        {BlendMode::Hardlight, black, colour, black},
        {blendModeFromCode(0), colour, black, colour},
        {blendModeFromCode(200), translucent, clear, translucent},
    };
    for (const Case& c : cases) {
        // The pointer difference prints the index of the failing case.
        EXPECT_EQ(blendPixel(c.mode, c.s, c.d), c.expected) << "case " << &c - cases;
    }
    WideColor span[3] = {colour, colour, translucent};
    const WideColor src[3] = {white, black, clear};
    // blendSpan writes into span in place, pixel by pixel: white multiplies to the unchanged
    // colour, black to black, and a clear source leaves the translucent pixel as it was.
    blendSpan(BlendMode::Multiply, src, span, 3);
    EXPECT_EQ(span[0], colour);
    EXPECT_EQ(span[1], black);
    EXPECT_EQ(span[2], translucent);
}

} // namespace
} // namespace vexel

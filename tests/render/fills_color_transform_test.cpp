// Colour transforms: the channel formula and the lookup tables against a double-precision
// reference on random inputs, clamping at the extremes, the table modes, and what a transform
// does to a style's transparency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "render/color_transform_apply.h"

namespace vexel {
namespace {

// The product is floored before the addend is added, so negative products round toward minus
// infinity. For example, c = 10 with multiplier -256 and addend 255 gives -10 + 255 = 245, as in
// the straight-colour cases.
double referenceChannel(double c, double multiplier, double addend) {
    return std::clamp(std::floor(c * multiplier / 256.0) + addend, 0.0, 255.0);
}

// Both flags are set so the multipliers and addends all take effect. Arguments come in
// (multiplier, addend) pairs for red, green, blue and alpha.
ColorTransform transformOf(int16_t rm, int16_t ra, int16_t gm, int16_t ga, int16_t bm, int16_t ba, int16_t am,
                           int16_t aa) {
    ColorTransform t;
    t.flags = ColorTransform::kHasMultipliers | ColorTransform::kHasAddends;
    t.redMultiplier = rm;
    t.redAddend = ra;
    t.greenMultiplier = gm;
    t.greenAddend = ga;
    t.blueMultiplier = bm;
    t.blueAddend = ba;
    t.alphaMultiplier = am;
    t.alphaAddend = aa;
    return t;
}

TEST(ColorTransformApply, ChannelAndTablesMatchReferenceIncludingExtremes) {
    // The extremes cover the int16 bounds and the neighbourhood of 0 and 256 (the identity
    // multiplier), where intermediate products could overflow or round differently.
    const int16_t extremes[] = {INT16_MIN, -256, -1, 0, 1, 128, 255, 256, 257, 512, INT16_MAX};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any16(INT16_MIN, INT16_MAX);
    std::vector<std::pair<int16_t, int16_t>> pairs;
    for (int16_t m : extremes) {
        for (int16_t a : extremes) {
            pairs.emplace_back(m, a);
        }
    }
    for (int i = 0; i < 500; ++i) {
        // The remainder keeps the sign, so random addends fall in -599..599.
        pairs.emplace_back(int16_t(any16(rng)), int16_t(any16(rng) % 600));
    }
    for (const auto& [multiplier, addend] : pairs) {
        // The same channel is computed three ways: the scalar transformChannel, the prebuilt
        // 256-entry table, and the double reference. All must agree exactly on every input byte.
        const auto table = ColorTransformTable::makeChannelTable(multiplier, addend);
        for (int c = 0; c < 256; ++c) {
            const double expected = referenceChannel(c, multiplier, addend);
            ASSERT_EQ(transformChannel(uint8_t(c), multiplier, addend), expected) << multiplier << " " << addend;
            ASSERT_EQ(table[size_t(c)], expected) << multiplier << " " << addend << " " << c;
        }
    }
}

TEST(ColorTransformApply, StraightColoursClampPerChannel) {
    struct Case {
        ColorTransform transform;
        Color in;
        Color out;
    };
    const Case cases[] = {
        {transformOf(INT16_MAX, 0, 256, 0, 256, 0, 256, 0), Color::fromRgba(1, 2, 3, 4), Color::fromRgba(127, 2, 3, 4)},
        {transformOf(INT16_MAX, 0, INT16_MIN, 0, 256, INT16_MAX, 256, INT16_MIN), Color::fromRgba(200, 200, 0, 255),
         Color::fromRgba(255, 0, 255, 0)},
        {transformOf(-256, 255, 256, -300, 0, 77, 128, 0), Color::fromRgba(10, 255, 255, 255),
         Color::fromRgba(245, 0, 77, 127)},
        {ColorTransform::identity(), Color::fromRgba(9, 8, 7, 6), Color::fromRgba(9, 8, 7, 6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(applyColorTransform(c.transform, c.in), c.out) << std::hex << c.out.value;
    }
}

TEST(ColorTransformApply, TransparencyAfterTransform) {
    struct Case {
        ColorTransform transform;
        bool hadTransparency;
        bool expected;
    };
    const Case cases[] = {
        {ColorTransform::identity(), false, false},
        {ColorTransform::identity(), true, true},
        {transformOf(256, 0, 256, 0, 256, 0, 255, 0), false, true},
        {transformOf(256, 0, 256, 0, 256, 0, 256, -1), false, true},
        {transformOf(0, 255, 0, 0, 0, 0, 512, 0), false, false},
        // Forcing alpha to 255 makes every colour opaque.
        {transformOf(256, 0, 256, 0, 256, 0, 256, 255), true, false},
        {transformOf(256, 0, 256, 0, 256, 0, 256, 254), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transparencyAfterTransform(c.transform, c.hadTransparency), c.expected) << &c - cases;
    }
}

// Un-premultiply, transform, premultiply with the new alpha, in real numbers.
WideColor referenceOnPremultiplied(const ColorTransform& t, WideColor c) {
    // Only the alpha gets the transform directly; the colour lanes go through the straight-colour
    // round trip in lane.
    const double a = c.alpha;
    const double na = referenceChannel(a, t.alphaMultiplier, t.alphaAddend);
    auto lane = [&](double v, int16_t m, int16_t add) {
        // A zero alpha gives straight colour 0 instead of dividing by zero. Lanes above alpha are
        // capped at 255, so the reference stays inside the channel's input range.
        const double straight = a == 0 ? 0.0 : std::min(v * 255.0 / a, 255.0);
        // The transformed straight colour is re-premultiplied with the new alpha in real numbers;
        // rounding happens once, when the WideColor is built.
        return referenceChannel(straight, m, add) * na / 255.0;
    };
    return WideColor{uint16_t(std::lround(lane(c.blue, t.blueMultiplier, t.blueAddend))),
                     uint16_t(std::lround(lane(c.green, t.greenMultiplier, t.greenAddend))),
                     uint16_t(std::lround(lane(c.red, t.redMultiplier, t.redAddend))), uint16_t(na)};
}

TEST(ColorTransformTable, EveryModeMatchesReferenceOnRandomPixels) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> multiplier(-300, 600);
    std::uniform_int_distribution<int> addend(-300, 300);
    int worst = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        // Trials rotate through three kinds. Kind 0 is a fully random transform, whose mode is not
        // asserted. Kind 1 keeps colour identity with a random alpha multiplier and must select
        // AlphaScale. Kind 2 must select Direct.
        const int kind = trial % 3;
        ColorTransform t = transformOf(int16_t(multiplier(rng)), int16_t(addend(rng)), int16_t(multiplier(rng)),
                                       int16_t(addend(rng)), int16_t(multiplier(rng)), int16_t(addend(rng)),
                                       int16_t(multiplier(rng)), int16_t(addend(rng)));
        auto source = ColorTransformTable::Source::MayHaveAlpha;
        if (kind == 1) {
            t = transformOf(256, 0, 256, 0, 256, 0, int16_t(byte(rng)), 0);
        } else if (kind == 2) {
            t.alphaMultiplier = 256;
            // With multiplier 256 and a non-negative addend, opaque alpha stays 255. That is what
            // lets the table treat the source as Opaque and skip the alpha work.
            t.alphaAddend = int16_t(std::max<int>(0, t.alphaAddend));
            source = ColorTransformTable::Source::Opaque;
        }
        const ColorTransformTable table(t, source);
        const ColorTransformTable::Mode expectedMode[] = {ColorTransformTable::Mode::General,
                                                          ColorTransformTable::Mode::AlphaScale,
                                                          ColorTransformTable::Mode::Direct};
        if (kind != 0) {
            ASSERT_EQ(table.mode(), expectedMode[kind]) << trial;
        }
        // Kind 2 declared an Opaque source, so its input pixels must be opaque.
        const uint16_t alpha = kind == 2 ? 255 : uint16_t(byte(rng));
        auto lane = [&]() { return uint16_t(alpha == 0 ? 0 : byte(rng) % (alpha + 1)); };
        const WideColor in{lane(), lane(), lane(), alpha};
        const WideColor got = table.apply(in);
        const WideColor want = referenceOnPremultiplied(t, in);
        ASSERT_EQ(got.alpha, want.alpha) << trial;
        // Un-premultiplying through 65280 / alpha and the (alpha + 1) re-premultiply each lose
        // up to one unit, which the colour multiplier can enlarge.
        const int multiplierScale = std::max({std::abs(t.redMultiplier), std::abs(t.greenMultiplier),
                                              std::abs(t.blueMultiplier), 256}) / 256;
        const int tolerance = 2 + 2 * multiplierScale;
        for (auto field : {&WideColor::blue, &WideColor::green, &WideColor::red}) {
            const int diff = std::abs(int(got.*field) - int(want.*field));
            worst = std::max(worst, diff);
            ASSERT_LE(diff, tolerance) << "trial " << trial << " in " << in.blue << "," << in.green << "," << in.red
                                       << "," << in.alpha;
            // The premultiplied invariant must survive every table mode.
            ASSERT_LE(got.*field, got.alpha);
        }
    }
    RecordProperty("worst_lane_difference", worst);
}

TEST(ColorTransformTable, ColourLanesAboveAlphaStayInTheTables) {
    // A general table fed colour > alpha (not premultiplied properly) must not read past 256 entries.
    const ColorTransformTable table(transformOf(256, 10, 256, 10, 256, 10, 256, 0),
                                    ColorTransformTable::Source::MayHaveAlpha);
    ASSERT_EQ(table.mode(), ColorTransformTable::Mode::General);
    // Green 300 exceeds both alpha and the table size; only alpha and red are checked here.
    const WideColor got = table.apply(WideColor{255, 300, 255, 1});
    EXPECT_EQ(got.alpha, 1);
    EXPECT_LE(got.red, 1);
    // A fully transparent pixel must stay all zero even though the colour addends are 10.
    const WideColor transparent = table.apply(WideColor{0, 0, 0, 0});
    EXPECT_EQ(transparent, WideColor{});
}

} // namespace
} // namespace vexel

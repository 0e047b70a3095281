// Interpolation of morph values at a ratio: the integer rule against an exact reference over
// the full 32-bit range, ties, colours and matrices.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

#include "render/morph_interpolation.h"

namespace vexel {
namespace {

// start + floor((end - start) x ratio / 65536 + 1/2), in exact integer arithmetic.
int64_t reference(int64_t start, int64_t end, int64_t ratio) {
    const __int128 numerator = static_cast<__int128>(end - start) * ratio * 2 + 65536;
    const __int128 denominator = 131072;
    __int128 quotient = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) {
        --quotient;
    }
    return start + static_cast<int64_t>(quotient);
}

TEST(MorphInterpolation, IntegerRuleRoundsHalvesUp) {
    struct Case {
        int32_t start;
        int32_t end;
        uint16_t ratio;
        int32_t expected;
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {100, 300, 0, 100},
        {100, 300, 32768, 200},
        // Halves round up, whichever way the value moves.
        {0, 1, 32768, 1},
        {1, 0, 32768, 1},
        {0, -1, 32768, 0},
        {-1, 0, 32768, 0},
        {100, 201, 32768, 151},
        {201, 100, 32768, 151},
        // Just below a half rounds down.
        {0, 1, 32767, 0},
        {0, -1, 32767, 0},
        {0, -1, 32769, -1},
        // The last ratio stops one unit short only when the distance reaches half of 65536.
        {0, 32767, 65535, 32767},
        {0, 32768, 65535, 32768},
        {0, -32768, 65535, -32767},
        {0, 1000000, 65535, 999985},
        // The full range does not overflow.
        {kMin, kMax, 65535, kMax - 65536},
        {kMax, kMin, 65535, kMin + 65536},
        {kMin, kMax, 32768, 0},
        {kMax, kMin, 1, kMax - 65536},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interpolateMorphValue(c.start, c.end, c.ratio), c.expected)
            << c.start << " -> " << c.end << " at " << c.ratio;
        EXPECT_EQ(reference(c.start, c.end, c.ratio), c.expected) << c.start << " -> " << c.end;
    }
}

TEST(MorphInterpolation, MatchesTheExactReferenceOnRandomValues) {
    std::mt19937_64 random(20261213);
    std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    std::uniform_int_distribution<int32_t> small(-70000, 70000);
    std::uniform_int_distribution<int32_t> ratios(0, 65535);
    for (int i = 0; i < 200000; ++i) {
        const bool wide = (i & 1) != 0;
        const int32_t start = wide ? any(random) : small(random);
        const int32_t end = wide ? any(random) : small(random);
        const uint16_t ratio = static_cast<uint16_t>(ratios(random));
        const int32_t value = interpolateMorphValue(start, end, ratio);
        ASSERT_EQ(value, reference(start, end, ratio)) << start << " -> " << end << " at " << ratio;
        ASSERT_GE(value, std::min(start, end));
        ASSERT_LE(value, std::max(start, end));
    }
}

TEST(MorphInterpolation, ColoursInterpolateAllFourChannels) {
    const Color start = Color::fromRgba(0, 255, 10, 255);
    const Color end = Color::fromRgba(255, 0, 11, 0);
    EXPECT_EQ(interpolateMorphColor(start, end, 0), start);
    // 127.5 rounds up to 128 and 127.5 down from 255 rounds up to 128 too; 10.5 to 11.
    EXPECT_EQ(interpolateMorphColor(start, end, 32768), Color::fromRgba(128, 128, 11, 128));
    EXPECT_EQ(interpolateMorphColor(start, end, 65535), end);
    EXPECT_EQ(interpolateMorphColor(start, end, 16384), Color::fromRgba(64, 191, 10, 191));
}

TEST(MorphInterpolation, MatricesInterpolateEveryTerm) {
    const Matrix start = Matrix::fromFixed(0x10000, 0, 0, 0x10000, 0, 0);
    const Matrix end = Matrix::fromFixed(0x20001, -3, 0x7FFF, -0x10000, -401, 1000);
    const Matrix half = interpolateMorphMatrix(start, end, 32768);
    EXPECT_EQ(half.mode, Matrix::Mode::Fixed);
    EXPECT_EQ(half, Matrix::fromFixed(0x18001, -1, 0x4000, 0, -200, 500));
    EXPECT_EQ(interpolateMorphMatrix(start, end, 0), start);

    // Float matrices move their linear terms in floating point; translations stay whole twips.
    const Matrix floatEnd = Matrix::fromFloat(3.0, 0.5, -1.0, 2.0, 7, -7);
    const Matrix mixed = interpolateMorphMatrix(start, floatEnd, 16384);
    EXPECT_EQ(mixed.mode, Matrix::Mode::Float);
    EXPECT_DOUBLE_EQ(mixed.a(), 1.5);
    EXPECT_DOUBLE_EQ(mixed.b(), 0.125);
    EXPECT_DOUBLE_EQ(mixed.c(), -0.25);
    EXPECT_DOUBLE_EQ(mixed.d(), 1.25);
    EXPECT_EQ(mixed.tx, 2);
    EXPECT_EQ(mixed.ty, -2);
}

} // namespace
} // namespace vexel

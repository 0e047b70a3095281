/*
 * Checks the base numeric types against hand-worked values. It covers 16.16 fixed-point conversion
 * and multiplication, twip and pixel conversion, and Rect's empty, plane and full-range cases. It
 * also covers Matrix identity tolerance, float-to-fixed conversion and point transforms.
 */
#include <gtest/gtest.h>

#include <limits>

#include "base/fixed_point.h"
#include "base/matrix.h"
#include "base/rect.h"
#include "base/twips.h"

namespace vexel {
namespace {

TEST(FixedPoint, ConversionsSaturateAndMapNaNToZero) {
    struct Case {
        double input;
        int32_t expected;
    };
    // Inputs are scaled by 65536, so 1.0 gives 0x10000 and -1.5 gives -98304. Values past the
    // int32 range, or infinite, clamp to its limits, and NaN gives 0.
    const Case cases[] = {
        {1.0, 0x10000},
        {-1.5, -0x18000},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doubleToFixed16(c.input), c.expected) << c.input;
    }
}

TEST(FixedPoint, MultiplyWorksInSixtyFourBits) {
    EXPECT_EQ(fixed16Multiply(0x20000, 1000), 2000);
    // Each operand is nearly 32768.0, and the product is far past the int32 range, so it clamps to
    // the maximum instead of wrapping.
    EXPECT_EQ(fixed16Multiply(0x7FFFFFFF, 0x7FFFFFFF), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(fixed16Multiply(-0x8000, 3), -1); // -1.5 truncates toward zero
}

TEST(Twips, PixelsTruncateTowardZero) {
    EXPECT_EQ(twipsToPixels(39), 1);
    EXPECT_EQ(twipsToPixels(-39), -1);
    // 2^40 pixels is too many twips for an int32, so the result clamps to the maximum.
    EXPECT_EQ(pixelsToTwips(int64_t{1} << 40), std::numeric_limits<int32_t>::max());
}

TEST(Rect, EmptyAndPlane) {
    EXPECT_TRUE(Rect::empty().isEmpty());
    EXPECT_EQ(Rect::empty().width(), 0);
    EXPECT_FALSE(Rect::plane().isEmpty());
    // Spanning the whole int32 range gives a width of 2^32 - 1, more than an int32 can hold.
    EXPECT_EQ(Rect::fromEdges(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, 0).width(),
              int64_t{0xFFFFFFFF});
}

TEST(Matrix, IdentityToleranceInBothModes) {
    // Fixed mode allows 16 raw units (16/65536) of deviation in each of the four terms and ignores
    // the translation; 17 units fails. Float mode allows 1/8192 but not 1/1024.
    EXPECT_TRUE(Matrix::fromFixed(0x10000 + 16, -16, 16, 0x10000 - 16, 500, 9).isIdentity());
    EXPECT_FALSE(Matrix::fromFixed(0x10000 + 17, 0, 0, 0x10000, 0, 0).isIdentity());
    EXPECT_TRUE(Matrix::fromFloat(1.0 + 1.0 / 8192, 0, 0, 1, 0, 0).isIdentity());
    EXPECT_FALSE(Matrix::fromFloat(1.0 + 1.0 / 1024, 0, 0, 1, 0, 0).isIdentity());
}

TEST(Matrix, FloatToFixedTruncatesAndSaturates) {
    Matrix fixed = Matrix::fromFloat(2.5, -0.25, 1e9, std::numeric_limits<double>::quiet_NaN(), 7, 8).toFixed();
    EXPECT_EQ(fixed.mode, Matrix::Mode::Fixed);
    EXPECT_EQ(fixed.fixedA, 0x28000);
    EXPECT_EQ(fixed.fixedB, -0x4000);
    EXPECT_EQ(fixed.fixedC, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(fixed.fixedD, 0);
    EXPECT_EQ(fixed.tx, 7);
    double x = 0;
    double y = 0;
    // Scale 2 on x plus translation gives x = 2*10 + 100 = 120 and y = 10 - 20 = -10.
    Matrix::fromFixed(0x20000, 0, 0, 0x10000, 100, -20).transform(10, 10, x, y);
    EXPECT_DOUBLE_EQ(x, 120);
    EXPECT_DOUBLE_EQ(y, -10);
}

} // namespace
} // namespace vexel

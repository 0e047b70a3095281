// Coverage of the rasterizer: exact pixel coverage of rectangles at each anti-aliasing factor,
// area sums, fill rules, pixel-boundary, degenerate, tiny and far-away edges.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/rasterizer_scene.h"

namespace vexel {
namespace {

using test::TestObject;

constexpr Color kWhite = Color::fromRgba(255, 255, 255);

OffscreenBitmap renderScene(int32_t width, int32_t height, int32_t factor, std::initializer_list<TestObject*> objects,
                            WholePixelPath path = WholePixelPath::Enabled) {
    OffscreenBitmap bitmap(width, height);
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    rasterizer.setWholePixelPath(path);
    EXPECT_TRUE(rasterizer.setTarget(bitmap.target(TargetBackdrop::StartsTransparent), nullptr, factor));
    for (TestObject* object : objects) {
        rasterizer.addObject(object->edges(), object->styles());
    }
    rasterizer.render();
    return bitmap;
}

int32_t overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return std::max(0, std::min(a1, b1) - std::max(a0, b0)); }

// Every pixel of a white rectangle holds (covered samples x 255) >> 2 log2(factor), or 255 when
// fully covered; the rectangle is tried at every sub-pixel alignment of its four sides.
TEST(RasterizerCoverage, RectangleAtEveryAlignmentAndFactor) {
    for (int32_t factor : {1, 2, 4}) {
        const int32_t shift = factor == 4 ? 2 : factor == 2 ? 1 : 0;
        for (int32_t a = 0; a < factor; ++a) {
            for (int32_t b = 0; b < factor; ++b) {
                const int32_t left = 3 * factor + a, right = 9 * factor + b;
                const int32_t top = 2 * factor + b, bottom = 7 * factor + a;
                TestObject object;
                object.rect(object.addSolid(kWhite), left, top, right, bottom);
                for (WholePixelPath path : {WholePixelPath::Enabled, WholePixelPath::Disabled}) {
                    const OffscreenBitmap bitmap = renderScene(12, 10, factor, {&object}, path);
                    for (int32_t y = 0; y < 10; ++y) {
                        for (int32_t x = 0; x < 12; ++x) {
                            const int32_t samples = overlap(left, right, x * factor, (x + 1) * factor) *
                                                    overlap(top, bottom, y * factor, (y + 1) * factor);
                            const uint32_t expected = samples == factor * factor ? 255u : (samples * 255u) >> (2 * shift);
                            ASSERT_EQ(test::alphaOf(bitmap.pixel(x, y)), expected)
                                << "factor " << factor << " alignment " << a << "," << b << " pixel " << x << "," << y;
                            ASSERT_EQ(bitmap.pixel(x, y) & 0xFF, expected);
                        }
                    }
                }
            }
        }
    }
}

TEST(RasterizerCoverage, QualityCodesToFactors) {
    struct Case {
        uint8_t code;
        int32_t factor;
    };
    for (const Case& c : {Case{0x00, 1}, Case{0x01, 2}, Case{0x02, 4}, Case{0x08, 1}, Case{0x09, 2}, Case{0x0A, 4},
                          Case{0x12, 4}}) {
        EXPECT_EQ(Rasterizer::factorForQuality(c.code), c.factor) << static_cast<int>(c.code);
    }
}

// A side at x = 10.5 pixels at factor 4 gives pixel 10 two covered columns in four sub-rows.
TEST(RasterizerCoverage, HalfPixelSide) {
    TestObject object;
    object.rect(object.addSolid(Color::fromRgba(0, 0, 255)), 0, 0, 42, 16);
    const OffscreenBitmap bitmap = renderScene(16, 4, 4, {&object});
    EXPECT_EQ(bitmap.pixel(9, 1), 0xFF0000FFu);
    EXPECT_EQ(bitmap.pixel(10, 1), ((8u * 255u) >> 4) << 24 | ((8u * 255u) >> 4));
    EXPECT_EQ(bitmap.pixel(11, 1), 0u);
}

// A rectangle on whole pixels fills exactly its pixels at every factor, by the whole-pixel path
// and without it, and all give the same bytes.
TEST(RasterizerCoverage, AlignedRectangleSameAtEveryQuality) {
    std::vector<uint32_t> low;
    for (int32_t factor : {1, 2, 4}) {
        TestObject object;
        object.rect(object.addSolid(Color::fromRgba(10, 200, 30)), 5 * factor, 3 * factor, 17 * factor, 11 * factor);
        TestObject over;
        over.rect(over.addSolid(Color::fromRgba(200, 0, 0, 128)), 9 * factor, 0, 12 * factor, 20 * factor);
        for (WholePixelPath path : {WholePixelPath::Enabled, WholePixelPath::Disabled}) {
            const OffscreenBitmap bitmap = renderScene(24, 16, factor, {&object, &over}, path);
            if (low.empty()) {
                low = bitmap.pixels();
                EXPECT_EQ(bitmap.pixel(5, 3), 0xFF0AC81Eu);
                EXPECT_EQ(bitmap.pixel(4, 3), 0u);
                EXPECT_EQ(bitmap.pixel(16, 10), 0xFF0AC81Eu);
                EXPECT_EQ(bitmap.pixel(17, 10), 0u);
            }
            EXPECT_EQ(bitmap.pixels(), low) << "factor " << factor;
        }
    }
}

// The whole-pixel path takes the rows where only pixel-aligned vertical edges are active (mask
// edges included) and leaves the rows around a sloped edge, a curve or an unaligned end to the
// sub-rows.
TEST(RasterizerCoverage, WholePixelPathTakesOnlyAlignedRows) {
    struct Case {
        const char* name;
        int32_t left, top, right, bottom;
        bool withSlope;
        int32_t expectedRows;
    };
    const Case cases[] = {
        {"aligned", 8, 8, 40, 56, false, 12},
        {"unaligned side", 8, 8, 41, 56, false, 0},
        // An edge end inside the clip off a whole row makes the edge complex for its whole length.
        {"unaligned top", 8, 9, 40, 56, false, 0},
        // The sloped triangle spans sub-rows 32 to 44: output rows 8 to 10 go by sub-rows.
        {"aligned with a slope", 8, 8, 40, 56, true, 9},
    };
    for (const Case& c : cases) {
        TestObject object;
        FillStyle* fill = object.addSolid(kWhite);
        object.rect(fill, c.left, c.top, c.right, c.bottom);
        if (c.withSlope) {
            object.polygon(object.addSolid(kWhite, 2), EdgeRule::EvenOdd, {{50, 32}, {60, 44}, {50, 44}});
        }
        OffscreenBitmap bitmap(16, 16);
        Rasterizer rasterizer;
        rasterizer.setWorkers(nullptr, 0);
        ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, 4));
        rasterizer.addObject(object.edges(), object.styles());
        rasterizer.render();
        EXPECT_EQ(rasterizer.lastWholePixelRows(), c.expectedRows) << c.name;
    }
}

double coveredPixels(const OffscreenBitmap& bitmap) {
    double sum = 0;
    for (uint32_t pixel : bitmap.pixels()) {
        sum += test::alphaOf(pixel) / 255.0;
    }
    return sum;
}

// The summed coverage of a triangle matches its area within 1 % at each factor; with factor 1
// the sampling error along the three sides allows a few percent.
TEST(RasterizerCoverage, TriangleAreaSums) {
    struct Case {
        int32_t factor;
        double tolerance;
    };
    for (const Case& c : {Case{1, 0.04}, Case{2, 0.015}, Case{4, 0.01}}) {
        const int32_t f = c.factor;
        TestObject object;
        object.polygon(object.addSolid(kWhite), EdgeRule::EvenOdd, {{3 * f + 1, 2 * f}, {57 * f + 3, 9 * f + 1}, {20 * f + 2, 47 * f + 3}});
        const double x0 = 3 + 0.25 / f, y0 = 2, x1 = 57 + 3.0 / f, y1 = 9 + 1.0 / f, x2 = 20 + 2.0 / f, y2 = 47 + 3.0 / f;
        const double area = std::abs((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)) / 2;
        const OffscreenBitmap bitmap = renderScene(64, 64, f, {&object});
        EXPECT_NEAR(coveredPixels(bitmap), area, area * c.tolerance) << "factor " << f;
    }
}

// One self-overlapping path of two squares: even-odd leaves the overlap open, non-zero fills it
// when both squares run the same way and leaves it open when they run opposite ways.
TEST(RasterizerCoverage, EvenOddAndNonZeroOnSelfOverlap) {
    struct Case {
        EdgeRule rule;
        bool secondReversed;
        bool overlapFilled;
    };
    for (const Case& c : {Case{EdgeRule::EvenOdd, false, false}, Case{EdgeRule::NonZero, false, true},
                          Case{EdgeRule::NonZero, true, false}}) {
        TestObject object;
        FillStyle* fill = object.addSolid(kWhite);
        object.polygon(fill, c.rule, {{0, 0}, {20, 0}, {20, 20}, {0, 20}});
        if (c.secondReversed) {
            object.polygon(fill, c.rule, {{10, 10}, {10, 30}, {30, 30}, {30, 10}});
        } else {
            object.polygon(fill, c.rule, {{10, 10}, {30, 10}, {30, 30}, {10, 30}});
        }
        const OffscreenBitmap bitmap = renderScene(32, 32, 1, {&object});
        EXPECT_EQ(test::alphaOf(bitmap.pixel(5, 5)), 255);
        EXPECT_EQ(test::alphaOf(bitmap.pixel(25, 25)), 255);
        EXPECT_EQ(test::alphaOf(bitmap.pixel(15, 15)), c.overlapFilled ? 255 : 0) << static_cast<int>(c.rule);
        EXPECT_EQ(test::alphaOf(bitmap.pixel(31, 5)), 0);
    }
}

// A two-sided edge between two styles and the same style on both sides of an edge.
TEST(RasterizerCoverage, TwoSidedEdges) {
    TestObject object;
    FillStyle* left = object.addSolid(Color::fromRgba(255, 0, 0), 1);
    FillStyle* right = object.addSolid(Color::fromRgba(0, 0, 255), 2);
    object.line(nullptr, left, EdgeRule::TwoSided, 2, 0, 2, 8);
    object.line(left, right, EdgeRule::TwoSided, 5, 0, 5, 8);
    object.line(right, right, EdgeRule::TwoSided, 6, 0, 6, 8);
    object.line(right, nullptr, EdgeRule::TwoSided, 8, 0, 8, 8);
    const OffscreenBitmap bitmap = renderScene(10, 8, 1, {&object});
    EXPECT_EQ(bitmap.pixel(1, 3), 0u);
    EXPECT_EQ(bitmap.pixel(2, 3), 0xFFFF0000u);
    EXPECT_EQ(bitmap.pixel(5, 3), 0xFF0000FFu);
    EXPECT_EQ(bitmap.pixel(6, 3), 0xFF0000FFu);
    EXPECT_EQ(bitmap.pixel(7, 3), 0xFF0000FFu);
    EXPECT_EQ(bitmap.pixel(8, 3), 0u);
}

// Zero-height, one-sub-pixel and one-sub-row edges draw nothing or their exact bit, and a
// curve one sub-row tall is stepped without trouble; a rectangle on the target's border fills it.
TEST(RasterizerCoverage, DegenerateTinyAndBoundaryEdges) {
    TestObject flat;
    FillStyle* fill = flat.addSolid(kWhite);
    flat.line(fill, nullptr, EdgeRule::EvenOdd, 0, 5, 20, 5);
    flat.curve(fill, nullptr, EdgeRule::EvenOdd, 3, 7, 9, 7, 4, 7);
    EXPECT_EQ(coveredPixels(renderScene(8, 8, 4, {&flat})), 0.0);

    TestObject tiny;
    tiny.rect(tiny.addSolid(kWhite), 9, 9, 10, 10);
    const OffscreenBitmap one = renderScene(8, 8, 4, {&tiny});
    EXPECT_EQ(test::alphaOf(one.pixel(2, 2)), 255u >> 4);
    EXPECT_NEAR(coveredPixels(one), 15.0 / 255.0, 1e-9);

    TestObject curve;
    FillStyle* curveFill = curve.addSolid(kWhite);
    curve.curve(curveFill, nullptr, EdgeRule::EvenOdd, 4, 8, 6, 8, 12, 9);
    curve.line(curveFill, nullptr, EdgeRule::EvenOdd, 20, 8, 20, 9);
    const OffscreenBitmap curved = renderScene(8, 8, 4, {&curve});
    EXPECT_GT(coveredPixels(curved), 0.0);
    EXPECT_LE(coveredPixels(curved), 16.0 / 16.0);

    for (int32_t factor : {1, 4}) {
        TestObject border;
        border.rect(border.addSolid(kWhite), 0, 0, 8 * factor, 8 * factor);
        EXPECT_EQ(coveredPixels(renderScene(8, 8, factor, {&border})), 64.0);
    }
}

// Edges far outside the target: a rectangle spanning +-2^30 sub-pixels covers every pixel, and
// a diagonal through the target from far away splits it along the diagonal.
TEST(RasterizerCoverage, FarAwayEdges) {
    constexpr int32_t kFar = 1 << 30;
    TestObject huge;
    huge.rect(huge.addSolid(kWhite), -kFar, -kFar, kFar, kFar);
    EXPECT_EQ(coveredPixels(renderScene(16, 16, 4, {&huge})), 256.0);

    TestObject diagonal;
    diagonal.polygon(diagonal.addSolid(kWhite), EdgeRule::EvenOdd, {{-kFar, -kFar}, {kFar, kFar}, {-kFar, kFar}});
    for (int32_t factor : {1, 4}) {
        const OffscreenBitmap bitmap = renderScene(16, 16, factor, {&diagonal});
        EXPECT_EQ(test::alphaOf(bitmap.pixel(3, 12)), 255);
        EXPECT_EQ(test::alphaOf(bitmap.pixel(12, 3)), 0);
        EXPECT_NEAR(coveredPixels(bitmap), 128.0, 8.5);
    }

    TestObject rightOfTarget;
    rightOfTarget.rect(rightOfTarget.addSolid(kWhite), kFar - 10, 0, kFar, 64);
    EXPECT_EQ(coveredPixels(renderScene(16, 16, 4, {&rightOfTarget})), 0.0);
}

} // namespace
} // namespace vexel

// Strokes through the rasterizer: rows covered by straight lines of each width, the areas of
// caps and joins against their analytic values, clipped miters and the bevel fallback,
// hairlines, pixel hinting and axis snapping, dots, closed and open paths, and thin strips.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "render/edge_list.h"
#include "render/fill_style.h"
#include "render/line_style.h"
#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/stroker.h"

namespace vexel {
namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

constexpr uint16_t kCapNone = (1 << LineStyle::kStartCapShift) | (1 << LineStyle::kEndCapShift);
constexpr uint16_t kCapSquare = (2 << LineStyle::kStartCapShift) | (2 << LineStyle::kEndCapShift);
constexpr uint16_t kJoinBevel = 1 << LineStyle::kJoinShift;
constexpr uint16_t kJoinMiter = 2 << LineStyle::kJoinShift;

// One stroked scene: a white line style, the edges the stroker made, and the rendered bitmap.
struct Stroke {
    FillStyle fill;
    EdgeList edges;
    OffscreenBitmap bitmap;

    Stroke() {
        fill.color = WideColor::premultiplied(Color::fromRgba(255, 255, 255));
        fill.fillOrder = 1;
    }

    LineStyle style(uint16_t width, uint16_t flags = 0, uint16_t miterLimit = LineStyle::kDefaultMiterLimit) {
        LineStyle line;
        line.fill = &fill;
        line.width = width;
        line.flags = flags;
        line.miterLimit = miterLimit;
        return line;
    }

    // Strokes a polyline (in sub-pixels) and renders it into a width x height pixel bitmap.
    void polyline(const LineStyle& line, const Points& points, int factor, int32_t width, int32_t height) {
        StrokerSettings settings;
        settings.antialiasFactor = factor;
        LineStroker stroker(edges, settings);
        stroker.beginPath(line);
        for (size_t i = 1; i < points.size(); ++i) {
            const auto [x0, y0] = points[i - 1];
            const auto [x1, y1] = points[i];
            stroker.addSegment(x0, y0, (x0 + x1) >> 1, (y0 + y1) >> 1, x1, y1, EdgeShape::Straight);
        }
        stroker.finishPath();
        render(factor, width, height);
    }

    void render(int factor, int32_t width, int32_t height) {
        bitmap = OffscreenBitmap(width, height);
        Rasterizer rasterizer;
        rasterizer.setWorkers(nullptr, 0);
        ASSERT_TRUE(rasterizer.setTarget(bitmap.target(TargetBackdrop::StartsTransparent), nullptr, factor));
        rasterizer.addObject(edges.head(), &fill);
        rasterizer.render();
    }

    uint32_t alpha(int32_t x, int32_t y) const { return bitmap.pixel(x, y) >> 24; }
    // Covered area in pixels.
    double area() const {
        double sum = 0;
        for (uint32_t p : bitmap.pixels()) {
            sum += (p >> 24) / 255.0;
        }
        return sum;
    }
    double columnSum(int32_t x) const {
        double sum = 0;
        for (int32_t y = 0; y < bitmap.height(); ++y) {
            sum += alpha(x, y) / 255.0;
        }
        return sum;
    }
    double rowSum(int32_t y) const {
        double sum = 0;
        for (int32_t x = 0; x < bitmap.width(); ++x) {
            sum += alpha(x, y) / 255.0;
        }
        return sum;
    }
};

int32_t overlap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    return std::max(0, std::min(a1, b1) - std::max(a0, b0));
}

// The alpha the rasterizer gives a pixel covering `samples` of factor x factor samples.
uint32_t alphaForSamples(int32_t samples, int32_t factor) {
    const int32_t shift = factor == 4 ? 4 : factor == 2 ? 2 : 0;
    return samples == factor * factor ? 255u : static_cast<uint32_t>(samples * 255) >> shift;
}

// Every pixel against the sub-pixel rectangle [left, right) x [top, bottom).
void expectRectangle(const Stroke& s, int32_t factor, int32_t left, int32_t top, int32_t right,
                     int32_t bottom) {
    for (int32_t y = 0; y < s.bitmap.height(); ++y) {
        for (int32_t x = 0; x < s.bitmap.width(); ++x) {
            const int32_t samples = overlap(left, right, x * factor, (x + 1) * factor) *
                                    overlap(top, bottom, y * factor, (y + 1) * factor);
            ASSERT_EQ(s.alpha(x, y), alphaForSamples(samples, factor)) << "pixel " << x << "," << y;
        }
    }
}

// Every pixel against a region of whole sub-pixels, given by whether sub-pixel (i, j) is inside.
template <typename Inside> void expectRegion(const Stroke& s, int32_t factor, Inside inside) {
    for (int32_t y = 0; y < s.bitmap.height(); ++y) {
        for (int32_t x = 0; x < s.bitmap.width(); ++x) {
            int32_t samples = 0;
            for (int32_t j = y * factor; j < (y + 1) * factor; ++j) {
                for (int32_t i = x * factor; i < (x + 1) * factor; ++i) {
                    samples += inside(i, j) ? 1 : 0;
                }
            }
            ASSERT_EQ(s.alpha(x, y), alphaForSamples(samples, factor)) << "pixel " << x << "," << y;
        }
    }
}

// The rasterizer samples sub-pixel (i, j) at (i + 0.5, j): rows at their top (a region's top
// row counts, its bottom row does not: the sample sits a hair below j), x crossings rounded. The
// number of samples a region given by `inside` covers over the whole bitmap:
template <typename Inside> int64_t referenceSamples(const Stroke& s, int32_t factor, Inside inside) {
    int64_t count = 0;
    for (int32_t j = 0; j < s.bitmap.height() * factor; ++j) {
        for (int32_t i = 0; i < s.bitmap.width() * factor; ++i) {
            count += inside(i + 0.5, j + 1.0 / 1024) ? 1 : 0;
        }
    }
    return count;
}

// The samples the rasterizer found covered (alpha is samples x 255 / factor^2, truncated).
int64_t coveredSamples(const Stroke& s, int32_t factor) {
    int64_t count = 0;
    for (uint32_t p : s.bitmap.pixels()) {
        count += std::lround((p >> 24) * factor * factor / 255.0);
    }
    return count;
}

// Outline points are rounded to whole sub-pixels, so along curved and slanted boundaries
// samples within about half a sub-pixel of the boundary may differ: allow half a sample per
// sub-pixel of such boundary, plus the 0.33% that 45-degree quadratic arcs enclose beyond their
// circle, plus a few samples.
int64_t outlineTolerance(double slantedLength, double arcArea = 0) {
    return static_cast<int64_t>(std::ceil(slantedLength / 2 + 0.005 * arcArea)) + 4;
}

double distanceToSegment(double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// A horizontal line with flat caps covers exactly the rows of its width around its y, after
// the snapping of 1, 2 and 3 pixel widths (4, 8, 12 sub-pixels) that are long enough.
TEST(StrokerCoverage, HorizontalLineCoversItsRows) {
    struct Case {
        uint16_t width;
        int32_t y;
        int32_t top;
        int32_t bottom;
    };
    const Case cases[] = {
        {4, 5, 4, 8},                                    // 1 pixel: centred on the pixel centre 6 (row 1)
        {4, 14, 12, 16},                                 // already on a centre
        {8, 5, 0, 8},                                    // 2 pixels: on the nearest pixel edge
        {8, 7, 4, 12},   {12, 5, 0, 12},                 // 3 pixels: on a centre
        {6, 5, 2, 8},                                    // other widths stay where they are
        {10, 7, 2, 12},  {20, 30, 20, 40}, {1, 5, 4, 8}, // thinner than a pixel: one pixel
        {0, 22, 20, 24},                                 // a hairline
    };
    for (const Case& c : cases) {
        Stroke s;
        s.polyline(s.style(c.width, kCapNone), {{8, c.y}, {72, c.y}}, 4, 24, 16);
        SCOPED_TRACE(testing::Message() << "width " << c.width << " at y " << c.y);
        expectRectangle(s, 4, 8, c.top, 72, c.bottom);
    }
    // A line shorter than 13 sub-pixels is not snapped.
    Stroke shortLine;
    shortLine.polyline(shortLine.style(4, kCapNone), {{8, 5}, {20, 5}}, 4, 8, 4);
    expectRectangle(shortLine, 4, 8, 3, 20, 7);
}

// With the default (round) caps: a 1-pixel line 20 sub-pixels long at
// y = 5 lies centred on y = 6; its caps are too small for arcs and end flat.
TEST(StrokerCoverage, OnePixelLineWithDefaultCaps) {
    Stroke s;
    s.polyline(s.style(4), {{8, 5}, {28, 5}}, 4, 10, 4);
    expectRectangle(s, 4, 8, 4, 28, 8);
}

// Square caps extend the line by half its width at both ends; a vertical line is snapped on x.
TEST(StrokerCoverage, SquareCapsExtendByHalfTheWidth) {
    Stroke s;
    s.polyline(s.style(20, kCapSquare), {{40, 30}, {100, 30}}, 4, 40, 16);
    expectRectangle(s, 4, 30, 20, 110, 40);

    Stroke vertical;
    vertical.polyline(vertical.style(12, kCapSquare), {{41, 20}, {41, 60}}, 4, 16, 20);
    // x 41 snaps to the pixel centre 42.
    expectRectangle(vertical, 4, 36, 14, 48, 66);
}

// Round caps add a half disc at each end: the samples covered are those within half the width
// of the segment.
TEST(StrokerCoverage, RoundCapAreas) {
    struct Case {
        uint16_t width;
        int32_t x0, y0, x1, y1;
    };
    const Case cases[] = {
        {20, 60, 61, 180, 61},  {40, 60, 61, 180, 61},  {81, 60, 61, 180, 61},
        {30, 40, 40, 160, 100}, {30, 160, 100, 40, 40}, {26, 50, 150, 90, 30},
    };
    for (const Case& c : cases) {
        Stroke s;
        s.polyline(s.style(c.width), {{c.x0, c.y0}, {c.x1, c.y1}}, 4, 64, 48);
        const double r = c.width / 2.0;
        const int64_t expected = referenceSamples(
            s, 4, [&](double x, double y) { return distanceToSegment(x, y, c.x0, c.y0, c.x1, c.y1) <= r; });
        const bool slanted = c.x0 != c.x1 && c.y0 != c.y1;
        const double length = std::hypot(c.x1 - c.x0, c.y1 - c.y0);
        const double slantedLength = 2 * std::numbers::pi * r + (slanted ? 2 * length : 0);
        EXPECT_NEAR(coveredSamples(s, 4), expected, outlineTolerance(slantedLength, std::numbers::pi * r * r))
            << "width " << c.width << " from " << c.x0 << "," << c.y0;
    }
}

// A right-angle corner of a 40 sub-pixel line with flat caps: besides the two arms, the outer
// corner gets a square (miter), a triangle (bevel) or a quarter disc (round), whichever way the
// path runs.
TEST(StrokerCoverage, JoinAreasAtARightAngle) {
    // Arms from (60, 40) to (160, 40) to (160, 140); half width 20.
    const auto arms = [](double x, double y) {
        return (x >= 60 && x < 160 && y >= 20 && y < 60) || (x >= 140 && x < 180 && y >= 40 && y < 140);
    };
    struct Case {
        uint16_t join;
        double slantedLength;
        double arcArea;
    };
    const Case cases[] = {
        {kJoinMiter, 0, 0},
        {kJoinBevel, 20 * std::sqrt(2.0), 0},
        {0, std::numbers::pi * 10, std::numbers::pi * 100},
    };
    for (const Case& c : cases) {
        const auto corner = [&](double x, double y) {
            if (x < 160 || x >= 180 || y < 20 || y > 40) {
                return false;
            }
            switch (c.join) {
            case kJoinMiter:
                return true;
            case kJoinBevel:
                return (x - 160) + (40 - y) <= 20;
            default:
                return std::hypot(x - 160, y - 40) <= 20;
            }
        };
        for (bool reversed : {false, true}) {
            Points points = {{60, 40}, {160, 40}, {160, 140}};
            if (reversed) {
                std::swap(points[0], points[2]);
            }
            Stroke s;
            s.polyline(s.style(40, kCapNone | c.join), points, 4, 64, 48);
            SCOPED_TRACE(testing::Message() << "join " << c.join << (reversed ? " reversed" : ""));
            const int64_t expected =
                referenceSamples(s, 4, [&](double x, double y) { return arms(x, y) || corner(x, y); });
            EXPECT_NEAR(coveredSamples(s, 4), expected, outlineTolerance(c.slantedLength, c.arcArea));
            if (c.join == kJoinMiter) {
                // The miter is an exact square corner.
                expectRegion(s, 4, [&](int32_t i, int32_t j) { return arms(i, j) || corner(i, j); });
            }
        }
    }
}

// A join between collinear edges adds nothing, whatever its style: the path renders like its
// single edge.
TEST(StrokerCoverage, CollinearJoinsAddNothing) {
    for (uint16_t join : {uint16_t{0}, kJoinBevel, kJoinMiter}) {
        for (const Points& line : {Points{{8, 30}, {72, 30}}, Points{{10, 12}, {90, 52}}}) {
            const auto [x0, y0] = line[0];
            const auto [x1, y1] = line[1];
            Stroke whole;
            whole.polyline(whole.style(18, kCapNone | join), line, 4, 32, 20);
            Stroke pieces;
            pieces.polyline(
                pieces.style(18, kCapNone | join),
                {{x0, y0}, {(3 * x0 + x1) / 4, (3 * y0 + y1) / 4}, {(x0 + x1) / 2, (y0 + y1) / 2}, {x1, y1}},
                4, 32, 20);
            EXPECT_EQ(whole.bitmap.pixels(), pieces.bitmap.pixels()) << "join " << join;
        }
    }
}

// How far the covered samples of a factor-1 rendering reach from (x, y) along the unit (dx, dy).
double reachAlong(const Stroke& s, double x, double y, double dx, double dy) {
    double farthest = -1e9;
    for (int32_t py = 0; py < s.bitmap.height(); ++py) {
        for (int32_t px = 0; px < s.bitmap.width(); ++px) {
            if (s.alpha(px, py) != 0) {
                farthest = std::max(farthest, (px + 0.5 - x) * dx + (py - y) * dy);
            }
        }
    }
    return farthest;
}

// The miter limit (8.8, times the width) bounds how far a miter reaches from the joint along
// its axis: a right angle with limit 3 has its full miter (r sqrt 2); a 10 degree corner is
// cut at 1.5 widths; limit 1 cuts even the right angle, at half a width. At factor 1 each
// pixel is one sample, so the reach is measured to within a sample.
TEST(StrokerCoverage, MiterLimitClipsLongMiters) {
    const int32_t width = 32;
    const double diagonal = 1 / std::sqrt(2.0);
    const Points right = {{40, 100}, {140, 100}, {140, 200}};
    Stroke full;
    full.polyline(full.style(width, kCapNone | kJoinMiter, 768), right, 1, 256, 256);
    EXPECT_NEAR(reachAlong(full, 140, 100, diagonal, -diagonal), 16 * std::sqrt(2.0), 1.5);

    Stroke limitOne;
    limitOne.polyline(limitOne.style(width, kCapNone | kJoinMiter, 256), right, 1, 256, 256);
    EXPECT_NEAR(reachAlong(limitOne, 140, 100, diagonal, -diagonal), 16, 1.5);

    // A 10 degree corner at (200, 100); the second arm runs back towards the lower left.
    const double angle = 10 * std::numbers::pi / 180;
    const Points sharpPath = {{40, 100},
                              {200, 100},
                              {static_cast<int32_t>(std::lround(200 - 160 * std::cos(angle))),
                               static_cast<int32_t>(std::lround(100 + 160 * std::sin(angle)))}};
    Stroke sharp;
    sharp.polyline(sharp.style(width, kCapNone | kJoinMiter, 768), sharpPath, 1, 256, 256);
    // Unclipped, the tip would lie r / sin 5 degrees = 184 from the joint.
    const double ax = 1 + std::cos(angle), ay = -std::sin(angle);
    const double axisLength = std::hypot(ax, ay);
    EXPECT_NEAR(reachAlong(sharp, 200, 100, ax / axisLength, ay / axisLength), 1.5 * width, 1.5);
}

// Where the two offset lines cannot meet beyond the joint (a path that turns straight back) a
// miter join falls back to a bevel: the end is flat where a round join is a half disc.
TEST(StrokerCoverage, MiterFallsBackToBevelOnAReversal) {
    const Points points = {{40, 64}, {160, 64}, {80, 64}};
    Stroke miter;
    miter.polyline(miter.style(32, kCapNone | kJoinMiter), points, 4, 64, 32);
    Stroke bevel;
    bevel.polyline(bevel.style(32, kCapNone | kJoinBevel), points, 4, 64, 32);
    Stroke round;
    round.polyline(round.style(32, kCapNone), points, 4, 64, 32);
    EXPECT_EQ(miter.bitmap.pixels(), bevel.bitmap.pixels());
    expectRectangle(miter, 4, 40, 48, 160, 80);
    const int64_t expected = referenceSamples(round, 4, [](double x, double y) {
        return (x >= 40 && x < 160 && y >= 48 && y < 80) || std::hypot(x - 160, y - 64) <= 16;
    });
    EXPECT_NEAR(coveredSamples(round, 4), expected,
                outlineTolerance(std::numbers::pi * 16, std::numbers::pi * 128));
}

// A closed path gets a join where it meets its start and no caps; with the no-close flag the
// same path is open and gets caps (here flat, leaving a notch at the start corner).
TEST(StrokerCoverage, ClosedAndOpenPaths) {
    const Points square = {{40, 40}, {120, 40}, {120, 120}, {40, 120}, {40, 40}};
    Stroke closed;
    closed.polyline(closed.style(16, kCapSquare | kJoinMiter), square, 4, 48, 48);
    // A frame: outer square [32, 128), inner square [48, 112).
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            const int32_t outer = overlap(32, 128, x * 4, x * 4 + 4) * overlap(32, 128, y * 4, y * 4 + 4);
            const int32_t inner = overlap(48, 112, x * 4, x * 4 + 4) * overlap(48, 112, y * 4, y * 4 + 4);
            ASSERT_EQ(closed.alpha(x, y), alphaForSamples(outer - inner, 4)) << x << "," << y;
        }
    }
    Stroke open;
    open.polyline(open.style(16, kCapNone | kJoinMiter | LineStyle::kNoClose), square, 4, 48, 48);
    // The start corner (pixels 8..9, 8..9) is left out; the other corners are mitred.
    EXPECT_EQ(open.alpha(8, 8), 0u);
    EXPECT_EQ(open.alpha(31, 8), 255u);
    EXPECT_NEAR(closed.area() - open.area(), 4, 0.01);
}

// A path whose edges have no length draws a dot as wide as the line: a disc for round start
// caps, a square otherwise.
TEST(StrokerCoverage, DotsForPathsWithoutLength) {
    Stroke disc;
    disc.polyline(disc.style(40), {{80, 80}, {80, 80}, {80, 80}}, 4, 40, 40);
    const int64_t expected =
        referenceSamples(disc, 4, [](double x, double y) { return std::hypot(x - 80, y - 80) <= 20; });
    EXPECT_NEAR(coveredSamples(disc, 4), expected,
                outlineTolerance(std::numbers::pi * 40, std::numbers::pi * 400));
    Stroke square;
    square.polyline(square.style(40, kCapSquare), {{80, 80}, {80, 80}}, 4, 40, 40);
    expectRectangle(square, 4, 60, 60, 100, 100);
    // A hinted 1-pixel dot fills exactly the pixel its point is in.
    Stroke hinted;
    hinted.polyline(hinted.style(4, kCapNone | LineStyle::kPixelHinting), {{41, 43}, {41, 43}}, 4, 16, 16);
    expectRectangle(hinted, 4, 40, 40, 44, 44);
    // A path that never starts draws nothing.
    Stroke nothing;
    nothing.polyline(nothing.style(40), {{80, 80}}, 4, 40, 40);
    EXPECT_EQ(nothing.edges.size(), 0u);
}

// Hairlines (width 0) are one pixel wide at every factor: every column a horizontal one
// crosses adds up to exactly one pixel.
TEST(StrokerCoverage, HairlinesAreOnePixelWide) {
    for (int factor : {1, 2, 4}) {
        for (int32_t y : {10, 11, 13}) {
            Stroke s;
            const int32_t scale = factor;
            s.polyline(s.style(0, kCapNone), {{2 * scale, y * scale / 4}, {30 * scale, y * scale / 4}},
                       factor, 32, 8);
            for (int32_t x = 4; x < 28; ++x) {
                ASSERT_NEAR(s.columnSum(x), 1.0, 0.01)
                    << "factor " << factor << " y " << y << " column " << x;
            }
        }
    }
}

// Pixel hinting puts lines on whole pixels: widths round down to whole pixels, odd pixel widths
// sit on pixel centres and even ones on pixel edges, whatever the direction of the line.
TEST(StrokerCoverage, PixelHintingCoversWholePixels) {
    struct Case {
        int factor;
        uint16_t width;
        int32_t y;
        int32_t top; // in sub-pixels
        int32_t bottom;
    };
    const Case cases[] = {
        {4, 6, 9, 8, 12},   // width 6 -> 4: centre 10
        {4, 9, 13, 8, 16},  // width 9 -> 8: edge 12
        {4, 13, 1, -4, 8},  // width 13 -> 12: centre 2
        {4, 2, 30, 28, 32}, // a hairline-thin width -> 4
        {2, 2, 4, 4, 6},    // at factor 2: 1 pixel on the centre 5
        {2, 5, 5, 4, 8},    // 5 -> 4: edge 6
    };
    for (const Case& c : cases) {
        for (bool reversed : {false, true}) {
            Stroke s;
            const int32_t left = 3 * c.factor;
            const int32_t right = 13 * c.factor;
            // A quarter pixel off, so that snapping shows.
            Points points = {{left + c.factor / 4, c.y}, {right + c.factor / 4, c.y}};
            if (reversed) {
                std::swap(points[0], points[1]);
            }
            s.polyline(s.style(c.width, kCapNone | LineStyle::kPixelHinting), points, c.factor, 16, 12);
            SCOPED_TRACE(testing::Message() << "factor " << c.factor << " width " << c.width << " y " << c.y);
            // x snaps the same way, onto the centre or the left edge of the pixel.
            const bool odd = (c.bottom - c.top) / c.factor % 2 == 1;
            const int32_t x0 = odd ? left + c.factor / 2 : left;
            const int32_t x1 = odd ? right + c.factor / 2 : right;
            expectRectangle(s, c.factor, x0, std::max(c.top, 0), x1, c.bottom);
        }
    }
    // A hinted diagonal is snapped at its ends only: each end sits on a pixel centre.
    Stroke diagonal;
    diagonal.polyline(diagonal.style(4, kCapNone | LineStyle::kPixelHinting), {{5, 5}, {37, 37}}, 4, 12, 12);
    Stroke snapped;
    snapped.polyline(snapped.style(4, kCapNone), {{6, 6}, {38, 38}}, 4, 12, 12);
    EXPECT_EQ(diagonal.bitmap.pixels(), snapped.bitmap.pixels());
}

// Thin strips at factor 1: a 1-pixel line in each of 16 directions covers one pixel per step
// along its major axis, and a zig-zag path through all octants has no gaps at its corners.
TEST(StrokerCoverage, ThinStripsAtFactorOneInEveryOctant) {
    const int32_t cx = 32, cy = 32;
    for (int i = 0; i < 16; ++i) {
        const double angle = i * std::numbers::pi / 8 + 0.1;
        const int32_t ex = cx + static_cast<int32_t>(std::lround(24 * std::cos(angle)));
        const int32_t ey = cy + static_cast<int32_t>(std::lround(24 * std::sin(angle)));
        Stroke s;
        s.polyline(s.style(0), {{cx, cy}, {ex, ey}}, 1, 64, 64);
        const bool across = std::abs(ex - cx) >= std::abs(ey - cy);
        const int32_t from = across ? std::min(cx, ex) : std::min(cy, ey);
        const int32_t to = across ? std::max(cx, ex) : std::max(cy, ey);
        SCOPED_TRACE(testing::Message() << "direction " << i << " to " << ex << "," << ey);
        for (int32_t v = from; v < to; ++v) {
            ASSERT_EQ(across ? s.columnSum(v) : s.rowSum(v), 1.0) << "at " << v;
        }
    }
}

// Pixels of a factor-1 bitmap that are covered, as a set joined by 8-neighbourhood.
bool isConnected(const Stroke& s) {
    const int32_t w = s.bitmap.width(), h = s.bitmap.height();
    std::vector<int> seen(static_cast<size_t>(w * h), 0);
    std::vector<std::pair<int32_t, int32_t>> stack;
    int total = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (s.alpha(x, y) != 0) {
                ++total;
                if (stack.empty() && total == 1) {
                    stack.push_back({x, y});
                    seen[static_cast<size_t>(y * w + x)] = 1;
                }
            }
        }
    }
    int reached = 0;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        ++reached;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < w && ny < h && s.alpha(nx, ny) != 0 &&
                    !seen[static_cast<size_t>(ny * w + nx)]) {
                    seen[static_cast<size_t>(ny * w + nx)] = 1;
                    stack.push_back({nx, ny});
                }
            }
        }
    }
    return total > 0 && reached == total;
}

TEST(StrokerCoverage, ThinStripsJoinWithoutGaps) {
    const Points zigzag = {{10, 10}, {40, 14}, {44, 40}, {20, 50}, {12, 30},
                           {30, 20}, {50, 52}, {8, 56},  {54, 8}};
    for (int factor : {1, 2}) {
        for (uint16_t width : {0, 2, 3}) {
            Stroke s;
            Points scaled;
            for (const auto& [x, y] : zigzag) {
                scaled.push_back({x * factor, y * factor});
            }
            s.polyline(s.style(width), scaled, factor, 64, 64);
            SCOPED_TRACE(testing::Message() << "factor " << factor << " width " << width);
            EXPECT_TRUE(isConnected(s));
            // A pixel next to every vertex is drawn.
            for (const auto& [x, y] : zigzag) {
                uint32_t near = 0;
                for (int32_t py = std::max(y - 1, 0); py <= std::min(y + 1, 63); ++py) {
                    for (int32_t px = std::max(x - 1, 0); px <= std::min(x + 1, 63); ++px) {
                        near += s.alpha(px, py);
                    }
                }
                EXPECT_GT(near, 0u) << "vertex " << x << "," << y;
            }
        }
    }
}

// Thin curves: a closed path of four quadratics (a rough circle) and an S at factors 1 and 2 is
// drawn as one connected line that follows the curve: every point of the curve has a drawn
// pixel within 2 pixels, and every drawn pixel's centre lies within the strip's thickness plus
// 1.5 pixels of the curve (the strip lies below or right of the curve, and outline points are
// whole sub-pixels, which at factor 1 are whole pixels).
TEST(StrokerCoverage, ThinCurvesFollowTheCurve) {
    struct Quad {
        double x0, y0, cx, cy, x1, y1;
    };
    const std::vector<std::vector<Quad>> paths = {
        {{52, 32, 52, 52, 32, 52},
         {32, 52, 12, 52, 12, 32},
         {12, 32, 12, 12, 32, 12},
         {32, 12, 52, 12, 52, 32}},
        {{6, 40, 20, 2, 32, 30}, {32, 30, 44, 58, 58, 20}},
    };
    for (int factor : {1, 2}) {
        for (uint16_t width : {0, 3}) {
            for (size_t i = 0; i < paths.size(); ++i) {
                Stroke s;
                StrokerSettings settings;
                settings.antialiasFactor = factor;
                LineStroker stroker(s.edges, settings);
                stroker.beginPath(s.style(width));
                for (const Quad& q : paths[i]) {
                    const auto f = [&](double v) { return static_cast<int32_t>(v * factor); };
                    stroker.addSegment(f(q.x0), f(q.y0), f(q.cx), f(q.cy), f(q.x1), f(q.y1),
                                       EdgeShape::Curve);
                }
                stroker.finishPath();
                s.render(factor, 64, 64);
                SCOPED_TRACE(testing::Message()
                             << "factor " << factor << " width " << width << " path " << i);
                std::vector<std::pair<double, double>> curve;
                for (const Quad& q : paths[i]) {
                    for (int k = 0; k <= 200; ++k) {
                        const double t = k / 200.0, u = 1 - t;
                        curve.push_back({u * u * q.x0 + 2 * t * u * q.cx + t * t * q.x1,
                                         u * u * q.y0 + 2 * t * u * q.cy + t * t * q.y1});
                    }
                }
                EXPECT_TRUE(isConnected(s));
                // The strip's thickness in pixels.
                const double thickness = std::max<int>(width, factor) / static_cast<double>(factor);
                for (const auto& [x, y] : curve) {
                    uint32_t near = 0;
                    for (int32_t py = static_cast<int32_t>(y) - 2; py <= static_cast<int32_t>(y) + 2; ++py) {
                        for (int32_t px = static_cast<int32_t>(x) - 2; px <= static_cast<int32_t>(x) + 2;
                             ++px) {
                            near += s.alpha(px, py);
                        }
                    }
                    ASSERT_GT(near, 0u) << "gap at " << x << "," << y;
                }
                for (int32_t py = 0; py < 64; ++py) {
                    for (int32_t px = 0; px < 64; ++px) {
                        if (s.alpha(px, py) == 0) {
                            continue;
                        }
                        double best = 1e9;
                        for (const auto& [x, y] : curve) {
                            best = std::min(best, std::hypot(px + 0.5 - x, py + 0.5 - y));
                        }
                        ASSERT_LT(best, 1.5 + thickness) << "stray pixel " << px << "," << py;
                    }
                }
            }
        }
    }
}

// At factor 2 a thin strip is as thick as its width: 2 or 3 sub-pixels, 1 or 1.5 pixels per column.
TEST(StrokerCoverage, ThinStripThicknessAtFactorTwo) {
    for (uint16_t width : {2, 3}) {
        for (int32_t slope : {0, 5, -9}) {
            Stroke s;
            s.polyline(s.style(width), {{8, 30}, {120, 30 + slope}}, 2, 64, 32);
            for (int32_t x = 8; x < 56; ++x) {
                ASSERT_NEAR(s.columnSum(x), width / 2.0, 0.13)
                    << "width " << width << " slope " << slope << " x " << x;
            }
        }
    }
}

} // namespace
} // namespace vexel

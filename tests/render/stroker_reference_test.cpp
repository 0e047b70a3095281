// Strokes against a slow, obviously correct reference: a sample is inside a stroke with round
// joins and caps exactly when its distance to the path is at most half the width. Random
// polylines and random quadratic paths (loops and cusps included) are stroked and rasterized;
// every sample where the two disagree must lie close to the true boundary, so a hole, a
// missing join or a misplaced side anywhere shows up as a sample far from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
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

struct Point {
    double x;
    double y;
};

double distanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    const double t =
        lengthSquared > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0, 1.0) : 0;
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Where the rasterizer samples sub-pixel (i, j): x at the middle (crossings are rounded), y at
// the top of the row (a hair below, so a region's bottom row does not count).
Point samplePoint(int32_t i, int32_t j) {
    return {i + 0.5, j + 1.0 / 1024};
}

// A path of quadratic pieces in sub-pixels; straight pieces have their control point midway.
struct Piece {
    int32_t x0, y0, cx, cy, x1, y1;
    bool straight;
};

// The path as a fine polyline. A chord over a parameter step dt strays at most |B''| dt^2 / 8
// from the curve: the steps keep that below 0.01 sub-pixel.
std::vector<Point> densePolyline(const std::vector<Piece>& path) {
    std::vector<Point> points{{static_cast<double>(path.front().x0), static_cast<double>(path.front().y0)}};
    for (const Piece& p : path) {
        const double secondDerivative = 2 * std::hypot(p.x0 - 2.0 * p.cx + p.x1, p.y0 - 2.0 * p.cy + p.y1);
        const int steps =
            p.straight ? 1 : std::max(1, static_cast<int>(std::ceil(std::sqrt(secondDerivative / 0.08))));
        for (int i = 1; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps, u = 1 - t;
            points.push_back({u * u * p.x0 + 2 * t * u * p.cx + t * t * p.x1,
                              u * u * p.y0 + 2 * t * u * p.cy + t * t * p.y1});
        }
    }
    return points;
}

// Distance from every sample of a size x size grid (sample (i, j) at samplePoint(i, j)) to the
// polyline, exact within `reach` of it and beyond `reach` elsewhere: each segment only visits the
// samples near its bounding box.
std::vector<double> distanceField(const std::vector<Point>& polyline, int32_t size, double reach);

struct Rendered {
    FillStyle fill;
    EdgeList edges;
    OffscreenBitmap bitmap;
};

void strokeAndRender(Rendered& r, const std::vector<Piece>& path, uint16_t width, int factor, int32_t size) {
    r.fill.color = WideColor::premultiplied(Color::fromRgba(255, 255, 255));
    r.fill.fillOrder = 1;
    StrokerSettings settings;
    settings.antialiasFactor = factor;
    LineStroker stroker(r.edges, settings);
    LineStyle style;
    style.fill = &r.fill;
    style.width = width;
    stroker.beginPath(style);
    for (const Piece& p : path) {
        stroker.addSegment(p.x0, p.y0, p.cx, p.cy, p.x1, p.y1,
                           p.straight ? EdgeShape::Straight : EdgeShape::Curve);
    }
    stroker.finishPath();
    r.bitmap = OffscreenBitmap(size, size);
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    ASSERT_TRUE(rasterizer.setTarget(r.bitmap.target(TargetBackdrop::StartsTransparent), nullptr, factor));
    rasterizer.addObject(r.edges.head(), &r.fill);
    rasterizer.render();
}

struct Comparison {
    int64_t samples = 0;
    int64_t mismatches = 0;
    // The largest |distance - half width| of a mismatched sample.
    double worstBoundaryDistance = 0;
};

std::vector<double> distanceField(const std::vector<Point>& polyline, int32_t size, double reach) {
    std::vector<double> field(static_cast<size_t>(size) * size, reach + 1);
    for (size_t k = 0; k + 1 < polyline.size() || k == 0; ++k) {
        const Point a = polyline[k];
        const Point b = k + 1 < polyline.size() ? polyline[k + 1] : a;
        const auto low = [&](double v) {
            return std::max(0, static_cast<int32_t>(std::floor(v - reach - 1)));
        };
        const auto high = [&](double v) {
            return std::min(size - 1, static_cast<int32_t>(std::ceil(v + reach + 1)));
        };
        for (int32_t j = low(std::min(a.y, b.y)); j <= high(std::max(a.y, b.y)); ++j) {
            for (int32_t i = low(std::min(a.x, b.x)); i <= high(std::max(a.x, b.x)); ++i) {
                double& d = field[static_cast<size_t>(j) * size + i];
                d = std::min(d, distanceToSegment(samplePoint(i, j), a, b));
            }
        }
    }
    return field;
}

// Factor 1: each pixel is one sample, compared one by one.
Comparison compareSamples(const Rendered& r, const std::vector<Point>& polyline, double halfWidth) {
    Comparison c;
    const int32_t size = r.bitmap.width();
    const std::vector<double> field = distanceField(polyline, size, halfWidth + 4);
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const double d = field[static_cast<size_t>(y) * size + x];
            const bool inside = d <= halfWidth;
            const bool covered = (r.bitmap.pixel(x, y) >> 24) != 0;
            c.samples += inside ? 1 : 0;
            if (inside != covered) {
                ++c.mismatches;
                c.worstBoundaryDistance = std::max(c.worstBoundaryDistance, std::fabs(d - halfWidth));
            }
        }
    }
    return c;
}

std::vector<Piece> randomPolyline(std::mt19937& rng, int32_t extent) {
    std::uniform_int_distribution<int32_t> coordinate(extent / 5, extent - extent / 5);
    std::uniform_int_distribution<int> count(2, 7);
    const int n = count(rng);
    std::vector<Piece> path;
    int32_t x = coordinate(rng), y = coordinate(rng);
    for (int i = 1; i < n; ++i) {
        const int32_t nx = coordinate(rng), ny = coordinate(rng);
        path.push_back({x, y, (x + nx) >> 1, (y + ny) >> 1, nx, ny, true});
        x = nx;
        y = ny;
    }
    return path;
}

// Outline points are whole sub-pixels (each off by up to half a sub-pixel on each axis, so up to
// 0.71 across a side) and the rasterizer rounds each crossing to a whole sub-pixel (0.5 more):
// samples may disagree only this close to the boundary. Arcs are 45-degree quadratics, which
// lie up to 0.31% of the radius beyond their circle.
constexpr double kPolylineBand = 1.25;

// Random polylines with round joins and caps (the default line style), widths from 4 to 60
// sub-pixels, rasterized at factor 1 so every sample can be checked.
TEST(StrokerReference, RandomPolylinesMatchPointDistance) {
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> widths(6, 60);
    const int32_t size = 160;
    double worst = 0;
    int64_t mismatches = 0, samples = 0;
    for (int round = 0; round < 120; ++round) {
        const std::vector<Piece> path = randomPolyline(rng, size);
        const auto width = static_cast<uint16_t>(widths(rng));
        Rendered r;
        strokeAndRender(r, path, width, 1, size);
        const Comparison c = compareSamples(r, densePolyline(path), width / 2.0);
        ASSERT_LE(c.worstBoundaryDistance, kPolylineBand + 0.0032 * width / 2)
            << "round " << round << " width " << width << " mismatches " << c.mismatches;
        worst = std::max(worst, c.worstBoundaryDistance);
        mismatches += c.mismatches;
        samples += c.samples;
    }
    // Most samples agree: fewer than 2% of the covered samples differ.
    EXPECT_LT(mismatches * 50, samples) << "worst boundary distance " << worst;
}

// Polylines of segments shorter than the stroke is wide, turning sharply (random ones, and
// small polygonal arcs turning one way): the inner sides of the turns reach past the short
// segments' own outlines, and the overlapping pieces must not cancel into holes.
TEST(StrokerReference, ShortSegmentsBetweenSharpTurns) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int32_t> step(-24, 24);
    std::uniform_int_distribution<int> widths(20, 60);
    const int32_t size = 128;
    for (int round = 0; round < 150; ++round) {
        std::vector<Piece> path;
        int32_t x = size / 2, y = size / 2;
        // Every other path is a small polygonal arc: many short segments all turning one way.
        const bool arc = round % 2 == 1;
        const double radius = 6 + round % 11;
        for (int i = 0; i < 6; ++i) {
            int32_t nx = std::clamp(x + step(rng), 32, size - 32);
            int32_t ny = std::clamp(y + step(rng), 32, size - 32);
            if (arc) {
                const double angle = (i + 1) * 0.7;
                nx = size / 2 + static_cast<int32_t>(std::lround(radius * (std::cos(angle) - 1)));
                ny = size / 2 + static_cast<int32_t>(std::lround(radius * std::sin(angle)));
            }
            path.push_back({x, y, (x + nx) >> 1, (y + ny) >> 1, nx, ny, true});
            x = nx;
            y = ny;
        }
        const auto width = static_cast<uint16_t>(widths(rng));
        Rendered r;
        strokeAndRender(r, path, width, 1, size);
        const Comparison c = compareSamples(r, densePolyline(path), width / 2.0);
        ASSERT_LE(c.worstBoundaryDistance, kPolylineBand + 0.0032 * width / 2)
            << "round " << round << " width " << width;
    }
}

// At factor 4 each pixel's sample count may differ from the reference's only by samples that
// lie close to the boundary.
TEST(StrokerReference, RandomPolylinesAtFactorFour) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> widths(5, 48);
    const int32_t pixels = 40;
    for (int round = 0; round < 40; ++round) {
        const std::vector<Piece> path = randomPolyline(rng, pixels * 4);
        const auto width = static_cast<uint16_t>(widths(rng));
        Rendered r;
        strokeAndRender(r, path, width, 4, pixels);
        const double h = width / 2.0;
        const std::vector<double> field = distanceField(densePolyline(path), pixels * 4, h + 4);
        for (int32_t y = 0; y < pixels; ++y) {
            for (int32_t x = 0; x < pixels; ++x) {
                int32_t inside = 0, nearBoundary = 0;
                for (int32_t j = y * 4; j < y * 4 + 4; ++j) {
                    for (int32_t i = x * 4; i < x * 4 + 4; ++i) {
                        const double d = field[static_cast<size_t>(j) * pixels * 4 + i];
                        inside += d <= h ? 1 : 0;
                        nearBoundary += std::fabs(d - h) <= kPolylineBand + 0.0032 * h ? 1 : 0;
                    }
                }
                const auto covered =
                    static_cast<int32_t>(std::lround((r.bitmap.pixel(x, y) >> 24) * 16 / 255.0));
                ASSERT_LE(std::abs(covered - inside), nearBoundary)
                    << "round " << round << " width " << width << " pixel " << x << "," << y;
            }
        }
    }
}

// Random quadratic paths, including loops (end = start) and cusps (control point beyond the
// end on the chord's line), with widths up to several times the curves' size, so the inner
// offsets fold and must be stroked as lines.
TEST(StrokerReference, RandomCurvesMatchPointDistance) {
    std::mt19937 rng(4242);
    const int32_t size = 160;
    std::uniform_int_distribution<int32_t> coordinate(size / 4, size - size / 4);
    std::uniform_int_distribution<int32_t> nudge(-12, 12);
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> widths(6, 50);
    double worst = 0;
    int64_t mismatches = 0, samples = 0;
    for (int round = 0; round < 120; ++round) {
        std::vector<Piece> path;
        int32_t x = coordinate(rng), y = coordinate(rng);
        const int pieces = 1 + round % 4;
        for (int i = 0; i < pieces; ++i) {
            int32_t cx = coordinate(rng), cy = coordinate(rng), ex = coordinate(rng), ey = coordinate(rng);
            switch (kind(rng)) {
            case 0: // a loop back to the start
                ex = x;
                ey = y;
                break;
            case 1: // a cusp: the control point beyond the end, on the chord's line
                cx = ex + (ex - x) / 2;
                cy = ey + (ey - y) / 2;
                break;
            case 2: // a small, tight curve
                cx = x + nudge(rng);
                cy = y + nudge(rng);
                ex = x + nudge(rng);
                ey = y + nudge(rng);
                break;
            default:
                break;
            }
            path.push_back({x, y, cx, cy, ex, ey, false});
            x = ex;
            y = ey;
        }
        const auto width = static_cast<uint16_t>(widths(rng));
        Rendered r;
        strokeAndRender(r, path, width, 1, size);
        const Comparison c = compareSamples(r, densePolyline(path), width / 2.0);
        // Offsetting a curve by a quadratic is exact only for circular arcs; elsewhere the side
        // may stray a little further: allow 1% of the half width.
        ASSERT_LE(c.worstBoundaryDistance, kPolylineBand + 0.01 * width / 2)
            << "round " << round << " width " << width << " mismatches " << c.mismatches;
        worst = std::max(worst, c.worstBoundaryDistance);
        mismatches += c.mismatches;
        samples += c.samples;
    }
    EXPECT_LT(mismatches * 50, samples) << "worst boundary distance " << worst;
}

} // namespace
} // namespace vexel

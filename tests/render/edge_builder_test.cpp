// EdgeBuilder: y-monotonic splitting, size splitting, range clipping and the stored fields,
// checked against a slow double-precision evaluation of the input curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "render/edge_builder.h"
#include "render/fill_style.h"

namespace vexel {
namespace {

struct Curve {
    double x0, y0, cx, cy, x1, y1;

    void at(double t, double& x, double& y) const {
        const double u = 1 - t;
        x = u * u * x0 + 2 * t * u * cx + t * t * x1;
        y = u * u * y0 + 2 * t * u * cy + t * t * y1;
    }
};

std::vector<EdgeRecord> records(const EdgeList& list) {
    std::vector<EdgeRecord> out;
    for (const EdgeRecord* e = list.head(); e != nullptr; e = e->next) {
        out.push_back(*e);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Smallest distance from (x, y) to the reference curve, by dense sampling and local refinement.
double distanceToCurve(const Curve& curve, double x, double y) {
    constexpr int kSamples = 512;
    double best = 1e300;
    int bestIndex = 0;
    for (int i = 0; i <= kSamples; ++i) {
        double px = 0;
        double py = 0;
        curve.at(static_cast<double>(i) / kSamples, px, py);
        const double d = std::hypot(px - x, py - y);
        if (d < best) {
            best = d;
            bestIndex = i;
        }
    }
    // The distance is unimodal near the best sample: narrow it down by ternary search.
    double lo = std::max(0.0, (bestIndex - 1.0) / kSamples);
    double hi = std::min(1.0, (bestIndex + 1.0) / kSamples);
    auto distanceAt = [&](double t) {
        double px = 0;
        double py = 0;
        curve.at(t, px, py);
        return std::hypot(px - x, py - y);
    };
    for (int i = 0; i < 100; ++i) {
        const double a = lo + (hi - lo) / 3;
        const double b = hi - (hi - lo) / 3;
        if (distanceAt(a) < distanceAt(b)) {
            hi = b;
        } else {
            lo = a;
        }
    }
    return std::min(best, distanceAt(0.5 * (lo + hi)));
}

// Every stored piece lies on the reference curve (sampled along the piece), and the pieces'
// signed heights add up to the curve's, so no row is lost or counted twice.
void expectPiecesFollowCurve(const Curve& curve, const std::vector<EdgeRecord>& pieces, double tolerance) {
    int64_t signedHeight = 0;
    for (const EdgeRecord& e : pieces) {
        ASSERT_TRUE(e.isValid(EdgeBuilder::kDefaultCoordinateLimit));
        signedHeight += static_cast<int64_t>(e.direction) * (e.y1 - e.y0);
        const Curve piece{double(e.x0), double(e.y0), double(e.cx), double(e.cy), double(e.x1), double(e.y1)};
        for (int i = 0; i <= 8; ++i) {
            double x = 0;
            double y = 0;
            if (e.straight != 0) {
                const double t = i / 8.0;
                x = e.x0 + t * (e.x1 - e.x0);
                y = e.y0 + t * (e.y1 - e.y0);
            } else {
                piece.at(i / 8.0, x, y);
            }
            EXPECT_LE(distanceToCurve(curve, x, y), tolerance)
                << "piece (" << e.x0 << "," << e.y0 << ")-(" << e.cx << "," << e.cy << ")-(" << e.x1 << ","
                << e.y1 << ") at " << i;
        }
    }
    EXPECT_EQ(signedHeight, static_cast<int64_t>(curve.y1 - curve.y0));
}

TEST(EdgeBuilder, RandomCurvesSplitIntoMonotonicPiecesOnTheCurve) {
    std::mt19937 random(1234);
    std::uniform_int_distribution<int32_t> coordinate(-3000, 3000);
    for (int round = 0; round < 300; ++round) {
        const Curve curve{double(coordinate(random)), double(coordinate(random)), double(coordinate(random)),
                          double(coordinate(random)), double(coordinate(random)), double(coordinate(random))};
        EdgeList list;
        EdgeBuilder builder(list, 10);
        ASSERT_TRUE(builder.addEdge(int32_t(curve.x0), int32_t(curve.y0), int32_t(curve.cx), int32_t(curve.cy),
                                    int32_t(curve.x1), int32_t(curve.y1), EdgeShape::Curve));
        const auto pieces = records(list);
        for (const EdgeRecord& e : pieces) {
            EXPECT_LE(e.y1 - e.y0, EdgeBuilder::kMaxPieceExtent);
            EXPECT_LE(std::abs(e.x1 - e.x0), EdgeBuilder::kMaxPieceExtent);
        }
        expectPiecesFollowCurve(curve, pieces, 1.5);
    }
}

TEST(EdgeBuilder, TurningPointSplitMeetsTheCurveExtreme) {
    // Control point far above both ends: the curve turns at t = 1/2, y = 50.
    EdgeList list;
    EdgeBuilder builder(list, 7);
    builder.addEdge(0, 200, 100, -100, 200, 200, EdgeShape::Curve);
    const auto pieces = records(list);
    ASSERT_EQ(pieces.size(), 2u);
    // Both halves start at the turning point and run down; the left half was drawn upwards.
    EXPECT_EQ(pieces[0].direction, -1);
    EXPECT_EQ(pieces[1].direction, 1);
    for (const EdgeRecord& e : pieces) {
        EXPECT_EQ(e.y0, 50);
        EXPECT_EQ(e.x0, 100);
        EXPECT_EQ(e.y1, 200);
        EXPECT_EQ(e.cy, 50);
    }
    EXPECT_EQ(pieces[0].x1, 0);
    EXPECT_EQ(pieces[0].cx, 50);
    EXPECT_EQ(pieces[1].x1, 200);
    EXPECT_EQ(pieces[1].cx, 150);
}

TEST(EdgeBuilder, ControlPointJustBeyondTheEndsIsSnappedNotSplit) {
    struct Case {
        int32_t controlY;
        bool split;
    };
    // From (0, 100) to (400, 300) with the control at x 200: a control point 2 rows beyond an
    // end is snapped onto it (the curve keeps its end); at 3 rows the curve is split at its
    // turning point, whose sliver beyond the end row is under a row high and dropped.
    for (const Case& c : {Case{98, false}, Case{97, true}, Case{302, false}, Case{303, true}}) {
        EdgeList list;
        EdgeBuilder builder(list, 7);
        builder.addEdge(0, 100, 200, c.controlY, 400, 300, EdgeShape::Curve);
        ASSERT_EQ(list.size(), 1u) << "control y " << c.controlY;
        const EdgeRecord& e = *list.head();
        EXPECT_EQ(e.y0, 100);
        EXPECT_EQ(e.y1, 300);
        const bool topEnd = c.controlY < 200;
        const int32_t endX = topEnd ? e.x0 : e.x1;
        if (c.split) {
            EXPECT_NE(endX, topEnd ? 0 : 400) << "control y " << c.controlY;
        } else {
            EXPECT_EQ(endX, topEnd ? 0 : 400) << "control y " << c.controlY;
            EXPECT_EQ(e.cy, topEnd ? 100 : 300);
        }
    }
}

TEST(EdgeBuilder, TallStraightEdgeIsHalvedToAtMost256Rows) {
    EdgeList list;
    EdgeBuilder builder(list, 10);
    builder.addEdge(40, 100, 40, 500, 40, 900, EdgeShape::Straight);
    const auto pieces = records(list);
    ASSERT_EQ(pieces.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pieces[i].y0, 100 + 200 * static_cast<int32_t>(i));
        EXPECT_EQ(pieces[i].y1, 300 + 200 * static_cast<int32_t>(i));
        EXPECT_EQ(pieces[i].x0, 40);
        EXPECT_EQ(pieces[i].straight, 1);
    }
}

TEST(EdgeBuilder, WideEdgesSplitOnlyFromVersion8) {
    for (uint8_t version : {uint8_t{7}, uint8_t{8}}) {
        EdgeList list;
        EdgeBuilder builder(list, version);
        builder.addEdge(0, 0, 500, 10, 1000, 20, EdgeShape::Straight);
        EXPECT_EQ(list.size(), version >= 8 ? 4u : 1u) << int(version);
    }
}

TEST(EdgeBuilder, HorizontalAndEmptyEdgesAreDropped) {
    EdgeList list;
    EdgeBuilder builder(list, 10);
    builder.addEdge(0, 50, 100, 50, 200, 50, EdgeShape::Straight);
    builder.addEdge(7, 7, 7, 7, 7, 7, EdgeShape::Curve);
    builder.addEdge(0, 50, 100, 52, 200, 50, EdgeShape::Curve);
    EXPECT_EQ(list.size(), 0u);
}

TEST(EdgeBuilder, StoresFillsRuleTagAndDirection) {
    FillStyle a;
    FillStyle b;
    EdgeList list;
    EdgeBuilder builder(list, 10);
    builder.setFills(&a, &b, EdgeRule::TwoSided);
    builder.setTag(0x1234);
    builder.addEdge(10, 90, 10, 50, 10, 10, EdgeShape::Straight);
    builder.setFills(&a, nullptr, EdgeRule::NonZero);
    builder.addEdge(0, 0, 30, 10, 60, 20, EdgeShape::Curve);
    const auto pieces = records(list);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].fill0, &a);
    EXPECT_EQ(pieces[0].fill1, &b);
    EXPECT_EQ(pieces[0].rule, EdgeRule::TwoSided);
    EXPECT_EQ(pieces[0].direction, -1);
    EXPECT_EQ(pieces[0].y0, 10);
    EXPECT_EQ(pieces[0].y1, 90);
    EXPECT_EQ(pieces[0].tag, 0x1234);
    EXPECT_EQ(pieces[1].fill1, nullptr);
    EXPECT_EQ(pieces[1].rule, EdgeRule::NonZero);
    EXPECT_EQ(pieces[1].direction, 1);
    // The control point lies on the chord: stepped as a line.
    EXPECT_EQ(pieces[1].straight, 1);
}

TEST(EdgeBuilder, CurveFlatnessDecidesTheStraightFlag) {
    struct Case {
        int32_t cx, cy;
        uint8_t straight;
    };
    // Chord midpoint (50, 50): e + f - min(e, f) / 2 <= 1 is flat.
    for (const Case& c : {Case{50, 50, 1}, Case{51, 50, 1}, Case{51, 51, 0}, Case{52, 50, 0}, Case{60, 40, 0}}) {
        EdgeList list;
        EdgeBuilder builder(list, 10);
        builder.addEdge(0, 0, c.cx, c.cy, 100, 100, EdgeShape::Curve);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list.head()->straight, c.straight) << c.cx << "," << c.cy;
    }
}

// With the classic 14-bit limit: pieces wholly beyond the right or left margin become vertical
// edges on it, pieces wholly above or below are dropped, and the part inside keeps its shape.
TEST(EdgeBuilder, CoordinatesBeyondTheLimitAreClippedToTheMargins) {
    EdgeList list;
    EdgeBuilder builder(list, 10);
    builder.setCoordinateLimit(EdgeBuilder::kCompactCoordinateLimit);
    ASSERT_EQ(builder.marginLow(), -16320);
    ASSERT_EQ(builder.marginHigh(), 16319);

    // Wholly right: vertical at 16319 over the same rows.
    builder.addEdge(20000, 0, 20000, 100, 20000, 200, EdgeShape::Straight);
    // Wholly left, drawn upwards.
    builder.addEdge(-30000, 200, -30000, 100, -30000, 0, EdgeShape::Straight);
    // Wholly above and wholly below.
    builder.addEdge(0, -20000, 0, -19000, 0, -18000, EdgeShape::Straight);
    builder.addEdge(0, 17000, 0, 18000, 0, 19000, EdgeShape::Straight);
    const auto pieces = records(list);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].x0, 16319);
    EXPECT_EQ(pieces[0].x1, 16319);
    EXPECT_EQ(pieces[0].y0, 0);
    EXPECT_EQ(pieces[0].y1, 200);
    EXPECT_EQ(pieces[1].x0, -16320);
    EXPECT_EQ(pieces[1].direction, -1);
    EXPECT_EQ(pieces[1].y1, 200);
}

TEST(EdgeBuilder, LineCrossingTheMarginKeepsItsVisiblePartExact) {
    EdgeList list;
    EdgeBuilder builder(list, 10);
    builder.setCoordinateLimit(EdgeBuilder::kCompactCoordinateLimit);
    // From (0, 0) to (40000, 1000): x = 40 y.
    builder.addEdge(0, 0, 20000, 500, 40000, 1000, EdgeShape::Straight);
    const auto pieces = records(list);
    int64_t height = 0;
    for (const EdgeRecord& e : pieces) {
        EXPECT_TRUE(e.isValid(EdgeBuilder::kCompactCoordinateLimit));
        height += e.y1 - e.y0;
        if (e.x0 != 16319 || e.x1 != 16319) {
            // Inside the margins the piece lies on the original line.
            const double norm = std::hypot(1.0, 40.0);
            EXPECT_LE(std::fabs(e.x0 - 40.0 * e.y0) / norm, 1.0);
            EXPECT_LE(std::fabs(e.x1 - 40.0 * e.y1) / norm, 1.0);
        } else {
            EXPECT_GE(e.y0, 407);
        }
    }
    EXPECT_EQ(height, 1000);
}

TEST(EdgeBuilder, HugeCoordinatesGiveFewValidPieces) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int32_t> coordinate(INT32_MIN, INT32_MAX);
    for (int round = 0; round < 200; ++round) {
        EdgeList list;
        EdgeBuilder builder(list, 10);
        const bool straight = round % 3 == 0;
        builder.addEdge(coordinate(random), coordinate(random), coordinate(random), coordinate(random),
                        coordinate(random), coordinate(random), straight ? EdgeShape::Straight : EdgeShape::Curve);
        // Two y ranges of at most 2^17 rows in pieces of 128 or more rows, plus the clip pieces.
        EXPECT_LE(list.size(), 2100u);
        for (const EdgeRecord* e = list.head(); e != nullptr; e = e->next) {
            ASSERT_TRUE(e->isValid(EdgeBuilder::kDefaultCoordinateLimit));
        }
    }
}

TEST(EdgeBuilder, HugeCurveInsideKeepsCoverageRows) {
    // A curve reaching far beyond the limit on the right: the rows it covers inside are kept.
    const Curve curve{0, 0, 1e6, 500, 0, 1000};
    EdgeList list;
    EdgeBuilder builder(list, 10);
    builder.setCoordinateLimit(EdgeBuilder::kCompactCoordinateLimit);
    builder.addEdge(0, 0, 1000000, 500, 0, 1000, EdgeShape::Curve);
    int64_t height = 0;
    for (const EdgeRecord* e = list.head(); e != nullptr; e = e->next) {
        ASSERT_TRUE(e->isValid(EdgeBuilder::kCompactCoordinateLimit));
        height += e->direction * (e->y1 - e->y0);
        if (e->x0 < 16319 && e->x1 < 16319) {
            EXPECT_LE(distanceToCurve(curve, e->x0, e->y0), 2.0);
            EXPECT_LE(distanceToCurve(curve, e->x1, e->y1), 2.0);
        }
    }
    EXPECT_EQ(height, 1000);
}

TEST(EdgeBuilder, BoundsOnlyGathersBoundsOfGradientAndBitmapStyles) {
    FillStyle gradient;
    gradient.kind = FillKind::Gradient;
    FillStyle solid;
    EdgeList list;
    EdgeBuilder builder(list, 10);
    builder.setFlags(EdgeBuilder::kBoundsOnly | EdgeBuilder::kBoundsToPlainRect);
    builder.setFills(&gradient, &solid, EdgeRule::TwoSided);
    builder.addEdge(10, 20, 100, 30, 50, 80, EdgeShape::Curve);
    builder.addEdge(-5, 0, -5, 10, -5, 20, EdgeShape::Straight);
    EXPECT_EQ(list.size(), 0u);
    ASSERT_TRUE(gradient.bounds);
    EXPECT_EQ((*gradient.bounds)[0], Rect::fromEdges(-5, 100, 0, 80));
    EXPECT_TRUE((*gradient.bounds)[1].isEmpty());
    EXPECT_FALSE(solid.bounds);
}

TEST(EdgeBuilder, FullListFailsTheBuilder) {
    EdgeList list(3);
    EdgeBuilder builder(list, 10);
    EXPECT_FALSE(builder.addEdge(0, 0, 0, 1000, 0, 2000, EdgeShape::Straight));
    EXPECT_TRUE(builder.failed());
    EXPECT_EQ(list.size(), 3u);
    EXPECT_FALSE(builder.addEdge(0, 0, 0, 10, 0, 20, EdgeShape::Straight));
}

TEST(EdgeBuilder, PathOutputKeepsDirectionAndHorizontalEdges) {
    EdgeList list;
    EdgeBuilder builder(list, 10);
    builder.setPathOutput(PathOutput::On);
    builder.addEdge(0, 500, 100, 500, 200, 500, EdgeShape::Straight);
    builder.addEdge(0, 900, 0, 0, 99999, -99999, EdgeShape::Curve);
    const auto pieces = records(list);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].y0, 500);
    EXPECT_EQ(pieces[0].y1, 500);
    EXPECT_EQ(pieces[1].y0, 900);
    EXPECT_EQ(pieces[1].x1, 32767);
    EXPECT_EQ(pieces[1].y1, -32768);
}

} // namespace
} // namespace vexel

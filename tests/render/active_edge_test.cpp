// ActiveEdge stepping: for random y-monotonic quadratics from a few sub-pixels to thousands
// across, with flat ends and far-away coordinates, an edge set up at any row has exactly the x an
// edge set up at its first row reaches by stepping (so bands that start mid-edge agree with a
// single band); hostile coordinates keep x bounded; and at every sub-row a curve's x is within
// one sub-pixel of where the exact curve crosses that row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/active_edge.h"

namespace vexel {
namespace {

// x where the quadratic crosses y = row, in double precision. The curve is y-monotonic (control y
// within the ends), so bisection on t finds the one crossing. Coordinates are taken relative to
// the start, so that far from the origin y keeps its precision near a level end.
double exactCrossing(const FrameEdge& edge, int32_t row) {
    const double bx = 2.0 * (static_cast<double>(edge.cx) - edge.x0);
    const double by = 2.0 * (static_cast<double>(edge.cy) - edge.y0);
    const double ax = static_cast<double>(edge.x0) - 2.0 * edge.cx + edge.x1;
    const double ay = static_cast<double>(edge.y0) - 2.0 * edge.cy + edge.y1;
    const double rowY = static_cast<double>(row) - edge.y0;
    double low = 0;
    double high = 1;
    // 64 halvings take t below double precision.
    for (int32_t i = 0; i < 64; ++i) {
        const double middle = 0.5 * (low + high);
        if (middle * (by + middle * ay) < rowY) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const double t = 0.5 * (low + high);
    return edge.x0 + t * (bx + t * ax);
}

// Steps the edge from its first row to its last and returns the largest |x - exact crossing|.
double worstCrossingError(const FrameEdge& edge, int32_t* worstRow) {
    ActiveEdge active;
    active.setUp(edge, 0, edge.y0);
    double worst = 0;
    for (int32_t row = edge.y0; row < edge.y1; ++row) {
        if (row > edge.y0) {
            active.advanceTo(row);
        }
        const double error = std::abs(active.xi - exactCrossing(edge, row));
        if (error > worst) {
            worst = error;
            *worstRow = row;
        }
    }
    return worst;
}

struct CurveCase {
    const char* name;
    int32_t x0, y0, cx, cy, x1, y1;
};

TEST(ActiveEdge, CurveCrossesEachRowWithinOneSubPixel) {
    const CurveCase cases[] = {
        // Short curves bending far sideways: a few rows hold most of the sideways travel.
        {"2 rows, bent right", 0, 0, 40, 1, 0, 2},
        {"2 rows, hook", 0, 0, 60, 0, 10, 2},
        {"3 rows, bent left", 100, 10, 20, 11, 90, 13},
        {"3 rows, flat start", 0, 0, 80, 0, 0, 3},
        {"4 rows, flat end", 0, 0, 0, 4, 120, 4},
        {"4 rows, wide s", -50, 7, 70, 8, 30, 11},
        {"4 rows, far sideways", 0, 0, 300, 2, 0, 4},
        // Tall curves (up to the 256 rows of an edge piece) whose ends are flat: the crossing
        // moves fast near the flat end.
        {"tall, flat start", 0, 0, 600, 0, 700, 200},
        {"tall, flat end", 0, 0, 0, 256, 900, 256},
        {"tall, flat end left", 500, 0, 500, 150, -400, 150},
        {"tall and wide, flat start", 0, 0, 4000, 0, 4000, 256},
        // Tiny curves, one or two rows.
        {"one row", 0, 0, 3, 0, 1, 1},
        {"tiny", 1, 1, 2, 2, 1, 3},
        // Huge curves: across the whole coordinate range of edge pieces, and far beyond it.
        {"huge", -1040000, 1000000, 1040000, 1000000, 1000000, 1000256},
        {"huge, far away", 500000000, 500000000, 520000000, 500000000, 500004000, 500003000},
        {"huge and tall", -20000000, -100000, 40000000, 0, 30000000, 100000},
        // Degenerate: the control point on an end point (a straight line in disguise), and a
        // control point at the chord's middle.
        {"control on start", 0, 0, 0, 0, 37, 9},
        {"control on end", 5, 0, 50, 6, 50, 6},
        {"control mid-chord", 0, 0, 20, 5, 40, 10},
        {"vertical in disguise", 7, 0, 7, 3, 7, 8},
    };
    for (const CurveCase& c : cases) {
        FrameEdge edge;
        edge.straight = 0;
        edge.x0 = c.x0;
        edge.y0 = c.y0;
        edge.cx = c.cx;
        edge.cy = c.cy;
        edge.x1 = c.x1;
        edge.y1 = c.y1;
        int32_t worstRow = 0;
        const double worst = worstCrossingError(edge, &worstRow);
        EXPECT_LE(worst, 1.0) << c.name << ": off by " << worst << " at row " << worstRow - c.y0;
    }

    // Random curves of the same kinds: 2 to 4 rows with sideways travel up to 200 sub-pixels,
    // and tall ones (up to 256 rows) with a flat end.
    std::mt19937 random(4);
    for (int32_t trial = 0; trial < 4000; ++trial) {
        FrameEdge edge;
        edge.straight = 0;
        const bool tall = trial % 2 == 1;
        const int32_t spread = tall ? 3000 : 200;
        std::uniform_int_distribution<int32_t> xs(-spread, spread);
        edge.y0 = static_cast<int32_t>(random() % 64);
        edge.y1 = edge.y0 +
                  (tall ? 50 + static_cast<int32_t>(random() % 207) : 2 + static_cast<int32_t>(random() % 3));
        edge.cy =
            tall ? (trial % 4 == 1 ? edge.y0 : edge.y1)
                 : edge.y0 + static_cast<int32_t>(random() % static_cast<uint32_t>(edge.y1 - edge.y0 + 1));
        edge.x0 = xs(random);
        edge.cx = xs(random);
        edge.x1 = xs(random);
        int32_t worstRow = 0;
        const double worst = worstCrossingError(edge, &worstRow);
        ASSERT_LE(worst, 1.0) << "trial " << trial << " (" << edge.x0 << "," << edge.y0 << ") (" << edge.cx
                              << "," << edge.cy << ") (" << edge.x1 << "," << edge.y1 << "): off by " << worst
                              << " at row " << worstRow - edge.y0;
    }
}

struct Scale {
    const char* name;
    int32_t spanX;
    int32_t maxHeight;
    int32_t offset;
};

TEST(ActiveEdge, SetUpMidEdgeEqualsSteppedFromTheStart) {
    const Scale scales[] = {
        {"tiny", 6, 6, 0},
        {"small", 64, 64, 0},
        {"medium", 2048, 512, -1000},
        {"wide and flat", 40000, 8, 0},
        {"far away", 3000, 300, 500000000},
    };
    std::mt19937 random(77);
    for (const Scale& scale : scales) {
        std::uniform_int_distribution<int32_t> xs(-scale.spanX, scale.spanX);
        std::uniform_int_distribution<int32_t> heights(1, scale.maxHeight);
        for (int32_t trial = 0; trial < 300; ++trial) {
            FrameEdge edge;
            edge.straight = 0;
            edge.y0 = scale.offset + xs(random) % 97;
            edge.y1 = edge.y0 + heights(random);
            // Control y inside [y0, y1] keeps y monotonic; a third of the curves start or end flat.
            switch (trial % 3) {
            case 0:
                edge.cy = edge.y0;
                break;
            case 1:
                edge.cy = edge.y1;
                break;
            default:
                edge.cy =
                    edge.y0 + static_cast<int32_t>(random() % static_cast<uint32_t>(edge.y1 - edge.y0 + 1));
                break;
            }
            edge.x0 = scale.offset + xs(random);
            edge.cx = scale.offset + xs(random);
            edge.x1 = scale.offset + xs(random);

            ActiveEdge stepped;
            stepped.setUp(edge, 0, edge.y0);
            std::vector<int32_t> xsByRow;
            for (int32_t row = edge.y0; row < edge.y1; ++row) {
                if (row > edge.y0) {
                    stepped.advanceTo(row);
                }
                xsByRow.push_back(stepped.xi);
            }
            // Set up mid-edge at a few rows, then stepped to the end: the same x at every row.
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t start =
                    edge.y0 + static_cast<int32_t>(random() % static_cast<uint32_t>(edge.y1 - edge.y0));
                ActiveEdge late;
                late.setUp(edge, 0, start);
                for (int32_t row = start; row < edge.y1; ++row) {
                    if (row > start) {
                        late.advanceTo(row);
                    }
                    ASSERT_EQ(late.xi, xsByRow[static_cast<size_t>(row - edge.y0)])
                        << scale.name << " trial " << trial << " set up at " << start - edge.y0 << " row "
                        << row - edge.y0;
                }
            }
        }
    }
}

TEST(ActiveEdge, HostileCurvesStayBounded) {
    // Coordinates at the ends of int32 and degenerate curves: no overflow, x inside the clamp.
    const FrameEdge edges[] = {
        {INT32_MIN / 2, 0, INT32_MAX / 2, 1, INT32_MIN / 2, 2},
        {0, -1000, INT32_MAX, -1000, INT32_MIN, 1000},
        {5, 0, 5, 0, 5, 1},
        {INT32_MAX, 0, INT32_MIN, 50, INT32_MAX, 100},
    };
    for (const FrameEdge& source : edges) {
        FrameEdge edge = source;
        edge.straight = 0;
        ActiveEdge active;
        active.setUp(edge, 0, edge.y0);
        for (int32_t row = edge.y0 + 1; row < edge.y1; ++row) {
            active.advanceTo(row);
            EXPECT_LE(std::abs(static_cast<int64_t>(active.xi)), int64_t{1} << 30);
        }
    }
}

} // namespace
} // namespace vexel

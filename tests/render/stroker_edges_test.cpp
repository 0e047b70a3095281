// The edges the stroker emits, recorded without rasterizing: every record is a valid one-sided
// non-zero edge of the line's style, every outline is closed, degenerate and extreme input is
// survived with a bounded number of records; plus the effective width and snapping rules, path
// bookkeeping and path output mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "render/edge_list.h"
#include "render/fill_style.h"
#include "render/line_style.h"
#include "render/stroke_hinting.h"
#include "render/stroker.h"

namespace vexel {
namespace {

struct Segment {
    int32_t x0, y0, cx, cy, x1, y1;
    EdgeShape shape;
};

Segment line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {x0,
            y0,
            static_cast<int32_t>((int64_t{x0} + x1) >> 1),
            static_cast<int32_t>((int64_t{y0} + y1) >> 1),
            x1,
            y1,
            EdgeShape::Straight};
}
Segment curve(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1) {
    return {x0, y0, cx, cy, x1, y1, EdgeShape::Curve};
}

// Strokes paths into a recorded edge list.
struct Recording {
    FillStyle fill;
    EdgeList edges;
    StrokerSettings settings;

    explicit Recording(int factor = 4) { settings.antialiasFactor = factor; }

    LineStyle style(uint16_t width, uint16_t flags = 0, uint16_t miterLimit = LineStyle::kDefaultMiterLimit) {
        LineStyle line;
        line.fill = &fill;
        line.width = width;
        line.flags = flags;
        line.miterLimit = miterLimit;
        return line;
    }

    void stroke(const LineStyle& style, const std::vector<Segment>& path) {
        LineStroker stroker(edges, settings);
        stroker.beginPath(style);
        for (const Segment& s : path) {
            stroker.addSegment(s.x0, s.y0, s.cx, s.cy, s.x1, s.y1, s.shape);
        }
        stroker.finishPath();
    }

    std::vector<EdgeRecord> records() const {
        std::vector<EdgeRecord> result;
        for (const EdgeRecord* e = edges.head(); e != nullptr; e = e->next) {
            result.push_back(*e);
        }
        return result;
    }
};

// Every record is valid and one-sided non-zero with the line's style; and the records form
// closed outlines: on every row, the edges crossing it sum to zero winding.
void expectClosedOutlines(const Recording& r) {
    std::map<int32_t, int64_t> windingChange;
    for (const EdgeRecord& e : r.records()) {
        ASSERT_TRUE(e.isValid(r.settings.coordinateLimit));
        ASSERT_EQ(e.rule, EdgeRule::NonZero);
        ASSERT_EQ(e.fill0, &r.fill);
        ASSERT_EQ(e.fill1, nullptr);
        windingChange[e.y0] += e.direction;
        windingChange[e.y1] -= e.direction;
    }
    int64_t winding = 0;
    for (const auto& [row, change] : windingChange) {
        winding += change;
        ASSERT_EQ(winding, 0) << "rows from " << row << " are not closed";
    }
}

constexpr uint16_t kRoundAll = 0;
constexpr uint16_t kBevelFlat =
    (1 << LineStyle::kJoinShift) | (1 << LineStyle::kStartCapShift) | (1 << LineStyle::kEndCapShift);
constexpr uint16_t kMiterSquare =
    (2 << LineStyle::kJoinShift) | (2 << LineStyle::kStartCapShift) | (2 << LineStyle::kEndCapShift);

TEST(StrokerEdges, OutlinesAreClosedForEveryStyle) {
    const std::vector<std::vector<Segment>> paths = {
        {line(10, 10, 200, 10)},
        {line(10, 10, 200, 90), line(200, 90, 30, 160), line(30, 160, 10, 10)}, // closed triangle
        {curve(0, 0, 100, 200, 200, 0), curve(200, 0, 300, -200, 400, 0)},      // an S
        {curve(50, 50, 150, 150, 50, 50)},                                      // a loop
        {curve(0, 0, 300, 0, 100, 0), line(100, 0, 100, 100)},                  // a cusp
        {line(0, 0, 100, 0), line(100, 0, 0, 0)},                               // straight back
        {line(0, 0, 100, 3), line(100, 3, 0, 6), line(0, 6, 100, 9)},           // sharp zig-zag
    };
    for (uint16_t flags :
         {kRoundAll, kBevelFlat, kMiterSquare, static_cast<uint16_t>(kMiterSquare | LineStyle::kNoClose),
          static_cast<uint16_t>(kRoundAll | LineStyle::kPixelHinting)}) {
        for (int factor : {1, 2, 4}) {
            for (uint16_t width : {0, 3, 4, 9, 40, 301}) {
                for (size_t i = 0; i < paths.size(); ++i) {
                    Recording r(factor);
                    r.stroke(r.style(width, flags, 1000), paths[i]);
                    SCOPED_TRACE(testing::Message() << "flags " << flags << " factor " << factor << " width "
                                                    << width << " path " << i);
                    EXPECT_FALSE(r.edges.empty());
                    expectClosedOutlines(r);
                }
            }
        }
    }
}

// Degenerate and extreme input: zero-length and repeated points, widths 0 and 65535, points at
// the ends of the 32-bit range, a miter limit at its maximum. Nothing crashes, every record is
// valid and the outlines stay closed, and the number of records stays bounded.
TEST(StrokerEdges, DegenerateAndExtremeInput) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const std::vector<std::vector<Segment>> paths = {
        {line(5, 5, 5, 5)},
        {line(5, 5, 5, 5), line(5, 5, 5, 5), curve(5, 5, 5, 5, 5, 5)},
        {line(0, 0, 1, 0), line(1, 0, 1, 0), line(1, 0, 1, 1), line(1, 1, 0, 0)},
        {line(kMin, kMin, kMax, kMax), line(kMax, kMax, kMin, kMax)},
        {curve(kMin, 0, kMax, kMax, kMin, kMin)},
        {curve(0, 0, kMax, 0, 1, 0)},
        {line(-70000, 5, 70000, 5), line(70000, 5, 70000, -70000)},
        {line(0, 0, 1, 1), line(1, 1, 0, 2), line(0, 2, 1, 3), line(1, 3, 0, 4)},
        {curve(0, 0, 1, 0, 1, 1), curve(1, 1, 1, 2, 0, 2)},
    };
    for (uint16_t width : {0, 1, 65535}) {
        for (uint16_t flags :
             {kRoundAll, kMiterSquare, static_cast<uint16_t>(kMiterSquare | LineStyle::kPixelHinting)}) {
            for (size_t i = 0; i < paths.size(); ++i) {
                Recording r;
                r.stroke(r.style(width, flags, 0xFFFF), paths[i]);
                SCOPED_TRACE(testing::Message() << "width " << width << " flags " << flags << " path " << i);
                expectClosedOutlines(r);
                EXPECT_LT(r.edges.size(), 20000u);
            }
        }
    }
}

// An edge whose three points are equal adds nothing, wherever it comes in the path, and does
// not make a path closed or open.
TEST(StrokerEdges, ZeroLengthEdgesAddNothing) {
    const std::vector<Segment> square = {line(0, 0, 80, 0), line(80, 0, 80, 80), line(80, 80, 0, 80),
                                         line(0, 80, 0, 0)};
    auto sorted = [](const Recording& r) {
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int8_t>> result;
        for (const EdgeRecord& e : r.records()) {
            result.emplace_back(e.x0, e.y0, e.cx, e.cy, e.x1, e.y1, e.direction);
        }
        std::sort(result.begin(), result.end());
        return result;
    };
    for (const std::vector<Segment>& path :
         {square, std::vector<Segment>(square.begin(), square.begin() + 3)}) {
        Recording plain;
        plain.stroke(plain.style(20, kMiterSquare), path);
        for (size_t at = 0; at <= path.size(); ++at) {
            std::vector<Segment> padded = path;
            const int32_t x = at == 0 ? path[0].x0 : path[at - 1].x1;
            const int32_t y = at == 0 ? path[0].y0 : path[at - 1].y1;
            padded.insert(padded.begin() + static_cast<ptrdiff_t>(at),
                          {line(x, y, x, y), curve(x, y, x, y, x, y)});
            Recording r;
            r.stroke(r.style(20, kMiterSquare), padded);
            EXPECT_EQ(sorted(r), sorted(plain)) << "zero-length edges at " << at;
        }
    }
}

// The 2-bit cap and join code 3 is unused: it draws like round.
TEST(StrokerEdges, UnusedCodesDrawRound) {
    const std::vector<Segment> path = {line(0, 0, 100, 0), line(100, 0, 100, 100)};
    Recording round;
    round.stroke(round.style(40, kRoundAll), path);
    Recording three;
    three.stroke(three.style(40, (3 << LineStyle::kJoinShift) | (3 << LineStyle::kStartCapShift) |
                                     (3 << LineStyle::kEndCapShift)),
                 path);
    ASSERT_EQ(round.edges.size(), three.edges.size());
    const auto a = round.records();
    const auto b = three.records();
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::tie(a[i].x0, a[i].y0, a[i].cx, a[i].cy, a[i].x1, a[i].y1),
                  std::tie(b[i].x0, b[i].y0, b[i].cx, b[i].cy, b[i].x1, b[i].y1));
    }
}

// Path bookkeeping: a new path finishes an open one; edges without an open path, and finishing
// twice, do nothing.
TEST(StrokerEdges, PathBookkeeping) {
    Recording r;
    LineStroker stroker(r.edges, r.settings);
    stroker.addSegment(0, 0, 50, 0, 100, 0, EdgeShape::Straight);
    stroker.finishPath();
    EXPECT_TRUE(r.edges.empty());
    EXPECT_EQ(stroker.effectiveWidth(), 0);

    stroker.beginPath(r.style(20));
    EXPECT_EQ(stroker.effectiveWidth(), 20);
    EXPECT_TRUE(stroker.isWide());
    stroker.addSegment(0, 0, 50, 0, 100, 0, EdgeShape::Straight);
    stroker.beginPath(r.style(2)); // finishes the first path with its caps
    const size_t afterFirst = r.edges.size();
    EXPECT_GT(afterFirst, 0u);
    expectClosedOutlines(r);
    stroker.finishPath();
    stroker.finishPath();
    // The second path had no edges and no point: nothing was added.
    EXPECT_EQ(r.edges.size(), afterFirst);
    EXPECT_FALSE(stroker.failed());
}

// In path output mode (printing) lines of the plain form reach the builder unchanged, as path
// segments, one record per edge in drawing direction; extended lines are still outlined.
TEST(StrokerEdges, PathOutputPassesPlainLinesThrough) {
    Recording plain;
    plain.settings.pathOutput = PathOutput::On;
    plain.stroke(plain.style(40), {line(0, 0, 100, 0), curve(100, 0, 150, 50, 100, 100)});
    const auto records = plain.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::tie(records[1].x0, records[1].y0, records[1].x1, records[1].y1),
              std::make_tuple(0, 0, 100, 0));
    EXPECT_EQ(
        std::tie(records[0].x0, records[0].y0, records[0].cx, records[0].cy, records[0].x1, records[0].y1),
        std::make_tuple(100, 0, 150, 50, 100, 100));
    EXPECT_EQ(records[1].straight, 1);

    Recording extended;
    extended.settings.pathOutput = PathOutput::On;
    extended.stroke(extended.style(40, kMiterSquare), {line(0, 0, 100, 0)});
    EXPECT_GT(extended.edges.size(), 2u);
}

// A full edge list makes the stroker fail quietly; later paths add nothing.
TEST(StrokerEdges, FullEdgeListFailsQuietly) {
    Recording r;
    r.edges.setCapacity(5);
    LineStroker stroker(r.edges, r.settings);
    stroker.beginPath(r.style(400));
    stroker.addSegment(0, 0, 500, 1000, 1000, 0, EdgeShape::Curve);
    stroker.finishPath();
    EXPECT_TRUE(stroker.failed());
    EXPECT_EQ(r.edges.size(), 5u);
}

TEST(StrokeHinting, EffectiveWidth) {
    struct Case {
        uint16_t width;
        uint16_t flags;
        int factor;
        int32_t expected;
        bool wide;
    };
    const Case cases[] = {
        {0, 0, 4, 4, true}, // a hairline is one pixel
        {3, 0, 4, 4, true},
        {7, 0, 4, 7, true},
        {0, 0, 2, 2, false}, // thin strips at factor 2 and 1
        {3, 0, 2, 3, false},
        {4, 0, 2, 4, true},
        {0, 0, 1, 1, false},
        {3, 0, 1, 3, false},
        {5, 0, 1, 5, true},
        {7, LineStyle::kPixelHinting, 4, 4, true}, // rounded down to whole pixels
        {8, LineStyle::kPixelHinting, 4, 8, true},
        {13, LineStyle::kPixelHinting, 4, 12, true},
        {2, LineStyle::kPixelHinting, 4, 4, true}, // never below one pixel
        {3, LineStyle::kPixelHinting, 2, 2, true}, // hinted strokes are outlines at factor 2
        {5, LineStyle::kPixelHinting, 2, 4, true},
        {2, LineStyle::kPixelHinting, 1, 2, false}, // factor 1 has nothing to hint
        {65535, LineStyle::kPixelHinting, 4, 65532, true},
        {9, 0, 3, 9, true}, // an unknown factor counts as 1
    };
    for (const Case& c : cases) {
        const StrokeHinting hinting(c.width, c.flags, c.factor);
        EXPECT_EQ(hinting.width(), c.expected)
            << c.width << " at factor " << c.factor << " flags " << c.flags;
        EXPECT_EQ(hinting.isWide(), c.wide) << c.width << " at factor " << c.factor << " flags " << c.flags;
    }
}

TEST(StrokeHinting, Snapping) {
    struct Case {
        uint16_t width;
        uint16_t flags;
        int factor;
        SegmentKind kind;
        StrokeSegment in;
        StrokeSegment out;
    };
    const StrokeSegment horizontal{3, 5, 11, 5, 19, 5};
    const StrokeSegment vertical{5, 3, 5, 11, 5, 19};
    const StrokeSegment shortHorizontal{3, 5, 9, 5, 15, 5};
    const StrokeSegment diagonal{3, 5, 12, 14, 21, 23};
    const StrokeSegment bent{3, 5, 30, -7, 17, 9};
    const Case cases[] = {
        // 1 and 3 pixels: long axis-aligned lines move to the pixel centre.
        {4, 0, 4, SegmentKind::Straight, horizontal, {3, 6, 11, 6, 19, 6}},
        {12, 0, 4, SegmentKind::Straight, vertical, {6, 3, 6, 11, 6, 19}},
        // 2 pixels: to the nearest pixel edge.
        {8, 0, 4, SegmentKind::Straight, horizontal, {3, 4, 11, 4, 19, 4}},
        {8, 0, 4, SegmentKind::Straight, StrokeSegment{7, 3, 7, 11, 7, 19}, {8, 3, 8, 11, 8, 19}},
        // Too short (12 sub-pixels), not axis-aligned, another width, a curve: untouched.
        {4, 0, 4, SegmentKind::Straight, shortHorizontal, shortHorizontal},
        {4, 0, 4, SegmentKind::Straight, diagonal, diagonal},
        {16, 0, 4, SegmentKind::Straight, horizontal, horizontal},
        {4, 0, 4, SegmentKind::Curve, horizontal, horizontal},
        // Factor 2: centres are odd, edges even, and lines must be longer than 6.
        {6, 0, 2, SegmentKind::Straight, horizontal, {3, 5, 11, 5, 19, 5}},
        {6, 0, 2, SegmentKind::Straight, StrokeSegment{3, 4, 11, 4, 19, 4}, {3, 5, 11, 5, 19, 5}},
        {4, 0, 2, SegmentKind::Straight, horizontal, {3, 6, 11, 6, 19, 6}},
        // Thin strips are not snapped.
        {2, 0, 2, SegmentKind::Straight, StrokeSegment{3, 4, 11, 4, 19, 4},
         StrokeSegment{3, 4, 11, 4, 19, 4}},
        // Pixel hinting: every point, curves included, to centres (odd pixel widths) or edges (even).
        {4, LineStyle::kPixelHinting, 4, SegmentKind::Curve, bent, {2, 6, 30, -6, 18, 10}},
        {8, LineStyle::kPixelHinting, 4, SegmentKind::Curve, bent, {4, 4, 32, -8, 16, 8}},
        {2, LineStyle::kPixelHinting, 2, SegmentKind::Straight, diagonal, {3, 5, 13, 15, 21, 23}},
        // Factor 1: nothing to snap to.
        {5, LineStyle::kPixelHinting, 1, SegmentKind::Straight, diagonal, diagonal},
    };
    for (const Case& c : cases) {
        const StrokeHinting hinting(c.width, c.flags, c.factor);
        StrokeSegment s = c.in;
        hinting.snap(s, c.kind);
        EXPECT_EQ(std::tie(s.x0, s.y0, s.cx, s.cy, s.x1, s.y1),
                  std::tie(c.out.x0, c.out.y0, c.out.cx, c.out.cy, c.out.x1, c.out.y1))
            << "width " << c.width << " factor " << c.factor << " flags " << c.flags;
    }
    // Snapping near the ends of the range stays in range.
    const StrokeHinting edges(8, LineStyle::kPixelHinting, 4);
    EXPECT_EQ(edges.toPixelEdge(std::numeric_limits<int32_t>::max()),
              std::numeric_limits<int32_t>::max() - 3);
    EXPECT_EQ(edges.toPixelEdge(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
    const StrokeHinting centres(4, LineStyle::kPixelHinting, 4);
    EXPECT_EQ(centres.toPixelCentre(std::numeric_limits<int32_t>::max()),
              std::numeric_limits<int32_t>::max() - 1);
    EXPECT_EQ(centres.toPixelCentre(-1), -2);
}

} // namespace
} // namespace vexel

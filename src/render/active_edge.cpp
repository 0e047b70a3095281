// Edge set-up and stepping.
#include "render/active_edge.h"

#include <algorithm>
#include <cmath>

namespace vexel {

namespace {

constexpr uint32_t kCurveEnd = uint32_t{1} << ActiveEdge::kCurveLevels;

// A 16.16 value from a double (to nearest, halves away from zero), saturated far inside int64 so
// that stepping it cannot overflow.
int64_t toFixed16(double value) {
    constexpr double kLimit = 4.0e15;
    const double scaled = std::clamp(value * 65536.0, -kLimit, kLimit);
    return static_cast<int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

// The first whole row at or below y.
int64_t firstRowAtOrBelow(double y) {
    constexpr double kLimit = 4.0e12;
    const double clamped = std::clamp(y, -kLimit, kLimit);
    const int64_t truncated = static_cast<int64_t>(clamped);
    return truncated < clamped ? truncated + 1 : truncated;
}

} // namespace

void ActiveEdge::setUp(const FrameEdge& edge, int32_t edgeId, int32_t row) {
    id = edgeId;
    lastRow = edge.y1;
    slot0 = edge.slot0;
    slot1 = edge.slot1;
    direction = edge.direction;
    rule = edge.rule;
    category = edge.category;
    if (edge.straight != 0) {
        const int64_t height = static_cast<int64_t>(edge.y1) - edge.y0;
        dx = ((static_cast<int64_t>(edge.x1) - edge.x0) * 65536) / height;
        mode = dx == 0 ? kVertical : kLine;
        startX = static_cast<int64_t>(edge.x0) * 65536;
        startRow = edge.y0;
        chordEndRow = INT32_MAX;
        updateX(row);
        return;
    }
    mode = kCurve;
    x0 = edge.x0;
    y0 = edge.y0;
    bx = 2.0 * (static_cast<double>(edge.cx) - edge.x0);
    by = 2.0 * (static_cast<double>(edge.cy) - edge.y0);
    ax = static_cast<double>(edge.x0) - 2.0 * edge.cx + edge.x1;
    ay = static_cast<double>(edge.y0) - 2.0 * edge.cy + edge.y1;
    chordEnd = 0;
    endX = x0;
    endY = y0;
    nextChord(row);
    updateX(row);
}

// The parameter in [low, high] where the curve's y reaches `rowY`, by bisection (y rises over the
// interval, so this is always defined; 40 halvings of a shortest piece, 2^-16 long, leave t exact
// to double precision). y is measured from the start, where the numbers are small, because near a
// level end a tiny error in y is a large one in x.
double ActiveEdge::crossingIn(double low, double high, double rowY) const {
    for (int32_t i = 0; i < 40; ++i) {
        const double middle = 0.5 * (low + high);
        if (middle * (by + middle * ay) < rowY - y0) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return 0.5 * (low + high);
}

// The chords are the leaves of the binary subdivision of t in which a piece is cut in halves
// unless it passes no row, strays at most kCurveTolerance from its chord, or is as short as
// allowed. Walking them left to right, the leaf starting at t is the largest aligned piece starting
// there that is not cut (larger ones also hold the previous leaf, whose ancestors were all cut).
//
// The horizontal offset at equal y of a quadratic piece (ends A and B, control Q) from its chord
// is 2 s (1 - s) D at parameter s, where D = Qx - (the chord's x at Qy): it runs from 0 at the ends
// to D / 2 in the middle, always on the same side. The chord is stepped shifted by D / 4, which
// halves the largest error (to |D| / 4) and takes away the bias towards the inside of the curve.
void ActiveEdge::nextChord(int32_t row) {
    constexpr double kUnit = 1.0 / kCurveEnd;
    while (chordEnd < kCurveEnd) {
        const uint32_t start = chordEnd;
        const double xa = endX;
        const double ya = endY;
        const double ts = start * kUnit;
        const double slopeX = bx + 2.0 * ax * ts;
        const double slopeY = by + 2.0 * ay * ts;
        const int64_t first = firstRowAtOrBelow(ya);
        uint32_t size = start == 0 ? kCurveEnd : (start & (~start + 1));
        double xb = 0;
        double yb = 0;
        int64_t end = 0;
        double bow = 0;
        bool tooBowed = false;
        for (;;) {
            const uint32_t stop = start + size;
            if (stop == kCurveEnd) {
                xb = x0 + bx + ax;
                yb = y0 + by + ay;
            } else {
                const double t = stop * kUnit;
                xb = x0 + t * (bx + t * ax);
                yb = y0 + t * (by + t * ay);
            }
            end = firstRowAtOrBelow(yb);
            if (end <= first) {
                break;
            }
            const double half = 0.5 * size * kUnit;
            const double spanY = yb - ya;
            // D times the piece's height.
            bow = (half * slopeX) * spanY - (xb - xa) * (half * slopeY);
            if (std::abs(bow) <= 4.0 * kCurveTolerance * spanY) {
                break;
            }
            if (size == 1) {
                tooBowed = true;
                break;
            }
            size >>= 1;
        }
        chordEnd = start + size;
        endX = xb;
        endY = yb;
        if (end > row && end > first) {
            const double perRow = 1.0 / (yb - ya);
            const double slope = (xb - xa) * perRow;
            startRow = static_cast<int32_t>(first);
            chordEndRow = static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX));
            if (tooBowed) {
                // The shortest piece still bends more than the tolerance (it runs almost level
                // across a wide span): its chord misses, so the first row it crosses takes the
                // exact crossing instead.
                const double t = crossingIn(ts, chordEnd * kUnit, static_cast<double>(first));
                startX = toFixed16(x0 + t * (bx + t * ax));
            } else {
                startX = toFixed16(xa + (static_cast<double>(first) - ya) * slope + 0.25 * bow * perRow);
            }
            dx = toFixed16(slope);
            return;
        }
    }
    // Past the end (only reachable through rounding): hold the end point.
    startX = toFixed16(endX);
    dx = 0;
    startRow = row;
    chordEndRow = INT32_MAX;
}

} // namespace vexel

// Edge set-up and stepping.
#include "render/active_edge.h"

#include <algorithm>
#include <cmath>

namespace vexel {

namespace {

constexpr int64_t kOne24 = int64_t{1} << 24;
// Integer x positions stay far inside int32 whatever the coordinates; everything beyond the
// target is clipped later.
constexpr int64_t kXLimit = int64_t{1} << 30;

int32_t clampX(int64_t x) { return static_cast<int32_t>(std::clamp(x, -kXLimit, kXLimit)); }

// Round to nearest of a 16.16 value.
int32_t round16(int64_t x16) { return clampX((x16 + 0x8000) >> 16); }
// Round to nearest of a 40.24 value.
int32_t round24(int64_t x24) { return clampX((x24 + (kOne24 >> 1)) >> 24); }

} // namespace

void ActiveEdge::setUp(const FrameEdge& edge, int32_t edgeId, int32_t row) {
    id = edgeId;
    lastRow = edge.y1;
    slot0 = edge.slot0;
    slot1 = edge.slot1;
    direction = edge.direction;
    rule = edge.rule;
    category = edge.category;
    const int64_t height = static_cast<int64_t>(edge.y1) - edge.y0;
    if (edge.straight != 0) {
        dx = ((static_cast<int64_t>(edge.x1) - edge.x0) * 65536) / height;
        mode = dx == 0 ? kVertical : kLine;
        lineStartX = static_cast<int64_t>(edge.x0) * 65536;
        lineStartRow = edge.y0;
        x = lineStartX + (static_cast<int64_t>(row) - edge.y0) * dx;
        xi = round16(x);
        return;
    }
    // Quadratic by forward differences: n = 2 steps per row, t advancing by r = 2^24 / n.
    // The first difference includes its second-order term, so the last step lands on the end.
    mode = kCurveExactRow;
    const int64_t steps = 2 * height;
    const int64_t r = kOne24 / steps;
    const int64_t r2 = (r * r + (kOne24 >> 1)) >> 24;
    const int64_t ax = static_cast<int64_t>(edge.x0) + edge.x1 - 2 * static_cast<int64_t>(edge.cx);
    const int64_t ay = static_cast<int64_t>(edge.y0) + edge.y1 - 2 * static_cast<int64_t>(edge.cy);
    dx = 2 * (static_cast<int64_t>(edge.cx) - edge.x0) * r + r2 * ax;
    dy = 2 * (static_cast<int64_t>(edge.cy) - edge.y0) * r + r2 * ay;
    ddx = 2 * r2 * ax;
    ddy = 2 * r2 * ay;
    x = static_cast<int64_t>(edge.x0) * kOne24;
    y = static_cast<int64_t>(edge.y0) * kOne24;
    previousX = x;
    previousY = y;
    stepsLeft = static_cast<int32_t>(steps);
    endX = edge.x1;
    endY = edge.y1;
    stepCurveTo(row);
    updateCurveX(row);
}

void ActiveEdge::advanceTo(int32_t row) {
    switch (mode) {
    case kVertical:
        return;
    case kLine:
        // x at a row is computed from the start rather than accumulated, so any band start agrees.
        x = lineStartX + (static_cast<int64_t>(row) - lineStartRow) * dx;
        xi = round16(x);
        return;
    default:
        stepCurveTo(row);
        updateCurveX(row);
        return;
    }
}

void ActiveEdge::stepCurveTo(int32_t row) {
    const int64_t target = static_cast<int64_t>(row) * kOne24;
    while (y < target && stepsLeft > 0) {
        previousX = x;
        previousY = y;
        if (--stepsLeft == 0) {
            x = static_cast<int64_t>(endX) * kOne24;
            y = static_cast<int64_t>(endY) * kOne24;
        } else {
            x += dx;
            y += dy;
            dx += ddx;
            dy += ddy;
        }
    }
}

void ActiveEdge::updateCurveX(int32_t row) {
    const int64_t target = static_cast<int64_t>(row) * kOne24;
    if (previousY < target && y > target) {
        // Interpolate between the two steps that straddle the row; their y differ here. The
        // fraction is taken in double precision (an integer divide per sub-row costs more than
        // the rest of the step): its error is far below one unit of the 40.24 accumulators, so
        // the rounded x is the exact interpolation's except at exact ties, and it depends only
        // on the edge's state at this row, as every band computes it.
        const double fraction = static_cast<double>(target - previousY) / static_cast<double>(y - previousY);
        const double offset = std::trunc(static_cast<double>(x - previousX) * fraction);
        xi = round24(previousX + static_cast<int64_t>(offset));
        return;
    }
    xi = round24(x);
}

} // namespace vexel

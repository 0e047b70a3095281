// Rounding outline geometry into edges.
#include "render/outline_emitter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexel {

int32_t OutlineEmitter::toSubPixel(double value) {
    constexpr double kLimit = 1 << 30;
    if (!(value > -kLimit)) {
        // Also catches NaN, which the geometry should never produce.
        return std::isnan(value) ? 0 : -(1 << 30);
    }
    if (value >= kLimit) {
        return 1 << 30;
    }
    return static_cast<int32_t>(std::lround(value));
}

void OutlineEmitter::line(StrokePoint from, StrokePoint to) {
    const int32_t x0 = toSubPixel(from.x);
    const int32_t y0 = toSubPixel(from.y);
    const int32_t x1 = toSubPixel(to.x);
    const int32_t y1 = toSubPixel(to.y);
    const auto middle = [](int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) >> 1); };
    m_builder.addEdge(x0, y0, middle(x0, x1), middle(y0, y1), x1, y1, EdgeShape::Straight);
}

void OutlineEmitter::curve(StrokePoint from, StrokePoint control, StrokePoint to) {
    m_builder.addEdge(toSubPixel(from.x), toSubPixel(from.y), toSubPixel(control.x), toSubPixel(control.y),
                      toSubPixel(to.x), toSubPixel(to.y), EdgeShape::Curve);
}

// The arc is cut where the circle reaches its top or bottom, so that every step is y-monotonic:
// the edge builder would flatten a step whose control point overshoots an end row by a little,
// moving the arc's top by up to 1.5 sub-pixels.
void OutlineEmitter::arc(StrokePoint centre, double radius, StrokePoint from, StrokePoint to, double sweep) {
    constexpr double kPi = std::numbers::pi;
    constexpr double kMinPart = 1e-6;
    const double startAngle = std::atan2(from.y - centre.y, from.x - centre.x);
    double partStart = startAngle;
    StrokePoint partFrom = from;
    double turn = kPi / 2 + std::floor((startAngle - kPi / 2) / kPi + 1) * kPi;
    for (; turn < startAngle + sweep - kMinPart; turn += kPi) {
        if (turn - partStart < kMinPart) {
            continue;
        }
        const StrokePoint partTo{centre.x + radius * std::cos(turn), centre.y + radius * std::sin(turn)};
        arcSteps(centre, radius, partFrom, partStart, partTo, turn - partStart);
        partFrom = partTo;
        partStart = turn;
    }
    arcSteps(centre, radius, partFrom, partStart, to, startAngle + sweep - partStart);
}

void OutlineEmitter::arcSteps(StrokePoint centre, double radius, StrokePoint from, double startAngle,
                              StrokePoint to, double sweep) {
    constexpr double kMaxStep = std::numbers::pi / 4;
    // The small allowance keeps a sweep of exactly 90 or 180 degrees at 2 or 4 steps.
    const int steps = std::clamp(static_cast<int>(std::ceil(sweep / kMaxStep - 1e-9)), 1, 8);
    const double step = sweep / steps;
    const double controlRadius = radius / std::cos(step / 2);
    StrokePoint previousControl;
    StrokePoint onCurve = from;
    for (int i = 0; i < steps; ++i) {
        const double angle = startAngle + (i + 0.5) * step;
        const StrokePoint control{centre.x + controlRadius * std::cos(angle),
                                  centre.y + controlRadius * std::sin(angle)};
        if (i > 0) {
            // Between two steps the curve passes through the midpoint of their control points,
            // which lies on the circle.
            const StrokePoint next = midpoint(previousControl, control);
            curve(onCurve, previousControl, next);
            onCurve = next;
        }
        previousControl = control;
    }
    curve(onCurve, previousControl, to);
}

} // namespace vexel

// Round, bevel and miter joins, and round, flat and square caps.
#include "render/stroke_joins.h"

#include <cmath>
#include <numbers>

namespace vexel {
namespace {

constexpr double kOneDegree = std::numbers::pi / 180;
// A cap's half circle may come out a hair over 180 degrees from rounding; it must still be round.
constexpr double kHalfTurnAllowance = 1e-9;
// Ends closer than this (sub-pixels, by the cheap distance) are joined by a straight edge.
constexpr double kMinArcSpan = 5;

void emitBevel(OutlineEmitter& emitter, StrokePoint from, StrokePoint to) {
    emitter.line(from, to);
}

// Miter on the outer side: the offset lines meet at m; a miter longer than the limit is cut by
// a line perpendicular to the miter's axis at half the limit length from the joint. Whatever
// cannot be formed (parallel lines, a tip behind the offset points, values that are not
// finite) falls back to a bevel.
void emitMiter(OutlineEmitter& emitter, StrokePoint joint, StrokePoint from, StrokePoint fromDirection,
               StrokePoint to, StrokePoint toDirection, const JoinShape& shape) {
    // from + s * fromDirection = to + u * toDirection.
    const StrokePoint gap = to - from;
    const double determinant = cross(fromDirection, -toDirection);
    if (std::fabs(determinant) < 1e-12) {
        emitBevel(emitter, from, to);
        return;
    }
    const double s = cross(gap, -toDirection) / determinant;
    const double u = cross(fromDirection, gap) / determinant;
    const StrokePoint tip = from + fromDirection * s;
    if (!(s >= 0) || !(u >= 0) || !isFinite(tip)) {
        emitBevel(emitter, from, to);
        return;
    }
    const double tipDistance = length(tip - joint);
    const double miterLength = 2 * tipDistance;
    const double limit = shape.width * shape.miterLimit / 256.0;
    if (limit >= miterLength) {
        emitter.line(from, tip);
        emitter.line(tip, to);
        return;
    }
    const StrokePoint axis = (tip - joint) * (1 / tipDistance);
    const double clipDistance = limit / 2;
    const double fromAlong = dot(fromDirection, axis);
    const double toAlong = dot(toDirection, axis);
    if (!(fromAlong > 1e-12) || !(toAlong > 1e-12)) {
        emitBevel(emitter, from, to);
        return;
    }
    const double sFrom = (clipDistance - dot(from - joint, axis)) / fromAlong;
    const double sTo = (clipDistance - dot(to - joint, axis)) / toAlong;
    const StrokePoint clipFrom = from + fromDirection * sFrom;
    const StrokePoint clipTo = to + toDirection * sTo;
    if (!(sFrom >= 0) || !(sTo >= 0) || !isFinite(clipFrom) || !isFinite(clipTo)) {
        emitBevel(emitter, from, to);
        return;
    }
    emitter.line(from, clipFrom);
    emitter.line(clipFrom, clipTo);
    emitter.line(clipTo, to);
}

} // namespace

double turnBetween(StrokePoint a, StrokePoint b) {
    const double c = cross(a, b);
    const double d = dot(a, b);
    if (c == 0) {
        return d < 0 ? std::numbers::pi : 0;
    }
    return std::atan2(c, d);
}

JoinStyle joinStyleFromCode(uint8_t code) {
    switch (code & 3) {
    case 1:
        return JoinStyle::Bevel;
    case 2:
        return JoinStyle::Miter;
    default:
        return JoinStyle::Round;
    }
}

CapStyle capStyleFromCode(uint8_t code) {
    switch (code & 3) {
    case 1:
        return CapStyle::None;
    case 2:
        return CapStyle::Square;
    default:
        return CapStyle::Round;
    }
}

void emitRoundArc(OutlineEmitter& emitter, StrokePoint centre, double radius, StrokePoint from,
                  StrokePoint to, double sweep) {
    if (approximateDistance(from, to) < kMinArcSpan || !(sweep > kOneDegree) ||
        sweep > std::numbers::pi + kHalfTurnAllowance) {
        emitter.line(from, to);
        return;
    }
    emitter.arc(centre, radius, from, to, sweep);
}

void emitJoinSide(OutlineEmitter& emitter, StrokePoint joint, StrokePoint from, StrokePoint fromDirection,
                  StrokePoint to, StrokePoint toDirection, double sweep, const JoinShape& shape) {
    if (from == to) {
        return;
    }
    if (!(sweep > 0)) {
        // Inner side.
        emitter.line(from, joint);
        emitter.line(joint, to);
        return;
    }
    switch (shape.style) {
    case JoinStyle::Round:
        emitRoundArc(emitter, joint, shape.width / 2, from, to, sweep);
        break;
    case JoinStyle::Bevel:
        emitBevel(emitter, from, to);
        break;
    case JoinStyle::Miter:
        emitMiter(emitter, joint, from, fromDirection, to, toDirection, shape);
        break;
    }
}

void emitCap(OutlineEmitter& emitter, StrokePoint point, StrokePoint from, StrokePoint to,
             StrokePoint outward, CapStyle style, double halfWidth) {
    switch (style) {
    case CapStyle::Round: {
        if (approximateDistance(from, to) < kMinArcSpan) {
            emitter.line(from, to);
            break;
        }
        // Two quarter turns through the tip, so the half circle never depends on measuring an
        // angle of exactly 180 degrees between rounded points.
        const StrokePoint tip = point + outward * halfWidth;
        emitter.arc(point, halfWidth, from, tip, std::numbers::pi / 2);
        emitter.arc(point, halfWidth, tip, to, std::numbers::pi / 2);
        break;
    }
    case CapStyle::None:
        emitter.line(from, to);
        break;
    case CapStyle::Square: {
        const StrokePoint extension = outward * halfWidth;
        emitter.line(from, from + extension);
        emitter.line(from + extension, to + extension);
        emitter.line(to + extension, to);
        break;
    }
    }
}

} // namespace vexel

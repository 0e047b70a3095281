// Joins between the edges of a stroked path and caps at its open ends, drawn as pieces of the
// path's one closed outline.
//
// The outline winds positively around its inside: the right side of each edge runs forward,
// the left side backward. A join connects one side's offset point `from` to the next offset
// point `to` around the joint. On the outer side of a turn the gap is filled by the join shape
// (round arc, bevel edge, full or clipped miter). On the inner side the connection runs from
// `from` through the joint to `to`: every piece of the outline then encloses its own part of
// the stroke positively, so the non-zero rule fills the union and a segment shorter than the
// stroke is wide cannot open a hole (a straight inner edge leaves a triangle wound backwards).
#pragma once

#include <cstdint>

#include "render/outline_emitter.h"
#include "render/stroke_geometry.h"

namespace vexel {

enum class JoinStyle : uint8_t { Round = 0, Bevel = 1, Miter = 2 };
enum class CapStyle : uint8_t { Round = 0, None = 1, Square = 2 };

// The 2-bit codes of the line flags; the unused code 3 means round.
JoinStyle joinStyleFromCode(uint8_t code);
CapStyle capStyleFromCode(uint8_t code);

struct JoinShape {
    JoinStyle style = JoinStyle::Round;
    // Stroke width in sub-pixels (the offsets lie at width / 2).
    double width = 0;
    // 8.8 fixed: a miter longer than width x limit is clipped.
    uint16_t miterLimit = 768;
};

// One side of a join at `joint`: from `from` to `to` in the outline's direction. `fromDirection`
// and `toDirection` are unit vectors along the two offset lines pointing from `from` and `to`
// towards where the lines meet on the outer side (the miter tip). `sweep` is the angle the
// path turns by (radians, in (0, pi]) when this is the outer side, and 0 for the inner side;
// the caller decides from the path's directions, so a path that turns straight back has one
// outer side whatever the rounding of its offset points.
void emitJoinSide(OutlineEmitter& emitter, StrokePoint joint, StrokePoint from, StrokePoint fromDirection,
                  StrokePoint to, StrokePoint toDirection, double sweep, const JoinShape& shape);

// The signed angle from direction a to direction b in (-pi, pi]; opposite directions give pi.
double turnBetween(StrokePoint a, StrokePoint b);

// A cap at the open end `point` of a path, from the offset point `from` to the offset point
// `to` around the end; `outward` is the unit direction pointing away from the path.
void emitCap(OutlineEmitter& emitter, StrokePoint point, StrokePoint from, StrokePoint to,
             StrokePoint outward, CapStyle style, double halfWidth);

// A round arc of the outline around `centre` from `from` to `to`, turning `sweep` radians
// positively: a straight edge when the ends are less than 5 sub-pixels apart or the sweep is
// not in (1, 180] degrees.
void emitRoundArc(OutlineEmitter& emitter, StrokePoint centre, double radius, StrokePoint from,
                  StrokePoint to, double sweep);

} // namespace vexel

// EdgeRecord: one quadratic edge in device sub-pixel coordinates with the fill styles on its
// two sides, the unit that shapes, glyphs and strokes hand to the rasterizer.
//
// Invariants (outside path output mode, checked by isValid): y0 < y1 (edges run top to
// bottom; horizontal pieces are never stored); cy lies within [y0, y1] (the curve is
// y-monotonic); every coordinate lies within the builder's coordinate limit, so stepping an edge
// in 64-bit fixed point cannot overflow. Coordinates are 32-bit so that targets wider than
// 4096 pixels at 4x anti-aliasing are not cut off; the EdgeBuilder bounds them.
// In path output mode edges keep their drawing direction, are not split and may be horizontal.
#pragma once

#include <cstdint>

namespace vexel {

struct FillStyle;

// How crossing an edge changes the styles on its sides.
enum class EdgeRule : uint8_t {
    // Two-sided: crossing toggles fill 0 and fill 1.
    TwoSided = 0,
    // One-sided, even-odd: crossing toggles fill 0.
    EvenOdd = 1,
    // One-sided, non-zero: fill 0's count moves by the edge's direction; visible while non-zero.
    NonZero = 2,
};

struct EdgeRecord {
    // Next edge of the owner's list.
    EdgeRecord* next = nullptr;
    // Link used by the rasterizer's start-row buckets.
    EdgeRecord* bucketLink = nullptr;
    // Styles on the two sides (null = none). With one-sided rules only fill0 is used.
    FillStyle* fill0 = nullptr;
    FillStyle* fill1 = nullptr;
    // Start, control point and end, in device sub-pixels.
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    // 1: step as a straight line from (x0, y0) to (x1, y1), ignoring the control point.
    uint8_t straight = 0;
    EdgeRule rule = EdgeRule::TwoSided;
    // +1 if the edge ran downwards before it was stored top to bottom, -1 if it was flipped.
    int8_t direction = 1;
    // Copied from the builder; the rasterizer does not read it.
    uint16_t tag = 0;

    // The stored-edge invariants above, for a coordinate limit `limit` (coordinates in
    // [-limit, limit - 1]).
    bool isValid(int32_t limit) const {
        auto inRange = [limit](int32_t v) { return v >= -limit && v <= limit - 1; };
        return y0 < y1 && cy >= y0 && cy <= y1 && inRange(x0) && inRange(y0) && inRange(cx) && inRange(cy) &&
               inRange(x1) && inRange(y1) && (direction == 1 || direction == -1);
    }
};

} // namespace vexel

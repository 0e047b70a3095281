// Point-in-shape tests for mouse hit testing: whether a stage point lies in the area a shape or
// a morph shape paints (its fills and its strokes), decided by the same edges and fill rules the
// rasterizer uses, not by the bounds.
//
// The shape is built into edges in a space of stage twips moved so that the point is the origin;
// a horizontal ray from the origin to the left then crosses edges, and each crossing changes the
// state of the styles on its sides as the rasterizer's scan does (two-sided edges toggle both
// styles, even-odd edges toggle fill 0, non-zero edges add their direction). The point is inside
// when any style is on. Shape bytes are hostile: the parser's limits apply and a malformed shape
// is tested with the edges built before the fault.
#pragma once

#include <cstdint>

namespace vexel {

struct CharacterEntry;
struct EdgeRecord;

// Character twips to stage twips: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct HitTransform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    // This transform applied after `inner` (inner maps first).
    HitTransform then(const HitTransform& inner) const;
    // The point of the inner space that maps to (x, y); false when the transform flattens space.
    bool inverse(double x, double y, double& outX, double& outY) const;
};

// Whether the edges (in a space whose origin is the point tested) cover the origin.
bool edgesCoverOrigin(const EdgeRecord* head);

// Whether the stage point (x, y) lies in the painted area of `character` (a shape or a morph
// shape at `ratio`; other kinds give false) shown through `transform`. `rootVersion` is the root
// movie's version (edge splitting).
bool shapeContainsPoint(const CharacterEntry& character, const HitTransform& transform, uint16_t ratio, double x,
                        double y, uint8_t rootVersion);

} // namespace vexel

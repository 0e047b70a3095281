// Hit testing of the stage for the mouse: the topmost instance under a stage point that takes
// mouse input (a button, by the characters of its hit-test records; a sprite that acts as a
// button, by every shape under it; an edit-text field, by its bounds), and the stage bounds
// of instances for the keyboard's tab order.
//
// Shapes are hit by the area they paint (render/shape_hit_test.h), not by their bounds. Masks
// apply as they do when drawing: an instance limited by a mask (its clip depth covers the
// instance's depth) is hit only where the mask paints, and nested masks intersect. Instances
// that take no mouse input never hide the ones below them. The walk is bounded by the display
// list's nesting limit.
#pragma once

#include <cstdint>

#include "base/rect.h"
#include "render/shape_hit_test.h"

namespace vexel {

class Instance;

// What hit testing asks about instances that only the script layer knows.
class MouseTargetRules {
public:
    virtual ~MouseTargetRules() = default;
    // A sprite (or movie clip) that handles any of the button events acts as a button.
    virtual bool isButtonLike(const Instance& instance) = 0;
};

// Concatenated transform of an instance (parents first; the stage root's own matrix is not part
// of the picture).
HitTransform stageTransformOf(const Instance& instance);
HitTransform transformOfMatrix(const Instance& instance);

// The topmost instance under the stage point (twips) that takes mouse input, or null.
Instance* mouseTargetAt(Instance& root, double x, double y, MouseTargetRules& rules, uint8_t rootVersion);

// Whether the instance (with its subtree, or a button by its hit-test records) is under the
// stage point: what hit testing asks of a target it found, or of a focused object.
bool instanceHit(const Instance& instance, double x, double y, MouseTargetRules& rules, uint8_t rootVersion);

// The bounds of what an instance shows, in stage twips (empty when it shows nothing): the
// mapped bounds of its characters and of its subtree. Buttons that show nothing use their
// hit-test records.
Rect stageBoundsOf(const Instance& instance);

} // namespace vexel

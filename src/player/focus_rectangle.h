// The focus rectangle: a yellow frame, two pixels wide, drawn over the finished picture around
// the object that tab navigation focused (Player::focusRectangle). Hosts call this after they
// render a frame, with the same stage-to-pixel mapping.
#pragma once

#include "base/rect.h"
#include "render/raster_target.h"

namespace vexel {

// Pixels per twip and the pixel of the stage's twip origin.
struct FocusMapping {
    double scaleX = 1.0 / 20.0;
    double scaleY = 1.0 / 20.0;
    double translateX = 0.0;
    double translateY = 0.0;
};

// Draws the frame of `bounds` (stage twips) into a 32-bit target, clipped to it; other formats
// and empty bounds draw nothing.
void drawFocusRectangle(const RasterTarget& target, const Rect& bounds, const FocusMapping& mapping);

} // namespace vexel

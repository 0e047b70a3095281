// View zoom of the context menu: the zoom rectangle after "Zoom In", "Zoom Out" and the zoom
// around a clicked point. The new view has the current view's extent scaled by a 16.16 factor
// (0x8000 halves, 0x20000 doubles) and is centred on the chosen point, then kept sane: every
// product is taken in 64 bits, no extent drops below one pixel, a view that fits inside the frame
// is moved back inside it, a view wider or taller than the frame is centred on the frame on that
// axis, and once the view covers the whole frame the zoom is cleared.
#pragma once

#include <cstdint>

#include "base/rect.h"

namespace vexel {

// 16.16 zoom factors.
constexpr int32_t kZoomInFactor = 0x8000;
constexpr int32_t kZoomOutFactor = 0x20000;
// The smallest view extent, one pixel.
constexpr int64_t kMinimumZoomExtentTwips = 20;

// The rectangle shown now: the zoom rectangle, or the frame when there is none.
Rect currentView(const Rect& zoom, const Rect& frame);

// The zoom rectangle after scaling the current view by `factor16` around (centreX, centreY)
// (twips). Rect::empty() means "no zoom" (the whole frame shows). A frame without area gives
// Rect::empty().
Rect zoomedView(const Rect& zoom, const Rect& frame, int32_t factor16, int64_t centreX, int64_t centreY);

// Around the current view's centre.
Rect zoomedViewAroundCentre(const Rect& zoom, const Rect& frame, int32_t factor16);

} // namespace vexel

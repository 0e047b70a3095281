// Panning a zoomed view with the mouse. A press that nothing on the stage took, while the host
// shows a zoomed view, grabs the stage; each move then shifts the host's zoom rectangle by the
// mouse's movement in stage twips (the content follows the mouse, so the view moves the other
// way), kept inside the movie's frame rectangle; the release lets go.
#pragma once

#include <cstdint>

#include "base/rect.h"

namespace vexel {

class Host;

// The view rectangle shifted by (dx, dy) twips and kept inside `frame`: on an axis where the view
// is no larger than the frame its start is clamped to [frame min, frame max - extent]; an axis
// where it is larger (a view zoomed out past the frame) stays where it is. Computed in 64 bits.
// An empty view or frame is returned unchanged.
Rect pannedView(const Rect& view, const Rect& frame, int64_t dx, int64_t dy);

class ViewPan {
public:
    struct StagePoint {
        int32_t x = 0;
        int32_t y = 0;
    };

    // Starts panning at a stage point when the host shows a zoomed view; returns whether it did.
    bool begin(const Host& host, int32_t x, int32_t y);
    // The mouse moved to stage point (x, y), mapped through the view as it was before this move.
    // The zoom rectangle moves so that the point under the mouse at the last move comes under it
    // again, as far as the frame allows, and the stage point now under the mouse is returned.
    StagePoint move(Host& host, const Rect& frame, int32_t x, int32_t y);
    void end() { m_active = false; }
    bool isActive() const { return m_active; }

private:
    bool m_active = false;
    // The stage point under the mouse after the last move, in the view as it is now.
    StagePoint m_grab;
};

} // namespace vexel

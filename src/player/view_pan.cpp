// Panning a zoomed view.
#include "player/view_pan.h"

#include <algorithm>
#include <limits>

#include "player/host.h"

namespace vexel {

namespace {

bool hasArea(const Rect& rect) { return !rect.isEmpty() && rect.width() > 0 && rect.height() > 0; }

// The new start of one axis of the view.
int64_t shiftedStart(int64_t start, int64_t extent, int64_t delta, int64_t frameMin, int64_t frameMax) {
    if (extent > frameMax - frameMin) {
        return start;
    }
    return std::clamp(start + delta, frameMin, frameMax - extent);
}

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

Rect pannedView(const Rect& view, const Rect& frame, int64_t dx, int64_t dy) {
    if (!hasArea(view) || !hasArea(frame)) {
        return view;
    }
    // Hostile deltas cannot overflow: the clamp keeps the start inside the frame.
    dx = std::clamp<int64_t>(dx, -frame.width(), frame.width());
    dy = std::clamp<int64_t>(dy, -frame.height(), frame.height());
    const int64_t xmin = shiftedStart(view.xmin, view.width(), dx, frame.xmin, frame.xmax);
    const int64_t ymin = shiftedStart(view.ymin, view.height(), dy, frame.ymin, frame.ymax);
    return Rect::fromEdges(clampToInt32(xmin), clampToInt32(xmin + view.width()), clampToInt32(ymin),
                           clampToInt32(ymin + view.height()));
}

bool ViewPan::begin(const Host& host, int32_t x, int32_t y) {
    m_active = hasArea(host.zoomRectangle());
    m_grab = StagePoint{x, y};
    return m_active;
}

ViewPan::StagePoint ViewPan::move(Host& host, const Rect& frame, int32_t x, int32_t y) {
    const Rect view = host.zoomRectangle();
    if (!m_active || !hasArea(view)) {
        // The zoom went away meanwhile: nothing is left to pan.
        m_active = false;
        return StagePoint{x, y};
    }
    // The mouse moved right by d: the view moves left by d, so the grabbed point stays under it.
    const Rect moved = pannedView(view, frame, static_cast<int64_t>(m_grab.x) - x, static_cast<int64_t>(m_grab.y) - y);
    if (moved != view) {
        host.setZoomRectangle(moved);
    }
    // What the mouse points at in the moved view; with the whole movement applied, the grabbed
    // point again.
    m_grab = StagePoint{clampToInt32(static_cast<int64_t>(x) + moved.xmin - view.xmin),
                        clampToInt32(static_cast<int64_t>(y) + moved.ymin - view.ymin)};
    return m_grab;
}

} // namespace vexel

// Zoom rectangles of the context menu's zoom commands.
#include "app/view_zoom.h"

#include <algorithm>
#include <limits>

namespace vexel {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

bool hasArea(const Rect& rect) { return !rect.isEmpty() && rect.width() > 0 && rect.height() > 0; }

// One axis of the new view: [start, start + extent) placed around `centre` and kept in the
// frame [frameMin, frameMax).
struct Span {
    int64_t start;
    int64_t extent;
};

Span placeOnAxis(int64_t extent, int64_t centre, int64_t frameMin, int64_t frameMax) {
    const int64_t frameExtent = frameMax - frameMin;
    if (extent >= frameExtent) {
        // Larger than the frame: panning cannot keep it inside, so centre it.
        return {frameMin - (extent - frameExtent) / 2, extent};
    }
    int64_t start = centre - extent / 2;
    start = std::clamp(start, frameMin, frameMax - extent);
    return {start, extent};
}

} // namespace

Rect currentView(const Rect& zoom, const Rect& frame) { return hasArea(zoom) ? zoom : frame; }

Rect zoomedView(const Rect& zoom, const Rect& frame, int32_t factor16, int64_t centreX, int64_t centreY) {
    if (!hasArea(frame)) {
        return Rect::empty();
    }
    const Rect view = currentView(zoom, frame);
    const int64_t frameWidth = frame.width();
    const int64_t frameHeight = frame.height();
    // The extents stay within twice the frame: beyond that a view only shows more margin.
    int64_t width = std::clamp((view.width() * factor16) >> 16, kMinimumZoomExtentTwips,
                               std::max(kMinimumZoomExtentTwips, 2 * frameWidth));
    int64_t height = std::clamp((view.height() * factor16) >> 16, kMinimumZoomExtentTwips,
                                std::max(kMinimumZoomExtentTwips, 2 * frameHeight));
    // Within a pixel of covering the frame counts as covering it, so halving and doubling an
    // odd extent does not leave a zoom that differs from the frame by a rounding step.
    if (width + kMinimumZoomExtentTwips > frameWidth && height + kMinimumZoomExtentTwips > frameHeight) {
        return Rect::empty();
    }
    const Span x = placeOnAxis(width, centreX, frame.xmin, frame.xmax);
    const Span y = placeOnAxis(height, centreY, frame.ymin, frame.ymax);
    // The frame is an int32 rectangle and the view is at most twice its size around it; clamp
    // anyway so a hostile frame at the edge of the range cannot wrap.
    auto to32 = [](int64_t v) { return static_cast<int32_t>(std::clamp(v, kInt32Min + 1, kInt32Max)); };
    return Rect::fromEdges(to32(x.start), to32(x.start + x.extent), to32(y.start), to32(y.start + y.extent));
}

Rect zoomedViewAroundCentre(const Rect& zoom, const Rect& frame, int32_t factor16) {
    const Rect view = currentView(zoom, frame);
    if (!hasArea(view)) {
        return Rect::empty();
    }
    const int64_t centreX = view.xmin + view.width() / 2;
    const int64_t centreY = view.ymin + view.height() / 2;
    return zoomedView(zoom, frame, factor16, centreX, centreY);
}

} // namespace vexel

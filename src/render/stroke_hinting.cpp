// Effective stroke width and grid snapping.
#include "render/stroke_hinting.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "render/line_style.h"

namespace vexel {

StrokeHinting::StrokeHinting(uint16_t width, uint16_t flags, int factor)
    : m_factor(factor == 2 || factor == 4 ? factor : 1),
      m_pixelHinting((flags & LineStyle::kPixelHinting) != 0) {
    // Width is at least one pixel (m_factor sub-pixels). With pixel hinting at factor 4, width 7
    // gives max(4, 7 - 3) = 4.
    int32_t w = std::max<int32_t>(width, m_factor);
    if (m_pixelHinting && m_factor > 1) {
        // Round down to whole pixels, never below one.
        w = std::max<int32_t>(m_factor, w - w % m_factor);
    }
    m_width = w;
    // Only widths over 3 sub-pixels, or any pixel-hinted width at factor 2 or 4, count as wide.
    m_wide = w > 3 || (m_pixelHinting && m_factor > 1);
}

int32_t StrokeHinting::toPixelCentre(int32_t value) const {
    if (m_factor == 1) {
        return value;
    }
    const int32_t half = m_factor / 2;
    // Factors are powers of two, so the mask drops the sub-pixel bits and OR-ing in half moves to
    // the centre: factor 4, value 9 gives 8 | 2 = 10.
    const int64_t snapped = (static_cast<int64_t>(value) & ~int64_t{m_factor - 1}) | half;
    return static_cast<int32_t>(std::min<int64_t>(snapped, std::numeric_limits<int32_t>::max()));
}

int32_t StrokeHinting::toPixelEdge(int32_t value) const {
    if (m_factor == 1) {
        return value;
    }
    // Adding half before masking rounds to the nearest multiple of the factor, ties upward: factor
    // 4, value 6 gives 8, value 5 gives 4.
    const int64_t snapped = (static_cast<int64_t>(value) + m_factor / 2) & ~int64_t{m_factor - 1};
    // Near the top of the range the next edge does not fit: use the one below.
    return static_cast<int32_t>(snapped > std::numeric_limits<int32_t>::max() ? snapped - m_factor : snapped);
}

int32_t StrokeHinting::snapValue(int32_t value, Snap mode) const {
    switch (mode) {
    case Snap::Centre:
        return toPixelCentre(value);
    case Snap::Edge:
        return toPixelEdge(value);
    case Snap::None:
    default:
        return value;
    }
}

void StrokeHinting::snap(StrokeSegment& s, SegmentKind kind) const {
    if (m_factor == 1 || !(m_wide || m_pixelHinting)) {
        return;
    }
    if (m_pixelHinting) {
        // Odd pixel widths snap to centres and even widths to edges: width 12 at factor 4 is 3
        // pixels, so centres.
        const Snap mode = (m_width / m_factor) % 2 == 1 ? Snap::Centre : Snap::Edge;
        for (int32_t* v : {&s.x0, &s.y0, &s.cx, &s.cy, &s.x1, &s.y1}) {
            *v = snapValue(*v, mode);
        }
        return;
    }
    // Without pixel hinting, only straight segments are snapped.
    if (kind != SegmentKind::Straight) {
        return;
    }
    Snap mode = Snap::None;
    if (m_width == m_factor || m_width == 3 * m_factor) {
        mode = Snap::Centre;
    } else if (m_width == 2 * m_factor) {
        mode = Snap::Edge;
    }
    if (mode == Snap::None) {
        return;
    }
    // Lines shorter than three pixels are left where they are.
    const int64_t minLength = 3 * m_factor;
    // Only the coordinate across an axis-aligned line moves, control point included, so the line
    // stays straight. The 64-bit difference cannot overflow.
    if (s.x0 == s.x1 && std::llabs(int64_t{s.y1} - s.y0) > minLength) {
        s.x0 = snapValue(s.x0, mode);
        s.cx = snapValue(s.cx, mode);
        s.x1 = snapValue(s.x1, mode);
    } else if (s.y0 == s.y1 && std::llabs(int64_t{s.x1} - s.x0) > minLength) {
        s.y0 = snapValue(s.y0, mode);
        s.cy = snapValue(s.cy, mode);
        s.y1 = snapValue(s.y1, mode);
    }
}

} // namespace vexel

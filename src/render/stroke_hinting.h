// StrokeHinting: the effective width of a stroke and the snapping of its edges to the pixel
// grid, for one line style at one anti-aliasing factor.
//
// A line is never thinner than one pixel. With pixel hinting its width becomes a whole number
// of pixels and every point of every edge is moved to a pixel centre (odd pixel widths) or a
// pixel edge (even widths), so the line covers whole pixels. Without pixel hinting only long
// horizontal and vertical straight edges of 1, 2 and 3 pixel wide lines are snapped, the same
// way, which keeps the common thin axis-aligned lines crisp. Snapping needs sub-pixels, so it
// only happens at factors 2 and 4.
#pragma once

#include <cstdint>

namespace vexel {

// One path edge in device sub-pixels.
struct StrokeSegment {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

enum class SegmentKind : uint8_t { Curve, Straight };

class StrokeHinting {
public:
    // `width` in device sub-pixels, `flags` the line flags, `factor` the anti-aliasing factor
    // (1, 2 or 4; other values count as 1).
    StrokeHinting(uint16_t width, uint16_t flags, int factor);

    int32_t width() const { return m_width; }
    // Wide strokes get true outlines; the others are drawn as strips.
    bool isWide() const { return m_wide; }
    bool pixelHinting() const { return m_pixelHinting; }

    // Moves the segment's points onto the grid where the rules above ask for it.
    void snap(StrokeSegment& segment, SegmentKind kind) const;

    // Grid helpers at this factor: the pixel centre a value lies in, and the nearest pixel edge.
    int32_t toPixelCentre(int32_t value) const;
    int32_t toPixelEdge(int32_t value) const;

private:
    enum class Snap : uint8_t { None, Centre, Edge };

    int32_t snapValue(int32_t value, Snap mode) const;

    int m_factor;
    int32_t m_width;
    bool m_pixelHinting;
    bool m_wide;
};

} // namespace vexel

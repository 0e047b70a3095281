// Stroker: where shape parsing hands the edges that carry a line style, and LineStroker, which
// turns each such path into EdgeRecords of the line's outline. Points are device sub-pixels.
//
// LineStroker emits through its own EdgeBuilder into the edge list it is given (the instance's
// list), with the line's FillStyle as fill 0 and the non-zero rule, so the rasterizer fills the
// outlines like any shape: wide strokes as closed outlines with joins and caps (see
// stroke_outline.h), thin ones as strips (stroke_strips.h), after the width and grid snapping
// of stroke_hinting.h. A path whose edges all have zero length becomes a dot.
#pragma once

#include <cstdint>
#include <optional>

#include "render/edge_builder.h"
#include "render/line_style.h"
#include "render/outline_emitter.h"
#include "render/stroke_hinting.h"
#include "render/stroke_outline.h"
#include "render/stroke_strips.h"

namespace vexel {

struct ShapeBuildParams;

class Stroker {
public:
    virtual ~Stroker() = default;

    // Starts a path drawn with `style` (its fill is not null).
    virtual void beginPath(const LineStyle& style) = 0;
    // One segment of the current path: start, control and end point.
    virtual void addSegment(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1,
                            EdgeShape shape) = 0;
    // Ends the current path, if any (harmless when none is open).
    virtual void finishPath() = 0;
};

struct StrokerSettings {
    // Samples per pixel along each axis (1, 2 or 4); 1 when there is no rasterizer.
    int antialiasFactor = 4;
    // The root movie's version (the edge builder's splitting depends on it).
    uint8_t rootVersion = 10;
    // Edge coordinates stay within [-limit, limit - 1] sub-pixels (see EdgeBuilder).
    int32_t coordinateLimit = EdgeBuilder::kDefaultCoordinateLimit;
    // Path output (printing): lines of the plain form go to the builder unchanged, as path
    // segments for the printer to stroke.
    PathOutput pathOutput = PathOutput::Off;

    // The settings that match a shape build.
    static StrokerSettings forShape(const ShapeBuildParams& params);
};

class LineStroker final : public Stroker {
public:
    LineStroker(EdgeList& list, const StrokerSettings& settings);
    LineStroker(const LineStroker&) = delete;
    LineStroker& operator=(const LineStroker&) = delete;

    // Finishes a path that is still open, then starts the new one.
    void beginPath(const LineStyle& style) override;
    void addSegment(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1,
                    EdgeShape shape) override;
    void finishPath() override;

    // The current path's effective width in sub-pixels and whether it is drawn as an outline
    // (0 and false when no path is open).
    int32_t effectiveWidth() const { return m_hinting ? m_hinting->width() : 0; }
    bool isWide() const { return m_hinting && m_hinting->isWide(); }
    // True once the edge list refused a record.
    bool failed() const { return m_builder.failed(); }

private:
    struct IntPoint {
        int32_t x = 0;
        int32_t y = 0;
        friend bool operator==(IntPoint a, IntPoint b) = default;
    };

    void drawDot(IntPoint point);

    StrokerSettings m_settings;
    EdgeBuilder m_builder;
    OutlineEmitter m_emitter;
    StrokeOutline m_outline;
    StrokeStrips m_strips;

    LineStyle m_style;
    std::optional<StrokeHinting> m_hinting;
    bool m_open = false;
    // Whether an edge of non-zero length was stroked, and the path's first and last point.
    bool m_stroked = false;
    IntPoint m_first;
    IntPoint m_last;
    // The end of the latest edge, zero-length ones included: where a path without length leaves its dot.
    std::optional<IntPoint> m_lastGiven;
};

} // namespace vexel

// MorphShapeParser: builds the ShapeEdges of one display instance of a morph shape (tags 46 and
// 84) at the instance's ratio. Every style value and every edge is interpolated between its
// start and end value (morph_interpolation.h), and the result is then handled exactly as a
// shape: the styles are read by a ShapeParser from their shape form (MorphStyleArrays), edges
// go to an EdgeBuilder and lines to the Stroker, so the rasterizer, fills and strokes cannot
// tell a morph from a shape.
//
// Start and end edges are read by two ShapeParsers over the same device matrix and paired in
// order: each start edge takes the next end edge, skipping one non-edge record of the end
// edges (which still moves the end pen). The interpolated edge is straight only if both are.
// Unlike shapes, an edge with the same fill on both sides is a one-sided boundary of that fill,
// and a line whose width is zero is not drawn.
//
// The morph bytes are hostile: the end-edge offset must lie within the tag (the start edges
// end there), new style arrays in either edge list are malformed, and end edges that run out,
// or that hold two non-edge records where a start edge needs its partner, stop the build with
// an error. What was built before a fault stays and is drawn.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/rect.h"
#include "render/line_style.h"
#include "render/morph_style_arrays.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"

namespace vexel {

// The fields in front of the end-edge offset of a morph tag body.
struct MorphHeader {
    uint16_t id = 0;
    Rect startBounds;
    Rect endBounds;
    Rect startEdgeBounds;
    Rect endEdgeBounds;
    uint8_t flags = 0;
    // Offset of the end-edge offset field within the body.
    int32_t offsetField = 0;
    bool valid = false;
};

// Reads id, bounds and (tag 84) edge bounds and flags from a morph tag body.
MorphHeader readMorphHeader(std::span<const uint8_t> body, uint16_t tagCode);

class MorphShapeParser {
public:
    // `data` starts at the end-edge offset field. `params` are those of a shape build (device
    // matrix, colour transform, scaling grid, clip layer, stroker ...); their styleArrays and
    // glyphFill are not used.
    MorphShapeParser(std::span<const uint8_t> data, uint16_t tagCode, uint16_t ratio,
                     const ShapeBuildParams& params, ShapeEdges& out);
    MorphShapeParser(const MorphShapeParser&) = delete;
    MorphShapeParser& operator=(const MorphShapeParser&) = delete;

    // Builds the instance's edges and styles. Returns false on malformed data.
    bool build();

private:
    bool readStyles(ShapeParser& start, const MorphStyleArrays& styles);
    uint16_t morphLineWidth(const LineStyle& scaled, const MorphStyleArrays::Line& line) const;
    void applyFillChange(const ShapeParser& start, EdgeBuilder& builder, EdgeBuilder* gridBuilder) const;
    void restartLine(const ShapeParser& start);
    bool readEndEdge(ShapeParser& end);

    std::span<const uint8_t> m_data;
    uint16_t m_tagCode;
    uint16_t m_ratio;
    // The caller's params with style arrays switched off for the record readers, so that a
    // new-styles record is malformed.
    ShapeBuildParams m_params;
    ShapeEdges& m_out;
    // The line table as drawn: the shape parser's entries with the morph width rules applied.
    std::vector<LineStyle> m_lines;
    bool m_pathOpen = false;
};

} // namespace vexel

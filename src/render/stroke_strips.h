// StrokeStrips: thin strokes (at most 3 sub-pixels, drawn without anti-aliasing or at 2x) as
// narrow strips instead of true outlines. Each edge becomes the region between itself and a
// copy of itself moved by the stroke width along its minor axis: down (+y) for edges that run
// more across than up or down, right (+x) for the others. The side therefore does not depend
// on the direction the path is drawn in, and a line through a pixel corner covers the pixel
// below or right of it.
//
// Every strip is its own closed loop wound positively, so overlapping strips add up under the
// non-zero rule instead of cancelling; where consecutive strips are shifted along different
// axes, a small triangle at the joint fills the notch between them. A curve is halved until
// each piece runs along one axis in one direction (or is flat), at most 5 levels deep, after
// which the piece is drawn as its chord.
#pragma once

#include <cstdint>

#include "render/edge_builder.h"
#include "render/outline_emitter.h"
#include "render/stroke_geometry.h"
#include "render/stroke_outline.h"

namespace vexel {

class StrokeStrips {
public:
    static constexpr int kMaxSplitDepth = 5;

    explicit StrokeStrips(OutlineEmitter& emitter) : m_emitter(emitter) {}

    void begin(int32_t width);
    void addEdge(const StrokeQuad& edge, EdgeShape shape);
    void finish(PathEnding ending);

    bool hasOutline() const { return m_begun; }

private:
    void addCurve(const StrokeQuad& curve, int depth);
    void addPiece(const StrokeQuad& piece, EdgeShape shape);
    StrokePoint shiftFor(StrokePoint chord) const;
    void emitStrip(const StrokeQuad& piece, EdgeShape shape, StrokePoint shift);
    void emitNotch(StrokePoint joint, StrokePoint fromShift, StrokePoint toShift);

    OutlineEmitter& m_emitter;
    double m_width = 1;
    bool m_begun = false;
    StrokePoint m_firstPoint;
    StrokePoint m_firstShift;
    StrokePoint m_lastPoint;
    StrokePoint m_lastShift;
};

} // namespace vexel

// StrokeOutline: the closed outline of one path of a wide stroke (offset sides, joins, caps),
// emitted through an OutlineEmitter for the non-zero rule.
//
// Each edge contributes its right offset running forward and its left offset running backward;
// joins connect consecutive edges on both sides (see stroke_joins.h), and at the end either a
// closing join or two caps complete the loop. An edge that does not start where the previous one
// ended (grid snapping moves edges one by one) is reached by a straight piece with round joins.
// Curves are offset as quadratics: a curve is first cut where it turns back in y; a piece that
// bends sharply for its size, or turns by more than 45 degrees, is halved (at most 5 levels);
// a piece whose inner offset would fold over itself (the half width reaches its radius of
// curvature), or that still turns back, is stroked as a short chain of straight pieces.
#pragma once

#include <cstdint>

#include "render/edge_builder.h"
#include "render/outline_emitter.h"
#include "render/stroke_geometry.h"
#include "render/stroke_joins.h"

namespace vexel {

enum class PathEnding : uint8_t { Open, Closed };

class StrokeOutline {
public:
    static constexpr int kMaxSplitDepth = 5;

    explicit StrokeOutline(OutlineEmitter& emitter) : m_emitter(emitter) {}

    // Starts a path. Discards any state of an unfinished one.
    void begin(double width, JoinStyle join, CapStyle startCap, CapStyle endCap, uint16_t miterLimit);
    // One edge of the path; its start should be the previous edge's end (a gap is bridged by a
    // straight piece with round joins). Edges of zero length must not be passed.
    void addEdge(const StrokeQuad& edge, EdgeShape shape);
    // Closes the outline with a join back to the first edge, or with the two caps.
    void finish(PathEnding ending);

    bool hasOutline() const { return m_begun; }

private:
    // The offsets at one end of a stroked piece.
    struct End {
        StrokePoint point;
        StrokePoint left;
        StrokePoint right;
        // Unit direction of travel.
        StrokePoint tangent;
    };

    End endAt(StrokePoint point, StrokePoint direction) const;
    void addCurve(const StrokeQuad& curve, JoinStyle join, int depth);
    void strokeLine(StrokePoint from, StrokePoint to, JoinStyle join);
    void strokeCurve(const StrokeQuad& curve, JoinStyle join);
    void strokeAsLines(const StrokeQuad& curve, JoinStyle join, double turn);
    bool foldsInside(const StrokeQuad& curve) const;
    void connect(const End& start, JoinStyle join);
    void joinEnds(const End& incoming, const End& outgoing, JoinStyle join);

    OutlineEmitter& m_emitter;
    double m_halfWidth = 0;
    JoinShape m_join;
    CapStyle m_startCap = CapStyle::Round;
    CapStyle m_endCap = CapStyle::Round;
    bool m_begun = false;
    End m_first;
    End m_last;
};

} // namespace vexel

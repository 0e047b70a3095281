// Thin strokes as strips.
#include "render/stroke_strips.h"

#include <algorithm>
#include <cmath>

namespace vexel {
namespace {

// The edge builder's flatness measure: the control point's distance from the chord's midpoint.
double flatness(const StrokeQuad& curve) {
    const StrokePoint middle = midpoint(curve.p0, curve.p1);
    const double e = std::fabs(middle.x - curve.c.x);
    const double f = std::fabs(middle.y - curve.c.y);
    // Approximates the distance between the two points as the larger offset plus half the smaller,
    // without a square root: offsets 3 and 4 give 7 - 1.5 = 5.5 against the true 5, and the result
    // is never below the true distance.
    return e + f - std::min(e, f) / 2;
}

// Ties count as running across, so a 45-degree direction such as (1, -1) gets a downward strip.
bool runsAcross(StrokePoint direction) {
    return std::fabs(direction.x) >= std::fabs(direction.y);
}

// Whether the curve's start and end directions both run along the chord's major axis and the
// same way as the chord, so the curve is monotonic along that axis.
bool followsChord(const StrokeQuad& curve) {
    const StrokePoint chord = curve.p1 - curve.p0;
    // A curve whose ends meet has no chord to follow, so it is left to splitting.
    if (chord.x == 0 && chord.y == 0) {
        return false;
    }
    const bool across = runsAcross(chord);
    for (StrokePoint direction : {curve.startDirection(), curve.endDirection()}) {
        if (runsAcross(direction) != across) {
            return false;
        }
        // The direction's major component must have the chord's sign: for chord (10, 2) and start
        // direction (-3, 1) the product is -30, so the curve backtracks in x and is split.
        const double along = across ? direction.x * chord.x : direction.y * chord.y;
        if (along < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

void StrokeStrips::begin(int32_t width) {
    // Widths below one sub-pixel are raised to 1 so every strip has area, and any unfinished path
    // is dropped without being closed.
    m_width = std::max(width, 1);
    m_begun = false;
}

void StrokeStrips::addEdge(const StrokeQuad& edge, EdgeShape shape) {
    // A gap left by snapping is bridged by a straight piece whose control point is the chord's
    // midpoint, the same degenerate quadratic every straight piece here uses.
    if (m_begun && !(m_lastPoint == edge.p0)) {
        addPiece(StrokeQuad{m_lastPoint, midpoint(m_lastPoint, edge.p0), edge.p0}, EdgeShape::Straight);
    }
    if (shape == EdgeShape::Straight) {
        if (!(edge.p0 == edge.p1)) {
            addPiece(edge, EdgeShape::Straight);
        }
        return;
    }
    // Only a curve collapsed to one point is skipped; equal ends with a distinct control point
    // form a loop and are kept.
    if (edge.p0 == edge.c && edge.c == edge.p1) {
        return;
    }
    addCurve(edge, 0);
}

void StrokeStrips::addCurve(const StrokeQuad& curve, int depth) {
    // A piece that is flat within 2 sub-pixels or runs one way along one axis is drawn as a single
    // curved strip with one shift.
    if (flatness(curve) <= 2 || followsChord(curve)) {
        addPiece(curve, EdgeShape::Curve);
        return;
    }
    if (depth >= kMaxSplitDepth) {
        // At the depth limit the still-bent piece becomes its chord; a zero-length chord is
        // dropped, which leaves no gap because its ends coincide.
        if (!(curve.p0 == curve.p1)) {
            addPiece(StrokeQuad{curve.p0, midpoint(curve.p0, curve.p1), curve.p1}, EdgeShape::Straight);
        }
        return;
    }
    StrokeQuad first;
    StrokeQuad second;
    curve.split(first, second);
    addCurve(first, depth + 1);
    addCurve(second, depth + 1);
}

StrokePoint StrokeStrips::shiftFor(StrokePoint chord) const {
    // With width 2, chord (10, 3) gets shift (0, 2) and chord (1, 5) gets (2, 0).
    return runsAcross(chord) ? StrokePoint{0, m_width} : StrokePoint{m_width, 0};
}

void StrokeStrips::addPiece(const StrokeQuad& piece, EdgeShape shape) {
    StrokePoint chord = piece.p1 - piece.p0;
    if (chord.x == 0 && chord.y == 0) {
        // A loop returning to its start: its shape decides the axis.
        chord = piece.c - piece.p0;
    }
    const StrokePoint shift = shiftFor(chord);
    // The first piece records the path's start point and shift for finish; each later piece first
    // fills the notch between the previous shift and its own.
    if (!m_begun) {
        m_begun = true;
        m_firstPoint = piece.p0;
        m_firstShift = shift;
    } else {
        emitNotch(piece.p0, m_lastShift, shift);
    }
    emitStrip(piece, shape, shift);
    m_lastPoint = piece.p1;
    m_lastShift = shift;
}

void StrokeStrips::emitStrip(const StrokeQuad& piece, EdgeShape shape, StrokePoint shift) {
    auto side = [&](StrokePoint from, StrokePoint control, StrokePoint to) {
        if (shape == EdgeShape::Straight) {
            m_emitter.line(from, to);
        } else {
            m_emitter.curve(from, control, to);
        }
    };
    const StrokeQuad moved{piece.p0 + shift, piece.c + shift, piece.p1 + shift};
    StrokePoint chord = piece.p1 - piece.p0;
    if (chord.x == 0 && chord.y == 0) {
        chord = piece.c - piece.p0;
    }
    // The sign of cross(chord, shift) picks whether the loop runs along the piece first or along
    // the moved copy first, so every strip winds the same way and overlaps add up.
    if (cross(chord, shift) >= 0) {
        side(piece.p0, piece.c, piece.p1);
        m_emitter.line(piece.p1, moved.p1);
        side(moved.p1, moved.c, moved.p0);
        m_emitter.line(moved.p0, piece.p0);
    } else {
        m_emitter.line(piece.p0, moved.p0);
        side(moved.p0, moved.c, moved.p1);
        m_emitter.line(moved.p1, piece.p1);
        side(piece.p1, piece.c, piece.p0);
    }
}

void StrokeStrips::emitNotch(StrokePoint joint, StrokePoint fromShift, StrokePoint toShift) {
    // Equal shifts mean the strips already meet edge to edge, so no triangle is needed.
    if (fromShift == toShift) {
        return;
    }
    const StrokePoint a = joint + fromShift;
    const StrokePoint b = joint + toShift;
    // The triangle is wound by the same cross-product test as the strips, so it adds coverage
    // rather than cancelling it.
    if (cross(fromShift, toShift) >= 0) {
        m_emitter.line(joint, a);
        m_emitter.line(a, b);
        m_emitter.line(b, joint);
    } else {
        m_emitter.line(joint, b);
        m_emitter.line(b, a);
        m_emitter.line(a, joint);
    }
}

void StrokeStrips::finish(PathEnding ending) {
    // Only closed paths bridge a snapping gap back to the first point and fill the notch between
    // the last and first strips; open ends get nothing extra.
    if (m_begun && ending == PathEnding::Closed) {
        if (!(m_lastPoint == m_firstPoint)) {
            addPiece(StrokeQuad{m_lastPoint, midpoint(m_lastPoint, m_firstPoint), m_firstPoint},
                     EdgeShape::Straight);
        }
        emitNotch(m_firstPoint, m_lastShift, m_firstShift);
    }
    m_begun = false;
}

} // namespace vexel

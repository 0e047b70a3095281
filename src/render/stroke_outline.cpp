// Offsetting lines and curves, and assembling the outline of a wide stroke.
#include "render/stroke_outline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexel {
namespace {

// A curve whose control point lies further than this from its chord's midpoint (while the chord
// is shorter than twice that) bends too sharply to offset in one piece.
constexpr double kCurvatureDistance = 6;
// cos 45 degrees: curves turning more than this are halved.
constexpr double kMaxTurnCosine = 0.70710678118654752;
// A piece is offset as a curve only while the half width stays below this part of its
// smallest radius of curvature.
constexpr double kFoldMargin = 0.9;
// Straight pieces per radian when a piece is stroked as lines (about 11 degrees each).
constexpr double kLinesPerRadian = 16 / std::numbers::pi;
constexpr int kMaxLinePieces = 16;

double turnAngle(const StrokeQuad& curve) {
    const StrokePoint a = curve.startDirection();
    const StrokePoint b = curve.endDirection();
    return std::atan2(std::fabs(cross(a, b)), dot(a, b));
}

} // namespace

void StrokeOutline::begin(double width, JoinStyle join, CapStyle startCap, CapStyle endCap,
                          uint16_t miterLimit) {
    m_halfWidth = width / 2;
    m_join = JoinShape{join, width, miterLimit};
    m_startCap = startCap;
    m_endCap = endCap;
    m_begun = false;
}

StrokeOutline::End StrokeOutline::endAt(StrokePoint point, StrokePoint direction) const {
    const StrokePoint tangent = unit(direction);
    const StrokePoint normal = perpendicular(tangent) * m_halfWidth;
    return End{point, point + normal, point - normal, tangent};
}

void StrokeOutline::addEdge(const StrokeQuad& edge, EdgeShape shape) {
    JoinStyle join = m_join.style;
    if (m_begun && !(m_last.point == edge.p0)) {
        // Snapping moved this edge away from the previous one: bridge the gap with round joins.
        strokeLine(m_last.point, edge.p0, JoinStyle::Round);
        join = JoinStyle::Round;
    }
    if (shape == EdgeShape::Straight) {
        if (!(edge.p0 == edge.p1)) {
            strokeLine(edge.p0, edge.p1, join);
        }
        return;
    }
    if (edge.p0 == edge.c && edge.c == edge.p1) {
        return;
    }
    // Halves that are y-monotonic have offsets that (nearly) are too; the edge builder would
    // flatten an offset whose control point overshoots an end row by a little.
    const double turn = edge.yTurn();
    if (turn > 0) {
        StrokeQuad first;
        StrokeQuad second;
        edge.splitAt(turn, first, second);
        addCurve(first, join, 0);
        addCurve(second, JoinStyle::Round, 0);
        return;
    }
    addCurve(edge, join, 0);
}

void StrokeOutline::addCurve(const StrokeQuad& curve, JoinStyle join, int depth) {
    const double bend = approximateDistance(curve.c, midpoint(curve.p0, curve.p1));
    const double chord = approximateDistance(curve.p0, curve.p1);
    const StrokePoint a = curve.startDirection();
    const StrokePoint b = curve.endDirection();
    const bool sharp = bend > kCurvatureDistance && chord < 2 * bend;
    const bool turnsFar = dot(a, b) < kMaxTurnCosine * length(a) * length(b);
    if (depth < kMaxSplitDepth && (sharp || turnsFar)) {
        StrokeQuad first;
        StrokeQuad second;
        curve.split(first, second);
        addCurve(first, join, depth + 1);
        // The halves meet with a common tangent; a round join only fills rounding slivers.
        addCurve(second, JoinStyle::Round, depth + 1);
        return;
    }
    const double turn = turnAngle(curve);
    if (turn > std::numbers::pi / 2 || foldsInside(curve)) {
        strokeAsLines(curve, join, turn);
        return;
    }
    strokeCurve(curve, join);
}

// True when the half width reaches the curve's smallest radius of curvature (less a margin), so
// the inner offset would turn back on itself. For B(t) with A = c - p0 and D = p0 - 2c + p1,
// B'(t) = 2 (A + t D), and the curvature |A x D| / (2 |A + t D|^3) peaks where |A + t D| is least.
bool StrokeOutline::foldsInside(const StrokeQuad& curve) const {
    const StrokePoint a = curve.c - curve.p0;
    const StrokePoint d = curve.p0 - curve.c * 2 + curve.p1;
    const double dd = dot(d, d);
    const double t = dd > 0 ? std::clamp(-dot(a, d) / dd, 0.0, 1.0) : 0.0;
    const double speed = length(a + d * t);
    const double bending = std::fabs(cross(a, d));
    // m_halfWidth >= kFoldMargin x 2 speed^3 / bending, without dividing.
    return m_halfWidth * bending >= kFoldMargin * 2 * speed * speed * speed;
}

void StrokeOutline::strokeAsLines(const StrokeQuad& curve, JoinStyle join, double turn) {
    const int pieces = std::clamp(static_cast<int>(std::ceil(turn * kLinesPerRadian)), 2, kMaxLinePieces);
    StrokePoint previous = curve.p0;
    for (int i = 1; i <= pieces; ++i) {
        const StrokePoint next = i == pieces ? curve.p1 : curve.at(static_cast<double>(i) / pieces);
        if (!(next == previous)) {
            strokeLine(previous, next, join);
            join = JoinStyle::Round;
            previous = next;
        }
    }
}

void StrokeOutline::strokeLine(StrokePoint from, StrokePoint to, JoinStyle join) {
    const End start = endAt(from, to - from);
    const End end{to, to + (start.left - from), to + (start.right - from), start.tangent};
    connect(start, join);
    m_emitter.line(start.right, end.right);
    m_emitter.line(end.left, start.left);
    m_last = end;
}

// Each side becomes a quadratic from the offset start to the offset end; its control point is
// the input's control point carried along with the nearer end's offset and scaled by the ratio
// of the side's chord to the input chord (exact for a circular arc, whose offsets are scaled
// copies about its centre).
void StrokeOutline::strokeCurve(const StrokeQuad& curve, JoinStyle join) {
    const End start = endAt(curve.p0, curve.startDirection());
    const End end = endAt(curve.p1, curve.endDirection());
    const double chord = length(curve.p1 - curve.p0);
    if (!(chord > 1e-9)) {
        strokeAsLines(curve, join, turnAngle(curve));
        return;
    }
    const bool nearStart = length(curve.c - curve.p0) <= length(curve.c - curve.p1);
    auto sideControl = [&](StrokePoint sideStart, StrokePoint sideEnd) {
        const double ratio = length(sideEnd - sideStart) / chord;
        return nearStart ? sideStart + (curve.c - curve.p0) * ratio : sideEnd + (curve.c - curve.p1) * ratio;
    };
    connect(start, join);
    m_emitter.curve(start.right, sideControl(start.right, end.right), end.right);
    m_emitter.curve(end.left, sideControl(start.left, end.left), start.left);
    m_last = end;
}

void StrokeOutline::connect(const End& start, JoinStyle join) {
    if (!m_begun) {
        m_first = start;
        m_begun = true;
        return;
    }
    joinEnds(m_last, start, join);
}

void StrokeOutline::joinEnds(const End& incoming, const End& outgoing, JoinStyle join) {
    JoinShape shape = m_join;
    shape.style = join;
    const StrokePoint joint = outgoing.point;
    // A turn in the positive sense opens the right side; a path that turns straight back gets
    // its round end on the right side only.
    const double turn = turnBetween(incoming.tangent, outgoing.tangent);
    const double rightSweep = std::max(turn, 0.0);
    const double leftSweep = std::max(-turn, 0.0);
    // Right sides run forward, left sides backward.
    emitJoinSide(m_emitter, joint, incoming.right, incoming.tangent, outgoing.right, -outgoing.tangent,
                 rightSweep, shape);
    emitJoinSide(m_emitter, joint, outgoing.left, -outgoing.tangent, incoming.left, incoming.tangent,
                 leftSweep, shape);
}

void StrokeOutline::finish(PathEnding ending) {
    if (!m_begun) {
        return;
    }
    if (ending == PathEnding::Closed) {
        if (!(m_last.point == m_first.point)) {
            strokeLine(m_last.point, m_first.point, JoinStyle::Round);
        }
        joinEnds(m_last, m_first, m_join.style);
    } else {
        emitCap(m_emitter, m_last.point, m_last.right, m_last.left, m_last.tangent, m_endCap, m_halfWidth);
        emitCap(m_emitter, m_first.point, m_first.left, m_first.right, -m_first.tangent, m_startCap,
                m_halfWidth);
    }
    m_begun = false;
}

} // namespace vexel

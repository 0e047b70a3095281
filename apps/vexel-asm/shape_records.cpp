// Shape records of a path, and its bounds.
#include "vexel-asm/shape_records.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "vexel-asm/assembly_context.h"

namespace vexel::assembler {
namespace {

// Accepts -65536 to 65535 inclusive. Callers pass 64-bit differences, so subtracting two extreme
// int32 coordinates cannot overflow before the test.
bool deltaFits(int64_t delta) {
    return delta >= kMinEdgeDelta && delta <= kMaxEdgeDelta;
}

// The extreme of one coordinate of a quadratic, when it lies inside the curve.
std::optional<double> quadraticExtreme(double p0, double c, double p1) {
    // Setting the derivative of (1-t)²p0 + 2t(1-t)c + t²p1 to zero gives t = (p0 - c) / (p0 - 2c +
    // p1). A zero denominator means the control lies midway, so the coordinate changes linearly
    // and has no turning point.
    double denominator = p0 - 2 * c + p1;
    if (denominator == 0) {
        return std::nullopt;
    }
    double t = (p0 - c) / denominator;
    // An extreme at t 0, t 1 or beyond is an endpoint, which the caller already includes. Example:
    // p0 0, c 10, p1 0 gives t 0.5 and extreme 5, half the control's offset.
    if (t <= 0 || t >= 1) {
        return std::nullopt;
    }
    return (1 - t) * (1 - t) * p0 + 2 * t * (1 - t) * c + t * t * p1;
}

// One straight edge record is an edge bit, a straight bit and a 4-bit field holding the delta
// width minus 2. Either both deltas follow, or one delta with a vertical flag. The width never
// drops below 2, so the nibble never underflows.
void writeStraight(MovieWriter& out, int32_t dx, int32_t dy) {
    out.writeBit(true);
    out.writeBit(true);
    // Both deltas are nonzero, so this is a general line whose single width is sized for the
    // larger delta.
    if (dx != 0 && dy != 0) {
        int bits = std::max({MovieWriter::signedBitsNeeded(dx), MovieWriter::signedBitsNeeded(dy), 2});
        out.writeUnsignedBits(static_cast<uint32_t>(bits - 2), 4);
        out.writeBit(true);
        out.writeSignedBits(dx, bits);
        out.writeSignedBits(dy, bits);
        return;
    }
    // For an axis-aligned edge only the nonzero delta is stored. A zero-length edge lands in the
    // vertical case with delta 0.
    int32_t delta = dx != 0 ? dx : dy;
    int bits = std::max(MovieWriter::signedBitsNeeded(delta), 2);
    out.writeUnsignedBits(static_cast<uint32_t>(bits - 2), 4);
    out.writeBit(false);
    out.writeBit(dx == 0); // vertical
    out.writeSignedBits(delta, bits);
}

} // namespace

// Each of the four differences is computed in 64 bits before the range test.
bool curveFits(PathPoint from, PathPoint control, PathPoint to) {
    return deltaFits(int64_t{control.x} - from.x) && deltaFits(int64_t{control.y} - from.y) &&
           deltaFits(int64_t{to.x} - control.x) && deltaFits(int64_t{to.y} - control.y);
}

bool lineFits(PathPoint from, PathPoint to) {
    return deltaFits(int64_t{to.x} - from.x) && deltaFits(int64_t{to.y} - from.y);
}

// The HUGE_VAL starting values make the first call set min and max directly. Every call marks the
// extent as non-empty.
void ShapeRecordWriter::Extent::includeX(double x, double margin) {
    minX = std::min(minX, x - margin);
    maxX = std::max(maxX, x + margin);
    any = true;
}

void ShapeRecordWriter::Extent::includeY(double y, double margin) {
    minY = std::min(minY, y - margin);
    maxY = std::max(maxY, y + margin);
    any = true;
}

// With nothing included this returns a zero rectangle, not the infinite starting values. Otherwise
// min is floored and max ceiled, so an extreme at 10.4 gives bounds 10 to 11, which cover the
// fractional point.
Rect ShapeRecordWriter::Extent::rect() const {
    if (!any) {
        return Rect::fromEdges(0, 0, 0, 0);
    }
    return Rect::fromEdges(static_cast<int32_t>(std::floor(minX)), static_cast<int32_t>(std::ceil(maxX)),
                           static_cast<int32_t>(std::floor(minY)), static_cast<int32_t>(std::ceil(maxY)));
}

ShapeRecordWriter::ShapeRecordWriter(uint32_t fillCount, std::vector<uint16_t> lineWidths,
                                     EdgeSplitting splitting, StyleRecords styleRecords)
    : m_fillCount(fillCount), m_lineWidths(std::move(lineWidths)), m_splitting(splitting),
      m_styleRecords(styleRecords) {}

// Edge bounds ignore the stroke, while stroke bounds grow by half the line width. Both are fed
// every point, so they stay in step.
void ShapeRecordWriter::includeX(double x, double margin) {
    m_edgeBounds.includeX(x, 0);
    m_strokeBounds.includeX(x, margin);
}

void ShapeRecordWriter::includeY(double y, double margin) {
    m_edgeBounds.includeY(y, 0);
    m_strokeBounds.includeY(y, margin);
}

void ShapeRecordWriter::include(PathPoint point, double margin) {
    includeX(point.x, margin);
    includeY(point.y, margin);
}

bool ShapeRecordWriter::write(AssemblyContext& context, const std::vector<PathCommand>& path,
                              MovieWriter& out) {
    // When styles are omitted, both index-bit nibbles are 0 and no style index is ever written.
    bool writeStyles = m_styleRecords == StyleRecords::Write;
    int fillBits = writeStyles ? MovieWriter::unsignedBitsNeeded(m_fillCount) : 0;
    int lineBits =
        writeStyles ? MovieWriter::unsignedBitsNeeded(static_cast<uint32_t>(m_lineWidths.size())) : 0;
    out.writeUnsignedBits(static_cast<uint32_t>(fillBits), 4);
    out.writeUnsignedBits(static_cast<uint32_t>(lineBits), 4);
    PathPoint pen;
    // fill and line are the styles last written; wantedFill and wantedLine are the latest
    // selections. A move is held until the next edge, so selections and moves between two edges
    // merge into one style-change record.
    uint32_t fill = 0, line = 0, wantedFill = 0, wantedLine = 0;
    std::optional<PathPoint> pendingMove;
    for (const PathCommand& command : path) {
        switch (command.kind) {
        case PathCommand::Kind::SelectFill:
            wantedFill = command.style;
            continue;
        case PathCommand::Kind::SelectLine:
            wantedLine = command.style;
            continue;
        case PathCommand::Kind::Move:
            pendingMove = command.to;
            continue;
        case PathCommand::Kind::Line:
        case PathCommand::Kind::Curve:
            break;
        }
        // When styles are omitted, the current styles follow the selections silently. Only a
        // pending move then triggers a record, yet the margin below still uses the selected line.
        if (!writeStyles) {
            fill = wantedFill;
            line = wantedLine;
        }
        if (pendingMove || wantedFill != fill || wantedLine != line) {
            // The flag bits are 0x01 for a move, 0x02 for a fill style change and 0x08 for a line
            // style change. A move plus a new fill gives 0x03.
            uint32_t flags =
                (pendingMove ? 0x01 : 0) | (wantedFill != fill ? 0x02 : 0) | (wantedLine != line ? 0x08 : 0);
            out.writeBit(false);
            out.writeUnsignedBits(flags, 5);
            if (pendingMove) {
                // Move coordinates are absolute and share one width, given in a 5-bit field. After
                // the move the pen sits at its target.
                int bits = std::max(MovieWriter::signedBitsNeeded(pendingMove->x),
                                    MovieWriter::signedBitsNeeded(pendingMove->y));
                out.writeUnsignedBits(static_cast<uint32_t>(bits), 5);
                out.writeSignedBits(pendingMove->x, bits);
                out.writeSignedBits(pendingMove->y, bits);
                pen = *pendingMove;
                pendingMove.reset();
            }
            if (wantedFill != fill) {
                out.writeUnsignedBits(wantedFill, fillBits);
                fill = wantedFill;
            }
            if (wantedLine != line) {
                out.writeUnsignedBits(wantedLine, lineBits);
                line = wantedLine;
            }
        }
        // Line styles are 1-based, and style 0 or an index past the widths list adds no margin. A
        // 40-twip line gives a margin of 20.
        double margin = line != 0 && line <= m_lineWidths.size() ? m_lineWidths[line - 1] / 2.0 : 0.0;
        if (command.kind == PathCommand::Kind::Line) {
            writeLine(out, pen, command.to, margin);
        } else if (!writeCurve(context, out, pen, command.control, command.to, margin)) {
            return false;
        }
        // The pen advances to the command's end even when a zero-length line wrote nothing.
        pen = command.to;
    }
    // The end record is a non-edge bit with all five flags clear, followed by padding to a byte
    // boundary.
    out.writeBit(false);
    out.writeUnsignedBits(0, 5);
    out.flushBits();
    return true;
}

// A straight edge. For shapes, one longer than a record can hold is split into equal pieces
// and a zero-length one is left out; morph sides were checked line by line beforehand.
void ShapeRecordWriter::writeLine(MovieWriter& out, PathPoint from, PathPoint to, double margin) {
    if (from == to && m_splitting == EdgeSplitting::SplitLongLines) {
        return;
    }
    include(from, margin);
    include(to, margin);
    int64_t dx = int64_t{to.x} - from.x;
    int64_t dy = int64_t{to.y} - from.y;
    if (m_splitting == EdgeSplitting::OneRecordPerEdge) {
        writeStraight(out, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
        return;
    }
    // The piece count is the longest axis delta divided by 65535, rounded up, and at least 1. For
    // dx 131071 that gives 3 pieces of 43690, 43690 and 43691. Each point is interpolated from the
    // start, so the pieces sum exactly to the full delta.
    int64_t longest = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    int64_t pieces = std::max<int64_t>((longest + kMaxEdgeDelta - 1) / kMaxEdgeDelta, 1);
    PathPoint at = from;
    for (int64_t i = 1; i <= pieces; ++i) {
        PathPoint next{static_cast<int32_t>(from.x + dx * i / pieces),
                       static_cast<int32_t>(from.y + dy * i / pieces)};
        writeStraight(out, next.x - at.x, next.y - at.y);
        at = next;
    }
}

bool ShapeRecordWriter::writeCurve(AssemblyContext& context, MovieWriter& out, PathPoint from,
                                   PathPoint control, PathPoint to, double margin) {
    // The range check runs before any bits are written, so a rejected curve leaves no partial
    // record.
    if (!curveFits(from, control, to)) {
        return context.error(std::string("shape: ") + kCurveTooLong);
    }
    // These 32-bit subtractions stay in range once curveFits has passed.
    int32_t deltas[4] = {control.x - from.x, control.y - from.y, to.x - control.x, to.y - control.y};
    int bits = 2;
    for (int32_t delta : deltas) {
        bits = std::max(bits, MovieWriter::signedBitsNeeded(delta));
    }
    // Edge bit 1 followed by straight bit 0 marks a curve, and all four deltas share one width of
    // at least 2.
    out.writeBit(true);
    out.writeBit(false);
    out.writeUnsignedBits(static_cast<uint32_t>(bits - 2), 4);
    for (int32_t delta : deltas) {
        out.writeSignedBits(delta, bits);
    }
    include(from, margin);
    include(to, margin);
    // Bounds take the endpoints plus any interior extreme on each axis. The control point itself
    // is not added, since the curve only approaches it.
    if (auto x = quadraticExtreme(from.x, control.x, to.x)) {
        includeX(*x, margin);
    }
    if (auto y = quadraticExtreme(from.y, control.y, to.y)) {
        includeY(*y, margin);
    }
    return true;
}

} // namespace vexel::assembler

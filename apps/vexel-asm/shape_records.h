// ShapeRecordWriter: turns the path of a `shape` or one side of a `morph` (style choices and
// move/line/curve commands) into shape records, and measures the bounds of what it wrote:
// the edge bounds (the edges alone, curves by their extremes) and the bounds widened by half
// the width of the line stroking each edge.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/rect.h"
#include "movie/movie_writer.h"
#include "vexel-asm/source_location.h"

namespace vexel::assembler {

class AssemblyContext;

// Edge deltas are at most 17 bits wide, signed (the field width is a 4-bit count plus 2).
constexpr int64_t kMaxEdgeDelta = (1 << 16) - 1;
constexpr int64_t kMinEdgeDelta = -(1 << 16);
// Coordinates stay well inside the 31-bit fields of move records and rectangles.
constexpr int32_t kMaxCoordinate = (1 << 29) - 1;
constexpr int32_t kMinCoordinate = -(1 << 29);
constexpr const char* kCurveTooLong = "a curve's control point and end must each lie within 65535 twips "
                                      "(3276.75 pixels) of the point before; split the curve";

struct PathPoint {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const PathPoint&, const PathPoint&) = default;
};

struct PathCommand {
    enum class Kind { SelectFill, SelectLine, Move, Line, Curve };
    Kind kind;
    uint32_t style = 0; // SelectFill, SelectLine: 1-based index, 0 for none
    PathPoint control;  // Curve
    PathPoint to;       // Move, Line, Curve
    SourceLocation where;

    bool isEdge() const { return kind == Kind::Line || kind == Kind::Curve; }
};

// True when all four deltas of a curve from `from` fit one edge record.
bool curveFits(PathPoint from, PathPoint control, PathPoint to);
// True when a straight edge fits one edge record.
bool lineFits(PathPoint from, PathPoint to);

enum class EdgeSplitting : uint8_t {
    // Shapes: long straight edges become several records; zero-length ones are left out.
    SplitLongLines,
    // Morphs: exactly one record per edge command, so both sides pair up.
    OneRecordPerEdge,
};
enum class StyleRecords : uint8_t {
    // Style choices are written (their index fields sized by the style counts).
    Write,
    // The end edges of a morph: style choices only size the bounds; index fields are 0 bits.
    Omit,
};

class ShapeRecordWriter {
public:
    // `lineWidths[i]` is the width in twips of line style i + 1.
    ShapeRecordWriter(uint32_t fillCount, std::vector<uint16_t> lineWidths, EdgeSplitting splitting,
                      StyleRecords styleRecords);

    // Writes the index-bit nibbles, the records and the end record, byte-aligned. False after
    // reporting an error (a curve too long for one record).
    bool write(AssemblyContext& context, const std::vector<PathCommand>& path, MovieWriter& out);

    Rect bounds() const { return m_strokeBounds.rect(); }
    Rect edgeBounds() const { return m_edgeBounds.rect(); }

private:
    struct Extent {
        bool any = false;
        double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
        void includeX(double x, double margin);
        void includeY(double y, double margin);
        Rect rect() const;
    };

    void include(PathPoint point, double margin);
    void includeX(double x, double margin);
    void includeY(double y, double margin);
    void writeLine(MovieWriter& out, PathPoint from, PathPoint to, double margin);
    bool writeCurve(AssemblyContext& context, MovieWriter& out, PathPoint from, PathPoint control,
                    PathPoint to, double margin);

    uint32_t m_fillCount;
    std::vector<uint16_t> m_lineWidths;
    EdgeSplitting m_splitting;
    StyleRecords m_styleRecords;
    Extent m_edgeBounds;
    Extent m_strokeBounds;
};

} // namespace vexel::assembler

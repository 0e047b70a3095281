// ShapeParser: reads a shape definition (tags 2, 22, 32 and 83) or a glyph outline and builds
// the ShapeEdges of one display instance: every fill and line style becomes a FillStyle (with
// the instance's colour transform applied while reading), and every edge is mapped through
// the device matrix into sub-pixels and handed to an EdgeBuilder (fills) and the Stroker
// (lines).
//
// The shape bytes are hostile: reads never pass the data's end (bytes past it read as zero and
// set the reader's sticky error), style counts are checked against the bytes left before
// anything is allocated, out-of-range style indices become "none", and points are mapped in 64
// bits and saturated. Malformed data stops the record loop; what was built so far stays.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "base/color_transform.h"
#include "base/matrix.h"
#include "base/rect.h"
#include "movie/tag_reader.h"
#include "render/edge_builder.h"
#include "render/line_style.h"
#include "render/scaling_grid.h"
#include "render/shape_edges.h"

namespace vexel {

struct CharacterEntry;
class Stroker;

// Finds the bitmap character a bitmap fill names and makes its pixels ready.
class BitmapSource {
public:
    virtual ~BitmapSource() = default;
    // The bitmap character with this id, or null when the id names none.
    virtual const CharacterEntry* findBitmap(uint16_t id) = 0;
    // Decodes the bitmap if needed; false when it cannot be decoded.
    virtual bool makeReady(const CharacterEntry& bitmap) = 0;
};

// The fill preparation step, called after each style is read (and again under a scaling grid
// with the matrix that stretches the fill onto the grid-mapped geometry).
class FillStylePreparer {
public:
    virtual ~FillStylePreparer() = default;
    virtual void prepareForInstance(FillStyle& style, const Matrix& deviceMatrix, const Matrix* extraMatrix) = 0;
};

enum class StyleArrays : uint8_t { Read, Absent };
enum class LineHandling : uint8_t { Draw, Ignore };
enum class ClipLayer : uint8_t { No, Yes };

struct ShapeBuildParams {
    // Twips to device sub-pixels: the instance's full matrix.
    Matrix deviceMatrix;
    ColorTransform colorTransform;
    const ScalingGrid* scalingGrid = nullptr;
    // Version of the movie that defines the shape (the non-zero winding flag needs 10 or later)
    // and of the root movie (the edge builder's splitting).
    uint8_t movieVersion = 10;
    uint8_t rootVersion = 10;
    // Absent for glyph outlines, which start with the two index-bit nibbles; their fill
    // index 1 is `glyphFill`.
    StyleArrays styleArrays = StyleArrays::Read;
    FillStyle* glyphFill = nullptr;
    bool nonZeroWinding = false;
    LineHandling lines = LineHandling::Draw;
    ClipLayer clipLayer = ClipLayer::No;
    // Samples per pixel along each axis (1, 2 or 4); scales hairline widths.
    int antialiasFactor = 4;
    // Edge coordinates stay within [-limit, limit - 1] sub-pixels; the target must lie within
    // the builder's margins (see EdgeBuilder).
    int32_t coordinateLimit = EdgeBuilder::kDefaultCoordinateLimit;
    // More pieces than this make the build fail like a failed allocation.
    size_t maxEdgeRecords = EdgeList::kDefaultCapacity;
    BitmapSource* bitmaps = nullptr;
    FillStylePreparer* preparer = nullptr;
    Stroker* stroker = nullptr;
};

// The fields in front of the style arrays of a shape tag body.
struct ShapeHeader {
    uint16_t id = 0;
    Rect bounds;
    Rect edgeBounds;
    uint8_t flags = 0;
    // Offset of the fill style array within the body.
    int32_t stylesOffset = 0;
    bool valid = false;

    // Tag-83 flag bit: fill one-sided paths with the non-zero winding rule.
    static constexpr uint8_t kNonZeroWinding = 0x04;
};

// Reads id, bounds and (tag 83) edge bounds and flags from a shape tag body.
ShapeHeader readShapeHeader(std::span<const uint8_t> body, uint16_t tagCode);

class ShapeParser {
public:
    // Result of readShapeRecord besides the style-change flag bits.
    static constexpr int kEdgeRecord = 0;
    static constexpr int kEndRecord = 0x80;
    // Style-change flag bits.
    static constexpr int kMoveTo = 0x01;
    static constexpr int kFill0 = 0x02;
    static constexpr int kFill1 = 0x04;
    static constexpr int kLine = 0x08;
    static constexpr int kNewStyles = 0x10;

    // Inline table sizes; larger tables are allocated.
    static constexpr uint32_t kInlineFillSlots = 256;
    static constexpr uint32_t kInlineLineEntries = 129;

    // `data` starts at the fill style array (or, without style arrays, at the index-bit nibbles).
    ShapeParser(std::span<const uint8_t> data, uint16_t tagCode, const ShapeBuildParams& params, ShapeEdges& out);
    ShapeParser(const ShapeParser&) = delete;
    ShapeParser& operator=(const ShapeParser&) = delete;

    // Parses the whole shape into the output. Returns false on malformed data.
    bool build();

    // The steps, public for tests.
    void readStyleArrays();
    void readFillStyle(FillStyle& style);
    int readShapeRecord();

    bool hasError() const { return m_reader.hasError(); }
    uint32_t fillCount() const { return m_fillCount; }
    uint32_t lineCount() const { return m_lineCount; }
    uint32_t styleBase() const { return m_styleBase; }
    FillStyle* fillSlot(uint32_t index) const { return index <= m_fillCount ? m_fills[index] : nullptr; }
    const LineStyle* lineEntry(uint32_t index) const { return index <= m_lineCount ? &m_lines[index] : nullptr; }

    // Pieces for parsers that run their own record loop over shape records (morph shapes).
    struct Point {
        int64_t x = 0;
        int64_t y = 0;
    };
    struct MappedEdge {
        Point start;
        Point control;
        Point end;
    };
    // The last edge readShapeRecord read, in device sub-pixels (a straight edge's control point
    // is its midpoint), and the same edge mapped through the scaling grid (when there is one).
    MappedEdge lastEdge() const { return MappedEdge{m_edgeStart, m_edgeControl, m_edgeEnd}; }
    MappedEdge lastGridEdge() const { return MappedEdge{m_gridStart, m_gridControl, m_gridEnd}; }
    bool lastEdgeStraight() const { return m_edgeStraight; }
    // Style indices in force after the records read so far (always within the tables).
    int64_t fill0Index() const { return m_fill0Index; }
    int64_t fill1Index() const { return m_fill1Index; }
    int64_t lineIndex() const { return m_lineIndex; }
    // Reads the two 4-bit index-bit fields that start records without style arrays.
    void readIndexBits();
    // Checks style indices against `owner`'s tables, which must outlive this parser.
    void shareStyleTables(const ShapeParser& owner);
    // Under a scaling grid, re-prepares bitmap and gradient fills with the matrix that stretches
    // the plain geometry's bounds onto the grid-mapped geometry's bounds.
    void restretchGridFills();

private:
    Point mapPoint(const Matrix& matrix, int64_t x, int64_t y) const;
    Point mapThroughGrid(int64_t x, int64_t y) const;
    Color transformColor(Color color) const;
    void readSolidColor(FillStyle& style);
    void readGradient(FillStyle& style, uint8_t type);
    void readBitmap(FillStyle& style, uint8_t type);
    void readLineStyle(LineStyle& line, uint32_t index, uint32_t fillCount);
    uint16_t scaleWidth(uint32_t width) const;
    bool allocateFillTable(uint32_t count);
    bool allocateLineTable(uint32_t count);
    void prepare(FillStyle& style);
    void applyFillChange(EdgeBuilder& builder, EdgeBuilder* gridBuilder);
    void addEdgeToOutputs(EdgeBuilder& builder, EdgeBuilder* gridBuilder, bool fillActive, bool lineActive);
    void restartLine();

    TagReader m_reader;
    uint16_t m_tagCode;
    const ShapeBuildParams& m_params;
    ShapeEdges& m_out;
    bool m_colorsHaveAlpha;
    bool m_extendedLines;
    bool m_hasColorTransform;

    // Pen in twips, and the pen mapped to device sub-pixels (also through the grid).
    Point m_pen;
    Point m_mappedPen;
    Point m_gridPen;
    // The last edge read, mapped.
    Point m_edgeStart, m_edgeControl, m_edgeEnd;
    Point m_gridStart, m_gridControl, m_gridEnd;
    bool m_edgeStraight = false;

    std::array<FillStyle*, kInlineFillSlots> m_inlineFills{};
    std::unique_ptr<FillStyle*[]> m_allocatedFills;
    FillStyle** m_fills = m_inlineFills.data();
    uint32_t m_fillCount = 0;
    std::array<LineStyle, kInlineLineEntries> m_inlineLines{};
    std::unique_ptr<LineStyle[]> m_allocatedLines;
    LineStyle* m_lines = m_inlineLines.data();
    uint32_t m_lineCount = 0;
    uint32_t m_styleBase = 0;
    int m_fillBits = 0;
    int m_lineBits = 0;
    int64_t m_fill0Index = 0;
    int64_t m_fill1Index = 0;
    int64_t m_lineIndex = 0;
    bool m_nonZeroWinding = false;
    FillStyle* m_clipMask = nullptr;
    bool m_pathOpen = false;
};

} // namespace vexel

// Morph shapes at a ratio: styles through their shape form, start and end edges paired and
// interpolated, then the shape record loop's fill and line handling.
#include "render/morph_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "movie/movie_writer.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"
#include "render/morph_interpolation.h"
#include "render/stroker.h"

namespace vexel {
namespace {

// Bytes of the end-edge offset field.
constexpr int64_t kOffsetFieldBytes = 4;

// A matrix that collapses the plane onto a line or a point.
bool isSingular(const Matrix& m) {
    if (m.mode == Matrix::Mode::Fixed) {
        // Each product fits in 64 bits; their difference might not, so compare them instead.
        return static_cast<int64_t>(m.fixedA) * m.fixedD == static_cast<int64_t>(m.fixedB) * m.fixedC;
    }
    return m.a() * m.d() == m.b() * m.c();
}

// Start and end edge at the ratio: all six coordinates, each by the integer rule.
std::array<int32_t, 6> interpolateEdge(const ShapeParser::MappedEdge& start,
                                       const ShapeParser::MappedEdge& end, uint16_t ratio) {
    // Mapped points are saturated to 32 bits, and a midpoint of two of them fits too.
    auto mix = [ratio](int64_t a, int64_t b) {
        return interpolateMorphValue(static_cast<int32_t>(a), static_cast<int32_t>(b), ratio);
    };
    return {mix(start.start.x, end.start.x),     mix(start.start.y, end.start.y),
            mix(start.control.x, end.control.x), mix(start.control.y, end.control.y),
            mix(start.end.x, end.end.x),         mix(start.end.y, end.end.y)};
}

// Straight when both ends are straight. A curve whose control point is the midpoint of its
// ends, as a straight edge's is, is that straight edge: so a straight edge paired with a curve
// is drawn exactly as the straight one at the ratio where the interpolation gives it.
EdgeShape edgeShape(bool bothStraight, const std::array<int32_t, 6>& p) {
    auto midpoint = [](int32_t a, int32_t b) {
        return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1);
    };
    if (bothStraight || (p[2] == midpoint(p[0], p[4]) && p[3] == midpoint(p[1], p[5]))) {
        return EdgeShape::Straight;
    }
    return EdgeShape::Curve;
}

} // namespace

MorphHeader readMorphHeader(std::span<const uint8_t> body, uint16_t tagCode) {
    MorphHeader header;
    TagReader reader(body);
    header.id = reader.readU16();
    header.startBounds = reader.readRect();
    header.endBounds = reader.readRect();
    header.startEdgeBounds = header.startBounds;
    header.endEdgeBounds = header.endBounds;
    if (tagCode == tag::DefineMorphShape2) {
        header.startEdgeBounds = reader.readRect();
        header.endEdgeBounds = reader.readRect();
        header.flags = reader.readU8();
    }
    header.offsetField = reader.position();
    header.valid =
        !reader.hasError() && (tagCode == tag::DefineMorphShape || tagCode == tag::DefineMorphShape2);
    return header;
}

MorphShapeParser::MorphShapeParser(std::span<const uint8_t> data, uint16_t tagCode, uint16_t ratio,
                                   const ShapeBuildParams& params, ShapeEdges& out)
    : m_data(data), m_tagCode(tagCode), m_ratio(ratio), m_params(params), m_out(out) {
    m_params.styleArrays = StyleArrays::Absent;
    m_params.glyphFill = nullptr;
}

// Widths are scaled as for shapes, with two differences: a line whose interpolated width is 0
// is not drawn (shapes draw it as a hairline), and a tag-84 line that scales in neither
// direction is width x factor / 16 wide, and not drawn at all when the matrix collapses the
// shape (it would otherwise stay full width across a shape of no extent).
uint16_t MorphShapeParser::morphLineWidth(const LineStyle& scaled, const MorphStyleArrays::Line& line) const {
    if (line.width == 0) {
        return 0;
    }
    constexpr uint16_t kNoScale = LineStyle::kNoHorizontalScale | LineStyle::kNoVerticalScale;
    if (m_tagCode != tag::DefineMorphShape2 || (line.flags & kNoScale) != kNoScale) {
        return scaled.width;
    }
    if (isSingular(m_params.deviceMatrix)) {
        return 0;
    }
    const double width = std::floor(static_cast<double>(line.width) * m_params.antialiasFactor / 16.0);
    return static_cast<uint16_t>(std::clamp(width, 1.0, 65535.0));
}

bool MorphShapeParser::readStyles(ShapeParser& start, const MorphStyleArrays& styles) {
    start.readStyleArrays();
    if (start.hasError()) {
        return false;
    }
    // Gradients count as transparent when either end has alpha, whatever the ratio.
    const std::vector<bool>& fillsWithAlpha = styles.fillsWithAlpha();
    for (uint32_t i = 1; i <= start.fillCount() && i <= fillsWithAlpha.size(); ++i) {
        FillStyle* fill = start.fillSlot(i);
        if (fill != nullptr && fill->kind == FillKind::Gradient && fillsWithAlpha[i - 1]) {
            fill->hasTransparency = true;
        }
    }
    const std::vector<MorphStyleArrays::Line>& lines = styles.lines();
    if (start.lineCount() != lines.size()) {
        return false;
    }
    m_lines.assign(lines.size() + 1, LineStyle{});
    for (uint32_t i = 1; i <= start.lineCount(); ++i) {
        LineStyle& line = m_lines[i];
        line = *start.lineEntry(i);
        line.width = morphLineWidth(line, lines[i - 1]);
        if (line.fill != nullptr && line.fill->kind == FillKind::Gradient && lines[i - 1].gradientWithAlpha) {
            line.fill->hasTransparency = true;
        }
    }
    return true;
}

// Fills are told apart by index, not by style: under a clip layer every fill is the one mask
// style, and two different fills meeting must still cancel as they do in a shape.
void MorphShapeParser::applyFillChange(const ShapeParser& start, EdgeBuilder& builder,
                                       EdgeBuilder* gridBuilder) const {
    const int64_t index0 = start.fill0Index();
    const int64_t index1 = start.fill1Index();
    FillStyle* fill0 = start.fillSlot(static_cast<uint32_t>(index0));
    FillStyle* fill1 = start.fillSlot(static_cast<uint32_t>(index1));
    EdgeRule rule = EdgeRule::TwoSided;
    if (fill0 == nullptr || fill1 == nullptr || index0 == index1) {
        // One-sided, also for the same fill on both sides: the edge bounds that fill.
        fill0 = fill0 != nullptr ? fill0 : fill1;
        fill1 = nullptr;
        rule = m_params.nonZeroWinding ? EdgeRule::NonZero : EdgeRule::EvenOdd;
    }
    builder.setFills(fill0, fill1, rule);
    if (gridBuilder != nullptr) {
        gridBuilder->setFills(fill0, fill1, rule);
    }
}

void MorphShapeParser::restartLine(const ShapeParser& start) {
    Stroker* stroker = m_params.stroker;
    if (m_pathOpen && stroker != nullptr) {
        stroker->finishPath();
    }
    m_pathOpen = false;
    const LineStyle& line = m_lines[static_cast<size_t>(start.lineIndex())];
    if (line.fill != nullptr && line.width > 0 && m_params.lines == LineHandling::Draw &&
        stroker != nullptr) {
        stroker->beginPath(line);
        m_pathOpen = true;
    }
}

// The next end edge, skipping at most one non-edge record before it.
bool MorphShapeParser::readEndEdge(ShapeParser& end) {
    int record = end.readShapeRecord();
    if (!end.hasError() && record != ShapeParser::kEdgeRecord && record != ShapeParser::kEndRecord) {
        record = end.readShapeRecord();
    }
    return !end.hasError() && record == ShapeParser::kEdgeRecord;
}

bool MorphShapeParser::build() {
    TagReader offsetReader(m_data);
    const int64_t endEdges = kOffsetFieldBytes + offsetReader.readU32();
    if (offsetReader.hasError() || endEdges > static_cast<int64_t>(m_data.size())) {
        return false;
    }
    // Styles and start edges lie between the offset field and the end edges.
    const std::span<const uint8_t> startPart =
        m_data.subspan(kOffsetFieldBytes, static_cast<size_t>(endEdges - kOffsetFieldBytes));
    TagReader styleReader(startPart);
    MorphStyleArrays styles(m_tagCode, m_ratio, m_params.movieVersion);
    MovieWriter shapeForm;
    if (!styles.convert(styleReader, shapeForm)) {
        return false;
    }
    std::vector<uint8_t> startData = shapeForm.takeBytes();
    const std::span<const uint8_t> startEdges =
        startPart.subspan(static_cast<size_t>(styleReader.position()));
    startData.insert(startData.end(), startEdges.begin(), startEdges.end());

    ShapeParser start(startData, styles.shapeTagCode(), m_params, m_out);
    if (!readStyles(start, styles)) {
        return false;
    }
    ShapeParser end(m_data.subspan(static_cast<size_t>(endEdges)), styles.shapeTagCode(), m_params, m_out);
    end.shareStyleTables(start);
    end.readIndexBits();

    m_out.edges().setCapacity(m_params.maxEdgeRecords);
    EdgeBuilder builder(m_out.edges(), m_params.rootVersion);
    builder.setCoordinateLimit(m_params.coordinateLimit);
    std::optional<EdgeBuilder> gridBuilder;
    if (m_params.scalingGrid != nullptr) {
        // As for shapes: the plain geometry only measures the fills' bounds.
        builder.setFlags(EdgeBuilder::kBoundsOnly | EdgeBuilder::kBoundsToPlainRect);
        gridBuilder.emplace(m_out.edges(), m_params.rootVersion);
        gridBuilder->setCoordinateLimit(m_params.coordinateLimit);
        gridBuilder->setFlags(EdgeBuilder::kBoundsToGridRect);
    }
    bool failed = false;
    bool fillActive = false;

    while (!start.hasError()) {
        const int record = start.readShapeRecord();
        if (start.hasError() || record == ShapeParser::kEndRecord) {
            break;
        }
        if (record == ShapeParser::kEdgeRecord) {
            if (!readEndEdge(end)) {
                failed = true;
                break;
            }
            const auto p = interpolateEdge(start.lastEdge(), end.lastEdge(), m_ratio);
            const EdgeShape shape = edgeShape(start.lastEdgeStraight() && end.lastEdgeStraight(), p);
            std::optional<std::array<int32_t, 6>> g;
            if (gridBuilder) {
                g = interpolateEdge(start.lastGridEdge(), end.lastGridEdge(), m_ratio);
            }
            if (fillActive) {
                builder.addEdge(p[0], p[1], p[2], p[3], p[4], p[5], shape);
                if (gridBuilder) {
                    gridBuilder->addEdge((*g)[0], (*g)[1], (*g)[2], (*g)[3], (*g)[4], (*g)[5], shape);
                }
                if (builder.failed() || (gridBuilder && gridBuilder->failed())) {
                    failed = true;
                    break;
                }
            }
            if (m_pathOpen) {
                const auto& s = g ? *g : p;
                m_params.stroker->addSegment(s[0], s[1], s[2], s[3], s[4], s[5], shape);
            }
            continue;
        }
        if ((record & (ShapeParser::kFill0 | ShapeParser::kFill1)) != 0) {
            applyFillChange(start, builder, gridBuilder ? &*gridBuilder : nullptr);
            fillActive = builder.fill0() != nullptr || builder.fill1() != nullptr;
        }
        if ((record & (ShapeParser::kMoveTo | ShapeParser::kLine)) != 0) {
            restartLine(start);
        }
    }
    if (m_pathOpen && m_params.stroker != nullptr) {
        m_params.stroker->finishPath();
        m_pathOpen = false;
    }
    if (m_params.scalingGrid != nullptr) {
        start.restretchGridFills();
    }
    return !failed && !start.hasError();
}

} // namespace vexel

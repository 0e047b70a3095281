// Shape definitions to edge lists: style arrays, shape records and the record loop.
#include "render/shape_parser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "base/fixed_point.h"
#include "movie/character_entry.h"
#include "movie/tag_table.h"
#include "render/stroker.h"

namespace vexel {
namespace {

// Smallest encodings, used to check counts against the bytes left before allocating:
// a fill style is a type byte and at least two more (a gradient with an empty matrix and no
// records; colours and bitmap fills take more);
// a plain line is a width and a colour; an extended line a width, flags and a 4-byte colour.
constexpr int32_t kMinFillStyleBytes = 3;
// A plain line is a 2-byte width and a 3-byte RGB colour; readStyleArrays adds a byte when colours
// carry alpha. An extended line is a 2-byte width, 2-byte flags and a 4-byte RGBA colour.
constexpr int32_t kMinPlainLineBytes = 5;
constexpr int32_t kMinExtendedLineBytes = 8;

// Pens stay within ±(2^31 − 1), so in mapPoint a 32-bit fixed coefficient times a pen coordinate
// stays below 2^62.
constexpr int64_t kPenLimit = std::numeric_limits<int32_t>::max();

int64_t clampPen(int64_t value) {
    return std::clamp(value, -kPenLimit, kPenLimit);
}

// Channel results are clamped to 0..255, so a negative multiplier or addend ends at 0.
uint8_t clampChannel(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

} // namespace

// The reader is left just past the header, so stylesOffset is where the style arrays begin. Only
// DefineShape4 stores separate edge bounds and a flags byte; the other tags copy the shape bounds.
// A tag outside the four shape tags is invalid even when it reads without error.
ShapeHeader readShapeHeader(std::span<const uint8_t> body, uint16_t tagCode) {
    ShapeHeader header;
    TagReader reader(body);
    header.id = reader.readU16();
    header.bounds = reader.readRect();
    header.edgeBounds = header.bounds;
    if (tagCode == tag::DefineShape4) {
        header.edgeBounds = reader.readRect();
        header.flags = reader.readU8();
    }
    header.stylesOffset = reader.position();
    header.valid = !reader.hasError() && (tagCode == tag::DefineShape || tagCode == tag::DefineShape2 ||
                                          tagCode == tag::DefineShape3 || tagCode == tag::DefineShape4);
    return header;
}

// DefineShape3 and DefineShape4 colours carry alpha, and only DefineShape4 has extended line
// styles. Whether the colour transform is the identity is decided once here, so transformColor can
// return early.
ShapeParser::ShapeParser(std::span<const uint8_t> data, uint16_t tagCode, const ShapeBuildParams& params,
                         ShapeEdges& out)
    : m_reader(data), m_tagCode(tagCode), m_params(params), m_out(out),
      m_colorsHaveAlpha(tagCode == tag::DefineShape3 || tagCode == tag::DefineShape4),
      m_extendedLines(tagCode == tag::DefineShape4), m_hasColorTransform(!params.colorTransform.isIdentity()),
      m_nonZeroWinding(params.nonZeroWinding) {}

ShapeParser::Point ShapeParser::mapPoint(const Matrix& matrix, int64_t x, int64_t y) const {
    x = clampPen(x);
    y = clampPen(y);
    // Fixed mode multiplies by 16.16 coefficients and adds 0x8000 before the shift to round: a
    // coefficient of 0x8000 (one half) with x = 3 gives (98304 + 32768) >> 16 = 2.
    if (matrix.mode == Matrix::Mode::Fixed) {
        // |term| < 2^62 each, so the sums fit in 64 bits.
        const int64_t mx = ((static_cast<int64_t>(matrix.fixedA) * x + static_cast<int64_t>(matrix.fixedC) * y +
                             0x8000) >> 16) + matrix.tx;
        const int64_t my = ((static_cast<int64_t>(matrix.fixedB) * x + static_cast<int64_t>(matrix.fixedD) * y +
                             0x8000) >> 16) + matrix.ty;
        return Point{saturateToInt32(mx), saturateToInt32(my)};
    }
    double mx = 0;
    double my = 0;
    // Float matrices round to the nearest whole unit and saturate to the int32 range, so huge
    // results pin at the limits instead of wrapping.
    matrix.transform(static_cast<double>(x), static_cast<double>(y), mx, my);
    return Point{saturatingDoubleToInt32(std::nearbyint(mx)), saturatingDoubleToInt32(std::nearbyint(my))};
}

ShapeParser::Point ShapeParser::mapThroughGrid(int64_t x, int64_t y) const {
    // Callers reach this only when m_params.scalingGrid is set. The region is chosen by the
    // unmapped twip point, so a point exactly on the grid rectangle's edge uses the middle row or
    // column.
    const ScalingGrid& grid = *m_params.scalingGrid;
    return mapPoint(grid.matrixFor(x, y), x, y);
}

Color ShapeParser::transformColor(Color color) const {
    if (!m_hasColorTransform) {
        return color;
    }
    const ColorTransform& t = m_params.colorTransform;
    // Example: channel 200 with multiplier 128 and addend 10 gives (25600 >> 8) + 10 = 110;
    // multiplier 256 with addend 0 leaves the channel unchanged.
    auto apply = [](uint8_t channel, int16_t multiplier, int16_t addend) {
        return clampChannel(((static_cast<int32_t>(channel) * multiplier) >> 8) + addend);
    };
    return Color::fromRgba(apply(color.red(), t.redMultiplier, t.redAddend),
                           apply(color.green(), t.greenMultiplier, t.greenAddend),
                           apply(color.blue(), t.blueMultiplier, t.blueAddend),
                           apply(color.alpha(), t.alphaMultiplier, t.alphaAddend));
}

void ShapeParser::prepare(FillStyle& style) {
    if (m_params.preparer != nullptr) {
        // No stretch matrix is passed here; under a scaling grid, restretchGridFills prepares
        // bitmap and gradient fills again with one.
        m_params.preparer->prepareForInstance(style, m_params.deviceMatrix, nullptr);
    }
}

bool ShapeParser::allocateFillTable(uint32_t count) {
    // Tables hold count + 1 slots because index 0 means no style and stays null. A count below
    // kInlineFillSlots uses the inline array, which is cleared so that no pointer from earlier
    // arrays survives.
    if (count < kInlineFillSlots) {
        m_allocatedFills.reset();
        m_fills = m_inlineFills.data();
        std::fill(m_inlineFills.begin(), m_inlineFills.end(), nullptr);
        return true;
    }
    // When allocation fails, m_fills falls back to the inline table, so it never points at freed
    // memory, and false reports the failure.
    m_allocatedFills.reset(new (std::nothrow) FillStyle*[count + 1]());
    m_fills = m_allocatedFills ? m_allocatedFills.get() : m_inlineFills.data();
    return m_allocatedFills != nullptr;
}

bool ShapeParser::allocateLineTable(uint32_t count) {
    if (count < kInlineLineEntries) {
        m_allocatedLines.reset();
        m_lines = m_inlineLines.data();
        // A default LineStyle has a null fill, which restartLine and build read as no line.
        std::fill(m_inlineLines.begin(), m_inlineLines.end(), LineStyle{});
        return true;
    }
    m_allocatedLines.reset(new (std::nothrow) LineStyle[count + 1]());
    m_lines = m_allocatedLines ? m_allocatedLines.get() : m_inlineLines.data();
    return m_allocatedLines != nullptr;
}

// The stored counts are read exactly; the 0xFF escape only changes how many follow. Counts
// that the remaining bytes cannot hold are malformed and allocate nothing.
void ShapeParser::readStyleArrays() {
    m_reader.align();
    m_fillCount = 0;
    m_lineCount = 0;
    // Tables are reset before reading, so a failure below leaves no slot pointing into the
    // previous arrays. The FillStyles of earlier arrays stay alive in m_out, so edges already
    // built keep valid pointers.
    allocateFillTable(0);
    allocateLineTable(0);
    uint32_t fillCount = m_reader.readU8();
    // Example: a count byte of 0xFF followed by the 16-bit value 300 gives 300 fill styles; any
    // other byte is the count itself.
    if (fillCount == 0xFF) {
        fillCount = m_reader.readU16();
    }
    // Example: 100 fill styles need at least 300 bytes left; with fewer, the arrays are rejected
    // before any table is allocated.
    if (m_reader.hasError() || static_cast<int64_t>(fillCount) * kMinFillStyleBytes > m_reader.remaining() ||
        !allocateFillTable(fillCount)) {
        m_reader.setError();
        return;
    }
    m_fillCount = fillCount;
    for (uint32_t i = 1; i <= fillCount; ++i) {
        FillStyle* style = m_out.addStyle();
        if (style == nullptr) {
            m_reader.setError();
            return;
        }
        m_fills[i] = style;
        // fillOrder numbers styles in reading order across all style arrays. With a first array of
        // 3 fills and 2 lines, m_styleBase becomes 5, and the next array's first fill gets 6.
        style->fillOrder = m_styleBase + i;
        readFillStyle(*style);
        if (m_reader.hasError()) {
            return;
        }
        // A style is prepared only after it reads without error; on an error the loop stops, and
        // later slots stay null.
        prepare(*style);
    }

    uint32_t lineCount = m_reader.readU8();
    if (lineCount == 0xFF) {
        lineCount = m_reader.readU16();
    }
    const int32_t minLineBytes =
        m_extendedLines ? kMinExtendedLineBytes : (m_colorsHaveAlpha ? kMinPlainLineBytes + 1 : kMinPlainLineBytes);
    if (m_reader.hasError() || static_cast<int64_t>(lineCount) * minLineBytes > m_reader.remaining() ||
        !allocateLineTable(lineCount)) {
        m_reader.setError();
        return;
    }
    m_lineCount = lineCount;
    for (uint32_t i = 1; i <= lineCount; ++i) {
        // The fill count is passed so that line styles are numbered after this array's fills.
        readLineStyle(m_lines[i], i, fillCount);
        if (m_reader.hasError()) {
            return;
        }
    }

    if (m_params.clipLayer == ClipLayer::Yes) {
        // The clip-mask style is made once per parser and reused when later records bring new
        // style arrays.
        if (m_clipMask == nullptr) {
            m_clipMask = m_out.addStyle();
            if (m_clipMask == nullptr) {
                m_reader.setError();
                return;
            }
            m_clipMask->kind = FillKind::ClipMask;
            m_clipMask->hasTransparency = true;
        }
        // As a mask layer, every fill slot points at the one clip-mask style, and line slots lose
        // their fill so restartLine never opens a stroke; the line FillStyles already added stay
        // in m_out.
        std::fill(m_fills + 1, m_fills + fillCount + 1, m_clipMask);
        for (uint32_t i = 1; i <= lineCount; ++i) {
            m_lines[i].fill = nullptr;
        }
    }

    m_reader.align();
    // The index widths for the records that follow come right after the byte-aligned arrays.
    m_fillBits = static_cast<int>(m_reader.readUnsignedBits(4));
    m_lineBits = static_cast<int>(m_reader.readUnsignedBits(4));
}

void ShapeParser::readSolidColor(FillStyle& style) {
    // DefineShape and DefineShape2 colours are RGB. Transparency is taken from the transformed
    // alpha, so a transform that lowers alpha marks the fill transparent.
    const Color color = transformColor(m_colorsHaveAlpha ? m_reader.readRgba() : m_reader.readRgb());
    style.kind = FillKind::Solid;
    style.color = WideColor::premultiplied(color);
    style.hasTransparency = color.alpha() < 255;
}

void ShapeParser::readGradient(FillStyle& style, uint8_t type) {
    auto gradient = std::make_shared<GradientFill>();
    gradient->type = type;
    gradient->matrix = m_reader.readMatrix();
    const uint8_t header = m_reader.readU8();
    // The header byte's high nibble holds spread and interpolation and the low nibble the record
    // count, so at most 15 records are read.
    gradient->spreadInterpolation = static_cast<uint8_t>(header >> 4);
    gradient->recordCount = static_cast<uint8_t>(header & 0x0F);
    bool transparent = false;
    for (uint8_t i = 0; i < gradient->recordCount; ++i) {
        gradient->ratios[i] = m_reader.readU8();
        const Color color = m_colorsHaveAlpha ? m_reader.readRgba() : m_reader.readRgb();
        // Transparency here comes from the stored alpha before the transform; the check below adds
        // the transform's own effect.
        transparent = transparent || color.alpha() < 255;
        gradient->colors[i] = transformColor(color);
    }
    if (m_hasColorTransform &&
        (m_params.colorTransform.alphaMultiplier < 256 || m_params.colorTransform.alphaAddend < 0)) {
        transparent = true;
    }
    if (type == fill_type::kFocalGradient) {
        // Only a focal gradient stores a focal point; a radial gradient converted below gets 0,
        // its centre.
        gradient->focalPoint = m_reader.readS16();
    } else if (type == fill_type::kRadialGradient && gradient->spreadMode() != 0) {
        // Reflected and repeated radial gradients are drawn as focal ones centred on the middle.
        gradient->type = fill_type::kFocalGradient;
        gradient->focalPoint = 0;
    }
    style.kind = FillKind::Gradient;
    style.color = WideColor::opaqueRed();
    style.hasTransparency = transparent;
    style.gradient = std::move(gradient);
}

void ShapeParser::readBitmap(FillStyle& style, uint8_t type) {
    // The id and matrix are read before the lookup, so the reader stays in step with the next
    // style even when the bitmap is missing.
    const uint16_t id = m_reader.readU16();
    const Matrix matrix = m_reader.readMatrix();
    style.kind = FillKind::Solid;
    style.color = WideColor::opaqueRed();
    style.hasTransparency = false;
    const CharacterEntry* bitmap = m_params.bitmaps != nullptr ? m_params.bitmaps->findBitmap(id) : nullptr;
    if (bitmap == nullptr || m_reader.hasError()) {
        // A fill that names no bitmap paints opaque red.
        return;
    }
    auto fill = std::make_shared<BitmapFill>();
    fill->fillType = type;
    fill->bitmapId = id;
    fill->bitmap = bitmap;
    fill->matrix = matrix;
    fill->colorTransform = m_params.colorTransform;
    style.kind = FillKind::Bitmap;
    style.bitmap = std::move(fill);
    // The bitmap's own alpha is known only once it is decoded; a transform that can lower
    // alpha makes the fill transparent whatever the pixels.
    style.hasTransparency = m_hasColorTransform && (m_params.colorTransform.alphaMultiplier < 256 ||
                                                    m_params.colorTransform.alphaAddend < 0);
    // bitmaps is non-null here because a bitmap was found through it. A bitmap that cannot be made
    // ready fails the whole build, while the style stays a bitmap fill.
    if (!m_params.bitmaps->makeReady(*bitmap)) {
        m_reader.setError();
    }
}

void ShapeParser::readFillStyle(FillStyle& style) {
    const uint8_t type = m_reader.readU8();
    // The gradient bit is tested first, so a type with both 0x10 and 0x40 set is read as a
    // gradient; any other non-zero type without these bits is malformed.
    if ((type & 0x10) != 0) {
        readGradient(style, type);
    } else if ((type & 0x40) != 0) {
        readBitmap(style, type);
    } else if (type != 0) {
        m_reader.setError();
    } else {
        readSolidColor(style);
    }
}

uint16_t ShapeParser::scaleWidth(uint32_t width) const {
    // Under a scaling grid, widths scale by the outer matrix, not the device matrix.
    const Matrix& matrix = m_params.scalingGrid != nullptr ? m_params.scalingGrid->outerMatrix : m_params.deviceMatrix;
    const double w = width;
    // The width is measured along the diagonal and scaled by 46341/65536, about 1/√2: with a() =
    // d() = 1 and b() = c() = 0, width 20 gives hypot(20, 20) ≈ 28.28, and 28.28 × 0.7071 ≈ 20.
    const double length = std::hypot((matrix.a() + matrix.c()) * w, (matrix.b() + matrix.d()) * w);
    double scaled = std::floor(length * 46341.0 / 65536.0 + 0.5);
    if (std::isnan(scaled)) {
        scaled = 0.0;
    }
    // A non-zero width never rounds down to zero; a zero width stays zero, NaN becomes zero, and
    // the result is capped at 65535.
    if (scaled < 1.0 && width >= 1) {
        scaled = 1.0;
    }
    return static_cast<uint16_t>(std::min(scaled, 65535.0));
}

void ShapeParser::readLineStyle(LineStyle& line, uint32_t index, uint32_t fillCount) {
    // Each line style gets its own FillStyle, owned by m_out like the fills, even in a mask layer.
    FillStyle* style = m_out.addStyle();
    if (style == nullptr) {
        m_reader.setError();
        return;
    }
    line = LineStyle{};
    line.fill = style;
    style->fillOrder = m_styleBase + fillCount + index;
    const uint16_t width = m_reader.readU16();
    if (!m_extendedLines) {
        line.width = scaleWidth(width);
        readSolidColor(*style);
        prepare(*style);
        return;
    }
    line.flags = m_reader.readU16();
    if (line.join() == LineStyle::kMiterJoin) {
        // A miter limit is present only for miter joins and is raised to at least 256.
        line.miterLimit = std::max<uint16_t>(m_reader.readU16(), 256);
    }
    const bool noVertical = (line.flags & LineStyle::kNoVerticalScale) != 0;
    const bool noHorizontal = (line.flags & LineStyle::kNoHorizontalScale) != 0;
    if (noVertical || noHorizontal) {
        const Matrix& m = m_params.deviceMatrix;
        double scaled = 0;
        if (noVertical && noHorizontal) {
            // With both scale flags set, the width ignores the matrix: width 40 at antialias
            // factor 4 gives 40 × 4 / 20 = 8.
            scaled = static_cast<double>(width) * m_params.antialiasFactor / 20.0;
        } else if (noVertical) {
            // With one flag, only one sum of terms scales the width: a() + c() when vertical
            // scaling is off, b() + d() when horizontal scaling is off.
            scaled = std::fabs((m.a() + m.c()) * width);
        } else {
            scaled = std::fabs((m.b() + m.d()) * width);
        }
        // Results are floored and kept within 1..65535, and NaN gives 1, so these lines never drop
        // to zero width.
        line.width = std::isnan(scaled) ? 1 : static_cast<uint16_t>(std::clamp(std::floor(scaled), 1.0, 65535.0));
    } else {
        line.width = scaleWidth(width);
    }
    // With the fill flag, the line is painted by a full fill style, which may be a gradient or a
    // bitmap; otherwise by an RGBA colour.
    if ((line.flags & LineStyle::kHasFill) != 0) {
        readFillStyle(*style);
    } else {
        const Color color = transformColor(m_reader.readRgba());
        style->kind = FillKind::Solid;
        style->color = WideColor::premultiplied(color);
        style->hasTransparency = color.alpha() < 255;
    }
    if (!m_reader.hasError()) {
        prepare(*style);
    }
}

int ShapeParser::readShapeRecord() {
    // A set first bit marks an edge record. The coordinate width is the 4-bit field plus 2, so 2
    // to 17 bits.
    if (m_reader.readBit()) {
        const bool straight = m_reader.readBit();
        const int bits = static_cast<int>(m_reader.readUnsignedBits(4)) + 2;
        m_edgeStraight = straight;
        // Start points come from the mapped pen, so each edge begins exactly where the previous
        // one ended in device space.
        m_edgeStart = m_mappedPen;
        m_gridStart = m_gridPen;
        if (straight) {
            int64_t dx = 0;
            int64_t dy = 0;
            // A set general-line bit reads both deltas; otherwise the next bit chooses dy only
            // (set) or dx only (clear).
            if (m_reader.readBit()) {
                dx = m_reader.readSignedBits(bits);
                dy = m_reader.readSignedBits(bits);
            } else if (m_reader.readBit()) {
                dy = m_reader.readSignedBits(bits);
            } else {
                dx = m_reader.readSignedBits(bits);
            }
            m_pen = Point{clampPen(m_pen.x + dx), clampPen(m_pen.y + dy)};
            m_edgeEnd = mapPoint(m_params.deviceMatrix, m_pen.x, m_pen.y);
            // A straight edge's control point is the midpoint of its mapped ends; the shift rounds
            // toward negative infinity.
            m_edgeControl = Point{(m_edgeStart.x + m_edgeEnd.x) >> 1, (m_edgeStart.y + m_edgeEnd.y) >> 1};
            if (m_params.scalingGrid != nullptr) {
                m_gridEnd = mapThroughGrid(m_pen.x, m_pen.y);
                m_gridControl = Point{(m_gridStart.x + m_gridEnd.x) >> 1, (m_gridStart.y + m_gridEnd.y) >> 1};
            }
        } else {
            const int64_t controlDx = m_reader.readSignedBits(bits);
            const int64_t controlDy = m_reader.readSignedBits(bits);
            const int64_t anchorDx = m_reader.readSignedBits(bits);
            const int64_t anchorDy = m_reader.readSignedBits(bits);
            // Points are mapped, never deltas, so rounding does not drift along a path.
            const Point control{clampPen(m_pen.x + controlDx), clampPen(m_pen.y + controlDy)};
            // The anchor delta is relative to the control point, not to the pen: pen (0, 0) with
            // control delta (10, 0) and anchor delta (0, 10) ends at (10, 10).
            m_pen = Point{clampPen(control.x + anchorDx), clampPen(control.y + anchorDy)};
            m_edgeControl = mapPoint(m_params.deviceMatrix, control.x, control.y);
            m_edgeEnd = mapPoint(m_params.deviceMatrix, m_pen.x, m_pen.y);
            if (m_params.scalingGrid != nullptr) {
                m_gridControl = mapThroughGrid(control.x, control.y);
                m_gridEnd = mapThroughGrid(m_pen.x, m_pen.y);
            }
        }
        m_mappedPen = m_edgeEnd;
        m_gridPen = m_gridEnd;
        return kEdgeRecord;
    }

    const int flags = static_cast<int>(m_reader.readUnsignedBits(5));
    if (flags == 0) {
        return kEndRecord;
    }
    if ((flags & kMoveTo) != 0) {
        const int bits = static_cast<int>(m_reader.readUnsignedBits(5));
        const int64_t x = m_reader.readSignedBits(bits);
        const int64_t y = m_reader.readSignedBits(bits);
        // Move-to coordinates are absolute, not deltas.
        m_pen = Point{x, y};
        m_mappedPen = mapPoint(m_params.deviceMatrix, x, y);
        if (m_params.scalingGrid != nullptr) {
            m_gridPen = mapThroughGrid(x, y);
        }
    }
    if ((flags & kFill0) != 0) {
        // Indices are read with the index widths in force before this record; new arrays in the
        // same record are read after them.
        m_fill0Index = m_reader.readUnsignedBits(m_fillBits);
    }
    if ((flags & kFill1) != 0) {
        m_fill1Index = m_reader.readUnsignedBits(m_fillBits);
    }
    if ((flags & kLine) != 0) {
        m_lineIndex = m_reader.readUnsignedBits(m_lineBits);
    }
    if ((flags & kNewStyles) != 0) {
        // A record may bring new arrays only when the caller reads style arrays; otherwise the
        // record is malformed.
        if (m_params.styleArrays == StyleArrays::Absent) {
            m_reader.setError();
        } else {
            // m_styleBase moves past the old arrays, so fillOrder keeps rising.
            m_styleBase += m_fillCount + m_lineCount;
            readStyleArrays();
            // Indices from earlier records named styles of the old arrays: they name nothing in
            // the new ones. (Checking them against the new arrays would fail valid shapes whose
            // new arrays are shorter.)
            if ((flags & kFill0) == 0) {
                m_fill0Index = 0;
            }
            if ((flags & kFill1) == 0) {
                m_fill1Index = 0;
            }
            if ((flags & kLine) == 0) {
                m_lineIndex = 0;
            }
        }
    }
    // Indices set by this record are resolved against the tables in force after it (new ones
    // included).
    auto checkIndex = [this](int64_t& index, uint32_t count) {
        // Example: with 3 fills, a fill index of 5 is reset to 0 and marks an error, while index 3
        // is kept. Index 0 always passes and means no style.
        if (index < 0 || index > static_cast<int64_t>(count)) {
            index = 0;
            m_reader.setError();
        }
    };
    checkIndex(m_fill0Index, m_fillCount);
    checkIndex(m_fill1Index, m_fillCount);
    checkIndex(m_lineIndex, m_lineCount);
    return flags;
}

void ShapeParser::applyFillChange(EdgeBuilder& builder, EdgeBuilder* gridBuilder) {
    // Indices have been checked against the counts, and the tables have count + 1 slots, so these
    // reads stay inside the table.
    FillStyle* fill0 = m_fills[m_fill0Index];
    FillStyle* fill1 = m_fills[m_fill1Index];
    EdgeRule rule = EdgeRule::TwoSided;
    // Example: fill0 index 0 and fill1 index 2 give fill0 = style 2, fill1 null, and the even-odd
    // or non-zero rule. Both set, or both empty, keeps the two-sided rule.
    if ((fill0 == nullptr) != (fill1 == nullptr)) {
        // One-sided: the style moves to the fill-0 position.
        fill0 = fill0 != nullptr ? fill0 : fill1;
        fill1 = nullptr;
        rule = m_nonZeroWinding ? EdgeRule::NonZero : EdgeRule::EvenOdd;
    }
    builder.setFills(fill0, fill1, rule);
    if (gridBuilder != nullptr) {
        // Both builders get the same fills, so the grid-mapped edges paint the styles that the
        // plain ones measure.
        gridBuilder->setFills(fill0, fill1, rule);
    }
}

void ShapeParser::restartLine() {
    Stroker* stroker = m_params.stroker;
    // A move or a line change ends the current stroke path first, so a stroke never joins across a
    // move.
    if (m_pathOpen && stroker != nullptr) {
        stroker->finishPath();
    }
    m_pathOpen = false;
    const LineStyle& line = m_lines[m_lineIndex];
    // Index 0, a line whose fill is null (as in a mask layer), lines not being drawn, or no
    // stroker all leave no path open.
    if (line.fill != nullptr && m_params.lines == LineHandling::Draw && stroker != nullptr) {
        stroker->beginPath(line);
        m_pathOpen = true;
    }
}

void ShapeParser::readIndexBits() {
    // Used when the records carry no style arrays: only the two 4-bit index widths come before
    // them.
    m_reader.startBits();
    m_fillBits = static_cast<int>(m_reader.readUnsignedBits(4));
    m_lineBits = static_cast<int>(m_reader.readUnsignedBits(4));
}

void ShapeParser::shareStyleTables(const ShapeParser& owner) {
    // Only the pointers are copied, so the owner's tables must outlive this parser and must not be
    // reallocated by new style arrays in the meantime.
    m_fills = owner.m_fills;
    m_fillCount = owner.m_fillCount;
    m_lines = owner.m_lines;
    m_lineCount = owner.m_lineCount;
}

// Under a scaling grid, bitmap and gradient fills are stretched from the plain geometry's
// bounds onto the grid-mapped geometry's bounds.
void ShapeParser::restretchGridFills() {
    if (m_params.preparer == nullptr) {
        return;
    }
    for (const auto& owned : m_out.styles()) {
        FillStyle& style = *owned;
        // Only bitmap and gradient fills with measured bounds are stretched; slot 0 holds the
        // plain bounds and slot 1 the grid-mapped ones.
        if ((style.kind != FillKind::Bitmap && style.kind != FillKind::Gradient) || !style.bounds) {
            continue;
        }
        const Rect& plain = (*style.bounds)[0];
        const Rect& grid = (*style.bounds)[1];
        // Empty or zero-size bounds are skipped, which also keeps the divisions below from
        // dividing by zero.
        if (plain.isEmpty() || grid.isEmpty() || plain.width() == 0 || plain.height() == 0) {
            continue;
        }
        const double sx = static_cast<double>(grid.width()) / static_cast<double>(plain.width());
        const double sy = static_cast<double>(grid.height()) / static_cast<double>(plain.height());
        // The stretch maps the plain bounds onto the grid bounds: plain x 10..110 onto grid x
        // 0..400 gives sx = 4 and tx = 0 − 10 × 4 = −40.
        const Matrix stretch = Matrix::fromFloat(
            sx, 0, 0, sy, saturatingDoubleToInt32(std::nearbyint(grid.xmin - plain.xmin * sx)),
            saturatingDoubleToInt32(std::nearbyint(grid.ymin - plain.ymin * sy)));
        m_params.preparer->prepareForInstance(style, m_params.deviceMatrix, &stretch);
    }
}

bool ShapeParser::build() {
    if (m_params.styleArrays == StyleArrays::Read) {
        readStyleArrays();
    } else {
        // Without style arrays, the glyph fill sits at index 1 and is the only fill; when there is
        // none, any fill index other than 0 fails the check in readShapeRecord.
        m_fillCount = m_params.glyphFill != nullptr ? 1 : 0;
        m_fills[1] = m_params.glyphFill;
        readIndexBits();
    }

    // The edge list is capped at maxEdgeRecords before any edge is added.
    m_out.edges().setCapacity(m_params.maxEdgeRecords);
    EdgeBuilder builder(m_out.edges(), m_params.rootVersion);
    builder.setCoordinateLimit(m_params.coordinateLimit);
    std::optional<EdgeBuilder> gridBuilder;
    if (m_params.scalingGrid != nullptr) {
        // The plain geometry only measures the fills' bounds; the grid-mapped one is drawn.
        builder.setFlags(EdgeBuilder::kBoundsOnly | EdgeBuilder::kBoundsToPlainRect);
        gridBuilder.emplace(m_out.edges(), m_params.rootVersion);
        gridBuilder->setCoordinateLimit(m_params.coordinateLimit);
        gridBuilder->setFlags(EdgeBuilder::kBoundsToGridRect);
    }
    const bool drawLines = m_params.lines == LineHandling::Draw && m_params.stroker != nullptr;
    bool fillActive = false;
    bool lineActive = false;

    while (!m_reader.hasError()) {
        const int record = readShapeRecord();
        if (m_reader.hasError() || record == kEndRecord) {
            break;
        }
        if (record == kEdgeRecord) {
            const EdgeShape shape = m_edgeStraight ? EdgeShape::Straight : EdgeShape::Curve;
            // Edges outside any fill add nothing to the builders, but they may still be stroked
            // below.
            if (fillActive) {
                builder.addEdge(static_cast<int32_t>(m_edgeStart.x), static_cast<int32_t>(m_edgeStart.y),
                                static_cast<int32_t>(m_edgeControl.x), static_cast<int32_t>(m_edgeControl.y),
                                static_cast<int32_t>(m_edgeEnd.x), static_cast<int32_t>(m_edgeEnd.y), shape);
                if (gridBuilder) {
                    gridBuilder->addEdge(static_cast<int32_t>(m_gridStart.x), static_cast<int32_t>(m_gridStart.y),
                                         static_cast<int32_t>(m_gridControl.x),
                                         static_cast<int32_t>(m_gridControl.y), static_cast<int32_t>(m_gridEnd.x),
                                         static_cast<int32_t>(m_gridEnd.y), shape);
                }
                // A builder failure ends parsing as malformed; edges added earlier are kept.
                if (builder.failed() || (gridBuilder && gridBuilder->failed())) {
                    m_reader.setError();
                    break;
                }
            }
            if (lineActive && drawLines) {
                // When a grid is set, strokes follow the grid-mapped points, matching the drawn
                // fill geometry.
                const bool grid = m_params.scalingGrid != nullptr;
                const Point& s = grid ? m_gridStart : m_edgeStart;
                const Point& c = grid ? m_gridControl : m_edgeControl;
                const Point& e = grid ? m_gridEnd : m_edgeEnd;
                m_params.stroker->addSegment(static_cast<int32_t>(s.x), static_cast<int32_t>(s.y),
                                             static_cast<int32_t>(c.x), static_cast<int32_t>(c.y),
                                             static_cast<int32_t>(e.x), static_cast<int32_t>(e.y), shape);
            }
            continue;
        }
        if ((record & (kFill0 | kFill1)) != 0) {
            applyFillChange(builder, gridBuilder ? &*gridBuilder : nullptr);
            // fillActive is read back from the builder, so a change to two empty fills stops edges
            // from being added.
            fillActive = builder.fill0() != nullptr || builder.fill1() != nullptr;
        }
        if ((record & (kMoveTo | kLine)) != 0) {
            restartLine();
            // lineActive repeats restartLine's test without the stroker check, which drawLines
            // adds when segments are added.
            lineActive = m_lines[m_lineIndex].fill != nullptr && m_params.lines == LineHandling::Draw;
        }
    }
    // An open path is finished even after an error, so the stroker gets the part built before the
    // fault.
    if (m_pathOpen && m_params.stroker != nullptr) {
        m_params.stroker->finishPath();
        m_pathOpen = false;
    }
    if (m_params.scalingGrid != nullptr) {
        // Restretching runs after all edges are added, when both bounds of each fill are complete.
        restretchGridFills();
    }
    // False means the data was malformed; the edges and styles built so far stay in m_out.
    return !m_reader.hasError();
}

} // namespace vexel

// Morph style arrays read at a ratio and written in the shape style form.
#include "render/morph_style_arrays.h"

#include "movie/tag_table.h"
#include "render/fill_style.h"
#include "render/line_style.h"
#include "render/morph_interpolation.h"

namespace vexel {
namespace {

// Smallest encodings: a fill is a type byte and at least three more (a gradient's two one-byte
// matrices and header, a bitmap's id and matrices, or two colours); a tag-46 line is two widths
// and two colours; a tag-84 line two widths, flags and at least four bytes of colour or fill.
constexpr int32_t kMinFillBytes = 4;
constexpr int32_t kMinPlainLineBytes = 12;
constexpr int32_t kMinExtendedLineBytes = 10;

void writeCount(MovieWriter& out, uint32_t count) {
    if (count >= 0xFF) {
        out.writeU8(0xFF);
        out.writeU16(static_cast<uint16_t>(count));
    } else {
        out.writeU8(static_cast<uint8_t>(count));
    }
}

} // namespace

MorphStyleArrays::MorphStyleArrays(uint16_t tagCode, uint16_t ratio, uint8_t movieVersion)
    : m_tagCode(tagCode), m_ratio(ratio), m_movieVersion(movieVersion) {}

// The stored count is read exactly, as the shape parser does; the 0xFF escape only changes how
// it is written.
uint32_t MorphStyleArrays::readCount(TagReader& reader, MovieWriter& out, int32_t minBytesEach) {
    uint32_t count = reader.readU8();
    if (count == 0xFF) {
        count = reader.readU16();
    }
    if (reader.hasError() || static_cast<int64_t>(count) * minBytesEach > reader.remaining()) {
        reader.setError();
        return 0;
    }
    writeCount(out, count);
    return count;
}

void MorphStyleArrays::convertColor(TagReader& reader, MovieWriter& out) {
    const Color start = reader.readRgba();
    const Color end = reader.readRgba();
    out.writeRgba(interpolateMorphColor(start, end, m_ratio));
}

void MorphStyleArrays::convertGradient(TagReader& reader, MovieWriter& out, uint8_t type,
                                       bool& gradientWithAlpha) {
    const Matrix startMatrix = reader.readMatrix();
    const Matrix endMatrix = reader.readMatrix();
    out.writeMatrix(interpolateMorphMatrix(startMatrix, endMatrix, m_ratio));
    // Spread, interpolation and record count are shared by both ends.
    const uint8_t header = reader.readU8();
    out.writeU8(header);
    for (int i = 0; i < (header & 0x0F); ++i) {
        const uint8_t startRatio = reader.readU8();
        const Color startColor = reader.readRgba();
        const uint8_t endRatio = reader.readU8();
        const Color endColor = reader.readRgba();
        gradientWithAlpha = gradientWithAlpha || startColor.alpha() < 255 || endColor.alpha() != 255;
        out.writeU8(static_cast<uint8_t>(interpolateMorphValue(startRatio, endRatio, m_ratio)));
        out.writeRgba(interpolateMorphColor(startColor, endColor, m_ratio));
    }
    if (type == fill_type::kFocalGradient) {
        const int16_t startFocal = reader.readS16();
        const int16_t endFocal = reader.readS16();
        out.writeS16(static_cast<int16_t>(interpolateMorphValue(startFocal, endFocal, m_ratio)));
    }
}

// The type byte is tested as the shape parser tests it, so both agree on what follows it.
void MorphStyleArrays::convertFill(TagReader& reader, MovieWriter& out, bool& gradientWithAlpha) {
    const uint8_t type = reader.readU8();
    out.writeU8(type);
    if ((type & 0x10) != 0) {
        convertGradient(reader, out, type, gradientWithAlpha);
    } else if ((type & 0x40) != 0) {
        out.writeU16(reader.readU16());
        const Matrix startMatrix = reader.readMatrix();
        const Matrix endMatrix = reader.readMatrix();
        out.writeMatrix(m_movieVersion < 8 ? startMatrix
                                           : interpolateMorphMatrix(startMatrix, endMatrix, m_ratio));
    } else if (type != 0) {
        reader.setError();
    } else {
        convertColor(reader, out);
    }
}

void MorphStyleArrays::convertLine(TagReader& reader, MovieWriter& out, Line& line) {
    const uint16_t startWidth = reader.readU16();
    const uint16_t endWidth = reader.readU16();
    line.width = static_cast<uint16_t>(interpolateMorphValue(startWidth, endWidth, m_ratio));
    out.writeU16(line.width);
    if (m_tagCode != tag::DefineMorphShape2) {
        convertColor(reader, out);
        return;
    }
    line.flags = reader.readU16();
    out.writeU16(line.flags);
    if (((line.flags & LineStyle::kJoinMask) >> LineStyle::kJoinShift) == LineStyle::kMiterJoin) {
        out.writeU16(reader.readU16());
    }
    if ((line.flags & LineStyle::kHasFill) != 0) {
        convertFill(reader, out, line.gradientWithAlpha);
    } else {
        convertColor(reader, out);
    }
}

bool MorphStyleArrays::convert(TagReader& reader, MovieWriter& out) {
    m_fillsWithAlpha.clear();
    m_lines.clear();
    const uint32_t fillCount = readCount(reader, out, kMinFillBytes);
    if (reader.hasError()) {
        return false;
    }
    m_fillsWithAlpha.reserve(fillCount);
    for (uint32_t i = 0; i < fillCount && !reader.hasError(); ++i) {
        bool withAlpha = false;
        convertFill(reader, out, withAlpha);
        m_fillsWithAlpha.push_back(withAlpha);
    }
    const uint32_t lineCount =
        reader.hasError()
            ? 0
            : readCount(reader, out,
                        m_tagCode == tag::DefineMorphShape2 ? kMinExtendedLineBytes : kMinPlainLineBytes);
    if (reader.hasError()) {
        return false;
    }
    m_lines.reserve(lineCount);
    for (uint32_t i = 0; i < lineCount && !reader.hasError(); ++i) {
        convertLine(reader, out, m_lines.emplace_back());
    }
    return !reader.hasError();
}

} // namespace vexel

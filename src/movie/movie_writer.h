// MovieWriter: the mirror of TagReader. Builds movie files in memory: byte fields, bit fields
// (most significant bit first), records, tag headers in the short or long form, and whole movies
// with the declared length filled in last and optional compression of the body.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/color.h"
#include "base/color_transform.h"
#include "base/matrix.h"
#include "base/rect.h"

namespace vexel {

enum class TagHeaderForm { Automatic, Long };
enum class MovieCompression { None, Zlib };

struct MovieHeader {
    uint8_t version = 10;
    Rect frameRect = Rect::fromEdges(0, 550 * 20, 0, 400 * 20);
    uint16_t frameRate = 12 << 8; // 8.8 fixed
    uint16_t frameCount = 1;
};

class MovieWriter {
public:
    MovieWriter() = default;

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    std::vector<uint8_t> takeBytes();
    size_t size() const { return m_bytes.size(); }

    void writeU8(uint8_t value);
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    void writeS16(int16_t value) { writeU16(static_cast<uint16_t>(value)); }
    void writeS32(int32_t value) { writeU32(static_cast<uint32_t>(value)); }
    void writeFloat(float value);
    void writeDouble(double value);
    void writeBytes(std::span<const uint8_t> bytes);
    // The text and its terminating zero.
    void writeString(std::string_view text);
    void writeVariableU32(uint32_t value);

    // Bit fields; flushBits pads the last partial byte with zeros.
    void writeUnsignedBits(uint32_t value, int bits);
    void writeSignedBits(int32_t value, int bits);
    void writeBit(bool value) { writeUnsignedBits(value ? 1 : 0, 1); }
    void flushBits();
    // Smallest field widths that hold a value.
    static int unsignedBitsNeeded(uint32_t value);
    static int signedBitsNeeded(int32_t value);

    void writeRect(const Rect& rect);
    void writeMatrix(const Matrix& matrix);
    void writeColorTransform(const ColorTransform& transform, ColorTransformVariant variant);
    void writeRgb(Color color);
    void writeRgba(Color color);

    // A tag header for a body of `length` bytes.
    void writeTagHeader(uint16_t code, uint32_t length, TagHeaderForm form = TagHeaderForm::Automatic);
    // A whole tag: header then body.
    void writeTag(uint16_t code, std::span<const uint8_t> body, TagHeaderForm form = TagHeaderForm::Automatic);
    // Nested form: bytes written between beginTag and endTag become the body (tags may nest).
    void beginTag(uint16_t code, TagHeaderForm form = TagHeaderForm::Automatic);
    void endTag();

    // Whole movies: the 8-byte header and frame header, then tags, then finishMovie, which
    // fills in the declared length and compresses the body when asked.
    void beginMovie(const MovieHeader& header);
    std::vector<uint8_t> finishMovie(MovieCompression compression = MovieCompression::None);

private:
    struct OpenTag {
        uint16_t code;
        TagHeaderForm form;
        size_t bodyStart;
    };

    std::vector<uint8_t> m_bytes;
    std::vector<OpenTag> m_openTags;
    uint32_t m_bitBuffer = 0;
    int m_bitCount = 0;
};

} // namespace vexel

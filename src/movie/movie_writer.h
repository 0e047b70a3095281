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

    // Bytes written so far; pending bits of an unfinished byte are not included until flushBits.
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    // Flushes pending bits, hands over the bytes and starts afresh.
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

    // Bit fields (0 to 32 bits; wider values are cut to their low bits); flushBits pads the last
    // partial byte with zeros. Every byte-level write flushes pending bits first.
    void writeUnsignedBits(uint32_t value, int bits);
    void writeSignedBits(int32_t value, int bits);
    void writeBit(bool value) { writeUnsignedBits(value ? 1 : 0, 1); }
    void flushBits();
    // Smallest field widths that hold a value: 0 for 0 (a 0-bit field reads as 0), and for
    // signed values one more bit than the magnitude needs, for the sign.
    static int unsignedBitsNeeded(uint32_t value);
    static int signedBitsNeeded(int32_t value);

    // Records, each starting and ending on a byte boundary with the smallest field widths.
    // Values wider than the record's largest field (31 bits for rectangles and matrices,
    // 15 for colour transforms) are clamped to the nearest value that fits.
    void writeRect(const Rect& rect);
    // Float matrices are converted to fixed first; scale and rotation terms are written only
    // when they differ from the identity.
    void writeMatrix(const Matrix& matrix);
    // Only the multipliers and addends that differ from 256 and 0 are written; the record's
    // flags follow from them (the transform's own flags field is not consulted).
    void writeColorTransform(const ColorTransform& transform, ColorTransformVariant variant);
    void writeRgb(Color color);
    void writeRgba(Color color);

    // A tag header for a body of `length` bytes: the short form when Automatic and the length
    // is below 63, the long form otherwise. Codes are 10 bits wide.
    void writeTagHeader(uint16_t code, uint32_t length, TagHeaderForm form = TagHeaderForm::Automatic);
    // A whole tag: header then body.
    void writeTag(uint16_t code, std::span<const uint8_t> body,
                  TagHeaderForm form = TagHeaderForm::Automatic);
    // Nested form: bytes written between beginTag and endTag become the body (tags may nest).
    void beginTag(uint16_t code, TagHeaderForm form = TagHeaderForm::Automatic);
    // Inserts the header in front of the body, choosing the form now that the length is known.
    // An endTag without a matching beginTag makes finishMovie fail.
    void endTag();
    int openTagCount() const { return static_cast<int>(m_openTags.size()); }

    // Whole movies: beginMovie discards anything written before and writes the 8-byte header
    // and the frame header; then tags; then finishMovie, which fills in the declared length
    // (the size of the whole uncompressed file) and, for Zlib, writes "ZVQ" and compresses
    // everything after the first 8 bytes. finishMovie returns an empty vector, and keeps the
    // writer's contents, when no movie was begun, tags are still open or unbalanced, or the
    // movie is too large; on success the writer starts afresh.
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
    // Pending bits of the unfinished byte, right-aligned; fewer than 8.
    uint32_t m_bitBuffer = 0;
    int m_bitCount = 0;
    bool m_movieBegun = false;
    bool m_unbalancedTags = false;
};

} // namespace vexel

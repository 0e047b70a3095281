// TagReader: the byte and bit reader over a movie image, including tag headers.
//
// Promises: no read ever touches memory outside [data, data + size). Reading past the limit
// (or past the end of the buffer) returns zeros, reads nothing and sets a sticky error flag
// that callers check once per record or tag. Bit fields are read most significant bit first;
// every record starts at a byte boundary and leaves the position on the first byte after it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/color.h"
#include "base/color_transform.h"
#include "base/matrix.h"
#include "base/rect.h"

namespace vexel {

class TagReader {
public:
    // Limit value of a reader that is bounded only by its buffer.
    static constexpr int32_t kUnbounded = 0x7FFFFFFF;
    // Tag end before any tag header has been read.
    static constexpr int32_t kNoTagEnd = 0x20000000;
    // Results of readTagHeader besides a tag code.
    static constexpr int32_t kTagIncomplete = -1;
    static constexpr int32_t kTagMalformed = -2;

    TagReader() = default;
    // A reader over `size` bytes at `data`, starting at `position`, that stops at `limit`
    // (an offset from `data`; kUnbounded or -1 mean the end of the buffer).
    TagReader(const uint8_t* data, int32_t size, int32_t position = 0, int32_t limit = kUnbounded);
    explicit TagReader(std::span<const uint8_t> bytes) : TagReader(bytes.data(), static_cast<int32_t>(bytes.size())) {}

    // A reader over the body of the current tag: same buffer, from the position to the tag end.
    TagReader tagBodyReader() const;

    const uint8_t* data() const { return m_data; }
    int32_t size() const { return m_size; }
    int32_t position() const { return m_position; }
    void setPosition(int32_t position);
    int32_t limit() const { return m_limit; }
    void setLimit(int32_t limit);
    // Bytes from the position to the effective limit (never negative).
    int32_t remaining() const;

    bool hasError() const { return m_error; }
    void setError() { m_error = true; }
    void clearError() { m_error = false; }

    int32_t tagStart() const { return m_tagStart; }
    int32_t tagEnd() const { return m_tagEnd; }
    int32_t tagCode() const { return m_tagCode; }

    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    int16_t readS16() { return static_cast<int16_t>(readU16()); }
    int32_t readS32() { return static_cast<int32_t>(readU32()); }
    float readFloat();
    double readDouble();

    // Reads n bytes in place, clamped to the tag end when a tag is current. Passing the limit
    // sets the error flag and yields an empty span, with the position unchanged.
    std::span<const uint8_t> readBytes(int32_t n);
    void skip(int32_t n);

    // A zero-terminated string in place; the position moves past the zero. Without a zero
    // before the limit there is no string: nullopt, and the error flag is set.
    std::optional<std::string_view> readString();

    // 1 to 5 bytes, 7 bits each, least significant group first.
    uint32_t readVariableU32();

    // Bit fields (n from 0 to 32; 0 reads 0 and consumes nothing).
    uint32_t readUnsignedBits(int n);
    int32_t readSignedBits(int n);
    bool readBit() { return readUnsignedBits(1) != 0; }
    // Drops the bit buffer so the next read starts at a byte boundary.
    void startBits();
    // Gives back whole unread bytes of the bit buffer so the position is right after the record.
    void align();

    Rect readRect();
    Matrix readMatrix();
    ColorTransform readColorTransform(ColorTransformVariant variant);
    Color readRgb();
    Color readRgba();

    // Reads a tag header at the position, given the number of bytes held so far.
    // Returns the tag code (0 or more), kTagIncomplete when the tag is not completely held
    // (the position is restored) or kTagMalformed. On success the position is at the body.
    int32_t readTagHeader(int32_t bytesHeld);

private:
    int32_t effectiveLimit() const;
    bool fill(int bits);

    const uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;
    int32_t m_limit = kUnbounded;
    int32_t m_tagStart = 0;
    int32_t m_tagEnd = kNoTagEnd;
    int32_t m_tagCode = 0;
    bool m_error = false;
    uint32_t m_bitBuffer = 0;
    int m_bitCount = 0;
};

} // namespace vexel

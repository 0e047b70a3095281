// TagReader: the byte and bit reader over a movie image, including tag headers.
//
// Promises: no read ever touches memory outside [data, data + size). Reading past the limit
// (or past the end of the buffer) returns zeros and sets a sticky error flag that callers
// check once per record or tag. A failed fixed-width read, skip or string read leaves the
// position at the limit, so loops bounded by the position always end; a failed readBytes
// leaves it unchanged. Bit fields are read most significant bit first; every record starts
// at a byte boundary and leaves the position on the first byte after it. Reads never allocate.
#pragma once

#include <algorithm>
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
    // Offsets are 32-bit: a larger span is read only up to its first 2 GiB.
    explicit TagReader(std::span<const uint8_t> bytes)
        : TagReader(bytes.data(), static_cast<int32_t>(std::min<size_t>(bytes.size(), kUnbounded))) {}

    // A reader over the body of the current tag: same buffer, from the position to the tag end.
    TagReader tagBodyReader() const;

    const uint8_t* data() const { return m_data; }
    int32_t size() const { return m_size; }
    int32_t position() const { return m_position; }
    // Moves the position and drops any buffered bits.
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

    uint8_t readU8() {
        if (m_position >= 0 && m_position < m_end) [[likely]] {
            return m_data[m_position++];
        }
        failRead();
        return 0;
    }
    uint16_t readU16() {
        if (m_position >= 0 && m_end - m_position >= 2) [[likely]] {
            const uint8_t* p = m_data + m_position;
            m_position += 2;
            return static_cast<uint16_t>(p[0] | (p[1] << 8));
        }
        failRead();
        return 0;
    }
    uint32_t readU32() {
        if (m_position >= 0 && m_end - m_position >= 4) [[likely]] {
            const uint8_t* p = m_data + m_position;
            m_position += 4;
            return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        }
        failRead();
        return 0;
    }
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

    // Bit fields (n from 0 to 32; 0 reads 0 and consumes nothing; other widths set the error).
    // The buffer is refilled four bytes at a time; bytes past the limit refill as zeros, and
    // consuming any of those bits sets the error flag.
    uint32_t readUnsignedBits(int n) {
        if (n > 0 && n <= m_bitCount) [[likely]] {
            uint32_t result = m_bitBuffer >> (32 - n);
            m_bitBuffer = n == 32 ? 0 : m_bitBuffer << n;
            m_bitCount -= n;
            if (m_bitsPastLimit) [[unlikely]] {
                checkBitsWithinLimit();
            }
            return result;
        }
        return readUnsignedBitsRefill(n);
    }
    int32_t readSignedBits(int n) {
        uint32_t value = readUnsignedBits(n);
        if (n > 0 && n < 32 && (value >> (n - 1)) != 0) {
            value |= ~0u << n;
        }
        return static_cast<int32_t>(value);
    }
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
    // (the position is restored) or kTagMalformed (the position is restored; the error flag is
    // set when the position itself is out of range). A tag that ends beyond a bounded limit
    // is malformed: it overruns the body that holds it. On success the position is at the body
    // and tagStart/tagEnd/tagCode describe the tag.
    int32_t readTagHeader(int32_t bytesHeld);

private:
    // Offset past the last readable byte: the limit clamped to the buffer.
    int32_t effectiveLimit() const { return m_end; }
    bool isBounded() const { return m_limit != kUnbounded; }
    void failRead();
    uint32_t readUnsignedBitsRefill(int n);
    uint32_t loadWord();
    void checkBitsWithinLimit();

    const uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;
    int32_t m_limit = kUnbounded;
    int32_t m_end = 0;
    int32_t m_tagStart = 0;
    int32_t m_tagEnd = kNoTagEnd;
    int32_t m_tagCode = 0;
    bool m_error = false;
    uint32_t m_bitBuffer = 0;
    int m_bitCount = 0;
    // Set when the last refill reached past the limit, so reads from the buffer must check.
    bool m_bitsPastLimit = false;
};

} // namespace vexel

// TagReader: byte, bit, record and tag-header reads over a movie image, bounds-checked.
#include "movie/tag_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace vexel {

// A null pointer or non-positive size gives an empty image; the position is kept as given, even
// out of range, and each read checks it.
TagReader::TagReader(const uint8_t* data, int32_t size, int32_t position, int32_t limit)
    : m_data(data), m_size(data != nullptr && size > 0 ? size : 0), m_position(position) {
    // setLimit derives m_end from m_size, so it must run after m_size is set.
    setLimit(limit);
}

// A reader over the current tag's body: same image, starting at the present position, limited to
// the tag end, and carrying the tag's bounds and code so readBytes can clip to them.
TagReader TagReader::tagBodyReader() const {
    TagReader body(m_data, m_size, m_position, m_tagEnd);
    body.m_tagStart = m_tagStart;
    body.m_tagEnd = m_tagEnd;
    body.m_tagCode = m_tagCode;
    return body;
}

// Pending bits belong to the old place, so the bit buffer is reset.
void TagReader::setPosition(int32_t position) {
    m_position = position;
    startBits();
}

void TagReader::setLimit(int32_t limit) {
    // -1 maps to kUnbounded; m_end is the limit clamped to the image, the point no read may pass.
    m_limit = limit == -1 ? kUnbounded : limit;
    m_end = std::clamp(m_limit, 0, m_size);
}

int32_t TagReader::remaining() const {
    // A negative position reads as nothing left.
    if (m_position < 0) {
        return 0;
    }
    return std::max(0, m_end - m_position);
}

void TagReader::failRead() {
    m_error = true;
    // Consume the rest, so loops that run until the position reaches an end always stop.
    m_position = std::max(m_position, m_end);
}

float TagReader::readFloat() {
    // The 32-bit pattern from readU32 is reinterpreted unchanged.
    return std::bit_cast<float>(readU32());
}

double TagReader::readDouble() {
    // Checked up front so a double is read whole or not at all; its low word comes first in the
    // stream.
    if (remaining() < 8) {
        failRead();
        return 0.0;
    }
    uint64_t low = readU32();
    uint64_t high = readU32();
    return std::bit_cast<double>(low | (high << 32));
}

std::span<const uint8_t> TagReader::readBytes(int32_t n) {
    // A negative count sets the error without moving the position, unlike failures that go through
    // failRead.
    if (n < 0) {
        m_error = true;
        return {};
    }
    int32_t count = n;
    // Inside the current tag a request is cut to the bytes left in the tag, so asking for 10 with
    // 4 left yields those 4 instead of failing.
    if (m_position >= m_tagStart && m_position <= m_tagEnd) {
        count = std::min(count, m_tagEnd - m_position);
    }
    // Written as count > m_end - m_position so the sum cannot overflow.
    if (m_position < 0 || count > m_end - m_position) {
        m_error = true;
        return {};
    }
    std::span<const uint8_t> bytes(m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    return bytes;
}

void TagReader::skip(int32_t n) {
    if (n < 0) {
        m_error = true;
        return;
    }
    // On overrun the position jumps to the end through failRead rather than moving part of the
    // way.
    if (m_position < 0 || n > m_end - m_position) {
        failRead();
        return;
    }
    m_position += n;
}

std::optional<std::string_view> TagReader::readString() {
    // Even an empty string needs its terminating zero, so having no byte left is an error.
    if (m_position < 0 || m_position >= m_end) {
        failRead();
        return std::nullopt;
    }
    const auto* start = reinterpret_cast<const char*>(m_data + m_position);
    const size_t available = static_cast<size_t>(m_end - m_position);
    // The search stops at m_end, so a name with no zero before the limit fails instead of running
    // on.
    const void* zero = std::memchr(start, 0, available);
    if (zero == nullptr) {
        failRead();
        return std::nullopt;
    }
    const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - start);
    // The position moves past the zero as well; the returned view points into the image.
    m_position += static_cast<int32_t>(length) + 1;
    return std::string_view(start, length);
}

uint32_t TagReader::readVariableU32() {
    uint32_t result = 0;
    // Seven bits per byte, lowest group first; a set top bit means another byte follows, so 0x96
    // 0x01 give 0x16 | (1 << 7) = 150.
    for (int index = 0; index < 4; ++index) {
        const uint32_t byte = readU8();
        result |= (byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0) {
            return result;
        }
    }
    // The fifth byte carries the top bits and always ends the number.
    return result | (static_cast<uint32_t>(readU8()) << 28);
}

// Fetches the next four bytes big-endian for the bit reader and advances by four whether or not
// they all exist.
uint32_t TagReader::loadWord() {
    const int64_t position = m_position;
    uint32_t word = 0;
    // A 64-bit position keeps position + 4 from overflowing near the int32 maximum.
    if (position >= 0 && position + 4 <= m_end) {
        const uint8_t* p = m_data + position;
        word = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
        m_bitsPastLimit = false;
    } else {
        // Near the limit: take the bytes that are there and zeros after them. Whether any of
        // the zero bits is consumed is checked per read.
        for (int index = 0; index < 4; ++index) {
            const int64_t offset = position + index;
            if (offset >= 0 && offset < m_end) {
                word |= static_cast<uint32_t>(m_data[offset]) << (24 - 8 * index);
            }
        }
        m_bitsPastLimit = true;
        if (position < 0) {
            m_error = true;
        }
    }
    // Saturates instead of wrapping the position past the int32 maximum.
    if (position + 4 > std::numeric_limits<int32_t>::max()) {
        m_error = true;
        m_position = std::numeric_limits<int32_t>::max();
    } else {
        m_position = static_cast<int32_t>(position + 4);
    }
    return word;
}

void TagReader::checkBitsWithinLimit() {
    // Consumed bits end at position * 8 minus the bits still buffered; only if that passes the
    // limit was a padding zero used. Position 12 with 20 bits buffered and end 10 gives 96 - 20 =
    // 76, within 80, so no error.
    const int64_t consumedEndBit = static_cast<int64_t>(m_position) * 8 - m_bitCount;
    if (consumedEndBit > static_cast<int64_t>(m_end) * 8) {
        m_error = true;
    }
}

uint32_t TagReader::readUnsignedBitsRefill(int n) {
    // A 0-bit field is valid and reads 0; widths below 0 or above 32 set the error.
    if (n <= 0 || n > 32) {
        if (n != 0) {
            m_error = true;
        }
        return 0;
    }
    // Here n > m_bitCount: take what is left, then the top bits of the next word.
    const int have = m_bitCount;
    // The buffer is left-aligned: its unread bits are the top `have` bits.
    const uint32_t high = have > 0 ? m_bitBuffer >> (32 - have) : 0;
    const uint32_t word = loadWord();
    const int need = n - have;
    uint32_t result;
    // need reaches 32 only with an empty buffer and a 32-bit read; it is split off because
    // shifting a 32-bit value by 32 is undefined.
    if (need == 32) {
        result = word;
        m_bitBuffer = 0;
        m_bitCount = 0;
    } else {
        // With 3 bits held and 8 wanted, the 3 held bits are followed by the top 5 bits of the
        // word, and the other 27 stay in the buffer, left-aligned.
        result = (high << need) | (word >> (32 - need));
        m_bitBuffer = word << need;
        m_bitCount = 32 - need;
    }
    // Only a word fetched near the limit holds padding zeros, so the check is skipped otherwise.
    if (m_bitsPastLimit) {
        checkBitsWithinLimit();
    }
    return result;
}

void TagReader::startBits() {
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_bitsPastLimit = false;
}

void TagReader::align() {
    // Whole unread bytes in the buffer go back to the stream; a partial byte is dropped.
    m_position -= m_bitCount / 8;
    if (m_bitsPastLimit && m_position > m_end) {
        // The record ran past the limit (the error is set): stop at the limit like other reads.
        m_position = m_end;
    }
    startBits();
}

Rect TagReader::readRect() {
    // Bits left over from earlier reads are dropped so the record starts on a byte boundary; the
    // 5-bit width allows fields of up to 31 bits.
    startBits();
    const int bits = static_cast<int>(readUnsignedBits(5));
    Rect rect;
    rect.xmin = readSignedBits(bits);
    rect.xmax = readSignedBits(bits);
    rect.ymin = readSignedBits(bits);
    rect.ymax = readSignedBits(bits);
    align();
    return rect;
}

Matrix TagReader::readMatrix() {
    startBits();
    Matrix matrix;
    // The scale and rotation pairs each sit behind a flag bit and keep the Matrix defaults when
    // absent; the translation is always present.
    if (readBit()) {
        const int bits = static_cast<int>(readUnsignedBits(5));
        matrix.fixedA = readSignedBits(bits);
        matrix.fixedD = readSignedBits(bits);
    }
    if (readBit()) {
        const int bits = static_cast<int>(readUnsignedBits(5));
        matrix.fixedB = readSignedBits(bits);
        matrix.fixedC = readSignedBits(bits);
    }
    const int bits = static_cast<int>(readUnsignedBits(5));
    matrix.tx = readSignedBits(bits);
    matrix.ty = readSignedBits(bits);
    align();
    return matrix;
}

ColorTransform TagReader::readColorTransform(ColorTransformVariant variant) {
    startBits();
    ColorTransform transform;
    // The two flag bits choose which groups follow; the 4-bit width gives fields of 0 to 15 bits.
    transform.flags = static_cast<uint8_t>(readUnsignedBits(2));
    const int bits = static_cast<int>(readUnsignedBits(4));
    // Only the WithAlpha variant carries alpha terms.
    const bool withAlpha = variant == ColorTransformVariant::WithAlpha;
    // Fields are at most 15 bits wide, so every value fits in 16 bits.
    if ((transform.flags & ColorTransform::kHasMultipliers) != 0) {
        transform.redMultiplier = static_cast<int16_t>(readSignedBits(bits));
        transform.greenMultiplier = static_cast<int16_t>(readSignedBits(bits));
        transform.blueMultiplier = static_cast<int16_t>(readSignedBits(bits));
        if (withAlpha) {
            transform.alphaMultiplier = static_cast<int16_t>(readSignedBits(bits));
        }
    }
    if ((transform.flags & ColorTransform::kHasAddends) != 0) {
        transform.redAddend = static_cast<int16_t>(readSignedBits(bits));
        transform.greenAddend = static_cast<int16_t>(readSignedBits(bits));
        transform.blueAddend = static_cast<int16_t>(readSignedBits(bits));
        if (withAlpha) {
            transform.alphaAddend = static_cast<int16_t>(readSignedBits(bits));
        }
    }
    align();
    return transform;
}

Color TagReader::readRgb() {
    const uint8_t red = readU8();
    const uint8_t green = readU8();
    const uint8_t blue = readU8();
    // RGB colours come out opaque.
    return Color::fromRgba(red, green, blue, 255);
}

Color TagReader::readRgba() {
    const uint8_t red = readU8();
    const uint8_t green = readU8();
    const uint8_t blue = readU8();
    const uint8_t alpha = readU8();
    return Color::fromRgba(red, green, blue, alpha);
}

int32_t TagReader::readTagHeader(int32_t bytesHeld) {
    // A header may not start before the image or past a bounded limit.
    if (m_position < 0 || (isBounded() && m_limit < m_position)) {
        m_error = true;
        return kTagMalformed;
    }
    startBits();
    // The tag start is recorded even when the header turns out incomplete or malformed.
    m_tagStart = m_position;
    // All arithmetic in 64 bits: a hostile length must not wrap the tag end below the position.
    const int64_t start = m_position;
    // Only the first bytesHeld bytes are treated as present, clamped to the image; a header or tag
    // reaching past them gives kTagIncomplete rather than an error.
    const int64_t held = std::clamp<int64_t>(bytesHeld, 0, m_size);
    const int64_t headerEnd = isBounded() ? std::min<int64_t>(held, m_limit) : held;
    if (headerEnd - start < 2) {
        return kTagIncomplete;
    }
    const uint8_t* p = m_data + start;
    // Little-endian 16 bits: the top 10 are the code, the low 6 the length, 63 meaning a 32-bit
    // length follows; bytes 0x43 0x02 give 0x0243, code 9 and length 3.
    const uint32_t codeAndLength = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    int64_t length = codeAndLength & 0x3F;
    int64_t bodyStart = start + 2;
    if (length == 0x3F) {
        if (headerEnd - start < 6) {
            return kTagIncomplete;
        }
        const uint32_t longLength = static_cast<uint32_t>(p[2]) | (static_cast<uint32_t>(p[3]) << 8) |
                                    (static_cast<uint32_t>(p[4]) << 16) | (static_cast<uint32_t>(p[5]) << 24);
        // Positions are int32, so a length of 2^31 or more is malformed.
        if ((longLength & 0x80000000u) != 0) {
            return kTagMalformed;
        }
        length = longLength;
        bodyStart = start + 6;
    }
    const int64_t tagEnd = bodyStart + length;
    // A tag running past a bounded limit overruns the body that holds it and can never complete.
    if (isBounded() && tagEnd > m_limit) {
        return kTagMalformed;
    }
    if (tagEnd > held) {
        return kTagIncomplete;
    }
    // Only a complete tag moves the position to its body and replaces the tag end and code;
    // otherwise they stay as they were.
    m_position = static_cast<int32_t>(bodyStart);
    m_tagEnd = static_cast<int32_t>(tagEnd);
    m_tagCode = static_cast<int32_t>(codeAndLength >> 6);
    return m_tagCode;
}

} // namespace vexel

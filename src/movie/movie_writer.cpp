// MovieWriter: byte and bit fields, records, tag headers and whole movies, written in memory.
#include "movie/movie_writer.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <limits>

#include "movie/tag_table.h"

namespace vexel {

namespace {

// These six low header bits set to 0x3F mean that a 32-bit length follows the 16-bit
// code-and-length word.
constexpr int kTagLengthMask = 0x3F;
// The signature's three bytes, the version byte and the 32-bit declared length; this part is never
// compressed.
constexpr size_t kMovieHeaderSize = 8;

// Limits a value to what `bits` signed bits hold. For 31 the range is -2^30..2^30-1, so
// signedBitsNeeded gives at most 31, which fits a 5-bit count. For 15 the range is -16384..16383,
// so the width fits a 4-bit count.
int32_t clampToSignedBits(int32_t value, int bits) {
    const int32_t maximum = static_cast<int32_t>((1u << (bits - 1)) - 1);
    return std::clamp(value, -maximum - 1, maximum);
}

} // namespace

// Pads any pending bits to a byte first, then resets the tag stack and movie state so the writer
// can be reused.
std::vector<uint8_t> MovieWriter::takeBytes() {
    flushBits();
    std::vector<uint8_t> bytes = std::move(m_bytes);
    m_bytes.clear();
    m_openTags.clear();
    m_movieBegun = false;
    m_unbalancedTags = false;
    return bytes;
}

void MovieWriter::writeU8(uint8_t value) {
    flushBits();
    m_bytes.push_back(value);
}

// Little-endian: the low byte comes first.
void MovieWriter::writeU16(uint16_t value) {
    flushBits();
    m_bytes.push_back(static_cast<uint8_t>(value));
    m_bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void MovieWriter::writeU32(uint32_t value) {
    flushBits();
    for (int shift = 0; shift < 32; shift += 8) {
        m_bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void MovieWriter::writeFloat(float value) {
    writeU32(std::bit_cast<uint32_t>(value));
}

// The low 32 bits are written first, each word little-endian.
void MovieWriter::writeDouble(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    writeU32(static_cast<uint32_t>(bits));
    writeU32(static_cast<uint32_t>(bits >> 32));
}

void MovieWriter::writeBytes(std::span<const uint8_t> bytes) {
    flushBits();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void MovieWriter::writeString(std::string_view text) {
    flushBits();
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0);
}

// Seven bits per byte, low group first, with the high bit meaning that more bytes follow. Example:
// 300 (0x12C) gives 0xAC then 0x02. After four continuation bytes only the top four bits remain.
void MovieWriter::writeVariableU32(uint32_t value) {
    for (int index = 0; index < 4; ++index) {
        if (value < 0x80) {
            writeU8(static_cast<uint8_t>(value));
            return;
        }
        writeU8(static_cast<uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    // The fifth byte holds the top four bits and ends the number.
    writeU8(static_cast<uint8_t>(value));
}

// Bits are packed most-significant first. The buffer holds fewer than 8 bits, so buffer plus up to
// 32 new bits fits the 64-bit pending value. Example: buffered 101, then 5 bits 00011, gives
// pending 10100011 and count 8, so byte 0xA3 is written and the count returns to 0.
void MovieWriter::writeUnsignedBits(uint32_t value, int bits) {
    if (bits <= 0) {
        return;
    }
    bits = std::min(bits, 32);
    // A 32-bit write skips the mask because 1u << 32 is undefined.
    uint64_t pending =
        (static_cast<uint64_t>(m_bitBuffer) << bits) | (bits == 32 ? value : value & ((1u << bits) - 1));
    int count = m_bitCount + bits;
    while (count >= 8) {
        count -= 8;
        m_bytes.push_back(static_cast<uint8_t>(pending >> count));
    }
    // Only count bits (0..7) stay buffered; a count of 0 masks to 0.
    m_bitBuffer = static_cast<uint32_t>(pending & ((1u << count) - 1));
    m_bitCount = count;
}

void MovieWriter::writeSignedBits(int32_t value, int bits) {
    // The two's-complement pattern is kept and truncated to its low bits. Example: -1 in 3 bits
    // writes 111.
    writeUnsignedBits(static_cast<uint32_t>(value), bits);
}

void MovieWriter::flushBits() {
    if (m_bitCount > 0) {
        // Moves the pending bits to the top of the byte and pads the low bits with zeros.
        m_bytes.push_back(static_cast<uint8_t>(m_bitBuffer << (8 - m_bitCount)));
        m_bitBuffer = 0;
        m_bitCount = 0;
    }
}

int MovieWriter::unsignedBitsNeeded(uint32_t value) {
    // Example: 0 needs 0 bits and 5 needs 3.
    return 32 - std::countl_zero(value);
}

int MovieWriter::signedBitsNeeded(int32_t value) {
    // Zero needs no bits, so an all-zero record writes a width of 0 and no value bits.
    if (value == 0) {
        return 0;
    }
    // A negative value needs as many bits as its complement, plus the sign bit.
    const uint32_t magnitude = value < 0 ? ~static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return unsignedBitsNeeded(magnitude) + 1;
}

void MovieWriter::writeRect(const Rect& rect) {
    // A 5-bit width, then all four values at the width of the widest, aligned to whole bytes
    // before and after. Example: xmax 11000 needs 15 bits, so 5 + 60 = 65 bits are padded to 9
    // bytes.
    flushBits();
    const int32_t values[4] = {clampToSignedBits(rect.xmin, 31), clampToSignedBits(rect.xmax, 31),
                               clampToSignedBits(rect.ymin, 31), clampToSignedBits(rect.ymax, 31)};
    int bits = 0;
    for (int32_t value : values) {
        bits = std::max(bits, signedBitsNeeded(value));
    }
    writeUnsignedBits(static_cast<uint32_t>(bits), 5);
    for (int32_t value : values) {
        writeSignedBits(value, bits);
    }
    flushBits();
}

void MovieWriter::writeMatrix(const Matrix& matrix) {
    flushBits();
    const Matrix fixed = matrix.toFixed();
    auto writePair = [this](int32_t first, int32_t second) {
        first = clampToSignedBits(first, 31);
        second = clampToSignedBits(second, 31);
        const int bits = std::max(signedBitsNeeded(first), signedBitsNeeded(second));
        writeUnsignedBits(static_cast<uint32_t>(bits), 5);
        writeSignedBits(first, bits);
        writeSignedBits(second, bits);
    };
    // The scale pair is written only when it differs from identity; the flag bit tells the reader
    // whether it is present.
    const bool hasScale = fixed.fixedA != kFixed16One || fixed.fixedD != kFixed16One;
    writeBit(hasScale);
    if (hasScale) {
        writePair(fixed.fixedA, fixed.fixedD);
    }
    const bool hasRotate = fixed.fixedB != 0 || fixed.fixedC != 0;
    writeBit(hasRotate);
    if (hasRotate) {
        writePair(fixed.fixedB, fixed.fixedC);
    }
    // The translation pair is always written; zero translation costs a 5-bit width of 0.
    writePair(fixed.tx, fixed.ty);
    flushBits();
}

void MovieWriter::writeColorTransform(const ColorTransform& transform, ColorTransformVariant variant) {
    flushBits();
    const bool withAlpha = variant == ColorTransformVariant::WithAlpha;
    const int valueCount = withAlpha ? 4 : 3;
    const int32_t multipliers[4] = {transform.redMultiplier, transform.greenMultiplier,
                                    transform.blueMultiplier, transform.alphaMultiplier};
    const int32_t addends[4] = {transform.redAddend, transform.greenAddend, transform.blueAddend,
                                transform.alphaAddend};
    bool hasMultipliers = false;
    bool hasAddends = false;
    for (int index = 0; index < valueCount; ++index) {
        // Each group is omitted only when all of its counted values are neutral. The alpha values
        // count only in the WithAlpha variant.
        hasMultipliers = hasMultipliers || multipliers[index] != kFixed8One;
        hasAddends = hasAddends || addends[index] != 0;
    }
    // Both groups share one width, taken over the clamped values so that it fits the 4-bit field.
    int bits = 0;
    for (int index = 0; index < valueCount; ++index) {
        if (hasMultipliers) {
            bits = std::max(bits, signedBitsNeeded(clampToSignedBits(multipliers[index], 15)));
        }
        if (hasAddends) {
            bits = std::max(bits, signedBitsNeeded(clampToSignedBits(addends[index], 15)));
        }
    }
    const uint32_t flags = (hasAddends ? ColorTransform::kHasAddends : 0u) |
                           (hasMultipliers ? ColorTransform::kHasMultipliers : 0u);
    writeUnsignedBits(flags, 2);
    writeUnsignedBits(static_cast<uint32_t>(bits), 4);
    if (hasMultipliers) {
        for (int index = 0; index < valueCount; ++index) {
            writeSignedBits(clampToSignedBits(multipliers[index], 15), bits);
        }
    }
    if (hasAddends) {
        for (int index = 0; index < valueCount; ++index) {
            writeSignedBits(clampToSignedBits(addends[index], 15), bits);
        }
    }
    flushBits();
}

void MovieWriter::writeRgb(Color color) {
    writeU8(color.red());
    writeU8(color.green());
    writeU8(color.blue());
}

void MovieWriter::writeRgba(Color color) {
    writeRgb(color);
    writeU8(color.alpha());
}

void MovieWriter::writeTagHeader(uint16_t code, uint32_t length, TagHeaderForm form) {
    // The tag code takes the high ten bits of the word, masked so it cannot spill over.
    const uint16_t codeBits = static_cast<uint16_t>((code & kMaxTagCode) << 6);
    // The short form holds lengths 0..62. Length 63 would read as the long-form marker, so it and
    // all larger lengths, or a forced long form, use the marker plus a 32-bit length.
    if (form == TagHeaderForm::Automatic && length < kTagLengthMask) {
        writeU16(static_cast<uint16_t>(codeBits | length));
        return;
    }
    writeU16(static_cast<uint16_t>(codeBits | kTagLengthMask));
    writeU32(length);
}

void MovieWriter::writeTag(uint16_t code, std::span<const uint8_t> body, TagHeaderForm form) {
    writeTagHeader(code, static_cast<uint32_t>(body.size()), form);
    writeBytes(body);
}

void MovieWriter::beginTag(uint16_t code, TagHeaderForm form) {
    flushBits();
    // Records where the body starts; tags may nest, since each endTag closes the latest one.
    m_openTags.push_back(OpenTag{code, form, m_bytes.size()});
}

void MovieWriter::endTag() {
    flushBits();
    // An endTag with no open tag, or an oversized body, marks the writer so finishMovie returns an
    // empty result.
    if (m_openTags.empty()) {
        m_unbalancedTags = true;
        return;
    }
    const OpenTag tag = m_openTags.back();
    m_openTags.pop_back();
    const size_t length = m_bytes.size() - tag.bodyStart;
    if (length > std::numeric_limits<uint32_t>::max()) {
        m_unbalancedTags = true;
        return;
    }
    // Write the header at the end, then rotate it in front of the body.
    const size_t headerStart = m_bytes.size();
    writeTagHeader(tag.code, static_cast<uint32_t>(length), tag.form);
    std::rotate(m_bytes.begin() + static_cast<ptrdiff_t>(tag.bodyStart),
                m_bytes.begin() + static_cast<ptrdiff_t>(headerStart), m_bytes.end());
}

void MovieWriter::beginMovie(const MovieHeader& header) {
    // Discards everything written before, including open tags and pending bits.
    m_bytes.clear();
    m_openTags.clear();
    m_bitBuffer = 0;
    m_bitCount = 0;
    m_unbalancedTags = false;
    m_movieBegun = true;
    writeU8('J');
    writeU8('V');
    writeU8('Q');
    writeU8(header.version);
    // The length slot must exist now so that finishMovie can patch bytes 4..7.
    writeU32(0); // declared length, filled in by finishMovie
    writeRect(header.frameRect);
    writeU16(header.frameRate);
    writeU16(header.frameCount);
}

std::vector<uint8_t> MovieWriter::finishMovie(MovieCompression compression) {
    flushBits();
    // Any of these conditions gives an empty vector instead of a movie.
    if (!m_movieBegun || !m_openTags.empty() || m_unbalancedTags || m_bytes.size() < kMovieHeaderSize ||
        m_bytes.size() > std::numeric_limits<uint32_t>::max()) {
        return {};
    }
    // The declared length is the whole uncompressed size, header included, patched little-endian
    // into bytes 4..7.
    const auto declaredLength = static_cast<uint32_t>(m_bytes.size());
    for (int index = 0; index < 4; ++index) {
        m_bytes[4 + static_cast<size_t>(index)] = static_cast<uint8_t>(declaredLength >> (8 * index));
    }
    if (compression == MovieCompression::Zlib) {
        // Only the bytes after the header are compressed. The copied header keeps the uncompressed
        // declared length, with its first byte changed to 'Z'.
        const uLong sourceLength = static_cast<uLong>(m_bytes.size() - kMovieHeaderSize);
        uLongf compressedLength = compressBound(sourceLength);
        std::vector<uint8_t> compressed(kMovieHeaderSize + compressedLength);
        std::copy_n(m_bytes.begin(), kMovieHeaderSize, compressed.begin());
        compressed[0] = 'Z';
        if (compress2(compressed.data() + kMovieHeaderSize, &compressedLength,
                      m_bytes.data() + kMovieHeaderSize, sourceLength, Z_DEFAULT_COMPRESSION) != Z_OK) {
            // On failure the uncompressed bytes and begun state stay as they were.
            return {};
        }
        compressed.resize(kMovieHeaderSize + compressedLength);
        m_bytes.clear();
        m_movieBegun = false;
        return compressed;
    }
    // The uncompressed path ends the movie too, so a second finishMovie without beginMovie returns
    // empty.
    m_movieBegun = false;
    std::vector<uint8_t> movie = std::move(m_bytes);
    m_bytes.clear();
    return movie;
}

} // namespace vexel

// Tests of TagReader: byte and bit fields, records, strings, variable-length integers and tag
// headers, with the edges where a reader goes wrong (widths 0 and 32, the end of the buffer,
// bounded limits, hostile tag lengths).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "movie/tag_reader.h"

namespace vexel {
namespace {

// Builds a reader over the whole vector, starting at position 0, with an optional limit that
// defaults to kUnbounded. The reader is given the vector's data pointer, so each test keeps the
// vector in scope while the reader is used.
TagReader readerOver(const std::vector<uint8_t>& bytes, int32_t limit = TagReader::kUnbounded) {
    return TagReader(bytes.data(), static_cast<int32_t>(bytes.size()), 0, limit);
}

TEST(TagReaderTest, ReadsLittleEndianFields) {
    const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                        0x09, 0x00, 0x00, 0x80, 0x3F,                    // 1.0f
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0xBF}; // -1.5
    TagReader reader = readerOver(bytes);
    EXPECT_EQ(reader.readU8(), 0x01);
    EXPECT_EQ(reader.readU16(), 0x0302);
    EXPECT_EQ(reader.readU32(), 0x07060504u);
    EXPECT_EQ(reader.readS16(), 0x0908);
    EXPECT_EQ(reader.readFloat(), 1.0f);
    EXPECT_EQ(reader.readDouble(), -1.5);
    EXPECT_EQ(reader.position(), 21);
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_FALSE(reader.hasError());
}

// Every fixed-width read that would pass the limit returns 0, sets the sticky error flag and
// never takes bytes from beyond the limit (the buffer holds 0xFF there).
TEST(TagReaderTest, ReadsPastTheLimitReturnZeroAndSetTheError) {
    // Skip3 is treated as a read here: skipping past the limit must fail the same way a
    // fixed-width read does.
    enum class Read { U8, U16, U32, Double, Skip3 };
    struct Case {
        Read read;
        int32_t position;
        int32_t limit;
        int32_t positionAfter;
    };
    // Each row gives a start position, a limit and where the failed read leaves the position. A
    // limit of -1 ends at the buffer end 8, like kUnbounded. A limit of -5 leaves position 0 with
    // nothing remaining. A start of -1 moves to the limit 4.
    const Case cases[] = {
        {Read::U8, 4, 4, 4},
        {Read::U16, 3, 4, 4},
        {Read::U32, 1, 4, 4},
        {Read::U32, 0, 3, 3},
        {Read::Double, 0, 7, 7},
        {Read::Skip3, 2, 4, 4},
        {Read::U8, 8, TagReader::kUnbounded, 8},
        {Read::U16, 7, -1, 8},
        {Read::U8, -1, 4, 4},
        {Read::U32, 0, -5, 0},
    };
    // Every byte is 0xFF, so any byte taken from beyond the limit would make the value nonzero.
    const std::vector<uint8_t> bytes(8, 0xFF);
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "read " << static_cast<int>(test.read) << " at " << test.position
                                        << " limit " << test.limit);
        TagReader reader(bytes.data(), 8, test.position, test.limit);
        uint64_t value = 0;
        switch (test.read) {
        case Read::U8:
            value = reader.readU8();
            break;
        case Read::U16:
            value = reader.readU16();
            break;
        case Read::U32:
            value = reader.readU32();
            break;
        case Read::Double:
            // A double built from 0xFF bytes is a NaN, which no integer check could catch. Mapping
            // the result to 0 or 1 turns any nonzero or NaN value into a failing 1.
            value = reader.readDouble() == 0.0 ? 0 : 1;
            break;
        case Read::Skip3:
            reader.skip(3);
            break;
        }
        // Skip3 never assigns value, so for that row only the error flag and the position are
        // checked.
        EXPECT_EQ(value, 0u);
        EXPECT_TRUE(reader.hasError());
        // The failed read consumes what was left, so a loop bounded by the position ends.
        EXPECT_EQ(reader.position(), test.positionAfter);
        EXPECT_EQ(reader.remaining(), 0);
        // The flag is sticky: a later good read does not clear it.
        reader.setPosition(0);
        // In the limit -5 row nothing remains even at position 0, so the good read is tried only
        // where a byte exists.
        if (reader.remaining() > 0) {
            EXPECT_EQ(reader.readU8(), 0xFF);
        }
        EXPECT_TRUE(reader.hasError());
    }
}

// A read that ends exactly on the limit succeeds. Bytes 5 and 6 exist in the buffer, but they lie
// past the limit 4, so the next readU8 fails.
TEST(TagReaderTest, ReadsExactlyUpToTheLimitWithoutError) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    TagReader reader = readerOver(bytes, 4);
    EXPECT_EQ(reader.readU32(), 0x04030201u);
    EXPECT_EQ(reader.remaining(), 0);
    EXPECT_FALSE(reader.hasError());
    EXPECT_EQ(reader.readU8(), 0);
    EXPECT_TRUE(reader.hasError());
}

// The header word 0x0083 gives code 0x83 >> 6 = 2 and body length 0x83 & 0x3F = 3, so the tag ends
// at 2 + 3 = 5.
TEST(TagReaderTest, ReadBytesIsClampedToTheTagEndAndFailsPastTheLimit) {
    // A tag of code 2 with a 3-byte body, then an end tag.
    const std::vector<uint8_t> bytes = {0x83, 0x00, 0xA1, 0xA2, 0xA3, 0x00, 0x00};
    TagReader reader = readerOver(bytes);
    ASSERT_EQ(reader.readTagHeader(7), 2);
    // Asking for 100 bytes yields only the 3 before the tag end, and the position moves just to 5.
    std::span<const uint8_t> body = reader.readBytes(100);
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0], 0xA1);
    EXPECT_EQ(body[2], 0xA3);
    EXPECT_EQ(reader.position(), 5);
    EXPECT_FALSE(reader.hasError());

    // Here 2 + 3 = 5 passes the limit 4. Unlike a fixed-width read, a failed readBytes leaves the
    // position where it was (2).
    TagReader bounded = readerOver(bytes, 4);
    bounded.setPosition(2);
    EXPECT_TRUE(bounded.readBytes(3).empty());
    EXPECT_TRUE(bounded.hasError());
    EXPECT_EQ(bounded.position(), 2);

    TagReader negative = readerOver(bytes);
    EXPECT_TRUE(negative.readBytes(-1).empty());
    EXPECT_TRUE(negative.hasError());
}

// Each string is returned without its zero byte, and the position moves past that byte. The second
// zero, at index 3, is an empty string on its own, which moves the position from 3 to 4.
TEST(TagReaderTest, ReadsStringsInPlace) {
    const std::vector<uint8_t> bytes = {'a', 'b', 0, 0, 'x', 'y', 0};
    TagReader reader = readerOver(bytes);
    EXPECT_EQ(reader.readString(), std::optional<std::string_view>("ab"));
    EXPECT_EQ(reader.position(), 3);
    EXPECT_EQ(reader.readString(), std::optional<std::string_view>(""));
    EXPECT_EQ(reader.readString(), std::optional<std::string_view>("xy"));
    EXPECT_EQ(reader.position(), 7);
    EXPECT_FALSE(reader.hasError());
    // At the end there is no string at all.
    EXPECT_EQ(reader.readString(), std::nullopt);
    EXPECT_TRUE(reader.hasError());
}

// The failed search leaves remaining() at 0, as with other failed reads.
TEST(TagReaderTest, StringWithoutTerminatorBeforeTheLimitIsNone) {
    // The zero byte sits right at the limit, so it must not be found.
    const std::vector<uint8_t> bytes = {'a', 'b', 'c', 0};
    TagReader bounded = readerOver(bytes, 3);
    EXPECT_EQ(bounded.readString(), std::nullopt);
    EXPECT_TRUE(bounded.hasError());
    EXPECT_EQ(bounded.remaining(), 0);

    // Unbounded, the end of the buffer is the limit.
    const std::vector<uint8_t> unterminated = {'a', 'b', 'c'};
    TagReader reader = readerOver(unterminated);
    EXPECT_EQ(reader.readString(), std::nullopt);
    EXPECT_TRUE(reader.hasError());
}

// Each byte gives 7 bits, low group first, and a set high bit means another byte follows. For
// example, 0xFF 0x7F is 0x7F + (0x7F << 7) = 0x3FFF. In the fifth byte, 0x13 << 28 is 0x130000000,
// which keeps 0x30000001 once cut to 32 bits and the 1 is added.
TEST(TagReaderTest, ReadsVariableLengthIntegers) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t expected;
        int32_t consumed;
        bool error;
    };
    const Case cases[] = {
        {{0x00}, 0, 1, false},
        {{0x7F, 0xEE}, 127, 1, false},
        {{0x80, 0x01}, 128, 2, false},
        {{0xFF, 0x7F}, 0x3FFF, 2, false},
        {{0x80, 0x80, 0x01}, 0x4000, 3, false},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4, false},
        {{0x80, 0x80, 0x80, 0x80, 0x01}, 0x10000000, 5, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5, false},
        // The fifth byte ends the number even with its high bit set; its top bits fall off.
        {{0x80, 0x80, 0x80, 0x80, 0xFF, 0x01}, 0xF0000000, 5, false},
        {{0x81, 0x80, 0x80, 0x80, 0x13}, 0x30000001, 5, false},
        // Truncated: the missing bytes read as zero and set the error.
        {{0x81}, 1, 1, true},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0x0FFFFFFF, 4, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "expected " << test.expected);
        TagReader reader = readerOver(test.bytes);
        // Each row's bytes start a fresh reader, so consumed counts from 0. Bytes after the
        // number, like the 0xEE in the second row, stay unread.
        EXPECT_EQ(reader.readVariableU32(), test.expected);
        EXPECT_EQ(reader.position(), test.consumed);
        EXPECT_EQ(reader.hasError(), test.error);
    }
}

// One row: a sequence of bit reads (negative width = signed) and the values they give.
struct BitRead {
    // {-0, 0} is the same row as {0, 0}, since -0 is 0 for an int. It therefore goes through
    // readUnsignedBits(0).
    int width;
    int64_t expected;
};

// Position counts bytes taken into the bit buffer, which these rows show happens four at a time.
// Sixteen bits leave position 4, while 32 bits plus 8 more leave it at 8.
TEST(TagReaderTest, ReadsBitFieldsMostSignificantBitFirst) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<BitRead> reads;
        int32_t positionAfter;
    };
    // The pattern is 0xA5 = 1010 0101, then 0x0F = 0000 1111. In the signed rows, 1010 as 4 signed
    // bits is -6, and 0xDEAD as 16 signed bits is 57005 - 65536 = -8531.
    const std::vector<uint8_t> pattern = {0xA5, 0x0F, 0xDE, 0xAD, 0xBE, 0xEF, 0x80, 0x00, 0x00, 0x00};
    const Case cases[] = {
        {"zero width consumes nothing", pattern, {{0, 0}, {-0, 0}, {8, 0xA5}, {0, 0}, {8, 0x0F}}, 4},
        {"small fields", pattern, {{1, 1}, {2, 1}, {5, 5}, {4, 0}, {4, 0xF}}, 4},
        {"signed one-bit fields", pattern, {{-1, -1}, {-1, 0}, {-1, -1}, {-1, 0}, {-4, 5}}, 4},
        {"signed fields", pattern, {{-4, -6}, {-4, 5}, {-8, 15}, {-16, -8531}}, 4},
        {"all 32 bits of a fresh word", pattern, {{32, 0xA50FDEAD}, {8, 0xBE}}, 8},
        {"32 signed bits", pattern, {{-32, static_cast<int32_t>(0xA50FDEADu)}}, 4},
        {"32 bits across a refill", pattern, {{4, 0xA}, {32, 0x50FDEADB}, {4, 0xE}}, 8},
        {"28 then 8 across a refill", pattern, {{28, 0xA50FDEA}, {8, 0xDB}}, 8},
        {"minimum signed 32-bit", {0x80, 0, 0, 0}, {{-32, std::numeric_limits<int32_t>::min()}}, 4},
        {"31 bits then 1", {0xFF, 0xFF, 0xFF, 0xFF}, {{31, 0x7FFFFFFF}, {-1, -1}}, 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TagReader reader = readerOver(test.bytes);
        for (const BitRead& read : test.reads) {
            // Both kinds are widened to int64_t, so an unsigned 32-bit result such as 0xA50FDEAD
            // stays positive and compares against the same column as signed results.
            const int64_t value = read.width < 0 ? reader.readSignedBits(-read.width)
                                                 : static_cast<int64_t>(reader.readUnsignedBits(read.width));
            EXPECT_EQ(value, read.expected) << "width " << read.width;
        }
        EXPECT_EQ(reader.position(), test.positionAfter);
        EXPECT_FALSE(reader.hasError());
    }
}

// Align returns the position to the first byte not fully consumed, which is the bit count rounded
// up to whole bytes. For 33 bits, two 4-byte fills reach 8, and align gives back 3 bytes to leave
// 5. With nothing read, it stays at 0.
TEST(TagReaderTest, AlignGivesBackWholeUnreadBytes) {
    struct Case {
        int bitsRead;
        int32_t positionAfterAlign;
    };
    const Case cases[] = {{0, 0},  {1, 1},  {7, 1},  {8, 1},  {9, 2},
                          {24, 3}, {25, 4}, {32, 4}, {33, 5}, {40, 5}};
    const std::vector<uint8_t> bytes(12, 0x5A);
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.bitsRead << " bits");
        TagReader reader = readerOver(bytes);
        int left = test.bitsRead;
        while (left > 0) {
            // Fields of at most 13 bits make counts like 24 or 40 be reached through reads that
            // straddle byte and 4-byte boundaries.
            const int width = std::min(left, 13);
            reader.readUnsignedBits(width);
            left -= width;
        }
        reader.align();
        EXPECT_EQ(reader.position(), test.positionAfterAlign);
        // Bits after alignment start afresh on the byte boundary.
        EXPECT_EQ(reader.readUnsignedBits(8), 0x5Au);
    }
}

// After the 16 bits 0x1234, which end exactly at the limit 2, even a single further bit fails.
TEST(TagReaderTest, BitFieldsPastTheLimitReadZerosAndSetTheError) {
    // Bytes past the limit are 0xFF; a reader bounded at 2 must see zeros there.
    const std::vector<uint8_t> bytes = {0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF};
    TagReader reader = readerOver(bytes, 2);
    EXPECT_EQ(reader.readUnsignedBits(16), 0x1234u);
    EXPECT_FALSE(reader.hasError());
    EXPECT_EQ(reader.readUnsignedBits(1), 0u);
    EXPECT_TRUE(reader.hasError());

    // Reading the last bit before the limit from a refill that reaches beyond it is fine.
    TagReader exact = readerOver(bytes, 1);
    // The top 7 bits of 0x12 = 0001 0010 are 0001001 = 9, and the last bit of that byte is 0. The
    // fill reaches past limit 1 without error because no consumed bit lies beyond it.
    EXPECT_EQ(exact.readUnsignedBits(7), 0x09u);
    EXPECT_EQ(exact.readUnsignedBits(1), 0u);
    EXPECT_FALSE(exact.hasError());
    exact.align();
    EXPECT_EQ(exact.position(), 1);

    // Widths above 32 are not fields.
    TagReader wide = readerOver(bytes);
    // A width of 33 fails with 0 and sets the flag, as a read past the limit would.
    EXPECT_EQ(wide.readUnsignedBits(33), 0u);
    EXPECT_TRUE(wide.hasError());
}

// A rectangle is a 5-bit Nbits followed by four signed Nbits fields, in the order of fromEdges. It
// occupies the total bit count rounded up to whole bytes. The trailing 0xEE in some rows is never
// consumed.
TEST(TagReaderTest, ReadsRectangles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t limit;
        Rect expected;
        int32_t positionAfter;
        bool error;
    };
    // In the first row, 0x78 gives Nbits 01111 = 15, so 5 + 4 × 15 = 65 bits, which takes 9 bytes.
    // The edges 11000 and 8000 are 20 × 550 and 20 × 400. In the cut row, the three first fields
    // are all ones (-1), and the fourth gets 30 ones then a zero bit from past the limit, which is
    // -2.
    const Case cases[] = {
        {"stage 550 x 400",
         {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00, 0xEE},
         TagReader::kUnbounded,
         Rect::fromEdges(0, 11000, 0, 8000),
         9,
         false},
        {"Nbits 0 occupies one byte",
         {0x00, 0xEE},
         TagReader::kUnbounded,
         Rect::fromEdges(0, 0, 0, 0),
         1,
         false},
        {"Nbits 0 as the very last byte",
         {0x07},
         TagReader::kUnbounded,
         Rect::fromEdges(0, 0, 0, 0),
         1,
         false},
        // Nbits 1: fields 1, 0, 1, 1 -> -1, 0, -1, -1, all within the first byte.
        {"signed one-bit fields",
         {0x0D, 0x80},
         TagReader::kUnbounded,
         Rect::fromEdges(-1, 0, -1, -1),
         2,
         false},
        // Nbits 31 needs 129 bits, 17 bytes; the bounded limit cuts it at 16 and 0xFF follows.
        {"cut by the limit",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF},
         16,
         Rect::fromEdges(-1, -1, -1, -2),
         16,
         true},
        // Nbits 15; xmax takes the last four real bits 0101 and eleven zeros.
        {"runs off the end of the buffer",
         {0x78, 0x00, 0x05},
         TagReader::kUnbounded,
         Rect::fromEdges(0, 0x2800, 0, 0),
         3,
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TagReader reader = readerOver(test.bytes, test.limit);
        EXPECT_EQ(reader.readRect(), test.expected);
        EXPECT_EQ(reader.hasError(), test.error);
        // A record that ran past the limit leaves the position at the limit.
        EXPECT_EQ(reader.position(), test.positionAfter);
    }
}

// A matrix has a scale flag with optional Nbits and two fields, then a rotate flag with the same
// layout, then a translate Nbits with two fields. In 0x47 0x18, the scale flag is 0, the rotate
// flag is 1 and Nbits is 3, giving 100 = -4 and 011 = 3. Translate Nbits 0 then ends the record at
// bit 18, so 3 bytes are used.
TEST(TagReaderTest, ReadsMatricesFromKnownBytes) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Matrix expected;
        int32_t positionAfter;
    };
    // In the second row, 0xCD gives scale flag 1 and Nbits 19, and the fields are 2^17 = 0x20000
    // and 2^15 = 0x8000. A zero rotate flag follows, then translate Nbits 8 with fields 01100100 =
    // 100 and 11101100 = -20. That totals 66 bits, so 9 bytes are used.
    const Case cases[] = {
        {"identity, no translation", {0x00, 0xEE}, Matrix::identity(), 1},
        {"scale 2 and 0.5, translate 100, -20",
         {0xCD, 0x00, 0x00, 0x08, 0x00, 0x02, 0x19, 0x3B, 0x00, 0xEE},
         Matrix::fromFixed(0x20000, 0, 0, 0x8000, 100, -20),
         9},
        {"rotate/skew -4 and 3 only",
         {0x47, 0x18, 0x00, 0xEE},
         Matrix::fromFixed(0x10000, -4, 3, 0x10000, 0, 0),
         3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TagReader reader = readerOver(test.bytes);
        EXPECT_EQ(reader.readMatrix(), test.expected);
        EXPECT_EQ(reader.position(), test.positionAfter);
        EXPECT_FALSE(reader.hasError());
    }
}

// The record opens with an addends flag, a multipliers flag and a 4-bit Nbits. Multipliers come
// before addends. Terms that are not present stay as the defaults shown here: multiplier 256 and
// addend 0.
TEST(TagReaderTest, ReadsBothColorTransformVariantsFromKnownBytes) {
    ColorTransform withAlpha;
    withAlpha.flags = ColorTransform::kHasAddends | ColorTransform::kHasMultipliers;
    withAlpha.redMultiplier = 128;
    withAlpha.alphaAddend = -1;
    ColorTransform addendsOnly;
    addendsOnly.flags = ColorTransform::kHasAddends;
    addendsOnly.redAddend = 5;
    addendsOnly.blueAddend = -3;

    // 0xE8 sets both flags and gives Nbits 1010 = 10. Eight 10-bit terms make 6 + 80 = 86 bits, so
    // 11 bytes are used. The first multiplier is 00 from 0xE8 plus 0x80, which is 128.
    const std::vector<uint8_t> alphaBytes = {0xE8, 0x80, 0x40, 0x10, 0x04, 0x00,
                                             0x00, 0x00, 0x00, 0x0F, 0xFC, 0xEE};
    TagReader alphaReader = readerOver(alphaBytes);
    EXPECT_EQ(alphaReader.readColorTransform(ColorTransformVariant::WithAlpha), withAlpha);
    EXPECT_EQ(alphaReader.position(), 11);

    // 0x91 sets only the addends flag, with Nbits 4. The terms are 0101 = 5, 0000 = 0 and 1101 =
    // -3, for 18 bits in 3 bytes.
    const std::vector<uint8_t> plainBytes = {0x91, 0x43, 0x40, 0xEE};
    TagReader plainReader = readerOver(plainBytes);
    EXPECT_EQ(plainReader.readColorTransform(ColorTransformVariant::WithoutAlpha), addendsOnly);
    EXPECT_EQ(plainReader.position(), 3);

    // The alpha record read as the variant without alpha stops after three terms of each kind.
    TagReader shorter = readerOver(alphaBytes);
    const ColorTransform withoutAlpha = shorter.readColorTransform(ColorTransformVariant::WithoutAlpha);
    EXPECT_EQ(withoutAlpha.redMultiplier, 128);
    EXPECT_EQ(withoutAlpha.alphaMultiplier, 256);
    EXPECT_EQ(withoutAlpha.alphaAddend, 0);
    EXPECT_EQ(shorter.position(), 9);

    // Flags 0 with Nbits 0: one byte, the identity.
    const std::vector<uint8_t> none = {0x00, 0xEE};
    TagReader noneReader = readerOver(none);
    EXPECT_TRUE(noneReader.readColorTransform(ColorTransformVariant::WithAlpha).isIdentity());
    EXPECT_EQ(noneReader.position(), 1);
    EXPECT_FALSE(alphaReader.hasError() || plainReader.hasError() || noneReader.hasError());
}

// readRgb takes 3 bytes and fills alpha with 0xFF. readRgba takes 4 bytes, with alpha from the
// fourth.
TEST(TagReaderTest, ReadsColors) {
    const std::vector<uint8_t> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    TagReader reader = readerOver(bytes);
    EXPECT_EQ(reader.readRgb(), Color::fromRgba(0x11, 0x22, 0x33, 0xFF));
    EXPECT_EQ(reader.readRgba(), Color::fromRgba(0x44, 0x55, 0x66, 0x77));
    EXPECT_EQ(reader.readRgb().value, 0xFF000000u); // nothing left: zeros with opaque alpha
    EXPECT_TRUE(reader.hasError());
}

// A header is a little-endian word whose top 10 bits are the code and low 6 bits the length. A
// length of 0x3F means a 4-byte length follows, so the header is 6 bytes. bytesHeld caps how many
// bytes from the start are available. A header or body beyond it gives kIncomplete, and a result
// that is not a code leaves the position at the start.
TEST(TagReaderTest, ReadsTagHeaders) {
    constexpr int32_t kAll = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t start;
        int32_t bytesHeld; // kAll: the whole buffer (and more) is held
        int32_t limit;
        int32_t expected;
        int32_t positionAfter;
        int32_t tagEnd; // checked on success
        bool error;
    };
    constexpr int32_t U = TagReader::kUnbounded;
    constexpr int32_t kIncomplete = TagReader::kTagIncomplete;
    constexpr int32_t kMalformed = TagReader::kTagMalformed;
    // The word 0x0243 gives code 579 >> 6 = 9 and length 3.
    const std::vector<uint8_t> shortTag = {0x43, 0x02, 1, 2, 3}; // code 9, 3 bytes
    // The word 0x053F gives code 20 and a long length of 10, so the tag end is 6 + 10 = 16.
    const std::vector<uint8_t> longTag = {0x3F, 0x05, 0x0A, 0, 0, 0, 0, 0,
                                          0,    0,    0,    0, 0, 0, 0, 0}; // code 20, 10
    // Only a start position that is negative or past a bounded limit sets the error flag. A tag
    // that overruns a bounded limit is kMalformed without setting it. A header cut by the limit (4
    // of 6 bytes) is kIncomplete.
    const Case cases[] = {
        {"short form", shortTag, 0, kAll, U, 9, 2, 5, false},
        {"end tag", {0x00, 0x00}, 0, kAll, U, 0, 2, 2, false},
        {"largest code, empty body", {0xC0, 0xFF}, 0, kAll, U, 1023, 2, 2, false},
        {"long form", longTag, 0, kAll, U, 20, 6, 16, false},
        {"long form of an empty body", {0x7F, 0x00, 0, 0, 0, 0}, 0, kAll, U, 1, 6, 6, false},
        {"short form at an offset", {0xEE, 0xEE, 0x43, 0x02, 1, 2, 3}, 2, kAll, U, 9, 4, 7, false},
        {"nothing held", shortTag, 0, 0, U, kIncomplete, 0, 0, false},
        {"one byte held", shortTag, 0, 1, U, kIncomplete, 0, 0, false},
        {"body not completely held", shortTag, 0, 4, U, kIncomplete, 0, 0, false},
        {"two bytes that start a long header", longTag, 0, 2, U, kIncomplete, 0, 0, false},
        {"five bytes of a long header", longTag, 0, 5, U, kIncomplete, 0, 0, false},
        {"long body not completely held", longTag, 0, 15, U, kIncomplete, 0, 0, false},
        {"held count beyond the buffer", {0x43, 0x02, 1}, 0, kAll, U, kIncomplete, 0, 0, false},
        {"long length with the top bit set",
         {0x3F, 0x05, 0, 0, 0, 0x80},
         0,
         kAll,
         U,
         kMalformed,
         0,
         0,
         false},
        // 6 + 0x7FFFFFFF wraps a 32-bit offset to a negative tag end.
        {"long length that wraps 32 bits",
         {0x3F, 0x05, 0xFF, 0xFF, 0xFF, 0x7F},
         0,
         kAll,
         U,
         kIncomplete,
         0,
         0,
         false},
        {"position plus length wraps",
         {0xEE, 0xEE, 0xEE, 0x3F, 0x05, 0xFB, 0xFF, 0xFF, 0x7F},
         3,
         kAll,
         U,
         kIncomplete,
         3,
         0,
         false},
        {"negative position", shortTag, -1, kAll, U, kMalformed, -1, 0, true},
        {"position beyond a bounded limit", shortTag, 3, kAll, 2, kMalformed, 3, 0, true},
        {"tag overruns a bounded limit", shortTag, 0, kAll, 4, kMalformed, 0, 0, false},
        {"tag ends exactly at a bounded limit", shortTag, 0, kAll, 5, 9, 2, 5, false},
        {"header cut by a bounded limit", longTag, 0, kAll, 4, kIncomplete, 0, 0, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TagReader reader(test.bytes.data(), static_cast<int32_t>(test.bytes.size()), test.start, test.limit);
        EXPECT_EQ(reader.readTagHeader(test.bytesHeld), test.expected);
        EXPECT_EQ(reader.position(), test.positionAfter);
        EXPECT_EQ(reader.hasError(), test.error);
        // The tag fields are checked only for results of 0 or more, which are codes.
        if (test.expected >= 0) {
            EXPECT_EQ(reader.tagCode(), test.expected);
            EXPECT_EQ(reader.tagStart(), test.start);
            EXPECT_EQ(reader.tagEnd(), test.tagEnd);
        }
    }
}

// 0x84 0x00 gives code 2 with length 4, the tag ending at 6. 0xC1 0x00 gives code 3 with length 1,
// ending at 9. The end tag then fills 9 to 11.
TEST(TagReaderTest, WalksTagsAndBoundsEachBody) {
    // Code 2 with body "ab\0" + one byte, code 3 with a 1-byte body, end tag.
    const std::vector<uint8_t> bytes = {0x84, 0x00, 'a', 'b', 0, 0x42, 0xC1, 0x00, 0x07, 0x00, 0x00};
    TagReader reader = readerOver(bytes);
    // Before any header has been read there is no tag end.
    EXPECT_EQ(reader.tagEnd(), TagReader::kNoTagEnd);

    ASSERT_EQ(reader.readTagHeader(static_cast<int32_t>(bytes.size())), 2);
    // The body reader is bounded by the tag end 6, so no read through it reaches the next tag's
    // bytes.
    TagReader body = reader.tagBodyReader();
    EXPECT_EQ(body.tagCode(), 2);
    EXPECT_EQ(body.readString(), std::optional<std::string_view>("ab"));
    // Byte runs in the body are clamped to the tag end like those of the outer reader.
    const std::span<const uint8_t> rest = body.readBytes(50);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0], 0x42);
    EXPECT_FALSE(body.hasError());
    // The next tag's bytes are there in the buffer, but not in this body.
    EXPECT_EQ(body.readU8(), 0);
    EXPECT_TRUE(body.hasError());
    EXPECT_EQ(body.readString(), std::nullopt);
    // A failure in the body reader does not set the outer reader's flag.
    EXPECT_FALSE(reader.hasError());

    // The outer position is still just after the header, so it is moved past the body explicitly
    // before the next header.
    reader.setPosition(reader.tagEnd());
    ASSERT_EQ(reader.readTagHeader(static_cast<int32_t>(bytes.size())), 3);
    TagReader second = reader.tagBodyReader();
    EXPECT_EQ(second.readU16(), 0);
    EXPECT_TRUE(second.hasError());

    reader.setPosition(reader.tagEnd());
    // The end tag is code 0 with an empty body, and its 2-byte header brings the position to the
    // buffer end 11.
    EXPECT_EQ(reader.readTagHeader(static_cast<int32_t>(bytes.size())), 0);
    EXPECT_EQ(reader.position(), static_cast<int32_t>(bytes.size()));
    // With nothing left past the end tag, the next header is incomplete rather than malformed, and
    // no error is expected to stop a walk.
    EXPECT_EQ(reader.readTagHeader(static_cast<int32_t>(bytes.size())), TagReader::kTagIncomplete);
}

// A default-built reader holds no bytes, so every kind of read fails with zeros. A held count of
// 100 cannot be met by an empty buffer, so the header result is kTagIncomplete.
TEST(TagReaderTest, EmptyAndNullBuffersReadNothing) {
    TagReader empty;
    EXPECT_EQ(empty.readU32(), 0u);
    EXPECT_EQ(empty.readUnsignedBits(8), 0u);
    EXPECT_EQ(empty.readRect(), Rect::fromEdges(0, 0, 0, 0));
    EXPECT_EQ(empty.readTagHeader(100), TagReader::kTagIncomplete);
    EXPECT_TRUE(empty.hasError());

    // A null pointer with a size of 100 gives nothing to read, so remaining() is 0 and the first
    // read fails.
    TagReader null(nullptr, 100);
    EXPECT_EQ(null.remaining(), 0);
    EXPECT_EQ(null.readU8(), 0);
    EXPECT_TRUE(null.hasError());
}

} // namespace
} // namespace vexel

// Tests of MovieWriter: exact bytes of hand-assembled fields and records, the smallest field
// widths, tag headers and nesting, whole movies with and without compression, and random
// writer-to-reader round trips.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "movie/movie_writer.h"
#include "movie/tag_reader.h"

namespace vexel {
namespace {

using Bytes = std::vector<uint8_t>;

// Wraps a whole vector for reading; the size is narrowed to int32_t, the width TagReader takes.
TagReader readerOver(const Bytes& bytes) {
    return TagReader(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Checks byte order and encodings: u16 0x0302 gives 02 03, s16 -2 gives FE FF, float 1.0 is
// 0x3F800000 reversed, double -1.5 is 0xBFF8000000000000 reversed, the string gets a terminating
// zero, and RGB drops the alpha that RGBA keeps.
TEST(MovieWriterTest, WritesLittleEndianFieldsStringsAndColors) {
    MovieWriter writer;
    writer.writeU8(0x01);
    writer.writeU16(0x0302);
    writer.writeU32(0x07060504);
    writer.writeS16(-2);
    writer.writeFloat(1.0f);
    writer.writeDouble(-1.5);
    writer.writeString("ab");
    writer.writeRgb(Color::fromRgba(0x11, 0x22, 0x33, 0x44));
    writer.writeRgba(Color::fromRgba(0x11, 0x22, 0x33, 0x44));
    const Bytes expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFE, 0xFF, 0x00, 0x00,
                            0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0xBF, 'a',
                            'b',  0x00, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(writer.bytes(), expected);
}

// Worked first byte: 1, 00 and 101 give 100101, then the top two bits of 0xDEADBEEF (11) complete
// it as 0x97; the last loose bit of -1 is padded by flushBits to 0x80.
TEST(MovieWriterTest, WritesBitFieldsMostSignificantBitFirst) {
    MovieWriter writer;
    writer.writeBit(true);
    writer.writeUnsignedBits(0, 2);
    writer.writeUnsignedBits(5, 3);
    writer.writeUnsignedBits(0xDEADBEEF, 32);
    writer.writeSignedBits(-1, 3);
    // A zero width writes nothing, whatever the value.
    writer.writeUnsignedBits(0xFFFF, 0); // nothing
    writer.flushBits();
    // A byte write after bits starts on the next byte boundary.
    writer.writeUnsignedBits(1, 1);
    // The single loose bit is padded to 0x80 before 0xAB.
    writer.writeU8(0xAB);
    // Values wider than the field keep only their low bits.
    writer.writeUnsignedBits(0x1F3, 4);
    writer.writeSignedBits(-8, 4);
    const Bytes expected = {0x97, 0x7A, 0xB6, 0xFB, 0xBF, 0x80, 0x80, 0xAB, 0x38};
    // takeBytes hands over the buffer and leaves the writer empty.
    EXPECT_EQ(writer.takeBytes(), expected);
    EXPECT_TRUE(writer.bytes().empty());
}

// Unsigned widths are the position of the highest set bit, 0 for zero. Signed widths include a
// sign bit: 1 needs 2 bits (01) but -1 only 1 bit (1), and both 127 and -128 fit in 8.
TEST(MovieWriterTest, ComputesTheSmallestFieldWidths) {
    struct UnsignedCase {
        uint32_t value;
        int bits;
    };
    const UnsignedCase unsignedCases[] = {{0, 0},   {1, 1},           {2, 2},          {255, 8},
                                          {256, 9}, {0x7FFFFFFF, 31}, {0xFFFFFFFF, 32}};
    for (const UnsignedCase& test : unsignedCases) {
        EXPECT_EQ(MovieWriter::unsignedBitsNeeded(test.value), test.bits) << test.value;
    }
    struct SignedCase {
        int32_t value;
        int bits;
    };
    const SignedCase signedCases[] = {
        {0, 0},
        {1, 2},
        {-1, 1},
        {-2, 2},
        {2, 3},
        {127, 8},
        {-128, 8},
        {128, 9},
        {-129, 9},
        {0x3FFFFFFF, 31},
        {-0x40000000, 31},
        {std::numeric_limits<int32_t>::max(), 32},
        {std::numeric_limits<int32_t>::min(), 32},
    };
    for (const SignedCase& test : signedCases) {
        EXPECT_EQ(MovieWriter::signedBitsNeeded(test.value), test.bits) << test.value;
    }
}

// Each value survives a field of exactly signedBitsNeeded bits and not one bit fewer.
TEST(MovieWriterTest, SignedWidthsAreMinimalAndSufficient) {
    std::mt19937 random(1234);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        // Shifting by 0 to 31 spreads the values over every magnitude, so all widths from 0 to 32
        // come up.
        const int shift = static_cast<int>(random() % 32);
        const auto value = static_cast<int32_t>(random()) >> shift;
        const int bits = MovieWriter::signedBitsNeeded(value);
        MovieWriter writer;
        writer.writeSignedBits(value, bits);
        // The second field is one bit too narrow, so the value is truncated when written.
        writer.writeSignedBits(value, bits - 1);
        writer.flushBits();
        const Bytes bytes = writer.bytes();
        TagReader reader = readerOver(bytes);
        ASSERT_EQ(reader.readSignedBits(bits), value) << bits;
        // Value 0 has width 0, and there is no narrower field to try.
        if (bits > 0) {
            ASSERT_NE(reader.readSignedBits(bits - 1), value) << bits;
        }
    }
}

TEST(MovieWriterTest, WritesRecordsWithTheKnownBitLayout) {
    // Both flag bits are set, and all eight terms share one width: 256 needs 10 signed bits, so 6
    // + 8 * 10 = 86 bits fill 11 bytes, beginning 0xE8 = 1, 1, 1010, then the top two bits of 128.
    ColorTransform withAlpha;
    withAlpha.redMultiplier = 128;
    withAlpha.alphaAddend = -1;
    // Expected 0x91 0x43 0x40: addends flag 1, multipliers flag 0, width 0100 because 5 needs four
    // bits, then 5, 0 and -3 as 0101, 0000, 1101, padded.
    ColorTransform addends;
    addends.redAddend = 5;
    addends.blueAddend = -3;
    addends.alphaAddend = 7;                         // not part of the variant without alpha
    addends.alphaMultiplier = 99;                    // neither is this
    addends.flags = ColorTransform::kHasMultipliers; // the flags field is not consulted

    struct Case {
        const char* name;
        std::function<void(MovieWriter&)> write;
        Bytes expected;
    };
    // Worked stage case: 11000 needs 15 signed bits and 8000 needs 14, so Nbits is 01111 and 5 + 4
    // * 15 = 65 bits give 9 bytes starting 0x78. The -1/0 rectangle uses Nbits 1: 00001 then 1, 0,
    // 1, 1 gives 0x0D 0x80. The rotation case is 0, 1, width 00011, -4 as 100, 3 as 011, then a
    // zero translation width: 0x47 0x18 0x00.
    const Case cases[] = {
        {"stage 550 x 400",
         [](MovieWriter& w) { w.writeRect(Rect::fromEdges(0, 11000, 0, 8000)); },
         {0x78, 0x00, 0x05, 0x5F, 0x00, 0x00, 0x0F, 0xA0, 0x00}},
        {"zero rectangle in one byte",
         [](MovieWriter& w) { w.writeRect(Rect::fromEdges(0, 0, 0, 0)); },
         {0x00}},
        {"rectangle of -1 and 0",
         [](MovieWriter& w) { w.writeRect(Rect::fromEdges(-1, 0, -1, -1)); },
         {0x0D, 0x80}},
        {"identity matrix", [](MovieWriter& w) { w.writeMatrix(Matrix::identity()); }, {0x00}},
        {"scale and translation",
         [](MovieWriter& w) { w.writeMatrix(Matrix::fromFixed(0x20000, 0, 0, 0x8000, 100, -20)); },
         {0xCD, 0x00, 0x00, 0x08, 0x00, 0x02, 0x19, 0x3B, 0x00}},
        {"same matrix from floats",
         [](MovieWriter& w) { w.writeMatrix(Matrix::fromFloat(2.0, 0.0, 0.0, 0.5, 100, -20)); },
         {0xCD, 0x00, 0x00, 0x08, 0x00, 0x02, 0x19, 0x3B, 0x00}},
        {"rotation only",
         [](MovieWriter& w) { w.writeMatrix(Matrix::fromFixed(0x10000, -4, 3, 0x10000, 0, 0)); },
         {0x47, 0x18, 0x00}},
        {"float identity writes no scale",
         [](MovieWriter& w) { w.writeMatrix(Matrix::fromFloat(1, 0, 0, 1, 0, 0)); },
         {0x00}},
        {"colour transform with alpha",
         [&](MovieWriter& w) { w.writeColorTransform(withAlpha, ColorTransformVariant::WithAlpha); },
         {0xE8, 0x80, 0x40, 0x10, 0x04, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xFC}},
        {"colour transform without alpha",
         [&](MovieWriter& w) { w.writeColorTransform(addends, ColorTransformVariant::WithoutAlpha); },
         {0x91, 0x43, 0x40}},
        {"identity colour transform",
         [](MovieWriter& w) {
             // Neutral terms clear both flag bits, so the record fits in one zero byte.
             w.writeColorTransform(ColorTransform::identity(), ColorTransformVariant::WithAlpha);
         },
         {0x00}},
        // Records start on a byte boundary even after loose bits.
        {"record after a loose bit",
         [](MovieWriter& w) {
             w.writeBit(true);
             // The loose bit is padded to 0x80 before the rectangle's zero byte.
             w.writeRect(Rect::fromEdges(0, 0, 0, 0));
         },
         {0x80, 0x00}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MovieWriter writer;
        test.write(writer);
        EXPECT_EQ(writer.bytes(), test.expected);
    }
}

TEST(MovieWriterTest, ClampsValuesWiderThanTheRecordFields) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    MovieWriter writer;
    // The 5-bit width field allows at most 31 bits, so extremes clamp to -0x40000000 and
    // 0x3FFFFFFF rather than wrapping.
    writer.writeRect(Rect::fromEdges(kMin, kMax, -5, 5));
    writer.writeMatrix(Matrix::fromFixed(kMax, kMin, 0, 0x10000, kMin, kMax));
    // Float terms clamp the same way after conversion, and NaN comes back as 0 in the read-back
    // below.
    writer.writeMatrix(Matrix::fromFloat(1e12, -1e12, std::nan(""), 1.0, 0, 0));
    ColorTransform transform;
    // The 4-bit width field allows 15 bits, so -32768 and 32767 clamp to -16384 and 16383.
    transform.redMultiplier = -32768;
    transform.greenAddend = 32767;
    writer.writeColorTransform(transform, ColorTransformVariant::WithoutAlpha);
    const Bytes bytes = writer.bytes();

    TagReader reader = readerOver(bytes);
    EXPECT_EQ(reader.readRect(), Rect::fromEdges(-0x40000000, 0x3FFFFFFF, -5, 5));
    EXPECT_EQ(reader.readMatrix(),
              Matrix::fromFixed(0x3FFFFFFF, -0x40000000, 0, 0x10000, -0x40000000, 0x3FFFFFFF));
    EXPECT_EQ(reader.readMatrix(), Matrix::fromFixed(0x3FFFFFFF, -0x40000000, 0, 0x10000, 0, 0));
    const ColorTransform read = reader.readColorTransform(ColorTransformVariant::WithoutAlpha);
    EXPECT_EQ(read.redMultiplier, -16384);
    EXPECT_EQ(read.greenAddend, 16383);
    // The reader consumes exactly the bytes written, which shows the clamped fields still agree
    // with their width fields.
    EXPECT_EQ(reader.position(), static_cast<int32_t>(bytes.size()));
    EXPECT_FALSE(reader.hasError());
}

// Seven bits per byte, low bits first, with the top bit marking that another byte follows: 128 is
// 0x80 0x01, and 0xFFFFFFFF needs a fifth byte that holds only the top four bits, 0x0F.
TEST(MovieWriterTest, WritesVariableLengthIntegers) {
    struct Case {
        uint32_t value;
        Bytes expected;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x80, 0x80, 0x01}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0x80, 0x80, 0x80, 0x80, 0x01}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const Case& test : cases) {
        MovieWriter writer;
        writer.writeVariableU32(test.value);
        EXPECT_EQ(writer.bytes(), test.expected) << test.value;
        TagReader reader = readerOver(writer.bytes());
        EXPECT_EQ(reader.readVariableU32(), test.value);
        EXPECT_EQ(reader.remaining(), 0);
    }
}

// The u16 is code << 6 | length: 9 << 6 | 3 = 0x0243, written as 43 02. A length of 63 or more, or
// the Long form, writes 0x3F in the length bits and then a u32, so 1023 becomes 0xFFFF.
TEST(MovieWriterTest, WritesShortAndLongTagHeaders) {
    struct Case {
        uint16_t code;
        uint32_t length;
        TagHeaderForm form;
        Bytes expected;
    };
    const Case cases[] = {
        {9, 3, TagHeaderForm::Automatic, {0x43, 0x02}},
        {0, 0, TagHeaderForm::Automatic, {0x00, 0x00}},
        {1, 62, TagHeaderForm::Automatic, {0x7E, 0x00}},
        {1, 63, TagHeaderForm::Automatic, {0x7F, 0x00, 63, 0, 0, 0}},
        {20, 10, TagHeaderForm::Long, {0x3F, 0x05, 10, 0, 0, 0}},
        {1023, 0x01020304, TagHeaderForm::Automatic, {0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}},
    };
    for (const Case& test : cases) {
        MovieWriter writer;
        writer.writeTagHeader(test.code, test.length, test.form);
        EXPECT_EQ(writer.bytes(), test.expected) << test.code << " " << test.length;
    }
}

TEST(MovieWriterTest, NestedTagsGetTheirHeadersInFront) {
    MovieWriter writer;
    writer.beginTag(39); // outer body: 2 + (2 + 62) + (6 + 1) + 2 = 75 bytes, so the long form
    writer.writeU16(7);
    writer.beginTag(2);
    writer.writeBytes(Bytes(62, 0xAA));
    writer.endTag();
    // Long is forced on a one-byte body, giving the six-byte header checked below.
    writer.beginTag(3, TagHeaderForm::Long);
    writer.writeU8(0xBB);
    writer.endTag();
    writer.writeTag(0, {});
    // Only the outer tag is still open; the inner tags have closed.
    EXPECT_EQ(writer.openTagCount(), 1);
    writer.endTag();
    EXPECT_EQ(writer.openTagCount(), 0);
    const Bytes bytes = writer.bytes();
    // 81 = 6 bytes of outer header + 75 of body.
    ASSERT_EQ(bytes.size(), 81u);
    // 0x09FF is 39 << 6 | 0x3F, then the length 75, the u16 7, and 0x00BE = 2 << 6 | 62 for the
    // first inner tag.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 10), (Bytes{0xFF, 0x09, 75, 0, 0, 0, 7, 0, 0xBE, 0x00}));

    TagReader reader = readerOver(bytes);
    ASSERT_EQ(reader.readTagHeader(static_cast<int32_t>(bytes.size())), 39);
    EXPECT_EQ(reader.tagEnd(), 81);
    // A reader over the outer tag's body only, used for the nested headers.
    TagReader body = reader.tagBodyReader();
    EXPECT_EQ(body.readU16(), 7);
    const int32_t held = static_cast<int32_t>(bytes.size());
    ASSERT_EQ(body.readTagHeader(held), 2);
    // The request for 100 bytes returns only 62, so reads stop at the inner tag's end.
    EXPECT_EQ(body.readBytes(100).size(), 62u);
    ASSERT_EQ(body.readTagHeader(held), 3);
    EXPECT_EQ(body.position() - body.tagStart(), 6);
    EXPECT_EQ(body.readU8(), 0xBB);
    EXPECT_EQ(body.readTagHeader(held), 0);
    // Positions are offsets into the whole buffer, not into the body, so the end of the body is
    // 81.
    EXPECT_EQ(body.position(), 81);
    EXPECT_FALSE(body.hasError());
}

MovieHeader testHeader() {
    MovieHeader header;
    header.version = 8;
    header.frameRect = Rect::fromEdges(0, 11000, 0, 8000);
    // In 8.8 fixed point, 0x18 is the whole part 24 and 0x80 is half.
    header.frameRate = 0x1880; // 24.5
    header.frameCount = 3;
    return header;
}

Bytes writeTestMovie(MovieWriter& writer, MovieCompression compression) {
    writer.beginMovie(testHeader());
    writer.beginTag(9);
    writer.writeRgb(Color::fromRgba(1, 2, 3));
    writer.endTag();
    writer.writeTag(12, Bytes(300, 0x5C));
    writer.writeTag(1, {});
    writer.writeTag(0, {});
    // Tag 9 is closed through beginTag/endTag, tag 12 gets a 300-byte body and so a long header,
    // and the last two are empty.
    return writer.finishMovie(compression);
}

TEST(MovieWriterTest, WritesWholeMoviesWithTheDeclaredLengthLast) {
    MovieWriter writer;
    const Bytes movie = writeTestMovie(writer, MovieCompression::None);
    // 8 + 9 (rectangle) + 4 + (2 + 3) + (6 + 300) + 2 + 2
    ASSERT_EQ(movie.size(), 336u);
    // Bytes 4 to 7 hold 0x0150 = 336, the total length, filled in only when the movie is finished.
    EXPECT_EQ(Bytes(movie.begin(), movie.begin() + 8), (Bytes{'J', 'V', 'Q', 8, 0x50, 0x01, 0, 0}));
    // Right after the 9-byte rectangle: the rate 0x1880 as 80 18 and the count 3 as 03 00.
    EXPECT_EQ(Bytes(movie.begin() + 17, movie.begin() + 21), (Bytes{0x80, 0x18, 3, 0}));
    // finishMovie hands the bytes over and leaves the writer empty.
    EXPECT_TRUE(writer.bytes().empty());

    // The third argument starts reading at offset 8, after the file header.
    TagReader reader(movie.data(), static_cast<int32_t>(movie.size()), 8);
    EXPECT_EQ(reader.readRect(), testHeader().frameRect);
    EXPECT_EQ(reader.readU16(), 0x1880);
    EXPECT_EQ(reader.readU16(), 3);
    std::vector<int32_t> codes;
    // readTagHeader returns a negative value once no further header fits in the held bytes.
    while (reader.readTagHeader(static_cast<int32_t>(movie.size())) >= 0) {
        codes.push_back(reader.tagCode());
        // Jumps over each body using tagEnd, without reading it.
        reader.setPosition(reader.tagEnd());
    }
    EXPECT_EQ(codes, (std::vector<int32_t>{9, 12, 1, 0}));
    EXPECT_EQ(reader.position(), static_cast<int32_t>(movie.size()));
}

TEST(MovieWriterTest, CompressesEverythingAfterTheFirstEightBytes) {
    MovieWriter plainWriter;
    const Bytes plain = writeTestMovie(plainWriter, MovieCompression::None);
    MovieWriter writer;
    const Bytes compressed = writeTestMovie(writer, MovieCompression::Zlib);
    ASSERT_GT(compressed.size(), 10u);
    EXPECT_LT(compressed.size(), plain.size());
    // Only the signature changes; the declared length is still the uncompressed 336.
    EXPECT_EQ(Bytes(compressed.begin(), compressed.begin() + 8), (Bytes{'Z', 'V', 'Q', 8, 0x50, 0x01, 0, 0}));
    // A zlib header for deflate with a 32 KB window.
    EXPECT_EQ(compressed[8], 0x78);
    // A zlib header must satisfy (CMF * 256 + FLG) % 31 == 0.
    EXPECT_EQ(((compressed[8] << 8) | compressed[9]) % 31, 0);

    // 16 spare bytes let output beyond the expected size show up as a length mismatch.
    Bytes inflated(plain.size() - 8 + 16);
    uLongf inflatedLength = static_cast<uLongf>(inflated.size());
    uLong sourceLength = static_cast<uLong>(compressed.size() - 8);
    ASSERT_EQ(uncompress2(inflated.data(), &inflatedLength, compressed.data() + 8, &sourceLength), Z_OK);
    inflated.resize(inflatedLength);
    // uncompress2 sets sourceLength to the bytes it consumed, so the stream fills everything after
    // the header with no trailing bytes.
    EXPECT_EQ(sourceLength, compressed.size() - 8);
    EXPECT_EQ(inflated, Bytes(plain.begin() + 8, plain.end()));
}

TEST(MovieWriterTest, FinishMovieFailsWithoutABalancedMovie) {
    struct Case {
        const char* name;
        std::function<void(MovieWriter&)> write;
    };
    const Case cases[] = {
        {"no movie begun", [](MovieWriter& w) { w.writeTag(1, {}); }},
        {"tag left open",
         [](MovieWriter& w) {
             w.beginMovie(MovieHeader());
             w.beginTag(1);
         }},
        {"endTag without beginTag",
         [](MovieWriter& w) {
             w.beginMovie(MovieHeader());
             w.endTag();
         }},
        {"movie already finished",
         [](MovieWriter& w) {
             w.beginMovie(MovieHeader());
             // The first finish succeeds, and the second one, made in the loop below, must fail.
             EXPECT_FALSE(w.finishMovie().empty());
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (MovieCompression compression : {MovieCompression::None, MovieCompression::Zlib}) {
            MovieWriter writer;
            test.write(writer);
            // Every unbalanced or repeated use gives an empty result, with and without
            // compression.
            EXPECT_TRUE(writer.finishMovie(compression).empty());
        }
    }
    // beginMovie starts afresh after a failure.
    MovieWriter writer;
    // The stray open tag is discarded by the following beginMovie.
    writer.beginTag(1);
    writer.beginMovie(MovieHeader());
    EXPECT_FALSE(writer.finishMovie().empty());
}

// Random records of every kind, interleaved with loose bits and bytes, read back in order.
TEST(MovieWriterTest, RandomRecordsRoundTripThroughTheReader) {
    enum class Kind { Rect, FixedMatrix, FloatMatrix, TransformWithAlpha, TransformWithoutAlpha, Bits, Byte };
    constexpr int kKinds = 7;
    // A fixed seed makes every failure reproducible.
    std::mt19937 random(20261213);
    // Field values: often small, sometimes at the extremes a field can hold.
    auto fieldValue = [&](int maxBits) -> int32_t {
        // For 31 bits the maximum is 0x3FFFFFFF; values are zero, one of the two extremes, a small
        // value in -100..100, or uniform over -maximum..maximum.
        const int32_t maximum = static_cast<int32_t>((1u << (maxBits - 1)) - 1);
        switch (random() % 4) {
        case 0:
            return 0;
        case 1:
            return random() % 2 == 0 ? maximum : -maximum - 1;
        case 2:
            return static_cast<int32_t>(random() % 201) - 100;
        default:
            // 2 * maximum + 1 values; for 31 bits that is 0x7FFFFFFF, which still fits in
            // uint32_t.
            return static_cast<int32_t>(random() % (2u * static_cast<uint32_t>(maximum) + 1u)) - maximum;
        }
    };
    auto transformValue = [&](int16_t neutral) -> int16_t {
        // One draw in three is neutral, so the flag bits are sometimes clear.
        return random() % 3 == 0 ? neutral : static_cast<int16_t>(fieldValue(15));
    };

    struct Item {
        Kind kind;
        Rect rect;
        Matrix matrix;
        ColorTransform transform;
        uint32_t bits = 0;
        int width = 0;
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<Item> items;
        MovieWriter writer;
        for (int index = 0; index < 40; ++index) {
            Item item;
            item.kind = static_cast<Kind>(random() % kKinds);
            switch (item.kind) {
            case Kind::Rect:
                item.rect = Rect::fromEdges(fieldValue(31), fieldValue(31), fieldValue(31), fieldValue(31));
                writer.writeRect(item.rect);
                break;
            case Kind::FixedMatrix:
                // Half the time scale and rotation are neutral, so every combination of the scale
                // and rotation bits appears.
                item.matrix = Matrix::fromFixed(
                    random() % 2 ? kFixed16One : fieldValue(31), random() % 2 ? 0 : fieldValue(31),
                    random() % 2 ? 0 : fieldValue(31), random() % 2 ? kFixed16One : fieldValue(31),
                    fieldValue(31), fieldValue(31));
                writer.writeMatrix(item.matrix);
                break;
            case Kind::FloatMatrix: {
                auto term = [&](double neutral) {
                    // Terms of up to about ±100 with fractions that 16.16 cannot hold exactly, so
                    // rounding is exercised.
                    return random() % 2 ? neutral
                                        : (static_cast<double>(random() % 200001) - 100000.0) / 997.0;
                };
                const Matrix floating = Matrix::fromFloat(term(1.0), term(0.0), term(0.0), term(1.0),
                                                          fieldValue(31), fieldValue(31));
                // The reader returns fixed-point terms, so the expected value is the writer's own
                // conversion.
                item.matrix = floating.toFixed();
                writer.writeMatrix(floating);
                break;
            }
            case Kind::TransformWithAlpha:
            case Kind::TransformWithoutAlpha: {
                const bool withAlpha = item.kind == Kind::TransformWithAlpha;
                ColorTransform& t = item.transform;
                t.redMultiplier = transformValue(256);
                t.greenMultiplier = transformValue(256);
                t.blueMultiplier = transformValue(256);
                t.alphaMultiplier = transformValue(256);
                t.redAddend = transformValue(0);
                t.greenAddend = transformValue(0);
                t.blueAddend = transformValue(0);
                t.alphaAddend = transformValue(0);
                writer.writeColorTransform(t, withAlpha ? ColorTransformVariant::WithAlpha
                                                        : ColorTransformVariant::WithoutAlpha);
                // What the reader gives back: the variant's terms, with the flags they imply.
                if (!withAlpha) {
                    t.alphaMultiplier = 256;
                    t.alphaAddend = 0;
                }
                const bool multipliers = t.redMultiplier != 256 || t.greenMultiplier != 256 ||
                                         t.blueMultiplier != 256 || t.alphaMultiplier != 256;
                const bool addends =
                    t.redAddend != 0 || t.greenAddend != 0 || t.blueAddend != 0 || t.alphaAddend != 0;
                t.flags = static_cast<uint8_t>((multipliers ? ColorTransform::kHasMultipliers : 0) |
                                               (addends ? ColorTransform::kHasAddends : 0));
                break;
            }
            case Kind::Bits:
                item.width = static_cast<int>(random() % 33);
                // Shifting right by 32 - width keeps the value within width bits; width 0 is
                // handled on its own because shifting a 32-bit value by 32 is undefined.
                item.bits = item.width == 0 ? 0 : static_cast<uint32_t>(random()) >> (32 - item.width);
                writer.writeUnsignedBits(item.bits, item.width);
                break;
            case Kind::Byte:
                item.bits = random() % 256;
                writer.writeU8(static_cast<uint8_t>(item.bits));
                break;
            }
            items.push_back(item);
        }
        // Flushes the last partial byte so that every bit can be read back.
        writer.flushBits();
        const Bytes bytes = writer.bytes();

        TagReader reader = readerOver(bytes);
        for (size_t index = 0; index < items.size(); ++index) {
            const Item& item = items[index];
            SCOPED_TRACE(testing::Message() << "round " << round << " item " << index);
            // Loose bit fields share the bit buffer; anything else starts on a byte boundary.
            if (item.kind != Kind::Bits) {
                reader.align();
            }
            switch (item.kind) {
            case Kind::Rect:
                ASSERT_EQ(reader.readRect(), item.rect);
                break;
            case Kind::FixedMatrix:
            case Kind::FloatMatrix:
                ASSERT_EQ(reader.readMatrix(), item.matrix);
                break;
            case Kind::TransformWithAlpha:
                ASSERT_EQ(reader.readColorTransform(ColorTransformVariant::WithAlpha), item.transform);
                break;
            case Kind::TransformWithoutAlpha:
                ASSERT_EQ(reader.readColorTransform(ColorTransformVariant::WithoutAlpha), item.transform);
                break;
            case Kind::Bits:
                ASSERT_EQ(reader.readUnsignedBits(item.width), item.bits);
                break;
            case Kind::Byte:
                ASSERT_EQ(reader.readU8(), item.bits);
                break;
            }
        }
        // After aligning, the reader must stand exactly at the end, with no bytes left over or
        // missing.
        reader.align();
        EXPECT_EQ(reader.position(), static_cast<int32_t>(bytes.size()));
        EXPECT_FALSE(reader.hasError());
    }
}

} // namespace
} // namespace vexel

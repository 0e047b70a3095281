// Tests of the UTF-8 and UTF-16 conversions: exact code units for accepted, overlong, surrogate,
// out-of-range and truncated sequences; exact bytes for pairs and lone surrogates; counts that
// equal what is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vm/utf_conversion.h"

namespace vexel::vm {
namespace {

// Sizes the buffer with utf16LengthOfUtf8 and expects decodeUtf8 to write exactly that many units,
// so each case also checks that the count and the decoder agree.
std::u16string decode(const std::vector<uint8_t>& bytes) {
    std::u16string units(utf16LengthOfUtf8(bytes), u'\0');
    size_t written = decodeUtf8(bytes, units.data());
    EXPECT_EQ(written, units.size());
    return units;
}

// Same check for encoding: utf8LengthOfUtf16 must equal the byte count that encodeUtf8 reports.
std::vector<uint8_t> encode(std::u16string_view units) {
    std::vector<uint8_t> bytes(utf8LengthOfUtf16(units));
    size_t written = encodeUtf8(units, bytes.data());
    EXPECT_EQ(written, bytes.size());
    return bytes;
}

TEST(Utf8DecodingTest, EachByteSequenceGivesExactlyTheseUnits) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::u16string units;
    };
    // A rejected sequence (overlong, above 10FFFF, stray or truncated) comes out as one unit per
    // byte, holding that byte's value. Three-byte surrogate values are accepted as single units. A
    // four-byte sequence becomes a pair: F4 8F BF BF is 10FFFF, giving DBFF DFFF. The C3 41 case
    // shows that decoding resumes at the byte that broke the sequence, so the letter is not lost.
    const Case cases[] = {
        {"ascii", {0x41, 0x00, 0x7F}, {u'A', 0, 0x7F}},
        {"two bytes", {0xC2, 0x80, 0xDF, 0xBF}, {0x80, 0x7FF}},
        {"overlong two bytes", {0xC0, 0x80}, {0xC0, 0x80}},
        {"overlong two bytes C1", {0xC1, 0xBF}, {0xC1, 0xBF}},
        {"three bytes", {0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}, {0x800, 0xFFFF}},
        {"overlong three bytes", {0xE0, 0x9F, 0xBF}, {0xE0, 0x9F, 0xBF}},
        {"surrogate value accepted", {0xED, 0xA0, 0x80}, {0xD800}},
        {"low surrogate value accepted", {0xED, 0xBF, 0xBF}, {0xDFFF}},
        {"four bytes", {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
        {"largest code point", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
        {"above 10FFFF", {0xF4, 0x90, 0x80, 0x80}, {0xF4, 0x90, 0x80, 0x80}},
        {"above 10FFFF, F5 lead", {0xF5, 0x80, 0x80, 0x80}, {0xF5, 0x80, 0x80, 0x80}},
        {"FF lead", {0xFF, 0xBF, 0xBF, 0xBF}, {0xFF, 0xBF, 0xBF, 0xBF}},
        {"F8 lead, low bits zero, below 10000", {0xF8, 0x80, 0x80, 0x80}, {0xF8, 0x80, 0x80, 0x80}},
        {"F8 lead reads its low three bits", {0xF8, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
        {"overlong four bytes", {0xF0, 0x8F, 0xBF, 0xBF}, {0xF0, 0x8F, 0xBF, 0xBF}},
        {"stray continuation", {0x80, 0x41}, {0x80, u'A'}},
        {"truncated two bytes at the end", {0x41, 0xC3}, {u'A', 0xC3}},
        {"truncated three bytes at the end", {0xE2, 0x82}, {0xE2, 0x82}},
        {"truncated four bytes at the end", {0xF0, 0x9F, 0x98}, {0xF0, 0x9F, 0x98}},
        {"lead followed by a non-continuation", {0xC3, 0x41}, {0xC3, u'A'}},
        {"empty", {}, {}},
    };
    // Streaming the name makes a failure report which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.units) << c.name;
}

TEST(Utf8EncodingTest, EachUnitSequenceGivesExactlyTheseBytes) {
    struct Case {
        const char* name;
        std::u16string units;
        std::vector<uint8_t> bytes;
    };
    // Each lone surrogate becomes the three bytes EF BF BD. In "two highs then a low", only the
    // first high is lone, and the second pairs with the low into F0 90 80 80. D83D DE00 is 1F600,
    // encoded as F0 9F 98 80.
    const Case cases[] = {
        {"ascii and zero", {u'A', 0}, {0x41, 0x00}},
        {"two bytes", {0x80, 0x7FF}, {0xC2, 0x80, 0xDF, 0xBF}},
        {"three bytes", {0x800, 0xFFFF}, {0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}},
        {"pair", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
        {"lone low", {0xDC00, u'A'}, {0xEF, 0xBF, 0xBD, 0x41}},
        {"lone high before a letter", {0xD800, u'A'}, {0xEF, 0xBF, 0xBD, 0x41}},
        {"lone high last", {u'A', 0xDBFF}, {0x41, 0xEF, 0xBF, 0xBD}},
        {"two highs then a low", {0xD800, 0xD800, 0xDC00}, {0xEF, 0xBF, 0xBD, 0xF0, 0x90, 0x80, 0x80}},
        {"low then high", {0xDC00, 0xD800}, {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode(c.units), c.bytes) << c.name;
}

TEST(Utf8RoundTripTest, TextWithoutLoneSurrogatesComesBackUnchanged) {
    // Lone surrogates are left out because encoding replaces them, so they could not come back
    // unchanged. The leading zero unit shows that an embedded zero survives both directions. 10000
    // and 10FFFF are the ends of the pair range.
    const std::u16string texts[] = {u"plain", u"caf\u00E9 \u20AC", u"\U0001F600\U0010FFFF\U00010000",
                                    std::u16string(1, u'\0') + u"x"};
    for (const std::u16string& text : texts) {
        std::vector<uint8_t> bytes = encode(text);
        EXPECT_EQ(decode(bytes), text);
    }
}

} // namespace
} // namespace vexel::vm

/*
 * Tests the text helpers against fixed inputs: ASCII-only case-insensitive equality and prefix
 * matching, hex digit values, and UTF-8 encoding and decoding, including rejection of malformed
 * sequences.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace vexel {
namespace {

TEST(Text, CaseFoldingIsAsciiOnly) {
    EXPECT_TRUE(equalsIgnoringAsciiCase("TKCommand:Quit", "tkcommand:quit"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9")); // E-acute vs e-acute: not folded
    EXPECT_FALSE(equalsIgnoringAsciiCase("abc", "abcd"));
    EXPECT_TRUE(startsWithIgnoringAsciiCase("FILE:///tmp", "file://"));
    // A subject shorter than the prefix never matches.
    EXPECT_FALSE(startsWithIgnoringAsciiCase("fil", "file"));
}

TEST(Text, HexDigits) {
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('F'), 15);
    // Characters just outside the accepted ranges give -1: '/' comes right before '0' and 'g'
    // right after 'f'.
    EXPECT_EQ(hexDigitValue('g'), -1);
    EXPECT_EQ(hexDigitValue('/'), -1);
}

TEST(Text, Utf8RoundTripsAndRejectsMalformedForms) {
    // One code point for each encoded length from one to four bytes, ending at the highest,
    // U+10FFFF.
    for (uint32_t codePoint : {0x24u, 0xA2u, 0x20ACu, 0x10348u, 0x10FFFFu}) {
        std::string encoded;
        appendUtf8(encoded, codePoint);
        Utf8Character decoded = decodeUtf8(encoded);
        EXPECT_EQ(decoded.codePoint, codePoint);
        EXPECT_EQ(decoded.length, encoded.size());
    }
    struct Case {
        std::string bytes;
        const char* why;
    };
    const Case malformed[] = {
        {"\xC0\xAF", "overlong slash"},
        {"\xE0\x80\xAF", "overlong three-byte slash"},
        {"\xED\xA0\x80", "surrogate"},
        {"\xF4\x90\x80\x80", "above U+10FFFF"},
        {"\xE2\x82", "truncated"},
        {"\x80", "stray continuation byte"},
        {"\xFF", "invalid lead byte"},
    };
    for (const Case& c : malformed) {
        // Malformed input is reported only through a decoded length of 0.
        EXPECT_EQ(decodeUtf8(c.bytes).length, 0u) << c.why;
    }
}

} // namespace
} // namespace vexel

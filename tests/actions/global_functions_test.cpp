// The pure helpers of the global functions: escape/unescape on bytes, parseInt's integer parse
// and the radix printing of Number's toString.
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "actions/integer_text.h"
#include "script/url_escape.h"

namespace vexel::actions {
namespace {

TEST(EscapeBytes, EscapesEveryByteButLettersAndDigits) {
    EXPECT_EQ(script::escapeBytes("AZaz09"), "AZaz09");
    EXPECT_EQ(script::escapeBytes(" +%/-_.\x01"), "%20%2B%25%2F%2D%5F%2E%01");
    EXPECT_EQ(script::escapeBytes("\xC3\xA9\xFF"), "%C3%A9%FF");
    EXPECT_EQ(script::escapeBytes(std::string("a\0b", 3)), "a%00b");
}

struct UnescapeCase {
    const char* input;
    script::UnescapeText text;
    script::DecodedNul nul;
    std::string expected;
};

TEST(UnescapeBytes, Table) {
    constexpr auto kLegacy = script::UnescapeText::Legacy;
    constexpr auto kUtf8 = script::UnescapeText::Utf8;
    constexpr auto kCodePage = script::UnescapeText::Utf8FromCodePage;
    constexpr auto kEnds = script::DecodedNul::EndsText;
    constexpr auto kKept = script::DecodedNul::KeptAsEscape;
    const UnescapeCase cases[] = {
        {"%41%62+%7e", kUtf8, kEnds, "Ab ~"},
        {"%zz1", kUtf8, kEnds, "z1"},            // bad first digit: "%" and it dropped
        {"%4z2", kUtf8, kEnds, "2"},             // bad second digit: all three dropped
        {"%%41", kUtf8, kEnds, "41"},            // the second "%" is the dropped character
        {"ab%", kUtf8, kEnds, "ab"},             // cut off after "%"
        {"ab%4", kUtf8, kEnds, "ab"},            // cut off after one digit
        {"%\xC3\xA9x", kUtf8, kEnds, "x"},       // a UTF-8 character after "%" goes whole
        {"%\xC3\xA9x", kLegacy, kEnds, "\xA9x"}, // in the code page a character is a byte
        {"%4\xC3\xA9x", kUtf8, kEnds, "x"},
        {"%C3%A9", kUtf8, kEnds, "\xC3\xA9"},
        {"a%00b", kUtf8, kEnds, "a"},
        {"a%00b", kUtf8, kKept, "a%00b"},
        {"a%00b", kLegacy, kEnds, "a"},
        {"%E9\xC3\xA9", kCodePage, kEnds, "\xC3\xA9\xC3\xA9"}, // E9 from windows-1252, é as it is
        {"%80+", kCodePage, kEnds, "\xE2\x82\xAC "},           // the euro sign of windows-1252
        {"%00%41", kCodePage, kKept, "%00A"},
        {"", kUtf8, kEnds, ""},
    };
    for (const UnescapeCase& c : cases) {
        EXPECT_EQ(script::unescapeBytes(c.input, c.text, c.nul), c.expected) << c.input;
    }
}

TEST(UnescapeBytes, UndoesEscape) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(script::unescapeBytes(script::escapeBytes(all), script::UnescapeText::Legacy, script::DecodedNul::EndsText), all);
}

struct ParseCase {
    const char16_t* text;
    std::optional<int32_t> radix;
    double expected; // NaN: expect NaN
};

TEST(ParseIntegerText, Table) {
    const double nan = std::nan("");
    const ParseCase cases[] = {
        {u"0x1F", std::nullopt, 31},
        {u"0XfF", std::nullopt, 255},
        {u"-0x1F", std::nullopt, nan}, // signed hexadecimal: read from the "x"
        {u"+0x1F", std::nullopt, nan},
        {u"010", std::nullopt, 8},
        {u"-010", std::nullopt, -8},
        {u"0", std::nullopt, 0},
        {u"08", std::nullopt, 8}, // not octal: decimal
        {u"010x", std::nullopt, 10},
        {u" \t\r\n42abc", std::nullopt, 42},
        {u" 0x10", std::nullopt, 0},
        {u"- 5", std::nullopt, nan},
        {u"", std::nullopt, nan},
        {u"+", std::nullopt, nan},
        {u"1e3", std::nullopt, 1},
        {u"9007199254740993", std::nullopt, 9007199254740992.0},
        {u"ff", 16, 255},
        {u"0x1F", 16, 31},
        {u"0x1F", 10, 1},
        {u"-0x1F", 16, nan},
        {u"1102", 2, 6},
        {u"zZ", 36, 1295},
        {u"010", 8, 8},
        {u"010", 10, 10},
        {u"1", 1, nan},
        {u"1", 37, nan},
        {u"1", 0, nan},
        {u"1", -16, nan},
        {u"9", 8, nan},
        {u"-z", 36, -35},
    };
    for (const ParseCase& c : cases) {
        const double value = parseIntegerText(c.text, c.radix);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value)) << "radix " << c.radix.value_or(-1);
        } else {
            EXPECT_EQ(value, c.expected) << "radix " << c.radix.value_or(-1);
        }
    }
}

TEST(IntegerToText, Radixes) {
    EXPECT_EQ(integerToText(255, 16), u"ff");
    EXPECT_EQ(integerToText(-255, 16), u"-ff");
    EXPECT_EQ(integerToText(0, 2), u"0");
    EXPECT_EQ(integerToText(35, 36), u"z");
    EXPECT_EQ(integerToText(INT32_MIN, 2), u"-10000000000000000000000000000000");
    EXPECT_EQ(integerToText(INT32_MAX, 36), u"zik0zj");
    EXPECT_EQ(integerToText(123, 99), u"123"); // out of range: base 10
}

} // namespace
} // namespace vexel::actions

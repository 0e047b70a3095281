// Source syntax: comments, continuation, line endings, literals and escapes, seen through the
// bytes they assemble to.
#include <gtest/gtest.h>

#include "asm/parsed_movie.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

using testing::ParsedTag;

// A failure to assemble or parse is recorded and an empty vector is returned, so callers assert on
// the tag list before reading from it.
std::vector<ParsedTag> tagsOf(std::string_view source) {
    AssemblyResult result = assembleText(source, "syntax.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    auto movie = testing::parseMovie(result.movie);
    EXPECT_TRUE(movie);
    return movie ? movie->tags : std::vector<ParsedTag>{};
}

struct BodyCase {
    const char* source;
    std::vector<uint8_t> body;
};

TEST(AsmSyntax, LiteralsEscapesCommentsAndContinuations) {
    const BodyCase cases[] = {
        {"tag 5 u16 0x1F u16 0b101 u16 -1 u8 +7 u8 0XfF", {0x1F, 0, 5, 0, 0xFF, 0xFF, 7, 0xFF}},
        {"tag 5 str \"a\\\"b\\\\c\\n\\t\\r\\0\\x7f\\'\"",
         {'a', '"', 'b', '\\', 'c', '\n', '\t', '\r', 0, 0x7F, '\'', 0}},
        {"tag 5 str \"\\u{1F600}\\u{41}\"", {0xF0, 0x9F, 0x98, 0x80, 'A', 0}},
        {"tag 5 chars \"x;y\" ; the semicolon in the string is not a comment", {'x', ';', 'y'}},
        {"tag 5 01 \\\n  02 \\ ; a comment after the backslash\n\t03", {1, 2, 3}},
        {"tag 5 0a 0B\r\n", {0x0A, 0x0B}},
        {"\xEF\xBB\xBFtag 5 ff", {0xFF}},
        {"\t tag\t5\tDEADbeef", {0xDE, 0xAD, 0xBE, 0xEF}},
        // A word made only of hex digit pairs is bytes too.
        {"tag 5 cafe", {0xCA, 0xFE}},
        {"; only comments and blank lines before\n\n   \ntag 5 u8 1", {1}},
    };
    // Only the first tag is checked; it must be the one written, with code 5.
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.source);
        auto tags = tagsOf(c.source);
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(tags[0].code, 5);
        EXPECT_EQ(tags[0].body, c.body);
    }
}

TEST(AsmSyntax, WindowsLineEndingsSeparateStatements) {
    auto tags = tagsOf("tag 5 01\r\ntag 6 02\r\n");
    // Four tags come back for two statements; index 1 has code 6 only if the \r\n after the first
    // statement ended it.
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[1].code, 6);
    EXPECT_EQ(tags[1].body, (std::vector<uint8_t>{2}));
}

struct LengthCase {
    const char* source;
    Rect rect;
};

TEST(AsmSyntax, LengthsInPixelsAndTwips) {
    // With two numbers, stage gives the right and bottom edges with zero left and top; with four,
    // left, right, top and bottom. Pixels are times 20 and rounded: 10.01 px gives 200 twips and
    // 0.024 px gives 0, while 0.025 and 0.075 px (0.5 and 1.5 twips) give 1 and 2. A "tw" suffix
    // takes twips as they are.
    const LengthCase cases[] = {
        {"stage 10.01 0.024", Rect::fromEdges(0, 200, 0, 0)},
        {"stage 0.025 0.075", Rect::fromEdges(0, 1, 0, 2)},
        {"stage -1.5 1.5px -1tw 1tw", Rect::fromEdges(-30, 30, -1, 1)},
        {"stage 0 1073741823tw -1073741824tw 0", Rect::fromEdges(0, 1073741823, -1073741824, 0)},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.source);
        AssemblyResult result = assembleText(c.source, "syntax.vxa");
        ASSERT_TRUE(result.ok) << result.errors.front();
        auto movie = testing::parseMovie(result.movie);
        ASSERT_TRUE(movie);
        // frameRect comes from the movie header written for the stage directive.
        EXPECT_EQ(movie->frameRect, c.rect);
    }
}

TEST(AsmSyntax, NumberParsers) {
    struct IntegerCase {
        const char* text;
        std::optional<int64_t> value;
    };
    // parseInteger takes a sign and 0x or 0b prefixes and uses the whole 64-bit signed range; one
    // past INT64_MAX, a bare prefix, a bad digit or trailing text all give nullopt.
    const IntegerCase integers[] = {
        {"0", 0},
        {"-0", 0},
        {"+12", 12},
        {"0x7fffffffffffffff", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"0x", std::nullopt},
        {"0b102", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
    };
    for (const IntegerCase& c : integers) {
        EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
    }
    struct DecimalCase {
        const char* text;
        std::optional<double> value;
    };
    // parseDecimal takes hex and exponents but no infinities, NaNs or values out of double range.
    const DecimalCase decimals[] = {
        {"12.5", 12.5},          {"-.25", -0.25},         {"0x10", 16.0},
        {"1e2", 100.0},          {"inf", std::nullopt},   {"-nan", std::nullopt},
        {"1e999", std::nullopt}, {"1.2.3", std::nullopt}, {"+", std::nullopt},
    };
    for (const DecimalCase& c : decimals) {
        EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
    }
    // parseHexBytes needs a non-empty, even number of hex digits of either case.
    EXPECT_EQ(parseHexBytes("00fF10"), (std::vector<uint8_t>{0, 0xFF, 0x10}));
    EXPECT_EQ(parseHexBytes("abc"), std::nullopt);
    EXPECT_EQ(parseHexBytes("0g"), std::nullopt);
    EXPECT_EQ(parseHexBytes(""), std::nullopt);
}

} // namespace
} // namespace vexel::assembler

// Line layout of field text with a fake monospaced font: at 12 points every character is 120
// twips wide and a line is 188 + 53 twips high; a field 1280 twips wide has room for ten
// characters between its 40-twip gutters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/text_layout.h"
#include "render/text_fake_font.h"

namespace vexel {
namespace {

constexpr int32_t kAdvance = 120;
constexpr int32_t kLineHeight = 188 + 53;

struct LayoutCase {
    const char* name;
    std::u32string text;
    ParagraphFormat paragraph;
    int32_t width = 1280;
    WordWrap wrap = WordWrap::On;
    // Expected [start, end) of each line, and each line's x.
    std::vector<std::pair<size_t, size_t>> lines;
    std::vector<int32_t> xs;
};

ParagraphFormat aligned(TextAlign align) {
    ParagraphFormat format;
    format.align = align;
    return format;
}

ParagraphFormat margins() {
    ParagraphFormat format;
    format.leftMargin = 100;
    format.rightMargin = 100;
    format.indent = 60;
    return format;
}

ParagraphFormat bulleted() {
    ParagraphFormat format;
    format.bullet = true;
    return format;
}

class TextLayoutLines : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TextLayoutLines, BreaksAndPlacesLines) {
    const LayoutCase& c = GetParam();
    testing::FakeFonts fonts;
    TextFieldContent content;
    content.append(c.text, CharFormat{}, c.paragraph);
    TextLayoutInput input;
    input.content = &content;
    input.defaultParagraph = c.paragraph;
    input.width = c.width;
    input.wordWrap = c.wrap;
    input.fonts = &fonts;
    TextLayout layout;
    layout.layOut(input);
    ASSERT_EQ(layout.lines().size(), c.lines.size());
    for (size_t k = 0; k < c.lines.size(); ++k) {
        EXPECT_EQ(layout.lines()[k].start, c.lines[k].first) << "line " << k;
        EXPECT_EQ(layout.lines()[k].end, c.lines[k].second) << "line " << k;
        EXPECT_EQ(layout.lines()[k].x, c.xs[k]) << "line " << k;
        EXPECT_EQ(layout.lines()[k].top, static_cast<int32_t>(k) * (kLineHeight + c.paragraph.leading)) << "line " << k;
    }
}

const std::vector<LayoutCase> kLayoutCases = {
    {"WrapAtSpace", U"aaaa bbbb cccc", {}, 1280, WordWrap::On, {{0, 10}, {10, 14}}, {40, 40}},
    {"NoWrap", U"aaaa bbbb cccc", {}, 1280, WordWrap::Off, {{0, 14}}, {40}},
    {"LongWordBreaksInside", U"aaaaaaaaaaaaaaa", {}, 1280, WordWrap::On, {{0, 10}, {10, 15}}, {40, 40}},
    {"Breaks", U"a\nb\rc", {}, 1280, WordWrap::On, {{0, 1}, {2, 3}, {4, 5}}, {40, 40, 40}},
    {"TrailingBreakMakesEmptyLine", U"a\n", {}, 1280, WordWrap::On, {{0, 1}, {2, 2}}, {40, 40}},
    {"Empty", U"", {}, 1280, WordWrap::On, {{0, 0}}, {40}},
    // Trailing spaces take no room: 9 characters, 1080 twips, against a room of 1200.
    {"Right", U"aaaa bbbb cccc", aligned(TextAlign::Right), 1280, WordWrap::On, {{0, 10}, {10, 14}}, {40 + 120, 40 + 720}},
    {"Center", U"aaaa bbbb cccc", aligned(TextAlign::Center), 1280, WordWrap::On, {{0, 10}, {10, 14}}, {40 + 60, 40 + 360}},
    // Margins and a first-line indent: the first line has 940 twips (7 characters), the next 1000.
    // Bullets indent every line of their paragraph by 360 twips: 840 twips of room.
    {"Bullet", U"abcdefghij", bulleted(), 1280, WordWrap::On, {{0, 7}, {7, 10}}, {400, 400}},
    {"MarginsAndIndent", U"abcdefghijklmnop", margins(), 1280, WordWrap::On, {{0, 7}, {7, 15}, {15, 16}}, {200, 140, 140}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextLayoutLines, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

struct Laid {
    testing::FakeFonts fonts;
    TextFieldContent content;
    TextLayout layout;

    Laid(std::u32string text, const ParagraphFormat& paragraph, const CharFormat& format = {},
         PasswordMasking password = PasswordMasking::Off) {
        content.append(text, format, paragraph);
        TextLayoutInput input;
        input.content = &content;
        input.defaultParagraph = paragraph;
        input.width = 1280;
        input.wordWrap = WordWrap::On;
        input.password = password;
        input.fonts = &fonts;
        layout.layOut(input);
    }
};

TEST(TextLayout, LeadingSpacesLines) {
    ParagraphFormat paragraph;
    paragraph.leading = 40;
    Laid laid(U"a\nb", paragraph);
    ASSERT_EQ(laid.layout.lines().size(), 2u);
    EXPECT_EQ(laid.layout.lines()[1].top, kLineHeight + 40);
    // The last line's leading is not part of the text's height.
    EXPECT_EQ(laid.layout.textHeight(), 2 * kLineHeight + 40);
}

TEST(TextLayout, JustifySpreadsSlackOverSpacesExceptOnLastLine) {
    Laid laid(U"aaaa bbbb cccc", aligned(TextAlign::Justify));
    // Line 0 (1080 of 1200 twips) gives its one inner space 120 more.
    EXPECT_EQ(laid.layout.characters()[5].x, 40 + 5 * kAdvance + 120);
    EXPECT_EQ(laid.layout.lines()[0].width, 1200);
    EXPECT_EQ(laid.layout.lines()[1].width, 4 * kAdvance);
}

TEST(TextLayout, TabsGoToStops) {
    ParagraphFormat paragraph;
    paragraph.tabStops = {500};
    Laid laid(U"a\tb\tc", paragraph);
    EXPECT_EQ(laid.layout.characters()[2].x, 40 + 500);
    // Past the last stop, the default stops every 720 twips.
    EXPECT_EQ(laid.layout.characters()[4].x, 40 + 720);
}

TEST(TextLayout, KerningAndLetterSpacing) {
    CharFormat format;
    format.setStyle(text_style::kKerning, true);
    format.letterSpacing = 10;
    Laid laid(U"AVA", {}, format);
    // 256 units at 240/1024 twips each pull V in by 60 twips.
    EXPECT_EQ(laid.layout.characters()[1].x, 40 + kAdvance + 10 - 60);
    EXPECT_EQ(laid.layout.characters()[2].x, 40 + 2 * (kAdvance + 10) - 60);
}

TEST(TextLayout, PasswordShowsAsterisks) {
    Laid laid(U"pw\nx", {}, {}, PasswordMasking::On);
    EXPECT_EQ(laid.layout.characters()[0].shown, U'*');
    EXPECT_EQ(laid.layout.characters()[1].glyph, static_cast<uint32_t>('*'));
    EXPECT_EQ(laid.layout.characters()[2].shown, U'\n');
    EXPECT_EQ(laid.layout.lines().size(), 2u);
}

TEST(TextLayout, CaretPositionsAndHitTests) {
    Laid laid(U"aaaa bbbb cccc", {});
    const TextLayout& layout = laid.layout;
    EXPECT_EQ(layout.lineOf(9), 0u);
    EXPECT_EQ(layout.lineOf(10), 1u); // a caret at a wrap goes to the next line's start
    EXPECT_EQ(layout.lineOf(14), 1u);
    EXPECT_EQ(layout.caretX(14), 40 + 4 * kAdvance);
    EXPECT_EQ(layout.caretX(2), 40 + 2 * kAdvance);
    // Left half of a character: before it; right half: after it.
    EXPECT_EQ(layout.indexAt(40 + 2 * kAdvance + 10, 10), 2u);
    EXPECT_EQ(layout.indexAt(40 + 2 * kAdvance + 70, 10), 3u);
    EXPECT_EQ(layout.indexAt(5000, kLineHeight + 5), 14u);
    EXPECT_EQ(layout.indexAt(0, 100000), 10u);
}

} // namespace
} // namespace vexel

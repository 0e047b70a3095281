// The edit-text directive: what it writes, read back by the player's own tag-37 reader, and
// the messages for bad uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/parsed_movie.h"
#include "render/edit_text_definition.h"
#include "render/text_field.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

using testing::ParsedTag;
using testing::parseMovie;
using Def = EditTextDefinition;

// Returns the body of the first tag 37 in the assembled movie. On any failure it records a failure
// and returns an empty body.
std::vector<uint8_t> editTextBody(const std::string& source) {
    AssemblyResult result = assembleText(source, "test.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    auto movie = parseMovie(result.movie);
    if (movie) {
        for (const ParsedTag& tag : movie->tags) {
            if (tag.code == 37) {
                return tag.body;
            }
        }
    }
    ADD_FAILURE() << "no edit-text tag in:\n" << source;
    return {};
}

TEST(AsmEditText, WritesEveryField) {
    // Pixel values become twips. "10 20 200 40" gives x 200..4200 and y 400..1200. Size 12 gives
    // height 240, margins 1 2 give 20 and 40, indent -3 gives -60, and "4tw" stays 4. "align
    // center" is stored as 2.
    const std::vector<uint8_t> body = editTextBody(R"(edittext 4 10 20 200 40
    font 2 12
    fontclass "Sans" 12
    color #10203080
    maxlength 30
    align center
    margins 1 2
    indent -3
    leading 4tw
    variable "_root.answer"
    html "<b>hi</b> &amp; bye"
    flags multiline wordwrap password readonly outlines wasstatic border noselect autosize
end
)");
    const Def d = readEditTextDefinition(body);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.id, 4);
    EXPECT_EQ(d.bounds, Rect::fromEdges(200, 4200, 400, 1200));
    const uint16_t expectedFlags = Def::kHasFont | Def::kHasFontClass | Def::kHasTextColor | Def::kHasMaxLength |
                                   Def::kHasLayout | Def::kHasText | Def::kHtml | Def::kMultiline |
                                   Def::kWordWrap | Def::kPassword | Def::kReadOnly | Def::kUseOutlines |
                                   Def::kWasStatic | Def::kBorder | Def::kNoSelect | Def::kAutoSize;
    EXPECT_EQ(d.flags, expectedFlags);
    EXPECT_EQ(d.fontId, 2);
    EXPECT_EQ(d.fontClass, "Sans");
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.textColor, Color::fromRgba(0x10, 0x20, 0x30, 0x80));
    EXPECT_EQ(d.maxLength, 30);
    EXPECT_EQ(d.align, 2);
    EXPECT_EQ(d.leftMargin, 20);
    EXPECT_EQ(d.rightMargin, 40);
    EXPECT_EQ(d.indent, -60);
    EXPECT_EQ(d.leading, 4);
    EXPECT_EQ(d.variableName, "_root.answer");
    EXPECT_EQ(d.initialText, "<b>hi</b> &amp; bye");

    // The HTML initial text is read as HTML by a new field.
    TextField field(d, 10, editTextDefaults(d, 10, nullptr));
    EXPECT_EQ(field.text(), "hi & bye");
    EXPECT_TRUE(field.content().charFormatAt(0, {}).has(text_style::kBold));
}

// With no optional fields, the body ends with the 16-bit flags followed by the empty variable
// name's terminating zero.
TEST(AsmEditText, MinimalFieldHasOnlyItsVariableName) {
    const std::vector<uint8_t> body = editTextBody("edittext 1 0 0 100 20\nend\n");
    const Def d = readEditTextDefinition(body);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.flags, 0);
    EXPECT_EQ(d.variableName, "");
    // Nothing after the empty name's zero.
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), 0);
    // The flags come directly before the variable name, so the second-to-last byte is their high
    // byte.
    EXPECT_EQ(body[body.size() - 2], 0); // the flags' high byte
}

// "text" sets only kHasText, so the markup stays literal text instead of being parsed as HTML.
TEST(AsmEditText, PlainTextIsNotHtml) {
    const Def d = readEditTextDefinition(editTextBody("edittext 1 0 0 100 20\n text \"a<b>\"\nend\n"));
    EXPECT_EQ(d.flags, Def::kHasText);
    TextField field(d, 10, editTextDefaults(d, 10, nullptr));
    EXPECT_EQ(field.text(), "a<b>");
}

// Each message carries "test.vxa" and the line number. Sizes and heights are checked against twip
// limits, so a 12-pixel size would be 240 twips.
TEST(AsmEditText, BadUsesAreReported) {
    struct Case {
        std::string source;
        std::string message;
    };
    const Case cases[] = {
        {"edittext 1 0 0 100 20\n font 2\nend\n", "test.vxa:2: font: missing a font size (pixels, or twips with 'tw') from 0 to 65535 twips"},
        {"edittext 1 0 0 100 20\n font 2 12\n fontclass \"A\" 14\nend\n",
         "test.vxa:3: fontclass: the font and the font class share one size"},
        {"edittext 1 0 0 100 20\n align middle\nend\n", "test.vxa:2: align: expected left, right, center or justify, found 'middle'"},
        {"edittext 1 0 0 100 20\n flags bold\nend\n",
         "test.vxa:2: flags: expected readonly, password, multiline, wordwrap, outlines, html, wasstatic, border, "
         "noselect or autosize, found 'bold'"},
        {"edittext 1 0 0 100 20\n text \"a\\0b\"\nend\n", "test.vxa:2: text: the text ends at its first zero byte; leave it out"},
        {"edittext 1 0 0 100\nend\n", "test.vxa:1: edittext: missing a height (pixels, or twips with 'tw') from 0 to 4194303 twips"},
    };
    for (const Case& c : cases) {
        AssemblyResult result = assembleText(c.source, "test.vxa");
        EXPECT_FALSE(result.ok) << c.source;
        ASSERT_FALSE(result.errors.empty()) << c.source;
        EXPECT_EQ(result.errors.front(), c.message) << c.source;
    }
}

} // namespace
} // namespace vexel::assembler

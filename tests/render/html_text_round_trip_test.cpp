// HTML text of fields: markup set into a field reads back as the expected plain text and
// HTML, and setting that HTML again gives the same text and HTML.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/edit_text_definition.h"
#include "render/html_text_reader.h"
#include "render/html_text_writer.h"
#include "render/text_field.h"

namespace vexel {
namespace {

// The font tag of a paragraph's first run in the default format.
const std::string kFont = R"(<FONT FACE="Times New Roman" SIZE="12" COLOR="#000000" LETTERSPACING="0" KERNING="0">)";
// Paragraph opener the writer gives a paragraph with default alignment; an unknown value such as
// align="bogus" in the Paragraphs case also comes back as this.
const std::string kLeft = R"(<P ALIGN="LEFT">)";

// Wraps a body in one default paragraph and the default font, so plain("x") is the full written
// form of unformatted x. The body may hold inner tags that carry only the attributes that differ
// from the default, as in RelativeSize.
std::string plain(const std::string& body) {
    return kLeft + kFont + body + "</FONT></P>";
}

// Builds a multiline HTML field for one movie version. The version decides which markup is read or
// written; in the cases below, images count from 7, letter spacing from 8 and text formats from 6.
// condenseWhite stays off unless a test asks for it.
std::unique_ptr<TextField> makeField(uint8_t version, bool condenseWhite = false) {
    EditTextDefinition definition;
    definition.flags = EditTextDefinition::kHtml | EditTextDefinition::kMultiline;
    definition.bounds = Rect::fromEdges(0, 4000, 0, 2000);
    auto field = std::make_unique<TextField>(definition, version, editTextDefaults(definition, version, nullptr));
    field->setCondenseWhite(condenseWhite);
    return field;
}

// One round-trip case: html is set on a field, text is the plain text it must give, and written is
// the exact string htmlText must return. name becomes the instance name.
struct HtmlCase {
    const char* name;
    uint8_t version;
    std::string html;
    std::u32string text;
    std::string written;
    // Before version 6 paragraph formats are read but not written.
    bool paragraphsWritten = true;
};

class HtmlRoundTrip : public ::testing::TestWithParam<HtmlCase> {};

// The second field is fresh, so what it holds depends only on the written HTML; matching text and
// formats show that writing and then reading loses nothing.
TEST_P(HtmlRoundTrip, SetGetAndSetAgain) {
    const HtmlCase& c = GetParam();
    std::unique_ptr<TextField> field_ = makeField(c.version);
    TextField& field = *field_;
    field.setHtmlText(c.html);
    EXPECT_EQ(field.content().text(), c.text);
    // Kept as a copy so the second field reads exactly what the first produced.
    const std::string written = field.htmlText();
    EXPECT_EQ(written, c.written);

    std::unique_ptr<TextField> again_ = makeField(c.version);
    TextField& again = *again_;
    again.setHtmlText(written);
    EXPECT_EQ(again.content().text(), c.text);
    EXPECT_EQ(again.htmlText(), written);
    // Every character keeps its format through the round trip.
    for (size_t i = 0; i < c.text.size(); ++i) {
        EXPECT_EQ(again.content().charFormatAt(i, {}), field.content().charFormatAt(i, {})) << "at " << i;
        // Skipped for cases that mark paragraphs unwritten: the second field then reads HTML
        // without paragraph formats and holds defaults.
        if (c.paragraphsWritten) {
            EXPECT_EQ(again.content().paragraphFormatAt(i, {}), field.content().paragraphFormatAt(i, {})) << "at " << i;
        }
    }
}

// Each case gives name, version, input, plain text, written HTML and, optionally, the paragraph
// flag. Worked examples: size='200' is clamped and written as 127; size="+2" is relative to the
// default 12 and writes 14; "#ff00" has four hex digits and is dropped; <sbr> becomes a carriage
// return and is written back as <SBR>; in ClosingOuterClosesInner, </b> ends both the bold and the
// italic, so only b is italic and c is plain; a lone < that starts no complete tag stays as text
// and is escaped on writing.
const std::vector<HtmlCase> kCases = {
    {"Bold", 10, "<b>bold</b>", U"bold", plain("<B>bold</B>")},
    {"TagNamesIgnoreCase", 10, "<B>x</B><I>y</i><U>z</u>", U"xyz", plain("<B>x</B><I>y</I><U>z</U>")},
    {"SizeClampedTo127Points", 10, "<font size='200'>x</font>", U"x",
     kLeft + R"(<FONT FACE="Times New Roman" SIZE="127" COLOR="#000000" LETTERSPACING="0" KERNING="0">x</FONT></P>)"},
    {"RelativeSize", 10, "a<font size=\"+2\">b</font>", U"ab", plain(R"(a<FONT SIZE="14">b</FONT>)")},
    {"Colour", 10, "x<font color=\"#ff0000\">y</font>z", U"xyz", plain(R"(x<FONT COLOR="#FF0000">y</FONT>z)")},
    {"BadColourIgnored", 10, "<font color=\"#ff00\">y</font>", U"y", plain("y")},
    {"Paragraphs", 10, "<p align=\"center\">c</p><p align=\"bogus\">l</p>", U"c\nl",
     R"(<P ALIGN="CENTER">)" + kFont + "c</FONT></P>" + plain("l")},
    {"TrailingEmptyParagraph", 10, "a<br>", U"a\n", plain("a") + plain("")},
    {"BreaksAndTabs", 10, "a<br>b<sbr>c<tab>d", U"a\nb\rc\td", plain("a") + plain("b<SBR>c\td")},
    {"Bullets", 10, "x<li>one</li><li>two</li>", U"x\none\ntwo",
     plain("x") + "<LI>" + kFont + "one</FONT></LI><LI>" + kFont + "two</FONT></LI>"},
    {"TextFormat", 10, "<textformat leftmargin='10' indent='-5' leading='2' tabstops='10,20.5'><p>t</p></textformat>",
     U"t", R"(<TEXTFORMAT LEFTMARGIN="10" INDENT="-5" LEADING="2" TABSTOPS="10,20.5">)" + plain("t") + "</TEXTFORMAT>"},
    {"Entities", 10, "&lt;t&gt; &amp; &quot;q&quot; &apos;s&apos;&nbsp;&#233;&#x41;&bogus;",
     U"<t> & \"q\" 's'\u00A0\u00E9A&bogus;", plain("&lt;t&gt; &amp; &quot;q&quot; &apos;s&apos;&nbsp;\xC3\xA9" "A&amp;bogus;")},
    {"Link", 10, "<a href=\"http://x.test/?a=1&amp;b=2\" target=\"_blank\">l</a>", U"l",
     plain(R"(<A HREF="http://x.test/?a=1&amp;b=2" TARGET="_blank">l</A>)")},
    {"ClosingOuterClosesInner", 10, "<b>a<i>b</b>c", U"abc", plain("<B>a</B><B><I>b</I></B>c")},
    {"UnknownTagsOnlyClose", 10, "<font color='#00ff00'>a<blink>b</font>c</blink>", U"abc",
     kLeft + R"(<FONT FACE="Times New Roman" SIZE="12" COLOR="#00FF00" LETTERSPACING="0" KERNING="0">ab<FONT COLOR="#000000">c</FONT></FONT></P>)"},
    {"LetterSpacingAndKerningFrom8", 8, "<font letterspacing=\"1.5\" kerning=\"true\">k</font>", U"k",
     kLeft + R"(<FONT FACE="Times New Roman" SIZE="12" COLOR="#000000" LETTERSPACING="1.5" KERNING="1">k</FONT></P>)"},
    {"LetterSpacingIgnoredBefore8", 7, "<font letterspacing=\"3\" kerning=\"1\">k</font>", U"k", plain("k")},
    {"ImageFrom7", 7, "a<img src=\"pic.png\" width=\"20\" id=\"i1\" align=\"right\" checkPolicyFile=\"true\">b",
     U"a b", plain(R"(a<IMG SRC="pic.png" WIDTH="20" ID="i1" ALIGN="right" CHECKPOLICYFILE="true">b)")},
    {"ImageIgnoredIn6", 6, "a<img src=\"pic.png\">b", U"ab", plain("ab")},
    {"NoTextFormatBefore6", 5, "<textformat indent='4'>t</textformat>", U"t", plain("t"), false},
    {"MalformedMarkupIsText", 10, "a < b <font color='#ff0000'", U"a < b <font color='#ff0000'",
     plain("a &lt; b &lt;font color=&apos;#ff0000&apos;")},
    {"CommentsSkipped", 10, "a<!-- <b>not</b> -->b<?x?>c", U"abc", plain("abc")},
};

// Names each instance after HtmlCase::name, so names must be unique and use only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, HtmlRoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HtmlCase>& info) { return std::string(info.param.name); });

// Worked sizes: '+2' on the 12-point default gives 14 points, which is 280 twips at 20 twips a
// point. '-20' would give -8 and is raised to the minimum. '9.7' gives 180 twips, which is 9
// points, so the fraction is dropped rather than rounded.
TEST(HtmlText, FormatsReadFromMarkup) {
    std::unique_ptr<TextField> field_ = makeField(10);
    TextField& field = *field_;
    field.setHtmlText("<font face='Arial' size='+2'><b>a</b></font><font size='-20'>b</font><font size='9.7'>c</font>");
    const TextFieldContent& content = field.content();
    const CharFormat& a = content.charFormatAt(0, {});
    EXPECT_EQ(a.fontName, "Arial");
    EXPECT_EQ(a.sizeTwips(), 280);
    EXPECT_EQ(a.size, -280); // stored negative, in twips
    EXPECT_TRUE(a.has(text_style::kBold));
    EXPECT_EQ(content.charFormatAt(1, {}).sizeTwips(), CharFormat::kMinSizeTwips);
    EXPECT_EQ(content.charFormatAt(2, {}).sizeTwips(), 180);
}

TEST(HtmlText, ImageStandsInAsSmallSpace) {
    std::unique_ptr<TextField> field_ = makeField(8);
    TextField& field = *field_;
    field.setHtmlText("<img src='movie.qvj' hspace='3'><img src='photo.Jpg'>");
    // Both img tags become images, including the one whose extension mixes upper and lower case.
    ASSERT_EQ(field.images().size(), 2u);
    EXPECT_TRUE(field.images()[0].loadable);
    EXPECT_FALSE(field.images()[1].loadable); // only all-lower or all-upper extensions count
    EXPECT_EQ(field.images()[0].hspace, "3");
    const CharFormat& standIn = field.content().charFormatAt(0, {});
    EXPECT_EQ(standIn.sizeTwips(), 40);
    EXPECT_EQ(standIn.imageRef, 0);
}

// The same markup gives different text by version. At 8 with condenseWhite, the leading spaces and
// the source line break vanish. At 7, the white space around and between paragraphs stays as text,
// which adds extra paragraphs.
TEST(HtmlText, CondenseWhiteDropsLeadingWhiteSpaceFrom8) {
    const std::string html = "  <p>  a</p>\n  <p> b c</p>";
    std::unique_ptr<TextField> condensed_ = makeField(8, true);
    TextField& condensed = *condensed_;
    condensed.setHtmlText(html);
    EXPECT_EQ(condensed.content().text(), U"a\nb c");
    std::unique_ptr<TextField> before8_ = makeField(7, true);
    TextField& before8 = *before8_;
    before8.setHtmlText(html);
    EXPECT_EQ(before8.content().text(), U"  \n  a\n\n  \n b c");
}

TEST(HtmlText, PlainTextCarriageReturnsBecomeLineFeeds) {
    std::unique_ptr<TextField> field_ = makeField(10);
    TextField& field = *field_;
    // Each carriage return becomes a line feed, and the line feed of a CR LF pair stays as well,
    // so CR LF gives two line feeds.
    field.setText("a\rb\r\nc");
    EXPECT_EQ(field.content().text(), U"a\nb\n\nc");
}

// Each of the five thousand nested levels adds one point, so the size saturates at the maximum.
// All the matching closing tags must unwind, so that y, after them, carries no leftover format.
TEST(HtmlText, DeepNestingIsCappedAndUnwinds) {
    std::string html;
    for (int i = 0; i < 5000; ++i) {
        html += "<font size='+1'><b>";
    }
    html += "x";
    for (int i = 0; i < 5000; ++i) {
        html += "</b></font>";
    }
    html += "y";
    std::unique_ptr<TextField> field_ = makeField(10);
    TextField& field = *field_;
    field.setHtmlText(html);
    EXPECT_EQ(field.content().text(), U"xy");
    EXPECT_EQ(field.content().charFormatAt(0, {}).sizeTwips(), CharFormat::kMaxSizeTwips);
    // Every open element closed again: the last character is back in the default format.
    EXPECT_EQ(field.content().charFormatAt(1, {}), field.defaultFormat());
}

TEST(HtmlText, OldMoviesWriteWideCharactersAsTwoBytes) {
    std::unique_ptr<TextField> field_ = makeField(5);
    TextField& field = *field_;
    field.setText("\xC3\xA9\xE2\x82\xAC"); // e-acute, euro sign
    // Version 5 output is raw bytes, not UTF-8: 0xE9 fits in one byte, while 0x20AC is written as
    // its high byte 0x20 followed by its low byte 0xAC.
    EXPECT_EQ(field.htmlText(), plain(std::string("\xE9") + "\x20\xAC"));
}

} // namespace
} // namespace vexel

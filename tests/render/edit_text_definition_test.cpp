// Edit-text definitions (tag 37): every field the flags announce, bodies cut short, and the
// default formats of a new field.
#include <gtest/gtest.h>

#include <vector>

#include "movie/character_entry.h"
#include "movie/movie_writer.h"
#include "render/edit_text_definition.h"

namespace vexel {
namespace {

using Def = EditTextDefinition;

// Writes a tag body with every optional section flagged, so each part the reader walks is present;
// ReadsEveryField checks its values and EveryTruncationStopsAtTheEnd cuts it at each length.
std::vector<uint8_t> fullBody() {
    MovieWriter w;
    w.writeU16(7);
    w.writeRect(Rect::fromEdges(-40, 2000, 0, 400));
    // kBorder and kPassword add no bytes to the body; they are seen only through has().
    w.writeU16(Def::kHasFont | Def::kHasMaxLength | Def::kHasTextColor | Def::kMultiline | Def::kWordWrap |
               Def::kHasText | Def::kHasLayout | Def::kHasFontClass | Def::kBorder | Def::kPassword);
    w.writeU16(3);           // font id
    w.writeString("MyFont"); // font class, after the id
    w.writeU16(360);         // one height
    w.writeRgba(Color::fromRgba(10, 20, 30, 128));
    // Maximum length, present because kHasMaxLength is set.
    w.writeU16(12);
    w.writeU8(2);    // centre
    w.writeU16(40);  // left margin
    w.writeU16(60);  // right margin
    w.writeS16(-20); // indent
    w.writeS16(80);  // leading
    w.writeString("_root.name");
    w.writeString("hello");
    return w.takeBytes();
}

TEST(EditTextDefinition, ReadsEveryField) {
    const std::vector<uint8_t> body = fullBody();
    // complete is expected only when the body holds every field its flags announce.
    const Def d = readEditTextDefinition(body);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.id, 7);
    EXPECT_EQ(d.bounds, Rect::fromEdges(-40, 2000, 0, 400));
    EXPECT_EQ(d.fontId, 3);
    EXPECT_EQ(d.fontClass, "MyFont");
    EXPECT_EQ(d.height, 360);
    EXPECT_EQ(d.textColor, Color::fromRgba(10, 20, 30, 128));
    EXPECT_EQ(d.maxLength, 12);
    EXPECT_EQ(d.align, 2);
    EXPECT_EQ(d.leftMargin, 40);
    EXPECT_EQ(d.rightMargin, 60);
    EXPECT_EQ(d.indent, -20);
    EXPECT_EQ(d.leading, 80);
    EXPECT_EQ(d.variableName, "_root.name");
    EXPECT_EQ(d.initialText, "hello");
    EXPECT_TRUE(d.has(Def::kBorder) && d.has(Def::kPassword) && !d.has(Def::kReadOnly));
}

TEST(EditTextDefinition, EveryTruncationStopsAtTheEnd) {
    const std::vector<uint8_t> body = fullBody();
    // Every strict prefix, the empty one included, must leave complete false while the reader
    // still returns whatever it got.
    for (size_t length = 0; length < body.size(); ++length) {
        // A copy of exactly `length` bytes, so a read past it would be caught by the sanitizers.
        const std::vector<uint8_t> cut(body.begin(), body.begin() + static_cast<ptrdiff_t>(length));
        const Def d = readEditTextDefinition(cut);
        EXPECT_FALSE(d.complete) << length;
        // A cut string can only be a prefix of "hello", so it never exceeds the 5 bytes written.
        EXPECT_LE(d.initialText.size(), 5u);
    }
}

// The initial text is written as raw bytes with no terminator, so the reader runs it to the body's
// end and reports the tag as incomplete.
TEST(EditTextDefinition, StringsWithoutTheirZeroEndAtTheTagEnd) {
    MovieWriter w;
    w.writeU16(1);
    w.writeRect(Rect::fromEdges(0, 100, 0, 100));
    w.writeU16(Def::kHasText);
    w.writeString("v");
    for (char c : std::string("abc")) {
        w.writeU8(static_cast<uint8_t>(c));
    }
    const std::vector<uint8_t> body = w.takeBytes();
    const Def d = readEditTextDefinition(body);
    EXPECT_EQ(d.variableName, "v");
    EXPECT_EQ(d.initialText, "abc");
    EXPECT_FALSE(d.complete);
}

// Answers only for its one entry's id; it keeps a reference, so the entry must outlive it and
// later edits to the entry are seen.
class OneFont final : public EditTextFontLookup {
public:
    explicit OneFont(const CharacterEntry& font) : m_font(font) {}
    const CharacterEntry* findFont(uint16_t id) const override { return id == m_font.id ? &m_font : nullptr; }

private:
    const CharacterEntry& m_font;
};

TEST(EditTextDefaults, NoFontGivesTimesAt12PointsInTheTagColour) {
    Def d;
    d.flags = Def::kHasTextColor;
    d.textColor = Color::fromRgba(200, 0, 0, 255);
    // A null lookup with kHasTextColor set: the default font at 240 twips, which is 12 points at
    // 20 twips each.
    const EditTextDefaults defaults = editTextDefaults(d, 10, nullptr);
    EXPECT_EQ(defaults.format.fontName, "Times New Roman");
    EXPECT_EQ(defaults.format.sizeTwips(), 240);
    EXPECT_EQ(defaults.format.color, Color::fromRgba(200, 0, 0, 255));
}

TEST(EditTextDefaults, FontStyleAndLayoutByVersionAndHtml) {
    CharacterEntry font;
    font.id = 3;
    font.kind = CharacterKind::Font;
    font.tagCode = 48;
    font.flags = 0x01 | 0x02 | 0x40; // bold, italic, the 0x40 bit
    font.fontName = "Embedded Sans";
    OneFont lookup(font);
    Def d;
    d.flags = Def::kHasFont | Def::kHasLayout;
    d.fontId = 3;
    d.height = 400;
    d.align = 1;
    d.leftMargin = 20;
    d.leading = 40;

    const EditTextDefaults plain = editTextDefaults(d, 8, &lookup);
    EXPECT_EQ(plain.format.fontName, "Embedded Sans");
    // The height 400 from the definition comes back as -400 in size.
    EXPECT_EQ(plain.format.size, -400);
    EXPECT_EQ(plain.format.style, text_style::kBold | text_style::kItalic | text_style::kFontFlag);
    // Version 8 without HTML: align 1 maps to TextAlign::Right and the layout margins and leading
    // are copied.
    EXPECT_EQ(plain.paragraph.align, TextAlign::Right);
    EXPECT_EQ(plain.paragraph.leftMargin, 20);
    EXPECT_EQ(plain.paragraph.leading, 40);

    // With kHtml the bold and italic bits are dropped, leaving kFontFlag, and alignment falls back
    // to Left while the margins stay.
    d.flags |= Def::kHtml;
    const EditTextDefaults html = editTextDefaults(d, 8, &lookup);
    EXPECT_EQ(html.format.style, text_style::kFontFlag);
    EXPECT_EQ(html.paragraph.align, TextAlign::Left);
    EXPECT_EQ(html.paragraph.leftMargin, 20);

    // Before version 8 the paragraph is the default one whatever the layout fields hold.
    const EditTextDefaults before8 = editTextDefaults(d, 7, &lookup);
    EXPECT_EQ(before8.paragraph, ParagraphFormat{});

    // A code-91 font is not used: the name stays the default.
    font.tagCode = 91;
    // OneFont holds a reference, so the changed tagCode reaches this lookup without building a new
    // one.
    EXPECT_EQ(editTextDefaults(d, 8, &lookup).format.fontName, "Times New Roman");
}

TEST(EditTextDefaults, FirstVersionFontsTakeStyleFromTheirInformation) {
    // The information body: font id 3, a name length of 4, the name's bytes with no terminator,
    // then a flags byte.
    MovieWriter info;
    info.writeU16(3);
    info.writeU8(4);
    for (char c : std::string("Info")) {
        info.writeU8(static_cast<uint8_t>(c));
    }
    info.writeU8(0x20 | 0x04 | 0x02); // high nibble 2, italic, bold
    const std::vector<uint8_t> infoBytes = info.takeBytes();
    CharacterEntry font;
    font.id = 3;
    font.kind = CharacterKind::Font;
    font.tagCode = 10;
    font.fontInfo = infoBytes;
    font.fontName = "Info";
    OneFont lookup(font);
    Def d;
    d.flags = Def::kHasFont;
    d.fontId = 3;
    d.height = 200;
    // Tag code 10 makes the style come from fontInfo rather than from the entry's flags, which are
    // left unset here.
    const EditTextDefaults defaults = editTextDefaults(d, 10, &lookup);
    EXPECT_EQ(defaults.format.fontName, "Info");
    EXPECT_EQ(defaults.format.style, text_style::kBold | text_style::kItalic | text_style::kFontFlag);
}

} // namespace
} // namespace vexel

// TextLayout: breaks the text of a field into lines and places every character, in twips of
// the field's own space (the field's top-left corner of its bounds at the origin).
//
// Lines break at paragraph breaks and line breaks and, with word wrap, after the last space
// that fits (or, for a word longer than the line, inside the word). A line's room is the
// field width less a 2-pixel gutter on each side and the paragraph's margins and block indent,
// and, on a paragraph's first line, its indent. Lines are aligned left, right or centred in
// their room; justified lines (all but a paragraph's last) spread their slack over their
// spaces. A line is as high as the tallest font on it (ascent and descent) plus the
// paragraph's leading. Password fields lay out an asterisk for every character.
//
// Layout is pure: the same input gives the same result, and nothing is drawn here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/text_field_content.h"
#include "render/text_format.h"

namespace vexel {

class GlyphSource;
class TextLayoutFonts;

enum class WordWrap : uint8_t { Off, On };
enum class PasswordMasking : uint8_t { Off, On };

struct TextLayoutInput {
    const TextFieldContent* content = nullptr;
    // The formats that apply where the text has none (an empty field).
    CharFormat defaultFormat;
    ParagraphFormat defaultParagraph;
    // The field's width in twips.
    int32_t width = 0;
    WordWrap wordWrap = WordWrap::Off;
    PasswordMasking password = PasswordMasking::Off;
    const TextLayoutFonts* fonts = nullptr;
};

struct TextLine {
    // Characters [start, end) are shown on the line; `next` starts the following line (after
    // the break character that ended this one, if any).
    size_t start = 0;
    size_t end = 0;
    size_t next = 0;
    // Left edge of the line's first character and the width of its characters, in twips.
    int32_t x = 0;
    int32_t width = 0;
    // Top of the line, its ascent and descent, and the leading after it.
    int32_t top = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
    // The first line of a bulleted paragraph: a bullet is drawn in front of it.
    bool bullet = false;

    int32_t baseline() const { return top + ascent; }
    int32_t height() const { return ascent + descent + leading; }
};

// One laid-out character.
struct PlacedCharacter {
    // The character shown (an asterisk in password fields) and the glyph that draws it.
    char32_t shown = 0;
    const GlyphSource* font = nullptr;
    uint32_t glyph = 0;
    bool hasGlyph = false;
    int32_t x = 0;
    int32_t advance = 0;
};

class TextLayout {
public:
    // Gutter between the field's edge and its text.
    static constexpr int32_t kGutter = 40;
    // Tab stops where a paragraph sets none: every half inch.
    static constexpr int32_t kDefaultTabStop = 720;
    // Bulleted paragraphs are indented this far; the bullet sits in the indent.
    static constexpr int32_t kBulletIndent = 360;

    void layOut(const TextLayoutInput& input);

    const std::vector<TextLine>& lines() const { return m_lines; }
    const std::vector<PlacedCharacter>& characters() const { return m_characters; }
    // Width of the widest line and the height of all lines, in twips (gutters not included).
    int32_t textWidth() const { return m_textWidth; }
    int32_t textHeight() const { return m_textHeight; }

    // The line showing character `index` (a caret at a line's end belongs to it; past the end,
    // the last line).
    size_t lineOf(size_t index) const;
    // Where a caret before character `index` stands on its line, in twips.
    int32_t caretX(size_t index) const;
    // The character index nearest to (x, y) in the layout's space: the caret position a click
    // there makes.
    size_t indexAt(int32_t x, int32_t y) const;
    // The caret index on line `line` nearest to x.
    size_t indexOnLine(size_t line, int32_t x) const;

private:
    void measure(const TextLayoutInput& input);
    void breakLines(const TextLayoutInput& input);
    void placeLine(const TextLayoutInput& input, TextLine& line, bool paragraphEnd, bool firstInParagraph);

    std::vector<TextLine> m_lines;
    std::vector<PlacedCharacter> m_characters;
    // Per character: ascent and descent of its font at its size.
    std::vector<int32_t> m_ascents;
    std::vector<int32_t> m_descents;
    int32_t m_textWidth = 0;
    int32_t m_textHeight = 0;
    // Metrics of an empty line (from the default format).
    int32_t m_emptyAscent = 0;
    int32_t m_emptyDescent = 0;
};

} // namespace vexel

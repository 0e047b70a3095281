// Line breaking and character placement of field text.
#include "render/text_layout.h"

#include <algorithm>
#include <cmath>

#include "render/glyph_source.h"
#include "render/text_layout_fonts.h"

namespace vexel {
namespace {

// Share of the size taken by ascent and descent when a font gives no metrics.
constexpr double kFallbackAscent = 0.8;
constexpr double kFallbackDescent = 0.2;
// Advance of a glyph, as a share of the size, in a font without advances.
constexpr double kFallbackAdvance = 0.5;

// Converts font units to twips by the ratio of size to em and rounds to the nearest; an em of zero
// or less counts as 1. For 800 units at 240 twips in a 1024-unit em: 800 * 240 / 1024 = 187.5,
// rounded to 188.
int32_t scaled(double units, int32_t size, int32_t em) {
    return static_cast<int32_t>(std::lround(units * size / std::max(em, 1)));
}

// Only space and tab are wrap opportunities, and only they are trimmed from a line's end when its
// width is measured.
bool isSpace(char32_t c) {
    return c == U' ' || c == U'\t';
}

bool isBreak(char32_t c) {
    return c == TextFieldContent::kParagraphBreak || c == TextFieldContent::kLineBreak;
}

struct VerticalMetrics {
    int32_t ascent = 0;
    int32_t descent = 0;
};

// A font's own ascent and descent are used only when their sum is positive; otherwise, or without
// a font, fixed shares of the size apply, so 240 twips gives an ascent of 192 and a descent of 48.
VerticalMetrics metricsOf(const GlyphSource* font, int32_t size) {
    if (font != nullptr) {
        const FontMetrics metrics = font->metrics();
        if (metrics.ascent + metrics.descent > 0) {
            return {scaled(metrics.ascent, size, font->emSize()), scaled(metrics.descent, size, font->emSize())};
        }
    }
    return {static_cast<int32_t>(std::lround(size * kFallbackAscent)),
            static_cast<int32_t>(std::lround(size * kFallbackDescent))};
}

} // namespace

// Every vector and total is reset first so nothing from an earlier layout survives; measure must
// run before breakLines, which reads the advances and metrics it stores.
void TextLayout::layOut(const TextLayoutInput& input) {
    m_lines.clear();
    m_characters.clear();
    m_ascents.clear();
    m_descents.clear();
    m_textWidth = 0;
    m_textHeight = 0;
    measure(input);
    breakLines(input);
}

void TextLayout::measure(const TextLayoutInput& input) {
    const TextFieldContent& content = *input.content;
    const std::u32string& text = content.text();
    // Resizing after the clear gives default-built entries, so each advance starts at zero before
    // letter spacing and kerning are added to it.
    m_characters.resize(text.size());
    m_ascents.resize(text.size());
    m_descents.resize(text.size());
    const GlyphSource* previousFont = nullptr;
    char32_t previousCode = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const CharFormat& format = content.charFormatAt(i, input.defaultFormat);
        const int32_t size = format.sizeTwips();
        const GlyphSource* font = input.fonts != nullptr ? input.fonts->fontFor(format) : nullptr;
        const char32_t c = text[i];
        PlacedCharacter& placed = m_characters[i];
        // Masking keeps break characters so the masked text still splits into the same paragraphs
        // and lines.
        placed.shown = input.password == PasswordMasking::On && !isBreak(c) ? U'*' : c;
        placed.font = font;
        const VerticalMetrics vertical = metricsOf(font, size);
        m_ascents[i] = vertical.ascent;
        m_descents[i] = vertical.descent;
        // Breaks, tabs and characters without a font get no glyph, no letter spacing and a zero
        // advance here (a tab's advance is set while breaking lines); resetting previousFont keeps
        // kerning from pairing across them.
        if (isBreak(c) || c == U'\t' || font == nullptr) {
            previousFont = nullptr;
            continue;
        }
        // A character the font has no glyph for gets no advance of its own, only the letter
        // spacing added below.
        if (const std::optional<uint32_t> glyph = font->glyphForCode(placed.shown)) {
            placed.glyph = *glyph;
            placed.hasGlyph = true;
            placed.advance = font->hasLayout() ? scaled(font->advance(*glyph), size, font->emSize())
                                               : static_cast<int32_t>(std::lround(size * kFallbackAdvance));
        }
        placed.advance += format.letterSpacing;
        // Kerning changes the advance of the previous character, using the current character's
        // format for both the kerning bit and the size, and only between neighbours drawn by the
        // same font.
        if (format.has(text_style::kKerning) && previousFont == font && i > 0) {
            m_characters[i - 1].advance += scaled(font->kerning(previousCode, placed.shown), size, font->emSize());
        }
        previousFont = font;
        previousCode = placed.shown;
    }
    // These metrics serve a line with no character of its own to measure, such as the only line of
    // an empty field.
    const VerticalMetrics empty = metricsOf(input.fonts != nullptr ? input.fonts->fontFor(input.defaultFormat) : nullptr,
                                            input.defaultFormat.sizeTwips());
    m_emptyAscent = empty.ascent;
    m_emptyDescent = empty.descent;
}

void TextLayout::breakLines(const TextLayoutInput& input) {
    const TextFieldContent& content = *input.content;
    const std::u32string& text = content.text();
    const size_t count = text.size();
    size_t i = 0;
    int32_t top = 0;
    while (true) {
        // Each pass of the outer loop lays out one paragraph; i is its first character, and the
        // paragraph's format is taken at that position.
        const size_t paragraphEnd = content.paragraphEnd(i);
        const ParagraphFormat& paragraph = content.paragraphFormatAt(i, input.defaultParagraph);
        bool first = true;
        bool paragraphDone = false;
        while (!paragraphDone) {
            // Only the first line of a paragraph adds the indent; a bulleted paragraph is shifted
            // by the bullet indent on every line.
            const int32_t origin = kGutter + paragraph.leftMargin + paragraph.blockIndent +
                                   (first ? paragraph.indent : 0) + (paragraph.bullet ? kBulletIndent : 0);
            const int32_t room = std::max(0, input.width - kGutter - paragraph.rightMargin - origin);
            TextLine line;
            line.start = i;
            int32_t x = 0;
            size_t lastBreak = i;
            size_t j = i;
            bool wrapped = false;
            // x counts from the line's origin, so tab stops do too; a line break ends the scan
            // just as the paragraph's end does.
            for (; j < paragraphEnd && text[j] != TextFieldContent::kLineBreak; ++j) {
                if (text[j] == U'\t') {
                    // To the next tab stop past x, relative to the line's origin.
                    int32_t stop = 0;
                    for (int32_t candidate : paragraph.tabStops) {
                        if (candidate > x) {
                            stop = candidate;
                            break;
                        }
                    }
                    // Without a later stop, the next multiple of the default stop applies: x of
                    // 100 gives a stop at 720 and an advance of 620, while x of exactly 720 gives
                    // 1440.
                    if (stop <= x) {
                        stop = (x / kDefaultTabStop + 1) * kDefaultTabStop;
                    }
                    m_characters[j].advance = stop - x;
                }
                const int32_t advance = m_characters[j].advance;
                // j > i keeps at least one character on every line, and spaces never cause a wrap,
                // so they may hang past the room. The line ends after the last space seen, or
                // inside the word when the line has none.
                if (input.wordWrap == WordWrap::On && j > i && x + advance > room && !isSpace(text[j])) {
                    line.end = lastBreak > i ? lastBreak : j;
                    wrapped = true;
                    break;
                }
                x += advance;
                if (isSpace(text[j])) {
                    lastBreak = j + 1;
                }
            }
            bool lastOfParagraph = false;
            if (wrapped) {
                // After a wrap the next line starts at the first character not shown, and the same
                // paragraph continues.
                line.next = line.end;
            } else if (j < paragraphEnd) {
                // A line break inside the paragraph.
                line.end = j;
                line.next = j + 1;
                lastOfParagraph = true;
            } else {
                line.end = paragraphEnd;
                // Skips the paragraph break character; at the text's end there is none to skip.
                line.next = paragraphEnd < count ? paragraphEnd + 1 : count;
                lastOfParagraph = true;
                paragraphDone = true;
            }
            line.top = top;
            line.x = origin;
            line.bullet = first && paragraph.bullet;
            placeLine(input, line, lastOfParagraph, first);
            // Alignment within the room.
            int32_t slack = room - line.width;
            if (paragraph.align == TextAlign::Right || paragraph.align == TextAlign::Center) {
                const int32_t shift = paragraph.align == TextAlign::Right ? slack : slack / 2;
                line.x += shift;
                for (size_t k = line.start; k < line.end; ++k) {
                    m_characters[k].x += shift;
                }
            }
            line.leading = paragraph.leading;
            // Line height includes the paragraph's leading, so each line's top is the sum of the
            // heights of the lines above it.
            top += line.height();
            // The text width adds back margins and indents but neither the gutter nor the bullet
            // indent.
            m_textWidth = std::max(m_textWidth, line.width + paragraph.leftMargin + paragraph.rightMargin +
                                                    paragraph.blockIndent + (first ? paragraph.indent : 0));
            m_lines.push_back(line);
            i = line.next;
            first = false;
        }
        // A final paragraph break leaves one more, empty, paragraph.
        if (paragraphEnd >= count) {
            // A paragraph break as the last character leaves paragraphEnd below count, so one more
            // pass runs at i equal to count and lays out an empty final line.
            break;
        }
    }
    // The last line's leading does not count towards the text's height.
    m_textHeight = m_lines.empty() ? 0 : top - m_lines.back().leading;
}

void TextLayout::placeLine(const TextLayoutInput& input, TextLine& line, bool paragraphEnd, bool firstInParagraph) {
    (void)firstInParagraph;
    const std::u32string& text = input.content->text();
    // Trailing spaces take no room for alignment.
    size_t visibleEnd = line.end;
    // Trailing spaces and tabs are left out of the width and the space count but still get
    // positions below.
    while (visibleEnd > line.start && isSpace(text[visibleEnd - 1])) {
        --visibleEnd;
    }
    int32_t width = 0;
    size_t spaces = 0;
    for (size_t k = line.start; k < visibleEnd; ++k) {
        width += m_characters[k].advance;
        spaces += text[k] == U' ' ? 1 : 0;
    }
    const ParagraphFormat& paragraph = input.content->paragraphFormatAt(line.start, input.defaultParagraph);
    int32_t extraPerSpace = 0;
    // Justification skips a paragraph's last line and lines without spaces; the slack is split
    // evenly and the division's remainder is dropped: room 2000, width 1700 and 3 spaces give 100
    // extra per space.
    if (paragraph.align == TextAlign::Justify && !paragraphEnd && spaces > 0) {
        const int32_t origin = line.x;
        const int32_t room = std::max(0, input.width - kGutter - paragraph.rightMargin - origin);
        extraPerSpace = std::max(0, room - width) / static_cast<int32_t>(spaces);
        width += extraPerSpace * static_cast<int32_t>(spaces);
    }
    int32_t x = line.x;
    for (size_t k = line.start; k < line.end; ++k) {
        m_characters[k].x = x;
        // The extra width is written into each space's stored advance, so drawing and caret
        // positions see the spread spaces.
        if (text[k] == U' ' && k < visibleEnd) {
            m_characters[k].advance += extraPerSpace;
        }
        x += m_characters[k].advance;
    }
    line.width = width;
    // Metrics: the tallest font on the line; an empty line takes its break's font.
    int32_t ascent = 0;
    int32_t descent = 0;
    // An empty line measures the break character at its start, if there is one; an empty line at
    // the very end of the text has none.
    const size_t metricsEnd = line.end > line.start ? line.end : std::min(line.start + 1, text.size());
    for (size_t k = line.start; k < metricsEnd; ++k) {
        ascent = std::max(ascent, m_ascents[k]);
        descent = std::max(descent, m_descents[k]);
    }
    if (metricsEnd <= line.start) {
        // Then the character before the line, the break that ended the previous line, supplies the
        // metrics, or the default format does when the text is empty.
        ascent = line.start > 0 && line.start <= text.size() ? m_ascents[line.start - 1] : m_emptyAscent;
        descent = line.start > 0 && line.start <= text.size() ? m_descents[line.start - 1] : m_emptyDescent;
    }
    line.ascent = ascent;
    line.descent = descent;
}

size_t TextLayout::lineOf(size_t index) const {
    if (m_lines.empty()) {
        return 0;
    }
    // Binary search for the last line starting at or before index, relying on lines being stored
    // in order of their starts; an index past the end lands on the last line.
    const auto after = std::upper_bound(m_lines.begin(), m_lines.end(), index,
                                        [](size_t value, const TextLine& line) { return value < line.start; });
    return after == m_lines.begin() ? 0 : static_cast<size_t>(after - m_lines.begin() - 1);
}

int32_t TextLayout::caretX(size_t index) const {
    if (m_lines.empty()) {
        return kGutter;
    }
    const TextLine& line = m_lines[lineOf(index)];
    // A caret before a shown character stands at its left edge; at or past the line's end it
    // stands after the last shown character, or at the line's origin on an empty line.
    if (index < line.end) {
        return m_characters[index].x;
    }
    if (line.end > line.start) {
        const PlacedCharacter& last = m_characters[line.end - 1];
        return last.x + last.advance;
    }
    return line.x;
}

size_t TextLayout::indexOnLine(size_t lineIndex, int32_t x) const {
    if (m_lines.empty()) {
        return 0;
    }
    const TextLine& line = m_lines[std::min(lineIndex, m_lines.size() - 1)];
    for (size_t k = line.start; k < line.end; ++k) {
        const PlacedCharacter& c = m_characters[k];
        // A point left of a character's midpoint puts the caret before it; past every midpoint,
        // the caret goes to the line's end.
        if (x < c.x + c.advance / 2) {
            return k;
        }
    }
    return line.end;
}

size_t TextLayout::indexAt(int32_t x, int32_t y) const {
    for (size_t k = 0; k < m_lines.size(); ++k) {
        // Lines are tested top-down by their bottom edges, so a point above the first line maps to
        // it, and a point below every line maps to the last.
        if (y < m_lines[k].top + m_lines[k].height()) {
            return indexOnLine(k, x);
        }
    }
    return m_lines.empty() ? 0 : indexOnLine(m_lines.size() - 1, x);
}

} // namespace vexel

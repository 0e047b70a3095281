// TextFieldContent: the text of an edit-text field with a character format for every character
// and a paragraph format for every paragraph.
//
// Text is held one code point per element. Every character carries an index into a small
// table of distinct character formats and one into a table of distinct paragraph formats; a
// paragraph (text up to and including a line feed) takes the paragraph format of its first
// character, so edits that move paragraph breaks never leave a paragraph without a format.
// Carriage returns are line breaks inside a paragraph. The tables only grow while the content
// lives; they are bounded by the number of format changes ever made, which callers bound by
// the size of their input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/text_format.h"

namespace vexel {

class TextFieldContent {
public:
    static constexpr char32_t kParagraphBreak = U'\n';
    static constexpr char32_t kLineBreak = U'\r';

    // A maximal range of characters with one character format.
    struct Run {
        size_t start = 0;
        size_t end = 0;
        const CharFormat* format = nullptr;
    };

    TextFieldContent();

    const std::u32string& text() const { return m_text; }
    size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    std::string utf8() const;
    std::string utf8(size_t start, size_t end) const;

    void clear();
    // Appends text with one character format and one paragraph format.
    void append(std::u32string_view text, const CharFormat& format, const ParagraphFormat& paragraph);
    // Replaces [start, end) (clamped) with text in `format`; the new characters take the
    // paragraph format of the paragraph they land in (`paragraphIfEmpty` in empty text).
    void replace(size_t start, size_t end, std::u32string_view text, const CharFormat& format,
                 const ParagraphFormat& paragraphIfEmpty);
    // Sets the character format of [start, end).
    void setCharFormat(size_t start, size_t end, const CharFormat& format);
    // Sets the paragraph format of every paragraph that [start, end] touches.
    void setParagraphFormat(size_t start, size_t end, const ParagraphFormat& format);

    // The format of the character at `index` (clamped); `fallback` for empty text.
    const CharFormat& charFormatAt(size_t index, const CharFormat& fallback) const;
    // The format of the paragraph holding `index` (or, past the end, of the last paragraph).
    const ParagraphFormat& paragraphFormatAt(size_t index, const ParagraphFormat& fallback) const;
    size_t paragraphStart(size_t index) const;
    // Index of the paragraph break that ends the paragraph holding `index`, or size().
    size_t paragraphEnd(size_t index) const;

    // Runs of [start, end), in order.
    std::vector<Run> runs(size_t start, size_t end) const;

private:
    uint32_t charFormatId(const CharFormat& format);
    uint32_t paragraphFormatId(const ParagraphFormat& format);

    std::u32string m_text;
    std::vector<uint32_t> m_charFormatIds;
    std::vector<uint32_t> m_paragraphFormatIds;
    std::vector<CharFormat> m_charFormats;
    std::vector<ParagraphFormat> m_paragraphFormats;
    // Format hash to the ids of the formats with that hash, so finding a format's id does not
    // grow with the number of formats.
    std::unordered_multimap<size_t, uint32_t> m_charFormatIndex;
    std::unordered_multimap<size_t, uint32_t> m_paragraphFormatIndex;
};

// UTF-8 to code points; malformed bytes are taken as Latin-1 characters, so nothing is lost.
std::u32string decodeFieldText(std::string_view utf8);
std::string encodeFieldText(std::u32string_view text);

} // namespace vexel

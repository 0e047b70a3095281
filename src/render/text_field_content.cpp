// Text with per-character formats: edits, paragraph lookups and runs.
#include "render/text_field_content.h"

#include <algorithm>

#include "base/text.h"

namespace vexel {

std::u32string decodeFieldText(std::string_view utf8) {
    std::u32string out;
    // Each loop step consumes at least one byte and yields exactly one code point, so the output
    // never holds more elements than the input has bytes, and this reservation is always enough.
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const Utf8Character c = decodeUtf8(utf8);
        // A length of zero marks a malformed sequence. The lone byte is kept as its own value,
        // cast through unsigned char so that bytes 0x80 to 0xFF stay within 0 to 255 and are not
        // sign-extended. The view advances by one byte, so the loop always makes progress; a stray
        // 0xE9 becomes U+00E9.
        if (c.length == 0) {
            out.push_back(static_cast<unsigned char>(utf8[0]));
            utf8.remove_prefix(1);
        } else {
            out.push_back(c.codePoint);
            utf8.remove_prefix(c.length);
        }
    }
    return out;
}

std::string encodeFieldText(std::u32string_view text) {
    std::string out;
    // One byte per code point is only a lower bound; characters outside ASCII make the string grow
    // past this.
    out.reserve(text.size());
    for (char32_t c : text) {
        appendUtf8(out, c);
    }
    return out;
}

namespace {

// Folds `value` into `seed` using shifted copies of the seed, so the order of the folded fields
// changes the result.
size_t combine(size_t seed, size_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

// Folds every field in a fixed order. Formats that compare equal must produce equal hashes, or
// findOrAdd would store the same format twice.
size_t hashOf(const CharFormat& format) {
    size_t h = std::hash<std::string>()(format.fontName);
    h = combine(h, std::hash<std::string>()(format.url));
    h = combine(h, std::hash<std::string>()(format.target));
    h = combine(h, static_cast<uint32_t>(format.size));
    h = combine(h, format.color.value);
    h = combine(h, format.style);
    h = combine(h, static_cast<uint32_t>(format.letterSpacing));
    return combine(h, static_cast<uint32_t>(format.imageRef));
}

size_t hashOf(const ParagraphFormat& format) {
    // The alignment sits in the low bits and the bullet flag in bit 0x100; they seed the hash
    // before the margins are folded in. Tab stops are folded in their stored order.
    size_t h = static_cast<size_t>(format.align) | (format.bullet ? 0x100 : 0);
    for (int32_t value : {format.leftMargin, format.rightMargin, format.indent, format.leading, format.blockIndent}) {
        h = combine(h, static_cast<uint32_t>(value));
    }
    for (int32_t stop : format.tabStops) {
        h = combine(h, static_cast<uint32_t>(stop));
    }
    return h;
}

// Finds the id of a format that compares equal, or appends the format and returns its new
// position. The hash only narrows the candidates, so colliding formats are told apart by ==.
// Tables only grow, so an id stays valid for the life of the content, and each distinct format is
// stored once.
template <class Format>
uint32_t findOrAdd(const Format& format, std::vector<Format>& formats, std::unordered_multimap<size_t, uint32_t>& index) {
    const size_t hash = hashOf(format);
    const auto [first, last] = index.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (formats[it->second] == format) {
            return it->second;
        }
    }
    formats.push_back(format);
    const uint32_t id = static_cast<uint32_t>(formats.size() - 1);
    index.emplace(hash, id);
    return id;
}

} // namespace

TextFieldContent::TextFieldContent() {
    // Registers the default formats before anything else, so a default-constructed format has id 0
    // in each table.
    charFormatId(CharFormat{});
    paragraphFormatId(ParagraphFormat{});
}

std::string TextFieldContent::utf8() const {
    return encodeFieldText(m_text);
}

std::string TextFieldContent::utf8(size_t start, size_t end) const {
    // End is clamped to the size, then start to end. For example, utf8(5, 2) on ten characters
    // clamps start to 2 and returns an empty string.
    end = std::min(end, m_text.size());
    start = std::min(start, end);
    return encodeFieldText(std::u32string_view(m_text).substr(start, end - start));
}

// Only the text and its per-character ids are dropped. The format tables and their indexes stay,
// so ids already handed out remain valid and are reused by later edits.
void TextFieldContent::clear() {
    m_text.clear();
    m_charFormatIds.clear();
    m_paragraphFormatIds.clear();
}

uint32_t TextFieldContent::charFormatId(const CharFormat& format) {
    return findOrAdd(format, m_charFormats, m_charFormatIndex);
}

uint32_t TextFieldContent::paragraphFormatId(const ParagraphFormat& format) {
    return findOrAdd(format, m_paragraphFormats, m_paragraphFormatIndex);
}

void TextFieldContent::append(std::u32string_view text, const CharFormat& format, const ParagraphFormat& paragraph) {
    // Returns before interning, so text that is never added creates no table entries.
    if (text.empty()) {
        return;
    }
    const uint32_t charId = charFormatId(format);
    const uint32_t paragraphId = paragraphFormatId(paragraph);
    m_text.append(text);
    // Both id vectors grow by exactly the length of the text, which keeps them the same length as
    // m_text.
    m_charFormatIds.insert(m_charFormatIds.end(), text.size(), charId);
    m_paragraphFormatIds.insert(m_paragraphFormatIds.end(), text.size(), paragraphId);
}

void TextFieldContent::replace(size_t start, size_t end, std::u32string_view text, const CharFormat& format,
                               const ParagraphFormat& paragraphIfEmpty) {
    end = std::min(end, m_text.size());
    start = std::min(start, end);
    // The new characters join the paragraph they are typed into: the format of the paragraph
    // holding `start`, taken before the removal can change it.
    uint32_t paragraphId = 0;
    // In empty text the inserted characters form the only paragraph, so they take
    // `paragraphIfEmpty`.
    if (m_text.empty()) {
        paragraphId = paragraphFormatId(paragraphIfEmpty);
    } else {
        // Past a final break: the empty last paragraph keeps the format of the one before.
        const size_t first = paragraphStart(start);
        // The start equals size() only after a final break. For "ab\n" with start 3,
        // paragraphStart returns 3, so the id stored on the break at index 2 is used instead.
        paragraphId = m_paragraphFormatIds[first < m_text.size() ? first : m_text.size() - 1];
    }
    // The same range is erased from all three arrays, so an index still names the same character
    // in each of them.
    m_text.erase(start, end - start);
    m_charFormatIds.erase(m_charFormatIds.begin() + static_cast<ptrdiff_t>(start),
                          m_charFormatIds.begin() + static_cast<ptrdiff_t>(end));
    m_paragraphFormatIds.erase(m_paragraphFormatIds.begin() + static_cast<ptrdiff_t>(start),
                               m_paragraphFormatIds.begin() + static_cast<ptrdiff_t>(end));
    // A pure deletion ends here, without interning `format`.
    if (text.empty()) {
        return;
    }
    const uint32_t charId = charFormatId(format);
    m_text.insert(start, text);
    // Every inserted character, breaks included, takes the one paragraph id read before the erase.
    // Paragraphs split off by inserted breaks therefore start with that format too.
    m_charFormatIds.insert(m_charFormatIds.begin() + static_cast<ptrdiff_t>(start), text.size(), charId);
    m_paragraphFormatIds.insert(m_paragraphFormatIds.begin() + static_cast<ptrdiff_t>(start), text.size(),
                                paragraphId);
}

void TextFieldContent::setCharFormat(size_t start, size_t end, const CharFormat& format) {
    end = std::min(end, m_text.size());
    // Only end is clamped. A start at or past the clamped end does nothing and interns nothing;
    // setCharFormat(8, 20) on five characters returns here.
    if (start >= end) {
        return;
    }
    const uint32_t id = charFormatId(format);
    std::fill(m_charFormatIds.begin() + static_cast<ptrdiff_t>(start),
              m_charFormatIds.begin() + static_cast<ptrdiff_t>(end), id);
}

void TextFieldContent::setParagraphFormat(size_t start, size_t end, const ParagraphFormat& format) {
    // Empty text has no paragraphs; the first replace takes `paragraphIfEmpty` instead.
    if (m_text.empty()) {
        return;
    }
    end = std::min(end, m_text.size());
    start = std::min(start, end);
    const size_t from = paragraphStart(start);
    // The range widens to whole paragraphs, including the break that ends the last one. In
    // "ab\ncd\nef" with start 1 and end 4, `from` is 0 and paragraphEnd(4) is 5, so indices 0 to 5
    // change and "ef" keeps its format.
    const size_t to = std::min(paragraphEnd(end) + 1, m_text.size());
    const uint32_t id = paragraphFormatId(format);
    std::fill(m_paragraphFormatIds.begin() + static_cast<ptrdiff_t>(from),
              m_paragraphFormatIds.begin() + static_cast<ptrdiff_t>(to), id);
}

const CharFormat& TextFieldContent::charFormatAt(size_t index, const CharFormat& fallback) const {
    if (m_text.empty()) {
        return fallback;
    }
    // An index past the end takes the last character's format.
    return m_charFormats[m_charFormatIds[std::min(index, m_text.size() - 1)]];
}

const ParagraphFormat& TextFieldContent::paragraphFormatAt(size_t index, const ParagraphFormat& fallback) const {
    if (m_text.empty()) {
        return fallback;
    }
    // The index is clamped to size() rather than size() - 1, so a position just after a final
    // break resolves to the empty last paragraph.
    const size_t start = paragraphStart(std::min(index, m_text.size()));
    if (start >= m_text.size()) {
        // The empty paragraph after a final break keeps the format of the one before.
        return m_paragraphFormats[m_paragraphFormatIds.back()];
    }
    return m_paragraphFormats[m_paragraphFormatIds[start]];
}

size_t TextFieldContent::paragraphStart(size_t index) const {
    index = std::min(index, m_text.size());
    // The scan starts at index - 1, so an index that points at a break belongs to the paragraph
    // that the break ends. The cost grows with the length of the paragraph.
    while (index > 0 && m_text[index - 1] != kParagraphBreak) {
        --index;
    }
    return index;
}

size_t TextFieldContent::paragraphEnd(size_t index) const {
    // The index is not clamped; an index at or past size() is returned unchanged.
    while (index < m_text.size() && m_text[index] != kParagraphBreak) {
        ++index;
    }
    return index;
}

// Consecutive characters with the same id merge into one run; since equal formats share an id,
// equal neighbours always merge. For ids [0,0,1,1,0], runs(0, 5) gives [0,2), [2,4) and [4,5). The
// format pointers point into m_charFormats, so interning a new format can invalidate them.
std::vector<TextFieldContent::Run> TextFieldContent::runs(size_t start, size_t end) const {
    std::vector<Run> result;
    end = std::min(end, m_text.size());
    size_t i = std::min(start, end);
    while (i < end) {
        const uint32_t id = m_charFormatIds[i];
        size_t j = i + 1;
        while (j < end && m_charFormatIds[j] == id) {
            ++j;
        }
        result.push_back(Run{i, j, &m_charFormats[id]});
        i = j;
    }
    return result;
}

} // namespace vexel

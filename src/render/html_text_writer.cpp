// Writing field text as the HTML dialect of text fields.
#include "render/html_text_writer.h"

#include <cstdio>

#include "base/text.h"

namespace vexel {
namespace {

// Names are written upper-case. Left, and any value outside the three named cases, falls through
// to "LEFT".
const char* alignName(TextAlign align) {
    switch (align) {
    case TextAlign::Right:
        return "RIGHT";
    case TextAlign::Center:
        return "CENTER";
    case TextAlign::Justify:
        return "JUSTIFY";
    case TextAlign::Left:
        break;
    }
    return "LEFT";
}

// Compares only what TEXTFORMAT can carry; alignment and bullets are written by the P or LI tag
// itself.
bool differsInTextFormat(const ParagraphFormat& a, const ParagraphFormat& b) {
    return a.leftMargin != b.leftMargin || a.rightMargin != b.rightMargin || a.indent != b.indent ||
           a.leading != b.leading || a.blockIndent != b.blockIndent || a.tabStops != b.tabStops;
}

} // namespace

// There are 20 twips to a unit: 60 gives "3" and -60 gives "-3", while 30 prints as "1.50" and is
// trimmed to "1.5". A value that is not a multiple of 20 leaves a fraction that is a multiple of
// 0.05, so both decimals are exact and at least one is non-zero. The trimming loop therefore stops
// before reaching the point.
std::string twipsAsUnits(int32_t twips) {
    if (twips % 20 == 0) {
        return std::to_string(twips / 20);
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", twips / 20.0);
    std::string text = buffer;
    while (text.back() == '0') {
        text.pop_back();
    }
    return text;
}

HtmlTextWriter::HtmlTextWriter(const HtmlWriteSettings& settings, const CharFormat& defaultFormat,
                               const ParagraphFormat& defaultParagraph)
    : m_settings(settings), m_defaultFormat(defaultFormat), m_defaultParagraph(defaultParagraph) {}

// Paragraphs are written as [start, end). The character at each end is skipped rather than
// escaped, because the closing P or LI stands for it. At least one paragraph is written, even for
// empty content.
std::string HtmlTextWriter::write(const TextFieldContent& content, const std::vector<TextImage>& images) {
    m_out.clear();
    size_t start = 0;
    while (true) {
        const size_t end = content.paragraphEnd(start);
        writeParagraph(content, images, start, end);
        if (end >= content.size()) {
            break;
        }
        start = end + 1;
    }
    // m_out is moved out; the next write clears it before use.
    return std::move(m_out);
}

void HtmlTextWriter::writeParagraph(const TextFieldContent& content, const std::vector<TextImage>& images,
                                    size_t start, size_t end) {
    const ParagraphFormat& paragraph = content.paragraphFormatAt(start, m_defaultParagraph);
    const bool textFormat = m_settings.movieVersion >= 6 && differsInTextFormat(paragraph, m_defaultParagraph);
    if (textFormat) {
        m_out += "<TEXTFORMAT";
        // Lengths of zero are left out of the tag.
        auto length = [this](const char* name, int32_t twips) {
            if (twips != 0) {
                m_out += name;
                m_out += twipsAsUnits(twips);
                m_out += '"';
            }
        };
        length(" LEFTMARGIN=\"", paragraph.leftMargin);
        length(" RIGHTMARGIN=\"", paragraph.rightMargin);
        length(" INDENT=\"", paragraph.indent);
        length(" LEADING=\"", paragraph.leading);
        length(" BLOCKINDENT=\"", paragraph.blockIndent);
        if (!paragraph.tabStops.empty()) {
            m_out += " TABSTOPS=\"";
            for (size_t i = 0; i < paragraph.tabStops.size(); ++i) {
                // Stops are joined with commas: tab stops of 720 and 1450 twips give "36,72.5".
                m_out += i == 0 ? "" : ",";
                m_out += twipsAsUnits(paragraph.tabStops[i]);
            }
            m_out += '"';
        }
        m_out += '>';
    }
    if (paragraph.bullet) {
        m_out += "<LI>";
    } else {
        m_out += "<P ALIGN=\"";
        m_out += alignName(paragraph.align);
        m_out += "\">";
    }

    // The paragraph's first run sets the outer font; an empty paragraph takes the format of
    // its break (or, at the very end, of the last character).
    const auto isImage = [&](size_t i) {
        // An image reference counts only when it indexes images; an out-of-range reference is
        // written as ordinary text.
        const CharFormat& format = content.charFormatAt(i, m_defaultFormat);
        return format.imageRef >= 0 && static_cast<size_t>(format.imageRef) < images.size();
    };
    size_t first = start;
    // Leading images are skipped so that the outer FONT takes the format of the first text
    // character.
    while (first < end && isImage(first)) {
        ++first;
    }
    // With no text character, start is used while it lies inside the content (an image or the
    // paragraph break). Otherwise start - 1 is used, the last character, or 0 when the content is
    // empty. For content "ab\n", the second paragraph starts at 3, which equals the size, so index
    // 2 is used.
    const size_t formatIndex = first < end ? first : (start < content.size() ? start : (start > 0 ? start - 1 : 0));
    const CharFormat& outer = content.charFormatAt(formatIndex, m_defaultFormat);
    writeFontTag(outer, nullptr);

    size_t i = start;
    while (i < end) {
        if (isImage(i)) {
            writeImage(images[static_cast<size_t>(content.charFormatAt(i, m_defaultFormat).imageRef)]);
            ++i;
            continue;
        }
        const CharFormat& format = content.charFormatAt(i, m_defaultFormat);
        size_t j = i + 1;
        // A run extends while the format stays equal and no image intervenes, so each image splits
        // runs.
        while (j < end && !isImage(j) && content.charFormatAt(j, m_defaultFormat) == format) {
            ++j;
        }
        // writeFontTag writes nothing when no attribute differs from the outer format. Comparing
        // the length tells whether a nested FONT must be closed.
        const size_t fontLength = m_out.size();
        writeFontTag(format, &outer);
        const bool innerFont = m_out.size() != fontLength;
        const bool link = !format.url.empty();
        if (link) {
            m_out += "<A HREF=\"";
            writeAttributeText(format.url);
            m_out += "\" TARGET=\"";
            writeAttributeText(format.target);
            m_out += "\">";
        }
        // Opened bold, italic, underline and closed in the reverse order below, so the tags nest
        // properly inside the link and the FONT.
        m_out += format.has(text_style::kBold) ? "<B>" : "";
        m_out += format.has(text_style::kItalic) ? "<I>" : "";
        m_out += format.has(text_style::kUnderline) ? "<U>" : "";
        writeEscaped(std::u32string_view(content.text()).substr(i, j - i));
        m_out += format.has(text_style::kUnderline) ? "</U>" : "";
        m_out += format.has(text_style::kItalic) ? "</I>" : "";
        m_out += format.has(text_style::kBold) ? "</B>" : "";
        m_out += link ? "</A>" : "";
        m_out += innerFont ? "</FONT>" : "";
        i = j;
    }
    // Closes the outer FONT that writeFontTag opened before the runs.
    m_out += "</FONT>";
    m_out += paragraph.bullet ? "</LI>" : "</P>";
    if (textFormat) {
        m_out += "</TEXTFORMAT>";
    }
}

void HtmlTextWriter::writeFontTag(const CharFormat& format, const CharFormat* previous) {
    std::string attributes;
    // writeAttributeText appends to m_out, so the escaped name is copied out and m_out is cut
    // back. This reuses the same escaping for the attribute string.
    if (previous == nullptr || format.fontName != previous->fontName) {
        attributes += " FACE=\"";
        const size_t before = m_out.size();
        writeAttributeText(format.fontName);
        attributes += m_out.substr(before);
        m_out.resize(before);
        attributes += '"';
    }
    if (previous == nullptr || format.sizeTwips() != previous->sizeTwips()) {
        // Whole units, truncated: 250 twips is written as SIZE="12".
        attributes += " SIZE=\"" + std::to_string(format.sizeTwips() / 20) + '"';
    }
    // Only the low 24 bits are compared and written: 0xFF336699 gives "#336699".
    if (previous == nullptr || (format.color.value & 0xFFFFFF) != (previous->color.value & 0xFFFFFF)) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%06X", static_cast<unsigned>(format.color.value & 0xFFFFFF));
        attributes += std::string(" COLOR=\"#") + buffer + '"';
    }
    if (previous == nullptr || format.letterSpacing != previous->letterSpacing) {
        attributes += " LETTERSPACING=\"" + twipsAsUnits(format.letterSpacing) + '"';
    }
    if (previous == nullptr || format.has(text_style::kKerning) != previous->has(text_style::kKerning)) {
        attributes += format.has(text_style::kKerning) ? " KERNING=\"1\"" : " KERNING=\"0\"";
    }
    // With no previous format the tag is always written in full; a nested tag with nothing to
    // change is omitted.
    if (previous != nullptr && attributes.empty()) {
        return;
    }
    m_out += "<FONT" + attributes + '>';
}

void HtmlTextWriter::writeImage(const TextImage& image) {
    auto attribute = [this](const char* name, const std::string& value) {
        if (!value.empty()) {
            m_out += name;
            writeAttributeText(value);
            m_out += '"';
        }
    };
    m_out += "<IMG SRC=\"";
    writeAttributeText(image.source);
    m_out += '"';
    attribute(" WIDTH=\"", image.width);
    attribute(" HEIGHT=\"", image.height);
    attribute(" ALT=\"", image.alt);
    attribute(" ID=\"", image.id);
    // SRC and ALIGN are always written; the other attributes only when they are non-empty.
    m_out += image.alignRight ? " ALIGN=\"right\"" : " ALIGN=\"left\"";
    attribute(" VSPACE=\"", image.vspace);
    attribute(" HSPACE=\"", image.hspace);
    if (image.checkPolicyFile) {
        m_out += " CHECKPOLICYFILE=\"true\"";
    }
    m_out += '>';
}

void HtmlTextWriter::writeAttributeText(const std::string& utf8) {
    // decodeFieldText turns the UTF-8 into the 32-bit text writeEscaped takes, so attributes get
    // the same escaping and byte encoding as body text.
    writeEscaped(decodeFieldText(utf8));
}

void HtmlTextWriter::writeEscaped(std::u32string_view text) {
    for (char32_t c : text) {
        switch (c) {
        case U'&':
            m_out += "&amp;";
            break;
        case U'"':
            m_out += "&quot;";
            break;
        case U'\'':
            m_out += "&apos;";
            break;
        case U'<':
            m_out += "&lt;";
            break;
        case U'>':
            m_out += "&gt;";
            break;
        case 0xA0:
            m_out += "&nbsp;";
            break;
        // A line break inside a paragraph becomes SBR. The paragraph break itself never reaches
        // here, because write skips it.
        case TextFieldContent::kLineBreak:
            m_out += "<SBR>";
            break;
        default:
            writeCharacter(c);
            break;
        }
    }
}

void HtmlTextWriter::writeCharacter(char32_t c) {
    if (m_settings.movieVersion >= 6) {
        appendUtf8(m_out, c);
    } else if (c <= 0xFF) {
        m_out.push_back(static_cast<char>(c));
    } else {
        // Wider characters as their two bytes, high byte first (the lead byte of a double-byte
        // code page comes first).
        m_out.push_back(static_cast<char>((c >> 8) & 0xFF));
        m_out.push_back(static_cast<char>(c & 0xFF));
    }
}

} // namespace vexel

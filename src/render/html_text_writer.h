// HtmlTextWriter: writes field text back as the HTML dialect of text fields, paragraph by
// paragraph.
//
// A paragraph is a bulleted "<LI>" or a "<P ALIGN=...>", wrapped (from version 6) in a
// "<TEXTFORMAT>" when its margins, indent, leading, block indent or tab stops differ from the
// field's default paragraph. Inside it the first run's character format is written in full by
// a "<FONT>" that stays open to the paragraph's end; every later run writes a nested "<FONT>"
// with only the attributes that differ from the first run, then its link and its bold, italic
// and underline tags, closed in reverse order after its text. Read back, every run gets its
// own format again. Inline images are written as the "<IMG>" tags they came from, and line
// breaks inside a paragraph as "<SBR>".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/text_field_content.h"
#include "render/text_format.h"

namespace vexel {

struct HtmlWriteSettings {
    // Before version 6 no "<TEXTFORMAT>" is written, and characters go out as bytes (one
    // byte up to 255, two above) instead of UTF-8.
    uint8_t movieVersion = 10;
};

class HtmlTextWriter {
public:
    HtmlTextWriter(const HtmlWriteSettings& settings, const CharFormat& defaultFormat,
                   const ParagraphFormat& defaultParagraph);

    std::string write(const TextFieldContent& content, const std::vector<TextImage>& images);

private:
    void writeParagraph(const TextFieldContent& content, const std::vector<TextImage>& images, size_t start,
                        size_t end);
    void writeFontTag(const CharFormat& format, const CharFormat* previous);
    void writeImage(const TextImage& image);
    void writeEscaped(std::u32string_view text);
    void writeAttributeText(const std::string& utf8);
    void writeCharacter(char32_t c);

    HtmlWriteSettings m_settings;
    const CharFormat& m_defaultFormat;
    const ParagraphFormat& m_defaultParagraph;
    std::string m_out;
};

// Twips as a number of pixels or points for the markup: "12", "-3", "1.5".
std::string twipsAsUnits(int32_t twips);

} // namespace vexel

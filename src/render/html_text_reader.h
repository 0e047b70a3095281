// HtmlTextReader: sets field text from the HTML dialect of text fields, appending characters
// with the character and paragraph formats the markup selects.
//
// Recognised tags and their effects follow the dialect's table (p, br, sbr, a, font, b, i, u,
// li, textformat, tab, img, span and the closing forms); any other tag only closes a matching
// open element. Open elements live on an explicit stack, each remembering the formats to
// restore when it closes, so deep nesting cannot exhaust the native stack: opening tags past
// kMaxNesting are ignored. The line feed that ends a paragraph ("/p", "/li") is held back
// until more content follows, so the last paragraph of a document adds no empty one and
// text read back from written HTML comes out as it went in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/text_field_content.h"
#include "render/text_format.h"

namespace vexel {

struct HtmlToken;

struct HtmlReadSettings {
    // The content version: letter spacing and kerning from 8, images from 7, condensing white
    // space from 8.
    uint8_t movieVersion = 10;
    bool condenseWhite = false;
};

class HtmlTextReader {
public:
    static constexpr size_t kMaxNesting = 256;

    HtmlTextReader(const HtmlReadSettings& settings, TextFieldContent& content, std::vector<TextImage>& images);

    // Appends the markup, starting from these formats.
    void read(std::string_view html, const CharFormat& format, const ParagraphFormat& paragraph);

private:
    struct OpenElement {
        std::string name;
        CharFormat format;
        ParagraphFormat paragraph;
    };

    void handleTag(const HtmlToken& tag);
    void appendText(std::string_view utf8);
    void appendCharacter(char32_t c);
    void flushPendingBreak();
    void holdParagraphEnd();
    void startNewLine();
    bool open(const std::string& name);
    void close(std::string_view name);
    void applyFont(const HtmlToken& tag);
    void applyTextFormat(const HtmlToken& tag);
    void addImage(const HtmlToken& tag);

    HtmlReadSettings m_settings;
    TextFieldContent& m_content;
    std::vector<TextImage>& m_images;
    CharFormat m_format;
    ParagraphFormat m_paragraph;
    std::vector<OpenElement> m_stack;
    bool m_pendingBreak = false;
    CharFormat m_pendingFormat;
    ParagraphFormat m_pendingParagraph;
};

} // namespace vexel

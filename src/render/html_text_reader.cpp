// Reading the HTML dialect of text fields into formatted text.
#include "render/html_text_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text.h"
#include "render/html_text_tokenizer.h"

namespace vexel {
namespace {

constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kTwipsPerPoint = 20;
// The stand-in character of an inline image is this size.
constexpr int32_t kImageSizeTwips = 40;
// Margins and similar lengths beyond this many pixels are clamped, so twips stay in range.
constexpr double kMaxPixels = 100000.0;

bool isWhite(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A decimal number at the start of the text (after an optional sign), or nothing.
bool parseNumber(std::string_view text, double& value) {
    // std::from_chars does not accept a leading '+' but does accept '-'. Text after the number is
    // ignored, so "12px" reads as 12. The finiteness test rejects "inf" and "nan", which
    // from_chars parses.
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && std::isfinite(value);
}

int32_t pixelsToTwips(double pixels) {
    // The clamp keeps the result within about ±2,000,000 twips. lround rounds halves away from
    // zero, so 1.5 pixels gives 30 twips.
    return static_cast<int32_t>(std::lround(std::clamp(pixels, -kMaxPixels, kMaxPixels) * kTwipsPerPixel));
}

bool parseColor(std::string_view text, Color& color) {
    text = trimmed(text);
    // Only "#RRGGBB" is read, in any case of hex digit, e.g. "#FF8000" gives red 255, green 128,
    // blue 0 and alpha 255. On failure `color` is left as it was.
    if (text.size() != 7 || text[0] != '#') {
        return false;
    }
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0) {
            return false;
        }
        rgb = rgb << 4 | static_cast<uint32_t>(digit);
    }
    color = Color::fromRgba(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255);
    return true;
}

bool endsWithLoadableExtension(std::string_view source) {
    // The suffix test is case-sensitive: all-lowercase and all-uppercase extensions match, mixed
    // case such as ".Jpg" does not.
    for (std::string_view extension : {".jpg", ".qvj", ".png", ".gif", ".JPG", ".QVJ", ".PNG", ".GIF"}) {
        if (source.size() >= extension.size() && source.substr(source.size() - extension.size()) == extension) {
            return true;
        }
    }
    return false;
}

} // namespace

HtmlTextReader::HtmlTextReader(const HtmlReadSettings& settings, TextFieldContent& content,
                               std::vector<TextImage>& images)
    : m_settings(settings), m_content(content), m_images(images) {}

// Each call resets the format state, the open elements and any held paragraph end. The content and
// the image list are appended to, not cleared.
void HtmlTextReader::read(std::string_view html, const CharFormat& format, const ParagraphFormat& paragraph) {
    m_format = format;
    m_paragraph = paragraph;
    m_stack.clear();
    m_pendingBreak = false;
    HtmlTextTokenizer tokenizer(html);
    HtmlToken token;
    while (tokenizer.next(token)) {
        if (token.kind == HtmlToken::Kind::Text) {
            appendText(token.text);
        } else {
            handleTag(token);
        }
    }
    // A paragraph end at the very end of the markup makes no empty paragraph.
    m_pendingBreak = false;
}

void HtmlTextReader::appendText(std::string_view utf8) {
    std::u32string text = decodeFieldText(utf8);
    // Only the leading white of the token is dropped, and only when it follows white, a held
    // paragraph end or the start of the content. White inside the token stays.
    if (m_settings.condenseWhite && m_settings.movieVersion >= 8) {
        const bool afterWhite = m_pendingBreak || m_content.empty() || isWhite(m_content.text().back());
        if (afterWhite) {
            const size_t first = std::find_if(text.begin(), text.end(), [](char32_t c) { return !isWhite(c); }) - text.begin();
            text.erase(0, first);
        }
    }
    // Text that is empty or was all white adds nothing and leaves a held paragraph end still held.
    if (text.empty()) {
        return;
    }
    // A held paragraph end goes in first, so it precedes this text with the format saved when the
    // paragraph ended.
    flushPendingBreak();
    m_content.append(text, m_format, m_paragraph);
}

void HtmlTextReader::appendCharacter(char32_t c) {
    flushPendingBreak();
    m_content.append(std::u32string_view(&c, 1), m_format, m_paragraph);
}

void HtmlTextReader::flushPendingBreak() {
    if (m_pendingBreak) {
        m_pendingBreak = false;
        const char32_t lineFeed = TextFieldContent::kParagraphBreak;
        // The held break uses the format and paragraph saved by holdParagraphEnd, not the current
        // ones, which the closing tag has already restored.
        m_content.append(std::u32string_view(&lineFeed, 1), m_pendingFormat, m_pendingParagraph);
    }
}

void HtmlTextReader::holdParagraphEnd() {
    // An earlier held end is written out first, so two paragraph ends in a row give one break
    // written and one held.
    flushPendingBreak();
    m_pendingBreak = true;
    m_pendingFormat = m_format;
    m_pendingParagraph = m_paragraph;
}

void HtmlTextReader::startNewLine() {
    flushPendingBreak();
    // A break is added only when the content is non-empty and does not already end with one. A <p>
    // at the start, or after a written-out held end, adds no empty line.
    if (!m_content.empty() && m_content.text().back() != TextFieldContent::kParagraphBreak) {
        appendCharacter(TextFieldContent::kParagraphBreak);
    }
}

bool HtmlTextReader::open(const std::string& name) {
    // When the nesting limit is reached the element is not opened, and handleTag then skips that
    // tag's formatting.
    if (m_stack.size() >= kMaxNesting) {
        return false;
    }
    m_stack.push_back(OpenElement{name, m_format, m_paragraph});
    return true;
}

void HtmlTextReader::close(std::string_view name) {
    // Searches from the top for the nearest open element of this name and restores the formats
    // saved when it opened. Everything above it is dropped with it, so unclosed inner elements end
    // there too. A name with no open element is ignored.
    for (size_t i = m_stack.size(); i-- > 0;) {
        if (m_stack[i].name == name) {
            m_format = std::move(m_stack[i].format);
            m_paragraph = std::move(m_stack[i].paragraph);
            m_stack.resize(i);
            return;
        }
    }
}

void HtmlTextReader::handleTag(const HtmlToken& tag) {
    const std::string& name = tag.name;
    if (name == "p") {
        // The outer format is saved by open before the line break and the alignment change, so the
        // matching close restores the outer alignment. A missing or unrecognised align value
        // leaves left alignment.
        if (!open(name)) {
            return;
        }
        startNewLine();
        m_paragraph.align = TextAlign::Left;
        if (const std::string* align = tag.attribute("align")) {
            if (equalsIgnoringAsciiCase(*align, "right")) {
                m_paragraph.align = TextAlign::Right;
            } else if (equalsIgnoringAsciiCase(*align, "center")) {
                m_paragraph.align = TextAlign::Center;
            } else if (equalsIgnoringAsciiCase(*align, "justify")) {
                m_paragraph.align = TextAlign::Justify;
            }
        }
    } else if (name == "/p" || name == "/li") {
        // The break is held before close restores the outer format, so it carries the closing
        // paragraph's format. substr(1) drops the slash.
        holdParagraphEnd();
        close(std::string_view(name).substr(1));
    } else if (name == "br") {
        // A <br> is written at once, unlike a paragraph end, which is held.
        appendCharacter(TextFieldContent::kParagraphBreak);
    } else if (name == "sbr") {
        appendCharacter(TextFieldContent::kLineBreak);
    } else if (name == "tab") {
        appendCharacter(U'\t');
    } else if (name == "a") {
        if (!open(name)) {
            return;
        }
        if (const std::string* href = tag.attribute("href")) {
            // href and target are set only when present; otherwise the enclosing link's values
            // carry over.
            m_format.url = *href;
        }
        if (const std::string* target = tag.attribute("target")) {
            m_format.target = *target;
        }
    } else if (name == "font") {
        if (open(name)) {
            applyFont(tag);
        }
    } else if (name == "b" || name == "i" || name == "u") {
        if (!open(name)) {
            return;
        }
        // Style bits are ORed in, and the matching close restores the saved style.
        m_format.style |= name == "b" ? text_style::kBold : name == "i" ? text_style::kItalic : text_style::kUnderline;
    } else if (name == "li") {
        if (!open(name)) {
            return;
        }
        // The bullet is set after the line break, on the new paragraph's format.
        startNewLine();
        m_paragraph.bullet = true;
    } else if (name == "textformat") {
        if (open(name)) {
            applyTextFormat(tag);
        }
    } else if (name == "img") {
        // Images push no open element, so a closing img tag finds nothing to close.
        if (m_settings.movieVersion >= 7) {
            addImage(tag);
        }
    } else if (name == "span") {
        // Its class is a style sheet's business; it still opens an element to close.
        open(name);
    } else if (name.size() > 1 && name[0] == '/') {
        // Any other closing tag closes by name. Unknown opening tags are ignored, and their text
        // keeps the current format.
        close(std::string_view(name).substr(1));
    }
}

void HtmlTextReader::applyFont(const HtmlToken& tag) {
    if (const std::string* face = tag.attribute("face")) {
        m_format.fontName = *face;
    }
    if (const std::string* color = tag.attribute("color")) {
        // An invalid colour leaves the inherited colour in place.
        parseColor(*color, m_format.color);
    }
    if (const std::string* size = tag.attribute("size")) {
        double points = 0;
        if (parseNumber(*size, points)) {
            const std::string_view text = trimmed(*size);
            // A leading '+' or '-' makes the size relative to the current one. With 240 twips
            // current, "+2" gives 280 and "14" gives 280. The fraction is truncated, so "12.7"
            // gives 240 twips.
            const bool relative = !text.empty() && (text.front() == '+' || text.front() == '-');
            const double base = relative ? m_format.sizeTwips() : 0.0;
            const double twips = base + std::trunc(std::clamp(points, -1.0e6, 1.0e6)) * kTwipsPerPoint;
            // The clamp to CharFormat's size range also bounds extreme relative sizes.
            m_format.setSizeTwips(static_cast<int32_t>(
                std::clamp(twips, double{CharFormat::kMinSizeTwips}, double{CharFormat::kMaxSizeTwips})));
        }
    }
    // letterspacing and kerning are read only for movie version 8 and later. Letter spacing is in
    // points, clamped, then rounded to twips.
    if (m_settings.movieVersion >= 8) {
        if (const std::string* spacing = tag.attribute("letterspacing")) {
            double points = 0;
            if (parseNumber(*spacing, points)) {
                m_format.letterSpacing =
                    static_cast<int32_t>(std::lround(std::clamp(points, -kMaxPixels, kMaxPixels) * kTwipsPerPoint));
            }
        }
        if (const std::string* kerning = tag.attribute("kerning")) {
            double number = 0;
            // "true" in any case or a non-zero number turns kerning on. Any other present value
            // turns it off.
            const bool on = equalsIgnoringAsciiCase(trimmed(*kerning), "true") ||
                            (parseNumber(*kerning, number) && number != 0);
            m_format.setStyle(text_style::kKerning, on);
        }
    }
}

void HtmlTextReader::applyTextFormat(const HtmlToken& tag) {
    auto length = [&tag](std::string_view attribute, int32_t& out) {
        double pixels = 0;
        // A value is written only when the attribute is present and starts with a number. Lengths
        // are in pixels.
        if (const std::string* value = tag.attribute(attribute); value != nullptr && parseNumber(*value, pixels)) {
            out = pixelsToTwips(pixels);
        }
    };
    length("leftmargin", m_paragraph.leftMargin);
    length("rightmargin", m_paragraph.rightMargin);
    length("indent", m_paragraph.indent);
    length("blockindent", m_paragraph.blockIndent);
    length("leading", m_paragraph.leading);
    if (const std::string* stops = tag.attribute("tabstops")) {
        // Bounded by the attribute's length: one stop per comma at most.
        m_paragraph.tabStops.clear();
        std::string_view rest = *stops;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            double pixels = 0;
            if (parseNumber(rest.substr(0, comma), pixels)) {
                m_paragraph.tabStops.push_back(pixelsToTwips(pixels));
            }
            // After the last comma the rest is empty and the loop ends, so a trailing comma adds
            // nothing.
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
}

void HtmlTextReader::addImage(const HtmlToken& tag) {
    TextImage image;
    auto copy = [&tag](std::string_view attribute, std::string& out) {
        if (const std::string* value = tag.attribute(attribute)) {
            // Image attributes are kept as their raw strings, unparsed.
            out = *value;
        }
    };
    copy("src", image.source);
    copy("width", image.width);
    copy("height", image.height);
    copy("alt", image.alt);
    copy("id", image.id);
    copy("vspace", image.vspace);
    copy("hspace", image.hspace);
    if (const std::string* align = tag.attribute("align")) {
        // Only "right" in any case sets right alignment; other values clear it. An absent
        // attribute leaves the TextImage default.
        image.alignRight = equalsIgnoringAsciiCase(*align, "right");
    }
    if (const std::string* check = tag.attribute("checkpolicyfile")) {
        image.checkPolicyFile = equalsIgnoringAsciiCase(*check, "true");
    }
    image.loadable = endsWithLoadableExtension(image.source);
    CharFormat standIn = m_format;
    standIn.setSizeTwips(kImageSizeTwips);
    standIn.imageRef = static_cast<int32_t>(m_images.size());
    m_images.push_back(std::move(image));
    // A held paragraph end is written out first, so the image follows it.
    flushPendingBreak();
    const char32_t space = U' ';
    // One space stands in for the image. It is appended directly, with the 40-twip copy of the
    // current format, rather than through appendCharacter, which would use the current format.
    m_content.append(std::u32string_view(&space, 1), standIn, m_paragraph);
}

} // namespace vexel

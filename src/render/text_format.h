// TextFormat: the character format of a run of field text and the paragraph format of a
// paragraph, as edit-text fields keep them and the HTML dialect reads and writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/color.h"

namespace vexel {

// Style bits of a character format.
namespace text_style {
constexpr uint16_t kBold = 0x01;
constexpr uint16_t kItalic = 0x02;
constexpr uint16_t kUnderline = 0x08;
// Taken over from the font's flags (the small-text bit of embedded fonts).
constexpr uint16_t kFontFlag = 0x40;
constexpr uint16_t kKerning = 0x100;
} // namespace text_style

enum class TextAlign : uint8_t { Left = 0, Right = 1, Center = 2, Justify = 3 };

struct CharFormat {
    // The font of a field that names none.
    static constexpr const char* kDefaultFontName = "Times New Roman";
    static constexpr int32_t kDefaultSizeTwips = 240;
    // HTML font sizes are clamped to this range of twips.
    static constexpr int32_t kMinSizeTwips = 20;
    static constexpr int32_t kMaxSizeTwips = 2540;

    std::string fontName = kDefaultFontName;
    // Stored negative when given in twips (every size set here is); a positive value is points.
    int32_t size = -kDefaultSizeTwips;
    Color color = Color::fromRgba(0, 0, 0, 255);
    uint16_t style = 0;
    int32_t letterSpacing = 0; // twips
    std::string url;
    std::string target;
    // Index into the field's image list, or -1.
    int32_t imageRef = -1;

    int32_t sizeTwips() const { return size < 0 ? -size : size * 20; }
    void setSizeTwips(int32_t twips) { size = -twips; }
    bool has(uint16_t bit) const { return (style & bit) != 0; }
    void setStyle(uint16_t bit, bool on) { style = on ? static_cast<uint16_t>(style | bit) : static_cast<uint16_t>(style & ~bit); }

    friend bool operator==(const CharFormat&, const CharFormat&) = default;
};

struct ParagraphFormat {
    TextAlign align = TextAlign::Left;
    // All in twips.
    int32_t leftMargin = 0;
    int32_t rightMargin = 0;
    int32_t indent = 0;
    int32_t leading = 0;
    int32_t blockIndent = 0;
    std::vector<int32_t> tabStops;
    bool bullet = false;

    friend bool operator==(const ParagraphFormat&, const ParagraphFormat&) = default;
};

// An inline image of an HTML field, remembered as given so it can be written back.
struct TextImage {
    std::string source;
    std::string width;
    std::string height;
    std::string alt;
    std::string id;
    bool alignRight = false;
    std::string vspace;
    std::string hspace;
    bool checkPolicyFile = false;
    // The source names loadable content (an image or a movie), judged by its extension.
    bool loadable = false;

    friend bool operator==(const TextImage&, const TextImage&) = default;
};

} // namespace vexel

/*
 * Converts between UTF-16 text and code points, counts code points, and maps single characters to
 * and from codes in the legacy code page by passing through UTF-8 with the conversion helpers of
 * the included headers. A surrogate pair is combined only when a high unit is directly followed by
 * a low one, so lone or reversed surrogates pass through unchanged in every direction.
 */
#include "script/string_units.h"

#include "base/text.h"
#include "movie/movie_url.h"

namespace vexel::script {
namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

} // namespace

std::u32string toCodePoints(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Example: U+1F600 is stored as 0xD83D 0xDE00; (0x3D << 10) = 0xF400, plus 0x200, plus
            // 0x10000 gives 0x1F600.
            out.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(unit);
        }
    }
    return out;
}

std::u16string fromCodePoints(std::u32string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        if (c >= 0x10000 && c <= 0x10FFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            // Values above 0x10FFFF become U+FFFD; anything below 0x10000, a lone surrogate
            // included, is copied as one unit.
            out.push_back(static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
    }
    return out;
}

size_t codePointCount(std::u16string_view text) {
    size_t count = text.size();
    // The loop stops before the last unit because a pair needs two; each pair found removes one
    // from the unit count.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (isHighSurrogate(text[i]) && isLowSurrogate(text[i + 1])) {
            --count;
            ++i;
        }
    }
    return count;
}

int32_t legacyCharCode(char32_t c) {
    const std::u16string utf16 = fromCodePoints(std::u32string_view(&c, 1));
    const std::string bytes = utf8ToLegacy(utf16ToUtf8(utf16));
    if (bytes.empty()) {
        return 0;
    }
    if (bytes.size() == 1) {
        return static_cast<uint8_t>(bytes[0]);
    }
    // Only the first two bytes are read: a lead and trail such as 0x81 0x40 give 0x81 * 256 + 0x40
    // = 33088.
    return static_cast<uint8_t>(bytes[0]) * 256 + static_cast<uint8_t>(bytes[1]);
}

std::u16string legacyCharFromCode(uint32_t code) {
    std::string bytes;
    const auto lead = static_cast<char>((code >> 8) & 0xFF);
    const auto trail = static_cast<char>(code & 0xFF);
    // Bits above the low 16 are ignored; the lead byte is written only when it is non-zero, so
    // 0x8140 gives two bytes. A zero trail is skipped, so 0x4100 gives just the byte 0x41 and code
    // 0 gives an empty string.
    if ((code & 0xFFFF) > 255) {
        bytes.push_back(lead);
    }
    if (trail != 0) {
        bytes.push_back(trail);
    }
    return utf8ToUtf16(legacyToUtf8(bytes));
}

} // namespace vexel::script

#include "script/case_mapping.h"

#include <array>
#include <cstdint>

namespace vexel::script {
namespace {

// A run of upper-case letters and their lower-case forms. Stride 1: every character from
// `first` to `last` is upper case and its lower case is `delta` away. Stride 2: the characters
// alternate, upper case at first, first + 2, ... and lower case right after each (delta 1).
struct CaseRange {
    char32_t first;
    char32_t last;
    int32_t delta;
    uint8_t stride;
};

constexpr std::array<CaseRange, 35> kCaseRanges = {{
    {0x0041, 0x005A, 32, 1},  // A-Z
    {0x00C0, 0x00D6, 32, 1},  // À-Ö
    {0x00D8, 0x00DE, 32, 1},  // Ø-Þ
    {0x0100, 0x012E, 1, 2},   // Ā ... Į
    {0x0132, 0x0136, 1, 2},   // Ĳ ... Ķ
    {0x0139, 0x0147, 1, 2},   // Ĺ ... Ň
    {0x014A, 0x0176, 1, 2},   // Ŋ ... Ŷ
    {0x0178, 0x0178, -121, 1}, // Ÿ -> ÿ
    {0x0179, 0x017D, 1, 2},   // Ź ... Ž
    {0x01CD, 0x01DB, 1, 2},   // Ǎ ... Ǜ
    {0x01DE, 0x01EE, 1, 2},   // Ǟ ... Ǯ
    {0x01F8, 0x021E, 1, 2},   // Ǹ ... Ȟ
    {0x0222, 0x0232, 1, 2},   // Ȣ ... Ȳ
    {0x0386, 0x0386, 38, 1},  // Ά
    {0x0388, 0x038A, 37, 1},  // Έ-Ί
    {0x038C, 0x038C, 64, 1},  // Ό
    {0x038E, 0x038F, 63, 1},  // Ύ-Ώ
    {0x0391, 0x03A1, 32, 1},  // Α-Ρ
    {0x03A3, 0x03AB, 32, 1},  // Σ-Ϋ
    {0x03D8, 0x03EE, 1, 2},   // Ϙ ... Ϯ
    {0x0400, 0x040F, 80, 1},  // Ѐ-Џ
    {0x0410, 0x042F, 32, 1},  // А-Я
    {0x0460, 0x0480, 1, 2},   // Ѡ ... Ҁ
    {0x048A, 0x04BE, 1, 2},   // Ҋ ... Ҿ
    {0x04C0, 0x04C0, 15, 1},  // Ӏ
    {0x04C1, 0x04CD, 1, 2},   // Ӂ ... Ӎ
    {0x04D0, 0x052E, 1, 2},   // Ӑ ... Ԯ
    {0x0531, 0x0556, 48, 1},  // Ա-Ֆ
    {0x10A0, 0x10C5, 7264, 1}, // Georgian Ⴀ-Ⴅ
    {0x1E00, 0x1E94, 1, 2},   // Ḁ ... Ẕ
    {0x1EA0, 0x1EFE, 1, 2},   // Ạ ... Ỿ
    {0x2160, 0x216F, 16, 1},  // Roman numerals Ⅰ-Ⅿ
    {0x24B6, 0x24CF, 26, 1},  // circled Ⓐ-Ⓩ
    {0x2C00, 0x2C2E, 48, 1},  // Glagolitic
    {0xFF21, 0xFF3A, 32, 1},  // full-width Ａ-Ｚ
}};

// Characters whose mapping goes one way only.
struct SingleMapping {
    char32_t from;
    char32_t to;
};
constexpr std::array<SingleMapping, 3> kUpperOnly = {{
    {0x0131, 0x0049}, // dotless ı -> I
    {0x017F, 0x0053}, // long ſ -> S
    {0x03C2, 0x03A3}, // final ς -> Σ
}};
constexpr SingleMapping kLowerOnly = {0x0130, 0x0069}; // İ -> i

} // namespace

char32_t lowerCaseOf(char32_t c) {
    if (c < 0x80) {
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    }
    if (c == kLowerOnly.from) {
        return kLowerOnly.to;
    }
    for (const CaseRange& range : kCaseRanges) {
        if (c >= range.first && c <= range.last) {
            if (range.stride == 1) {
                return static_cast<char32_t>(static_cast<int32_t>(c) + range.delta);
            }
            return (c - range.first) % 2 == 0 ? c + 1 : c;
        }
    }
    return c;
}

char32_t upperCaseOf(char32_t c) {
    if (c < 0x80) {
        return c >= U'a' && c <= U'z' ? c - 32 : c;
    }
    for (const SingleMapping& single : kUpperOnly) {
        if (c == single.from) {
            return single.to;
        }
    }
    for (const CaseRange& range : kCaseRanges) {
        if (range.stride == 1) {
            const auto first = static_cast<char32_t>(static_cast<int32_t>(range.first) + range.delta);
            const auto last = static_cast<char32_t>(static_cast<int32_t>(range.last) + range.delta);
            if (c >= first && c <= last) {
                return static_cast<char32_t>(static_cast<int32_t>(c) - range.delta);
            }
        } else if (c > range.first && c <= range.last + 1 && (c - range.first) % 2 == 1) {
            return c - 1;
        }
    }
    return c;
}

} // namespace vexel::script

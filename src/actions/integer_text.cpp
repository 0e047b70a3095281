/*
 * Turns UTF-16 integer text into a double for parseInt, and an int32 into digit text in a radix.
 * parseIntegerText picks the base first (the given radix, a "0x" prefix, all-octal text or 10),
 * then skips blanks and one sign and accumulates digits until one falls outside the base.
 * integerToText writes digits leftwards from the end of a fixed buffer.
 */
#include "actions/integer_text.h"

#include <limits>

namespace vexel::actions {
namespace {

// Only these four count as blanks; any other space character before the digits gives NaN.
bool isBlank(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// The value of a digit of any radix up to 36 (letters of either case), or 36 for other text.
int32_t digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'z') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'Z') {
        return c - u'A' + 10;
    }
    // Returning 36 makes any non-digit fail the loop's `digit >= base` test for every radix up to
    // 36; 'z' (35) is a digit only in base 36.
    return kMaxRadix;
}

// Empty text counts as octal, so "0" and "-0" take base 8 and still give 0.
bool isOctalText(std::u16string_view digits) {
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'7') {
            return false;
        }
    }
    return true;
}

} // namespace

double parseIntegerText(std::u16string_view text, std::optional<int32_t> radix) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const size_t signEnd = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    const bool hexPrefix = text.size() > signEnd + 1 && text[signEnd] == u'0' &&
                           (text[signEnd + 1] == u'x' || text[signEnd + 1] == u'X');
    int32_t base = 10;
    size_t i = 0;
    if (radix.has_value()) {
        if (*radix < kMinRadix || *radix > kMaxRadix) {
            return kNaN;
        }
        base = *radix;
        // "0x1F" with radix 16 reads "1F" as 31; with radix 10 it stops at "F" and gives 1.
        i = hexPrefix ? 2 : 0;
    } else if (hexPrefix) {
        base = 16;
        i = 2;
    } else if (text.size() > signEnd && text[signEnd] == u'0' && isOctalText(text.substr(signEnd + 1))) {
        base = 8;
    }
    // Blanks are skipped only after the prefix test, so " 0x10" takes base 10 and gives 0.
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Long digit runs lose precision and can reach infinity.
    double value = 0;
    bool anyDigit = false;
    for (; i < text.size(); ++i) {
        const int32_t digit = digitValue(text[i]);
        if (digit >= base) {
            break;
        }
        value = value * base + digit;
        anyDigit = true;
    }
    if (!anyDigit) {
        return kNaN;
    }
    return negative ? -value : value;
}

std::u16string integerToText(int32_t value, int32_t radix) {
    static constexpr char16_t kDigits[] = u"0123456789abcdefghijklmnopqrstuvwxyz";
    // An out-of-range radix falls back to 10 instead of failing.
    if (radix < kMinRadix || radix > kMaxRadix) {
        radix = 10;
    }
    // The magnitude in 64 bits, so the most negative value has one.
    uint64_t magnitude = value < 0 ? uint64_t(0) - static_cast<uint64_t>(static_cast<int64_t>(value))
                                   : static_cast<uint64_t>(value);
    // 40 places cover the 32 binary digits of the largest magnitude plus the sign; -255 in radix
    // 16 fills "ff", then "-", giving "-ff".
    char16_t buffer[40];
    size_t start = sizeof(buffer) / sizeof(buffer[0]);
    do {
        buffer[--start] = kDigits[magnitude % static_cast<uint64_t>(radix)];
        magnitude /= static_cast<uint64_t>(radix);
    } while (magnitude != 0);
    if (value < 0) {
        buffer[--start] = u'-';
    }
    return std::u16string(buffer + start, sizeof(buffer) / sizeof(buffer[0]) - start);
}

} // namespace vexel::actions

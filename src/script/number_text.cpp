// Number to text with the digits taken from the exact decimal expansion of the double.
#include "script/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace vexel::script {
namespace {

// Enough significant digits for the exact expansion of every double (the longest has 767).
constexpr int kExactPrecision = 800;

// Mantissa digits (without the point) and decimal exponent of a scientific to_chars result.
void splitScientific(std::string_view text, std::string& digits, int& exponent) {
    digits.clear();
    size_t i = 0;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits.push_back(text[i]);
        }
    }
    exponent = 0;
    if (i + 1 < text.size()) {
        std::from_chars(text.data() + i + 1 + (text[i + 1] == '+' ? 1 : 0), text.data() + text.size(),
                        exponent);
    }
}

void keepSixteen(const std::string& source, char (&digits)[16]) {
    for (size_t i = 0; i < 16; ++i) {
        digits[i] = i < source.size() ? source[i] : '0';
    }
}

// The first 16 significant digits of |value| taken from its exact decimal expansion (truncated,
// not rounded), and its decimal exponent. The slow, obviously exact path.
void exactDigits(double value, char (&digits)[16], int& exponent) {
    char buffer[kExactPrecision + 32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, kExactPrecision);
    std::string all;
    splitScientific(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)), all, exponent);
    keepSixteen(all, digits);
}

// The same digits, mostly without the long expansion:
//  - when the shortest round-trip form has at most 15 digits and is not a power of ten, the exact
//    value lies within one unit of the 16th digit of it, so truncating and rounding at the 16th
//    gives those digits back (normal doubles only; a power of ten is excluded: the value may lie just below
//    it, with a smaller exponent);
//  - otherwise 25 correctly rounded digits: unless digits 17 to 25 all read 0 (an exact short
//    expansion or a carry out of a run of nines), the first 16 are the truncated ones.
void fastDigits(double value, char (&digits)[16], int& exponent) {
    char buffer[64];
    std::string mantissa;
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    splitScientific(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)), mantissa, exponent);
    if (mantissa.size() <= 15 && mantissa != "1" && value >= std::numeric_limits<double>::min()) {
        keepSixteen(mantissa, digits);
        return;
    }
    result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, 24);
    splitScientific(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)), mantissa, exponent);
    if (mantissa.find_first_not_of('0', 16) != std::string::npos) {
        keepSixteen(mantissa, digits);
        return;
    }
    exactDigits(value, digits, exponent);
}

std::string formatNumber(double value, void (*digitsOf)(double, char (&)[16], int&));

} // namespace

std::string numberToText(double value) {
    return formatNumber(value, fastDigits);
}

std::string numberToTextReference(double value) {
    return formatNumber(value, exactDigits);
}

namespace {

std::string formatNumber(double value, void (*digitsOf)(double, char (&)[16], int&)) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Infinity" : "Infinity";
    }
    if (value == std::trunc(value) && value >= -2147483648.0 && value < 2147483648.0 &&
        value != -2147483648.0) {
        return std::to_string(static_cast<int32_t>(value));
    }

    std::string text;
    if (value < 0) {
        text.push_back('-');
        value = -value;
    }
    const size_t start = text.size();
    char digits[16];
    int k = 0;
    digitsOf(value, digits, k);

    enum class Form { Small, Fixed, Exponent };
    const Form form = k >= -5 && k <= -1 ? Form::Small : k >= 0 && k <= 14 ? Form::Fixed : Form::Exponent;
    switch (form) {
    case Form::Small:
        text += "0.";
        text.append(static_cast<size_t>(-k - 1), '0');
        text.append(digits, 15);
        break;
    case Form::Fixed:
        text.push_back('0'); // guard for a carry out of the first digit
        text.append(digits, static_cast<size_t>(k + 1));
        text.push_back('.');
        text.append(digits + k + 1, static_cast<size_t>(14 - k));
        break;
    case Form::Exponent:
        text.push_back(digits[0]);
        text.push_back('.');
        text.append(digits + 1, 14);
        break;
    }

    if (digits[15] >= '5') {
        bool carried = true;
        for (size_t i = text.size(); i-- > start && carried;) {
            if (text[i] == '.') {
                continue;
            }
            if (text[i] == '9') {
                text[i] = '0';
            } else {
                ++text[i];
                carried = false;
            }
        }
        if (carried) {
            // Only the exponent form has no guard: 9.999... became 0.000..., which is 1 at k + 1.
            text[start] = '1';
            ++k;
        }
    }

    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    if (form == Form::Fixed && text.size() > start + 1 && text[start] == '0' && text[start + 1] != '.') {
        text.erase(start, 1);
    }
    if (form == Form::Exponent) {
        text.push_back('e');
        if (k > 0) {
            text.push_back('+');
        }
        text += std::to_string(k);
    }
    return text;
}

} // namespace

int32_t doubleToInt32(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    double reduced = std::fmod(std::trunc(value), 4294967296.0);
    if (reduced < 0) {
        reduced += 4294967296.0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(reduced));
}

int32_t saturatingInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

} // namespace vexel::script

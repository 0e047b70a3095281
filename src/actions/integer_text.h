// Integer text in any radix from 2 to 36: the parse of the global function parseInt and the
// printing of Number's toString with a radix. Pure functions on UTF-16 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexel::actions {

inline constexpr int32_t kMinRadix = 2;
inline constexpr int32_t kMaxRadix = 36;

// parseInt (text, radix): `radix` is absent when the script gave none. Without one, a text
// whose first character after one optional sign is "0" followed by "x" or "X" is read in base 16
// from its third character (so a signed hexadecimal text gives NaN), a text made only of an
// optional sign, "0" and octal digits in base 8, anything else in base 10; with a radix such a
// "0x" text is still read from its third character. A radix outside 2..36 gives NaN. Blanks and
// one sign are skipped, digits of the radix accumulate as a double, the first other character
// ends the number, and no digit gives NaN.
double parseIntegerText(std::u16string_view text, std::optional<int32_t> radix);

// The integer in the radix (2..36), lower-case digits, "-" before negative values.
std::u16string integerToText(int32_t value, int32_t radix);

} // namespace vexel::actions

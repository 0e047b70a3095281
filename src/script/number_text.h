// Number to text and the double-to-integer conversions that have defined results for every
// double (no undefined C++ casts).
#pragma once

#include <cstdint>
#include <string>

namespace vexel::script {

// The text of a double: "NaN", "Infinity", "-Infinity"; integers in [-2^31, 2^31) in decimal;
// otherwise 15 significant digits (the 16th rounds), fixed notation for decimal exponents -5..14
// and "d.ddde+k" / "d.ddde-k" outside, trailing zeros removed. The digits are taken from the
// exact decimal expansion of the double (not by repeated multiplication, which drifts), then
// truncated to 16 and rounded at the 16th.
std::string numberToText(double value);
// The same text always through the full exact expansion (slow; the reference the fast path is
// tested against).
std::string numberToTextReference(double value);

// ToInt32: NaN and infinities give 0; otherwise truncation toward zero, reduced modulo 2^32 and
// read as signed (1e20 gives 1661992960, 2^31 gives -2147483648, 4294967296.5 gives 0).
int32_t doubleToInt32(double value);
// Truncation that saturates: NaN gives 0, values beyond the range give INT32_MIN / INT32_MAX.
int32_t saturatingInt32(double value);

} // namespace vexel::script

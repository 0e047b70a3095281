// The byte rules of the global functions escape and unescape, on byte strings, free of script
// values so they can be tested alone. The callers choose the byte form of the text (legacy code
// page or UTF-8) by the version of the running code and the movie's code-page setting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexel::script {

// escape: every byte other than an ASCII letter or digit becomes "%" and two upper-case
// hexadecimal digits (a space gives "%20"). The result is ASCII.
std::string escapeBytes(std::string_view bytes);

// How unescape reads its input and what its decoded bytes are.
enum class UnescapeText : uint8_t {
    // Legacy code page bytes in, legacy bytes out (movies before version 6). A character is a byte.
    Legacy,
    // UTF-8 in and out: a UTF-8 sequence counts as one character, decoded bytes are UTF-8.
    Utf8,
    // UTF-8 in; decoded bytes are legacy code page bytes, converted to UTF-8 run by run, while
    // characters written as they are stay as they are.
    Utf8FromCodePage,
};

// What a decoded byte 0 does: ends the text (as a C string would) or stays as the text "%00".
enum class DecodedNul : uint8_t { EndsText, KeptAsEscape };

// unescape: "%" and two hexadecimal digits give that byte; a "%" whose first following
// character is not a hexadecimal digit is dropped with that character, one whose second is not
// is dropped with both (at the end of the text, with what is left); "+" gives a space. The
// result is in the output encoding of `text` (legacy bytes for Legacy, UTF-8 otherwise).
std::string unescapeBytes(std::string_view input, UnescapeText text, DecodedNul nul);

} // namespace vexel::script

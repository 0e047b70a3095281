// The units the String methods count in, and character codes in the legacy code page.
//
// From version 6 a string method counts UTF-16 code units of the stored text. Before 6 text is
// held in the legacy code page, whose characters are one byte, or a lead and a trail byte in a
// double-byte code page; each such character is one Unicode character of the stored text (a
// code-page character decodes to one character, and a character the code page lacks encodes to
// one '?'). So version-5 methods work on the text's Unicode characters (code points), which is
// the byte count in a single-byte code page and the character count in a double-byte one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexel::script {

// UTF-16 to code points: a surrogate pair is one code point; a lone surrogate stays as it is.
std::u32string toCodePoints(std::u16string_view text);
std::u16string fromCodePoints(std::u32string_view text);
size_t codePointCount(std::u16string_view text);

// The code of a character in the legacy code page: its byte, or lead * 256 + trail for a
// double-byte character ('?' 63 when the code page lacks it).
int32_t legacyCharCode(char32_t c);
// The character of a legacy code: codes above 255 are the two bytes (code >> 8, code & 0xFF),
// others one byte. Zero bytes are left out (byte strings cannot hold them).
std::u16string legacyCharFromCode(uint32_t code);

} // namespace vexel::script

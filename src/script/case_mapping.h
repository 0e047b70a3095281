// Upper- and lower-case forms of single characters for toUpperCase and toLowerCase.
//
// The C library's towupper depends on the process locale, so the player carries its own table:
// ASCII, Latin-1, Latin Extended-A and B (the paired blocks), Latin Extended Additional, Greek,
// Cyrillic, Armenian and the full-width Latin letters. Every mapping is one character to one
// character, so a string keeps its length ("ß" stays as it is; "µ" is not turned into Greek).
#pragma once

namespace vexel::script {

char32_t upperCaseOf(char32_t c);
char32_t lowerCaseOf(char32_t c);

} // namespace vexel::script

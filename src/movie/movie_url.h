// MovieUrl: the address a movie was loaded from, with the encoding its text is held in, and the
// conversions between UTF-8 and the legacy code page.
//
// Movies before version 6 hold text in the legacy code page, later ones in UTF-8, so a movie's
// URL is converted when the player and the movie disagree. The legacy code page is one setting
// for the whole process: windows-1252 unless start-up chooses another (any name iconv knows).
// windows-1252 is built in; other code pages convert through iconv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexel {

enum class TextEncoding { Utf8, Legacy };

struct MovieUrl {
    std::string text;
    TextEncoding encoding = TextEncoding::Utf8;
};

// The built-in legacy code page.
constexpr std::string_view kDefaultLegacyCodePage = "windows-1252";

// Chooses the legacy code page of the process. Meant for start-up, before movies load; later
// conversions on any thread use the new code page. A name that iconv cannot convert both ways
// selects windows-1252 and returns false, so the caller can say so.
bool setLegacyCodePage(std::string_view name);
// The name last given to setLegacyCodePage and accepted, or kDefaultLegacyCodePage.
std::string legacyCodePage();

// Bytes that the code page does not define (in windows-1252 every byte is defined) and a
// truncated multi-byte sequence at the end become U+FFFD.
std::string legacyToUtf8(std::string_view text);
// Characters that the code page cannot hold, and each byte of malformed UTF-8, become '?'.
std::string utf8ToLegacy(std::string_view text);

// The URL in the encoding that a movie of `movieVersion` reads.
MovieUrl convertUrlForMovieVersion(const MovieUrl& url, int32_t movieVersion);

} // namespace vexel

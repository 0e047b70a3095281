// MovieUrl: the address a movie was loaded from, with the encoding its text is held in.
//
// Movies before version 6 hold text in the legacy code page (windows-1252 here), later ones in
// UTF-8, so a movie's URL is converted when the player and the movie disagree.
#pragma once

#include <string>
#include <string_view>

namespace vexel {

enum class TextEncoding { Utf8, Legacy };

struct MovieUrl {
    std::string text;
    TextEncoding encoding = TextEncoding::Utf8;
};

std::string legacyToUtf8(std::string_view text);
// Characters that windows-1252 cannot hold, and malformed UTF-8, become '?'.
std::string utf8ToLegacy(std::string_view text);

// The URL in the encoding that a movie of `movieVersion` reads.
MovieUrl convertUrlForMovieVersion(const MovieUrl& url, int32_t movieVersion);

} // namespace vexel

// The --info report of vexel-render: the movie header and a count of its tags by code.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string_view>

#include "movie/movie.h"

namespace vexel {

struct TagCensus {
    enum class Stop { EndTag, EndOfImage, Incomplete, Malformed };
    std::map<int32_t, int64_t> countByCode;
    int64_t total = 0;
    Stop stop = Stop::EndOfImage;
    int32_t stopOffset = 0; // where the walk stopped
};

// Walks the top-level tags of the bytes held, from the first tag to the end tag.
// Tags inside sprites are not entered.
TagCensus countTags(const Movie& movie);

// `signature` is the source file's own ("ZVQ" for a compressed movie; the image always says "JVQ").
void printMovieInfo(const Movie& movie, std::string_view signature, std::ostream& out);

} // namespace vexel

// Small movies for the host tests, made with MovieWriter.
#pragma once

#include <cstdint>
#include <vector>

#include "movie/movie_writer.h"
#include "movie/tag_table.h"

namespace vexel::testing {

// A movie of `frames` frames (one background-colour tag, then show-frame tags) and an end tag.
inline std::vector<uint8_t> makeMovie(uint16_t frames, MovieCompression compression, uint8_t version = 10) {
    MovieWriter writer;
    MovieHeader header;
    header.version = version;
    header.frameCount = frames;
    writer.beginMovie(header);
    const std::vector<uint8_t> background = {0x10, 0x20, 0x30};
    writer.writeTag(tag::BackgroundColor, background);
    for (uint16_t i = 0; i < frames; ++i) {
        writer.writeTag(tag::ShowFrame, {});
    }
    writer.writeTag(tag::End, {});
    return writer.finishMovie(compression);
}

// A movie whose first tag header is malformed (a long length with its top bit set), which
// raises the player's fatal-data flag during the frame scan.
inline std::vector<uint8_t> makeMalformedMovie() {
    MovieWriter writer;
    writer.beginMovie(MovieHeader{});
    writer.writeU16(static_cast<uint16_t>((2 << 6) | 0x3F));
    writer.writeU32(0x80000000u);
    for (int i = 0; i < 16; ++i) {
        writer.writeU8(0);
    }
    return writer.finishMovie(MovieCompression::None);
}

} // namespace vexel::testing

// MovieBlocks: the bytecode blocks that a movie file carries, for the disassembler and for
// `vexel-asm --block`. Reads the movie's top-level tags with bounded reads (inflating a
// compressed file first) and returns the body of each tag 72 and 82, with 82's flags and name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexel::assembler {

struct MovieBlock {
    uint16_t tagCode = 0;
    uint32_t flags = 0; // tag 82 only
    std::string name;   // tag 82 only
    std::vector<uint8_t> bytes;
};

// Whether the bytes start with a movie signature ("JVQ" or "ZVQ").
bool looksLikeMovie(std::span<const uint8_t> bytes);

// The blocks of a movie, in tag order; nullopt with `error` set when the movie is broken.
std::optional<std::vector<MovieBlock>> findMovieBlocks(std::span<const uint8_t> file, std::string& error);

} // namespace vexel::assembler

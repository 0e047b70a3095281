// The disassembler of bytecode blocks and of the blocks of movies.
#include "vexel-asm/block_disassembler.h"

#include "movie/tag_table.h"
#include "vexel-asm/block_printer.h"
#include "vexel-asm/block_reader.h"
#include "vexel-asm/movie_blocks.h"

namespace vexel::assembler {

// readBlock parses the whole block first. On failure its error is passed on and nothing is added
// to text. Otherwise the model is printed under the given opening line.
bool disassembleBlock(std::span<const uint8_t> bytes, std::string_view opening, std::string& text,
                      std::string& problem) {
    BlockReadResult read = readBlock(bytes);
    if (!read.ok) {
        problem = read.error;
        return false;
    }
    text += printBlock(read.model, opening);
    return true;
}

// Input that is not a movie is one whole block. Otherwise the movie's blocks are printed in order,
// separated by blank lines. Named blocks get tag 82, their quoted name, and their flags when
// nonzero. An error is prefixed with the 1-based block number, as in "block 2: ...".
bool disassembleFile(std::span<const uint8_t> bytes, std::string& text, std::string& problem) {
    if (!looksLikeMovie(bytes)) {
        return disassembleBlock(bytes, "block", text, problem);
    }
    auto blocks = findMovieBlocks(bytes, problem);
    if (!blocks) {
        return false;
    }
    for (size_t i = 0; i < blocks->size(); ++i) {
        const MovieBlock& block = (*blocks)[i];
        std::string opening = "block";
        if (block.tagCode == tag::NamedBytecodeBlock) {
            opening += " tag 82 name " + quoteString(block.name);
            if (block.flags != 0) {
                opening += " flags " + std::to_string(block.flags);
            }
        }
        text += i ? "\n" : "";
        if (!disassembleBlock(block.bytes, opening, text, problem)) {
            problem = "block " + std::to_string(i + 1) + ": " + problem;
            return false;
        }
    }
    return true;
}

} // namespace vexel::assembler

// The disassembler of bytecode blocks: a raw block, or every block of a movie, as the source
// text of `block` ... `end` that assembles to the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vexel::assembler {

// The text of the block, or of each block of a movie (with its tag, flags and name). Returns
// false with `problem` set when the input cannot be read; `text` then holds what was read
// before the problem.
bool disassembleFile(std::span<const uint8_t> bytes, std::string& text, std::string& problem);

// The text of one raw block under the given `block` line.
bool disassembleBlock(std::span<const uint8_t> bytes, std::string_view opening, std::string& text,
                      std::string& problem);

} // namespace vexel::assembler

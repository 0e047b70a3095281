// BlockReader: reads the bytes of a bytecode block into a BlockModel, for the disassembler.
//
// Every input byte is treated as hostile: counts are checked against the bytes left before
// anything is allocated, every read is bounded, and the first problem stops the reading with a
// message that names the offset. Indices are not resolved (a wrong index is kept as it is);
// method bodies keep their code as bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vexel-asm/block_model.h"

namespace vexel::assembler {

struct BlockReadResult {
    bool ok = false;
    BlockModel model;
    // "offset N: what was wrong", when not ok.
    std::string error;
};

BlockReadResult readBlock(std::span<const uint8_t> bytes);

} // namespace vexel::assembler

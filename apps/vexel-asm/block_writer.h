// BlockWriter: writes a BlockModel as the bytes of a bytecode block.
//
// Every field is written as the model holds it, counts included (a forced count replaces the
// counted one), so a model with wrong indices gives a block with wrong indices. After the
// block is written, the model's patches, cut and appended bytes are applied in that order.
#pragma once

#include <cstdint>
#include <vector>

#include "vexel-asm/block_model.h"

namespace vexel::assembler {

std::vector<uint8_t> writeBlock(const BlockModel& model);

} // namespace vexel::assembler

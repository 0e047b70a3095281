// Decoding of the instructions of a method body, bounded by the code's length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vm/instruction_table.h"

namespace vexel::assembler {

struct DecodedInstruction {
    uint32_t offset = 0;
    uint32_t length = 0;
    // Null when the opcode is illegal, an operand runs past the code or is written longer than
    // its value needs: such bytes can only be shown raw.
    const vm::InstructionInfo* info = nullptr;
    std::vector<int64_t> operands; // in layout order; branch offsets as written
    std::vector<uint32_t> targets; // branch targets (code offsets), switch default first
};

// Decodes the instruction at `offset` (below code.size()).
DecodedInstruction decodeInstruction(std::span<const uint8_t> code, uint32_t offset);

// Decodes the whole code; a raw item covers one byte that does not start a valid instruction.
std::vector<DecodedInstruction> decodeCode(std::span<const uint8_t> code);

} // namespace vexel::assembler

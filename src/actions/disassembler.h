// Disassembler: action lists as text, one record per line, for tests, tools and debugging.
//
// Each line is "OFFSET: MNEMONIC OPERANDS" with the offset in four hexadecimal digits and the
// mnemonics of the action table; operands are written in the syntax of vexel-asm's action
// blocks where one exists (push items, strings with escapes). Block sizes and branch offsets
// are shown as numbers, branches with their target. Records that cannot be read are shown for
// what they are ("truncated", "malformed") and the listing stops where the interpreter would.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vexel::actions {

// The whole list, each line ending in '\n'.
std::string disassembleActions(std::span<const uint8_t> list);

// One record's text without offset or line end, given the record's code and payload.
std::string disassembleRecord(uint8_t code, std::span<const uint8_t> payload, uint32_t nextOffset);

// A string operand written as a vexel-asm string literal: printable ASCII as it is, quotes and
// backslashes escaped, every other byte as \xHH.
std::string quoteActionString(std::string_view text);

} // namespace vexel::actions

// BlockPrinter: a BlockModel as the source text of `block` ... `end` (docs/asm-blocks.md).
//
// Every pool entry is printed as an explicit pool line first, in pool order, so that the
// values written later find the same entries when the text is assembled again: assembling the
// printed text gives the same bytes. A reference is printed by value where the value leads
// back to the same entry, and as #INDEX where it does not (a repeated entry, a private
// namespace, an index out of range). Methods, classes and metadata entries get the labels mN,
// cN and mdN; code positions that branches and exception entries name get labels LN.
#pragma once

#include <string>
#include <string_view>

#include "vexel-asm/block_model.h"

namespace vexel::assembler {

// The text of the block: `opening` (the `block` line), the block's lines indented, and `end`.
std::string printBlock(const BlockModel& model, std::string_view opening);

// A string as a source string token, with quotes and escapes.
std::string quoteString(std::string_view text);

} // namespace vexel::assembler

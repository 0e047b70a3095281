// The blocks inside a bytecode block's source: `class`, `script` and `body`, and the trait
// lines they share.
//
// A class block gives the instance and class descriptions of one class (instance traits, and
// class-side traits after `static`); a script block the script's traits; a body block the code,
// exception entries and activation traits of one method body. Each adds its description to
// the builder's model when it opens, so the order of the source is the order of the block.
#pragma once

#include <memory>

#include "vexel-asm/block.h"
#include "vexel-asm/block_builder.h"

namespace vexel::assembler {

// A trait line (slot, const, method, getter, setter, class, trait) into `list`. `owner` is the
// class whose traits these are (-1 for scripts and bodies): it owns the methods bound here.
// Handled when the line is a trait line and it assembled; Failed after an error.
Block::LineResult assembleTraitLine(BlockBuilder& builder, AssemblyContext& context,
                                    const Statement& statement, size_t first, BlockTraitList& list,
                                    int64_t owner);

// class LABEL NAME [base NAME] [sealed] [final] [interface] [protected NS] [implements (NAME, ...)] [flags N]
bool openClassBlock(BlockBuilder& builder, AssemblyContext& context, Arguments& args);
// script METHOD
bool openScriptBlock(BlockBuilder& builder, AssemblyContext& context, Arguments& args);
// body METHOD [maxstack N] [locals N] [initscope N] [maxscope N] [length N] [unchecked]
bool openBodyBlock(BlockBuilder& builder, AssemblyContext& context, Arguments& args);

} // namespace vexel::assembler

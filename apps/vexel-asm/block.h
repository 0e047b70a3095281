// Block: a construct that spans lines, opened by a directive and closed by "end".
//
// A directive that opens a block creates a Block and hands it to AssemblyContext::pushBlock.
// Each following line goes first to the innermost block's handleLine; lines it does not claim
// are looked up as directives (allowed inside the block only as DirectivePlace permits). The
// line "end" (or "end NAME") pops the block and calls its end(), during which the enclosing
// block is current again, so end() can write into the enclosing timeline.
#pragma once

#include <string_view>

#include "vexel-asm/statement.h"

namespace vexel::assembler {

class AssemblyContext;

class Block {
public:
    enum class LineResult { Handled, NotHandled, Failed };

    virtual ~Block() = default;

    // The name used in messages and accepted after "end" (usually the opening directive's name).
    virtual std::string_view name() const = 0;

    // Whether directives that work on a timeline (showframe, label, tag ...) may appear inside:
    // true for blocks that push a timeline of their own, such as a sprite.
    virtual bool acceptsTimelineDirectives() const { return false; }

    // A line inside the block, before directive lookup. Failed means an error was reported.
    virtual LineResult handleLine(AssemblyContext& context, const Statement& statement) {
        (void)context;
        (void)statement;
        return LineResult::NotHandled;
    }

    // The closing "end". Returns false after reporting an error.
    virtual bool end(AssemblyContext& context) = 0;
};

} // namespace vexel::assembler

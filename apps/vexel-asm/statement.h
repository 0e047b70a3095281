// Statement: one logical line of assembler source (physical lines joined by "\"), as tokens.
#pragma once

#include <string_view>
#include <vector>

#include "vexel-asm/source_location.h"
#include "vexel-asm/token.h"

namespace vexel::assembler {

struct Statement {
    SourceLocation location;
    std::vector<Token> tokens;

    // The first token's text: the directive name (or whatever the line starts with).
    std::string_view head() const {
        return tokens.empty() ? std::string_view() : std::string_view(tokens[0].text);
    }
};

} // namespace vexel::assembler

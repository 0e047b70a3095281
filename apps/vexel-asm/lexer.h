// Lexer: splits one physical line of assembler source into tokens.
//
// Blanks separate tokens; ";" starts a comment that runs to the end of the line; strings are
// double-quoted with C-like escapes; the characters = , ( ) [ ] { } : are tokens of their own;
// everything else forms words and numbers (see TokenKind). A lone "\" as the last token joins
// the next line to this one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vexel-asm/token.h"

namespace vexel::assembler {

struct LexedLine {
    std::vector<Token> tokens;
    // The line ended with a lone "\": the next line continues this statement.
    bool continues = false;
};

// Appends the tokens of `line` to `out.tokens`. On failure returns false with a message in
// `error` (without location; the caller adds it).
bool lexLine(std::string_view line, LexedLine& out, std::string& error);

} // namespace vexel::assembler

// Token: one lexical unit of an assembler line.
#pragma once

#include <string>

namespace vexel::assembler {

enum class TokenKind {
    // A run of characters that is neither blank, quote, comment nor punctuation and does not
    // start with a digit or a sign followed by a digit: directive names, keywords, colours (#RRGGBB),
    // hex byte runs such as "ff00".
    Word,
    // Like Word, but starting with a digit or with + or - followed by a digit or a dot: 12, -3,
    // 0x1F, 12.5, 550px, 00ff. Its meaning (integer, decimal, length, hex bytes) is decided by
    // whoever reads it.
    Number,
    // A double-quoted string; `text` holds the bytes after escapes were resolved.
    String,
    // One of = , ( ) [ ] { } :
    Punctuation,
};

struct Token {
    TokenKind kind = TokenKind::Word;
    std::string text;
    // 1-based column of the first character, for tools that want it.
    int column = 0;

    bool isWord(std::string_view word) const { return kind == TokenKind::Word && text == word; }
    bool isPunctuation(char c) const {
        return kind == TokenKind::Punctuation && text.size() == 1 && text[0] == c;
    }
    // How the token reads in a message: strings in double quotes with control characters
    // escaped, everything else in single quotes.
    std::string describe() const;
};

} // namespace vexel::assembler

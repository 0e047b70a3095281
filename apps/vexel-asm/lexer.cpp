// Lexer for assembler source lines.
#include "vexel-asm/lexer.h"
#include "base/text.h"

#include <cstdint>

namespace vexel::assembler {
namespace {

// Newline is not among the blanks, since the caller passes one physical line; '\r' is blank, so a
// CRLF line ending leaves no stray token.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Each of these characters forms a one-character Punctuation token and also ends any bare run that
// touches it, so "a,b" lexes as a , b.
bool isPunctuation(char c) {
    switch (c) {
    case '=':
    case ',':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case ':':
        return true;
    default:
        return false;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A bare run reads as a number when it starts like one: a digit, a sign or dot before a digit.
bool startsLikeNumber(std::string_view text) {
    // At most one sign and then one dot are skipped before the digit test. Example: "-5", "+.5"
    // and ".5" count as numbers, while "-", "-x" and "..5" do not.
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
    }
    return i < text.size() && isDigit(text[i]);
}

// Reads the string starting at line[pos] == '"'; on success pos is past the closing quote.
bool lexString(std::string_view line, size_t& pos, std::string& out, std::string& error) {
    // Skips the opening quote; pos then walks the raw line while out collects the decoded bytes.
    ++pos;
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') {
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash as the last character of the line falls through to the unterminated-string
        // error below.
        if (pos >= line.size()) {
            break;
        }
        char e = line[pos++];
        switch (e) {
        case '\\':
            out.push_back('\\');
            break;
        case '"':
            out.push_back('"');
            break;
        case '\'':
            out.push_back('\'');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '0':
            out.push_back('\0');
            break;
        case 'x': {
            // Each digit is checked to lie inside the line before it is read, and a negative value
            // is treated as not a hex digit. Exactly two digits are consumed. Example: "\x41"
            // appends 'A', while "\x4g" fails.
            int high = pos < line.size() ? hexDigitValue(line[pos]) : -1;
            int low = pos + 1 < line.size() ? hexDigitValue(line[pos + 1]) : -1;
            if (high < 0 || low < 0) {
                error = "expected two hex digits after \\x in a string";
                return false;
            }
            out.push_back(static_cast<char>(high * 16 + low));
            pos += 2;
            break;
        }
        case 'u': {
            if (pos >= line.size() || line[pos] != '{') {
                error = "expected \\u{HEX} in a string";
                return false;
            }
            ++pos;
            uint32_t codePoint = 0;
            int digits = 0;
            // At most seven hex digits are read. An eighth leaves pos on a digit rather than on
            // '}', so the check below rejects it. Seven digits reach at most 0xFFFFFFF, which fits
            // in uint32_t.
            while (pos < line.size() && hexDigitValue(line[pos]) >= 0 && digits < 7) {
                codePoint = codePoint * 16 + static_cast<uint32_t>(hexDigitValue(line[pos]));
                ++pos;
                ++digits;
            }
            if (digits == 0 || pos >= line.size() || line[pos] != '}') {
                error = "expected \\u{HEX} in a string";
                return false;
            }
            ++pos;
            if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
                error = "\\u{...} is not a Unicode scalar value";
                return false;
            }
            appendUtf8(out, codePoint);
            break;
        }
        default:
            error = std::string("unknown escape '\\") + e + "' in a string";
            return false;
        }
    }
    error = "unterminated string";
    return false;
}

} // namespace

std::string Token::describe() const {
    // Non-string tokens are shown quoted verbatim. String tokens are re-escaped so quotes and
    // control bytes print readably; a newline shows as \x0a, not as \n.
    if (kind != TokenKind::String) {
        return "'" + text + "'";
    }
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

bool lexLine(std::string_view line, LexedLine& out, std::string& error) {
    // Only continues is reset; tokens are appended, so the same LexedLine can gather the tokens of
    // continued lines.
    out.continues = false;
    size_t pos = 0;
    while (pos < line.size()) {
        char c = line[pos];
        if (isBlank(c)) {
            ++pos;
            continue;
        }
        // A ';' outside a string ends the line; inside a string, lexString consumes it first.
        if (c == ';') {
            break;
        }
        // Any token after a lone "\" is an error. Blanks and a trailing comment are allowed,
        // because they are handled above before this check.
        if (out.continues) {
            error = "a line-continuing '\\' must be the last thing on its line";
            return false;
        }
        Token token;
        // Columns are 1-based byte offsets, so a tab counts as one column.
        token.column = static_cast<int>(pos) + 1;
        if (c == '"') {
            token.kind = TokenKind::String;
            if (!lexString(line, pos, token.text, error)) {
                return false;
            }
        } else if (isPunctuation(c)) {
            token.kind = TokenKind::Punctuation;
            token.text.assign(1, c);
            ++pos;
        } else {
            size_t start = pos;
            // A bare run stops at a blank, ';', '"' or punctuation, so "x;c" is the word x
            // followed by a comment.
            while (pos < line.size() && !isBlank(line[pos]) && line[pos] != ';' && line[pos] != '"' &&
                   !isPunctuation(line[pos])) {
                ++pos;
            }
            token.text.assign(line.substr(start, pos - start));
            // Only a run that is exactly one backslash continues the line; "a\" stays an ordinary
            // word. The continue skips pushing a token.
            if (token.text == "\\") {
                out.continues = true;
                continue;
            }
            // Only the start of the run is tested, so "1abc" is classed as a Number; the lexer
            // does not check the rest of the run.
            token.kind = startsLikeNumber(token.text) ? TokenKind::Number : TokenKind::Word;
        }
        out.tokens.push_back(std::move(token));
    }
    return true;
}

} // namespace vexel::assembler

// Arguments: a cursor over the tokens of a statement, with typed reads for directive handlers.
//
// Every read that fails reports "directive: expected WHAT, found 'TOKEN'" (or "missing WHAT")
// through the context and returns nothing, so a handler can stop at the first failure:
//
//     auto rate = args.decimal("a frame rate", 0, 255.99609375);
//     if (!rate || !args.finish()) return false;
//
// Value syntax shared by all directives:
//   integers   decimal or 0x hex or 0b binary, optionally signed: 12, -3, 0x1F, 0b101
//   decimals   12, 12.5, -0.25
//   lengths    pixels by default or with "px", twips with "tw": 550, 12.5px, 11000tw
//   colours    #RRGGBB, or #RRGGBBAA where alpha is allowed
//   strings    "text" with escapes \n \r \t \0 \\ \" \' \xHH \u{HEX}
//   data       a run of byte items (see data()) for raw tag bodies
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/color.h"
#include "vexel-asm/statement.h"

namespace vexel::assembler {

class AssemblyContext;

enum class ColorForm { Rgb, Rgba };

// Parsers of single token texts, without messages; shared with code that has its own syntax.
std::optional<int64_t> parseInteger(std::string_view text);
std::optional<double> parseDecimal(std::string_view text);
// A run of hex digit pairs ("ff00a1"); nullopt for odd lengths or other characters.
std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text);

class Arguments {
public:
    Arguments(AssemblyContext& context, const Statement& statement, size_t first = 1);

    AssemblyContext& context() { return m_context; }
    const Statement& statement() const { return m_statement; }
    // The statement's first token, used as the prefix of messages.
    std::string_view directive() const { return m_statement.head(); }

    bool atEnd() const { return m_position >= m_statement.tokens.size(); }
    size_t remaining() const { return atEnd() ? 0 : m_statement.tokens.size() - m_position; }
    const Token* peek(size_t ahead = 0) const;
    const Token* take();
    size_t position() const { return m_position; }
    void setPosition(size_t position) { m_position = position; }

    // Consumes the next token when it is this word / this punctuation.
    bool takeWord(std::string_view word);
    bool takePunctuation(char c);
    // Consumes "name" or "name =" (for keyword arguments such as depth=3 or depth 3).
    bool takeOption(std::string_view name);

    std::optional<int64_t> integer(std::string_view what, int64_t min, int64_t max);
    std::optional<double> decimal(std::string_view what, double min, double max);
    // A double-quoted string.
    std::optional<std::string> string(std::string_view what);
    // A double-quoted string or a bare word.
    std::optional<std::string> text(std::string_view what);
    std::optional<std::string> word(std::string_view what);
    // A length in twips.
    std::optional<int32_t> twips(std::string_view what, int32_t min = INT32_MIN, int32_t max = INT32_MAX);
    std::optional<Color> color(std::string_view what, ColorForm form);
    // on/off, yes/no, true/false, 1/0.
    std::optional<bool> onOff(std::string_view what);

    // Byte items up to the end of the statement, appended to `out`:
    //   ff00a1          hex digit pairs
    //   u8 N  u16 N  u32 N   little-endian integers (negative values in two's complement)
    //   var N           variable-length unsigned 32-bit integer
    //   f32 X  f64 X    floating point
    //   str "text"      a string and its terminating zero;  chars "text" without the zero
    //   file "path"     the bytes of a file, relative to the source file
    bool data(std::vector<uint8_t>& out);

    // Reports any token left over ("unexpected 'x'").
    bool finish();

    // Reports "directive: message" at the statement; returns false.
    bool error(std::string_view message);
    // Reports "directive: expected WHAT, found 'TOKEN'" for the next token, or "missing WHAT".
    bool expected(std::string_view what);

private:
    AssemblyContext& m_context;
    const Statement& m_statement;
    size_t m_position;
};

} // namespace vexel::assembler

// Arguments: typed reads of statement tokens.
#include "vexel-asm/arguments.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "movie/movie_writer.h"
#include "vexel-asm/assembly_context.h"
#include "base/text.h"

namespace vexel::assembler {
namespace {

// Used by twips() to spot the 'tw' and 'px' unit suffixes; a suffix longer than the text never
// matches, so the substr below never starts before the text.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Formats the bounds for decimal() messages with to_chars, which gives the shortest text that
// reads back as the same double; 255.99609375 shows in full, where std::to_string would print six
// decimals as 255.996094.
std::string rangeText(double min, double max) {
    auto show = [](double value) {
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    };
    return show(min) + " to " + show(max);
}

// Copies what a per-item MovieWriter produced onto the end of the data() output.
void appendWriter(std::vector<uint8_t>& out, const MovieWriter& writer) {
    out.insert(out.end(), writer.bytes().begin(), writer.bytes().end());
}

} // namespace

// Takes an optional sign, then a 0x/0X or 0b/0B prefix, then digits in that base. The prefix is
// taken only when at least one character follows it, so "0x" alone is read as decimal digits,
// where 'x' does not count. Returns nullopt for no digits, a digit outside the base, or a value
// outside int64_t.
std::optional<int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        base = 2;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // Magnitudes up to 2^63 are representable (as the most negative value).
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    for (char c : text) {
        int digit = hexDigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            return std::nullopt;
        }
        // Checks before multiplying: magnitude*base+digit stays at or below 2^63 exactly when
        // magnitude <= (2^63-digit)/base in integer division, so the accumulator never wraps. In
        // base 10, magnitude 922337203685477580 with digit 8 reaches 2^63 and is kept; with digit
        // 9 it is rejected.
        if (magnitude > (kLimit - static_cast<unsigned>(digit)) / base) {
            return std::nullopt;
        }
        magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
    // Only a negative value may reach 2^63; it maps to INT64_MIN because negating 2^63 as an
    // int64_t would overflow. Positive 9223372036854775808 is rejected below.
    if (negative) {
        return magnitude == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    }
    if (magnitude == kLimit) {
        return std::nullopt;
    }
    return static_cast<int64_t>(magnitude);
}

// Integer syntax is tried first, so hex and binary literals also count as decimals. Otherwise the
// sign is stripped here and applied at the end, because from_chars takes no leading '+'.
std::optional<double> parseDecimal(std::string_view text) {
    if (auto integer = parseInteger(text)) {
        return static_cast<double>(*integer);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Digits or a dot first: from_chars would also take "inf" and "nan".
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) {
        return std::nullopt;
    }
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "1.5x" fails; out-of-range results and non-finite values
    // are rejected as well.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Each digit pair gives one byte, high digit first: "ff0a" gives 0xFF then 0x0A. Empty text is
// rejected too, so success always yields at least one byte.
std::optional<std::vector<uint8_t>> parseHexBytes(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hexDigitValue(text[i]);
        int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

// first is the index of the first argument token; the default 1 skips the directive word at index
// 0.
Arguments::Arguments(AssemblyContext& context, const Statement& statement, size_t first)
    : m_context(context), m_statement(statement), m_position(first) {}

// Returns null past the end, so every caller checks the pointer before using the token.
const Token* Arguments::peek(size_t ahead) const {
    size_t index = m_position + ahead;
    return index < m_statement.tokens.size() ? &m_statement.tokens[index] : nullptr;
}

const Token* Arguments::take() {
    const Token* token = peek();
    if (token) {
        ++m_position;
    }
    return token;
}

bool Arguments::takeWord(std::string_view word) {
    const Token* token = peek();
    if (token && token->isWord(word)) {
        ++m_position;
        return true;
    }
    return false;
}

bool Arguments::takePunctuation(char c) {
    const Token* token = peek();
    if (token && token->isPunctuation(c)) {
        ++m_position;
        return true;
    }
    return false;
}

// The '=' is optional, so both "depth=3" and "depth 3" leave the cursor on the value; an '='
// without the name before it is not consumed.
bool Arguments::takeOption(std::string_view name) {
    if (!takeWord(name)) {
        return false;
    }
    takePunctuation('=');
    return true;
}

// The directive word is added as a prefix only when the statement has one; the context's error
// result is passed on as the return value.
bool Arguments::error(std::string_view message) {
    std::string text;
    if (!directive().empty()) {
        text.append(directive()).append(": ");
    }
    text.append(message);
    return m_context.error(text);
}

// Leaves the cursor where it is; with no token left the message reads "missing WHAT" instead of
// naming the token found.
bool Arguments::expected(std::string_view what) {
    const Token* token = peek();
    if (!token) {
        return error("missing " + std::string(what));
    }
    return error("expected " + std::string(what) + ", found " + token->describe());
}

// The cursor moves only on success. A number that fails to parse or lies outside [min, max] gets
// the same message as a token of the wrong kind, with the range in it, e.g. "expected a depth from
// 0 to 65535, found '70000'".
std::optional<int64_t> Arguments::integer(std::string_view what, int64_t min, int64_t max) {
    const Token* token = peek();
    if (token && token->kind == TokenKind::Number) {
        if (auto value = parseInteger(token->text); value && *value >= min && *value <= max) {
            ++m_position;
            return value;
        }
    }
    expected(std::string(what) + " from " + std::to_string(min) + " to " + std::to_string(max));
    return std::nullopt;
}

// Works like integer(), but the bounds are printed through rangeText so fractional limits show
// exactly.
std::optional<double> Arguments::decimal(std::string_view what, double min, double max) {
    const Token* token = peek();
    if (token && token->kind == TokenKind::Number) {
        if (auto value = parseDecimal(token->text); value && *value >= min && *value <= max) {
            ++m_position;
            return value;
        }
    }
    expected(std::string(what) + " from " + rangeText(min, max));
    return std::nullopt;
}

// Only String tokens count; a bare word is refused here but accepted by text().
std::optional<std::string> Arguments::string(std::string_view what) {
    const Token* token = peek();
    if (token && token->kind == TokenKind::String) {
        ++m_position;
        return token->text;
    }
    expected(std::string(what) + " in double quotes");
    return std::nullopt;
}

std::optional<std::string> Arguments::text(std::string_view what) {
    const Token* token = peek();
    if (token && (token->kind == TokenKind::String || token->kind == TokenKind::Word)) {
        ++m_position;
        return token->text;
    }
    expected(what);
    return std::nullopt;
}

std::optional<std::string> Arguments::word(std::string_view what) {
    const Token* token = peek();
    if (token && token->kind == TokenKind::Word) {
        ++m_position;
        return token->text;
    }
    expected(what);
    return std::nullopt;
}

// With a 'tw' suffix, the integer before it is taken as twips ("11000tw" is 11000, "12.5tw"
// fails). Otherwise the text, after any 'px' is removed, is a decimal number of pixels, multiplied
// by 20 and rounded to the nearest twip: "12.5px" gives 250 and "0.03" gives 0.6, which rounds to
// 1.
std::optional<int32_t> Arguments::twips(std::string_view what, int32_t min, int32_t max) {
    const Token* token = peek();
    if (token && token->kind == TokenKind::Number) {
        std::string_view text = token->text;
        std::optional<int64_t> value;
        if (endsWith(text, "tw")) {
            value = parseInteger(text.substr(0, text.size() - 2));
        } else {
            if (endsWith(text, "px")) {
                text.remove_suffix(2);
            }
            // Pixels convert to the nearest twip; the range check comes before the conversion
            // so huge values cannot overflow it.
            if (auto pixels = parseDecimal(text); pixels && std::fabs(*pixels) < 1e12) {
                value = std::llround(*pixels * 20.0);
            }
        }
        // Both forms share this range check, which compares the caller's bounds with the value in
        // twips, not pixels.
        if (value && *value >= min && *value <= max) {
            ++m_position;
            return static_cast<int32_t>(*value);
        }
    }
    expected(std::string(what) + " (pixels, or twips with 'tw') from " + std::to_string(min) + " to " +
             std::to_string(max) + " twips");
    return std::nullopt;
}

// The token must be a Word starting with '#'. The rest is read as hex pairs: three bytes for RGB,
// or four only when Rgba is allowed. Without a fourth byte alpha is 255, so "#ff8000" gives (255,
// 128, 0, 255).
std::optional<Color> Arguments::color(std::string_view what, ColorForm form) {
    const Token* token = peek();
    if (token && token->kind == TokenKind::Word && token->text.size() > 1 && token->text[0] == '#') {
        auto bytes = parseHexBytes(std::string_view(token->text).substr(1));
        if (bytes && (bytes->size() == 3 || (bytes->size() == 4 && form == ColorForm::Rgba))) {
            ++m_position;
            uint8_t alpha = bytes->size() == 4 ? (*bytes)[3] : 255;
            return Color::fromRgba((*bytes)[0], (*bytes)[1], (*bytes)[2], alpha);
        }
    }
    expected(std::string(what) + (form == ColorForm::Rgba ? " as #RRGGBB or #RRGGBBAA" : " as #RRGGBB"));
    return std::nullopt;
}

// Number tokens are accepted so that 1 and 0 work; any other number, such as 2, fails.
std::optional<bool> Arguments::onOff(std::string_view what) {
    const Token* token = peek();
    if (token && (token->kind == TokenKind::Word || token->kind == TokenKind::Number)) {
        const std::string& t = token->text;
        if (t == "on" || t == "yes" || t == "true" || t == "1") {
            ++m_position;
            return true;
        }
        if (t == "off" || t == "no" || t == "false" || t == "0") {
            ++m_position;
            return false;
        }
    }
    expected(std::string(what) + " (on or off)");
    return std::nullopt;
}

// Most items are written into a fresh MovieWriter that is appended after the branch. Hex pairs and
// files are inserted into out directly, so for them the writer stays empty and the append adds
// nothing.
bool Arguments::data(std::vector<uint8_t>& out) {
    while (!atEnd()) {
        const Token* token = peek();
        // atEnd() was false, so peek() cannot return null here.
        if (token->kind != TokenKind::Word && token->kind != TokenKind::Number) {
            return expected("hex bytes or a data item");
        }
        const std::string& item = token->text;
        MovieWriter writer;
        if (item == "u8" || item == "u16" || item == "u32") {
            ++m_position;
            int bits = item == "u8" ? 8 : item == "u16" ? 16 : 32;
            // The signed and unsigned ranges are both accepted: u8 takes -128 to 255, u16 takes
            // -32768 to 65535.
            int64_t max = (int64_t{1} << bits) - 1;
            int64_t min = -(int64_t{1} << (bits - 1));
            auto value =
                integer((bits == 8 ? "an " : "a ") + std::to_string(bits) + "-bit integer", min, max);
            if (!value) {
                return false;
            }
            // Converting to uint64_t gives the two's complement bits, and masking with max (2^bits
            // - 1) keeps the low ones: -1 as u8 writes 0xFF, -2 as u16 writes 0xFFFE.
            auto raw = static_cast<uint32_t>(static_cast<uint64_t>(*value) & static_cast<uint64_t>(max));
            if (bits == 8) {
                writer.writeU8(static_cast<uint8_t>(raw));
            } else if (bits == 16) {
                writer.writeU16(static_cast<uint16_t>(raw));
            } else {
                writer.writeU32(raw);
            }
        } else if (item == "var") {
            ++m_position;
            // Unsigned only: 0 to 0xFFFFFFFF, so negative values are rejected.
            auto value = integer("a variable-length integer", 0, 0xFFFFFFFF);
            if (!value) {
                return false;
            }
            writer.writeVariableU32(static_cast<uint32_t>(*value));
        } else if (item == "f32" || item == "f64") {
            ++m_position;
            // Values beyond the largest finite float are rejected, so narrowing to f32 never turns
            // them into infinity.
            double limit =
                item == "f32" ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
            auto value = decimal("a floating-point number", -limit, limit);
            if (!value) {
                return false;
            }
            if (item == "f32") {
                writer.writeFloat(static_cast<float>(*value));
            } else {
                writer.writeDouble(*value);
            }
        } else if (item == "str" || item == "chars") {
            ++m_position;
            auto value = string("a string");
            if (!value) {
                return false;
            }
            if (item == "str") {
                writer.writeString(*value);
            } else {
                writer.writeBytes(std::span(reinterpret_cast<const uint8_t*>(value->data()), value->size()));
            }
        } else if (item == "file") {
            ++m_position;
            auto path = string("a file name");
            if (!path) {
                return false;
            }
            // readBinaryFile reports its own error through the context, so a failure only returns
            // here.
            auto bytes = m_context.readBinaryFile(*path);
            if (!bytes) {
                return false;
            }
            out.insert(out.end(), bytes->begin(), bytes->end());
        } else if (auto bytes = parseHexBytes(item)) {
            ++m_position;
            out.insert(out.end(), bytes->begin(), bytes->end());
        } else {
            return expected("hex bytes (pairs of hex digits) or a data item");
        }
        appendWriter(out, writer);
        // Checked after every item, so one oversized file or run stops the loop before the next
        // item is read.
        if (out.size() > AssemblyContext::kMaxMovieBytes) {
            return error("data larger than a movie may be");
        }
    }
    return true;
}

// Fails on the first token left over, naming it; an exhausted cursor passes.
bool Arguments::finish() {
    if (atEnd()) {
        return true;
    }
    return error("unexpected " + peek()->describe());
}

} // namespace vexel::assembler

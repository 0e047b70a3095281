// String actions and TRACE, TYPE_OF's neighbours. Before version 6 text is counted and
// compared as bytes of the legacy code page, and the multi-byte variants count its characters (a
// lead and a trail byte are one in a double-byte code page); from version 6 every variant counts
// UTF-16 code units of the stored text.
#include <algorithm>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/script_string.h"
#include "script/string_units.h"

namespace vexel::actions {
namespace {

bool legacyText(const ExecutionContext& context) { return context.version < 6; }

std::string legacyBytes(std::u16string_view text) { return encodeMovieText(text, StringOrigin::LegacyMovie); }

// What STRING_EXTRACT counts in: bytes of the legacy code page, its characters (the multi-byte
// form), or the stored UTF-16 units (version 6 and later).
enum class Units : uint8_t { Bytes, Characters, Stored };

// The text from the 1-based `index`, `count` units long. The start is clamped to the text; a
// negative count or one reaching past the end takes the rest. Sums in 64 bits.
std::u16string extractText(const std::u16string& text, double indexValue, double countValue, Units units) {
    std::string bytes;
    std::u32string characters;
    int64_t length = static_cast<int64_t>(text.size());
    if (units == Units::Bytes) {
        bytes = legacyBytes(text);
        length = static_cast<int64_t>(bytes.size());
    } else if (units == Units::Characters) {
        characters = script::toCodePoints(text);
        length = static_cast<int64_t>(characters.size());
    }
    int64_t start = static_cast<int64_t>(std::clamp(indexValue != indexValue ? 0.0 : indexValue, -1e18, 1e18)) - 1;
    start = std::clamp<int64_t>(start, 0, length);
    int64_t count = countValue != countValue ? 0 : static_cast<int64_t>(std::clamp(countValue, -1e18, 1e18));
    if (count < 0 || start + count > length) {
        count = length - start;
    }
    const auto from = static_cast<size_t>(start);
    const auto size = static_cast<size_t>(count);
    switch (units) {
    case Units::Bytes:
        return decodeMovieText(std::string_view(bytes).substr(from, size), 5);
    case Units::Characters:
        return script::fromCodePoints(std::u32string_view(characters).substr(from, size));
    case Units::Stored:
        break;
    }
    return text.substr(from, size);
}

// Negative, zero or positive as a compares with b by the version's rule.
int compareByVersion(const ExecutionContext& context, std::u16string_view a, std::u16string_view b) {
    if (legacyText(context)) {
        const std::string left = legacyBytes(a);
        const std::string right = legacyBytes(b);
        const int order = std::char_traits<char>::compare(left.data(), right.data(), std::min(left.size(), right.size()));
        if (order != 0) {
            // char_traits<char> compares as unsigned char.
            return order;
        }
        return left.size() < right.size() ? -1 : left.size() > right.size() ? 1 : 0;
    }
    return compareText(a, b);
}

} // namespace

template <> StepResult Interpreter::execute<ActionCode::STRING_EQUALS>() {
    std::u16string b = toText(m_context, pop());
    std::u16string a = toText(m_context, pop());
    return pushComparison(compareByVersion(m_context, a, b) == 0);
}

template <> StepResult Interpreter::execute<ActionCode::STRING_LESS>() {
    std::u16string b = toText(m_context, pop());
    std::u16string a = toText(m_context, pop());
    return pushComparison(compareByVersion(m_context, a, b) < 0);
}

template <> StepResult Interpreter::execute<ActionCode::STRING_GREATER>() {
    std::u16string b = toText(m_context, pop());
    std::u16string a = toText(m_context, pop());
    return pushComparison(compareByVersion(m_context, a, b) > 0);
}

template <> StepResult Interpreter::execute<ActionCode::STRING_LENGTH>() {
    const ScriptValue value = pop();
    if (value.isText() && !legacyText(m_context)) {
        push(ScriptValue::integer(static_cast<int32_t>(std::min<size_t>(textOf(value).size(), INT32_MAX))));
        return StepResult::Continue;
    }
    std::u16string text = toText(m_context, value);
    const size_t length = legacyText(m_context) ? legacyBytes(text).size() : text.size();
    push(ScriptValue::integer(static_cast<int32_t>(std::min<size_t>(length, INT32_MAX))));
    return StepResult::Continue;
}

// Before version 6 the multi-byte length counts code-page characters: a double-byte character
// (lead and trail byte) is one, which is one character of the stored text.
template <> StepResult Interpreter::execute<ActionCode::MB_STRING_LENGTH>() {
    if (!legacyText(m_context)) {
        return execute<ActionCode::STRING_LENGTH>();
    }
    const std::u16string text = toText(m_context, pop());
    push(ScriptValue::integer(static_cast<int32_t>(std::min<size_t>(script::codePointCount(text), INT32_MAX))));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::STRING_EXTRACT>() {
    const double countValue = toNumber(m_context, pop());
    const double indexValue = toNumber(m_context, pop());
    std::u16string text = toText(m_context, pop());
    pushText(extractText(text, indexValue, countValue, legacyText(m_context) ? Units::Bytes : Units::Stored));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::MB_STRING_EXTRACT>() {
    const double countValue = toNumber(m_context, pop());
    const double indexValue = toNumber(m_context, pop());
    std::u16string text = toText(m_context, pop());
    pushText(extractText(text, indexValue, countValue, legacyText(m_context) ? Units::Characters : Units::Stored));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::STRING_CONCAT>() {
    std::u16string b = toText(m_context, pop());
    const ScriptValue first = pop();
    if (first.isString() && first.asString()->length() != 0) {
        ScriptString& head = *first.asString();
        if (head.length() + b.size() > kMaxStringLength) {
            m_runtime.requestAbort();
            return StepResult::Continue;
        }
        if (head.length() + b.size() > kLongConcatenation) {
            m_forceTimeoutCheck = true;
        }
        push(ScriptValue::fromString(ScriptString::append(m_runtime.collector(), head, b, originForVersion(m_context.version))));
        return StepResult::Continue;
    }
    std::u16string a = toText(m_context, first);
    if (a.size() + b.size() > kMaxStringLength) {
        m_runtime.requestAbort();
        return StepResult::Continue;
    }
    a += b;
    if (a.size() > kLongConcatenation) {
        m_forceTimeoutCheck = true;
    }
    pushText(std::move(a));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::CHAR_CODE>() {
    std::u16string text = toText(m_context, pop());
    if (text.empty()) {
        push(ScriptValue::integer(0));
        return StepResult::Continue;
    }
    if (legacyText(m_context)) {
        const std::string bytes = legacyBytes(text);
        push(ScriptValue::integer(bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0])));
        return StepResult::Continue;
    }
    const char16_t first = text[0];
    if (first >= 0xD800 && first <= 0xDBFF && text.size() > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
        push(ScriptValue::integer(0x10000 + ((first - 0xD800) << 10) + (text[1] - 0xDC00)));
    } else if (first >= 0xD800 && first <= 0xDFFF) {
        push(ScriptValue::integer(0xFFFD));
    } else {
        push(ScriptValue::integer(first));
    }
    return StepResult::Continue;
}

// Before version 6: lead * 256 + trail for a double-byte first character, else its byte.
template <> StepResult Interpreter::execute<ActionCode::MB_CHAR_CODE>() {
    if (!legacyText(m_context)) {
        return execute<ActionCode::CHAR_CODE>();
    }
    const std::u32string characters = script::toCodePoints(toText(m_context, pop()));
    push(ScriptValue::integer(characters.empty() ? 0 : script::legacyCharCode(characters[0])));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::CHAR_FROM_CODE>() {
    const auto code = static_cast<uint32_t>(toInt32(m_context, pop()));
    if (code == 0) {
        push(m_runtime.emptyString());
        return StepResult::Continue;
    }
    if (legacyText(m_context)) {
        const char byte = static_cast<char>(code & 0xFF);
        pushText(decodeMovieText(std::string_view(&byte, 1), 5));
        return StepResult::Continue;
    }
    std::u16string text;
    if (code >= 0x10000 && code <= 0x10FFFF) {
        text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        text += static_cast<char16_t>(code > 0xFFFF ? 0xFFFD : code);
    }
    pushText(std::move(text));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::MB_CHAR_FROM_CODE>() {
    if (!legacyText(m_context)) {
        return execute<ActionCode::CHAR_FROM_CODE>();
    }
    const auto code = static_cast<uint32_t>(toInt32(m_context, pop()));
    std::string bytes;
    if (code > 255) {
        bytes += static_cast<char>((code >> 8) & 0xFF);
    }
    bytes += static_cast<char>(code & 0xFF);
    pushText(decodeMovieText(bytes, 5));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::TRACE>() {
    ScriptValue value = pop();
    // Undefined is shown by its name in every version (ToString would give "" before 7).
    m_host.trace(value.isUndefined() ? std::string("undefined") : utf16ToUtf8(toText(m_context, value)));
    return StepResult::Continue;
}

} // namespace vexel::actions

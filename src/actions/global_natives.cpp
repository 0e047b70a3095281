// Global functions of table 100: escape 0, unescape 1, parseInt 2, parseFloat 3, trace 4.
#include <cmath>
#include <limits>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/integer_text.h"
#include "actions/member_access.h"
#include "actions/native_tables.h"
#include "actions/script_runtime.h"
#include "script/url_escape.h"

namespace vexel::actions {
namespace {

enum GlobalFunction : int32_t { kEscape = 0, kUnescape = 1, kParseInt = 2, kParseFloat = 3, kTrace = 4 };

// The text of the first argument (undefined when there is none).
std::u16string firstArgumentText(NativeCall& call) {
    return toText(call.context, call.arguments.empty() ? ScriptValue::undefined() : call.arguments[0]);
}

// System.useCodepage, read through the class library; false when the library gives none.
bool usesCodePage(NativeCall& call) {
    ScriptRuntime& runtime = call.interpreter.runtime();
    ScriptName* systemName = runtime.internAscii("System");
    ScriptName* flagName = runtime.internAscii("useCodepage");
    ScriptObject* system = ScriptRuntime::objectOf(getMember(call.context, call.context.global, systemName));
    return system != nullptr && toBoolean(call.context, getMember(call.context, system, flagName));
}

// Whether text goes to and from bytes through the legacy code page: always before version 6,
// from 6 when the movie asked for the code page.
bool legacyBytes(NativeCall& call) {
    return call.context.version < 6 || usesCodePage(call);
}

ScriptValue escape(NativeCall& call) {
    const std::u16string text = firstArgumentText(call);
    const StringOrigin origin = legacyBytes(call) ? StringOrigin::LegacyMovie : StringOrigin::Unicode;
    const std::string escaped = script::escapeBytes(encodeMovieText(text, origin));
    return call.interpreter.runtime().makeAsciiString(escaped);
}

ScriptValue unescape(NativeCall& call) {
    const std::u16string text = firstArgumentText(call);
    const script::DecodedNul nul = call.context.version >= 9 ? script::DecodedNul::KeptAsEscape : script::DecodedNul::EndsText;
    ScriptRuntime& runtime = call.interpreter.runtime();
    if (call.context.version < 6) {
        const std::string bytes =
            script::unescapeBytes(encodeMovieText(text, StringOrigin::LegacyMovie), script::UnescapeText::Legacy, nul);
        return runtime.makeString(decodeMovieText(bytes, call.context.version), StringOrigin::LegacyMovie);
    }
    const script::UnescapeText mode = usesCodePage(call) ? script::UnescapeText::Utf8FromCodePage : script::UnescapeText::Utf8;
    const std::string utf8 = script::unescapeBytes(utf16ToUtf8(text), mode, nul);
    return runtime.makeString(utf8ToUtf16(utf8));
}

ScriptValue parseInt(NativeCall& call) {
    const std::u16string text = firstArgumentText(call);
    std::optional<int32_t> radix;
    if (call.arguments.size() >= 2) {
        radix = toInt32(call.context, call.arguments[1]);
    }
    return call.interpreter.runtime().makeNumber(parseIntegerText(text, radix));
}

ScriptValue parseFloat(NativeCall& call) {
    const std::u16string text = firstArgumentText(call);
    const double value =
        parseDecimal(text, NumberParse::Lenient).value_or(std::numeric_limits<double>::quiet_NaN());
    return call.interpreter.runtime().makeNumber(value);
}

} // namespace

ScriptValue globalFunctionNatives(NativeCall& call) {
    switch (call.index) {
    case kEscape:
        return escape(call);
    case kUnescape:
        return unescape(call);
    case kParseInt:
        return parseInt(call);
    case kParseFloat:
        return parseFloat(call);
    case kTrace:
        // The TRACE action prints; the global function of the same name does nothing.
        return ScriptValue::undefined();
    default:
        return ScriptValue::undefined();
    }
}

} // namespace vexel::actions

// Natives of String (table 251): the constructor 0, the prototype methods 1-13 and the static
// fromCharCode 14.
//
// The methods follow ECMAScript 3. They take `this` as a string, a String object, or anything
// else converted by ToString. Positions count UTF-16 units from version 6 and code-page
// characters before 6 (string_units.h), where charCodeAt and fromCharCode also use the code
// page's codes, as the multi-byte string actions do.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "script/case_mapping.h"
#include "actions/conversions.h"
#include "actions/member_access.h"
#include "actions/native_tables.h"
#include "actions/primitive_wrappers.h"
#include "actions/script_array.h"
#include "actions/script_runtime.h"
#include "script/string_units.h"

namespace vexel::actions {
namespace {

// The values match call.index, and stringNatives switches on them.
enum StringNative : int32_t {
    kConstructor = 0,
    kValueOf = 1,
    kToString = 2,
    kToUpperCase = 3,
    kToLowerCase = 4,
    kCharAt = 5,
    kCharCodeAt = 6,
    kConcat = 7,
    kIndexOf = 8,
    kLastIndexOf = 9,
    kSlice = 10,
    kSubstring = 11,
    kSplit = 12,
    kSubstr = 13,
    kFromCharCode = 14,
};

ScriptValue argument(const NativeCall& call, size_t index) { return nativeArgument(call, index); }

// An explicit undefined counts as absent, so slice(1, undefined) behaves like slice(1).
bool hasArgument(const NativeCall& call, size_t index) {
    return index < call.arguments.size() && !call.arguments[index].isUndefined();
}

// The string value `this` holds: a string, or the text of a String object; undefined otherwise.
ScriptValue thisString(const NativeCall& call) {
    if (call.thisValue.isText()) {
        return call.thisValue;
    }
    // objectOf also resolves a live clip reference. Only a String-class object whose primitive is
    // text counts, so other objects give undefined.
    const ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    if (object != nullptr && object->objectClass() == ObjectClass::String && object->primitive().isText()) {
        return object->primitive();
    }
    return ScriptValue::undefined();
}

// The text the generic methods work on: the string `this` holds, else ToString(this).
std::u16string thisText(NativeCall& call) {
    const ScriptValue string = thisString(call);
    // The text is copied, so later conversions cannot change what the method works on.
    return string.isText() ? std::u16string(textOf(string)) : toText(call.context, call.thisValue);
}

// ToInteger: NaN gives 0, other values are truncated toward zero (infinities stay).
double toInteger(ExecutionContext& context, ScriptValue value) {
    // For example, -2.7 gives -2 and NaN gives 0, while infinity stays infinity for the clamps
    // below.
    const double number = toNumber(context, value);
    return std::isnan(number) ? 0.0 : std::trunc(number);
}

// A position clamped to [0, length].
size_t clampPosition(double position, size_t length) {
    // The negated test also sends NaN, -0 and negatives to 0. For example, clampPosition(7, 5)
    // gives 5.
    if (!(position > 0)) {
        return 0;
    }
    return position >= static_cast<double>(length) ? length : static_cast<size_t>(position);
}

// A relative position (negative counts from the end) clamped to [0, length].
size_t relativePosition(double position, size_t length) {
    // For length 5, -2 gives 3, and -9 gives -4, which clamps to 0.
    return position < 0 ? clampPosition(static_cast<double>(length) + position, length) : clampPosition(position, length);
}

// Text in the units of the running version: UTF-16 units, or code points before version 6.
template <class Char> std::basic_string<Char> inUnits(std::u16string_view text) {
    // The branch is chosen at compile time from the element size of the unit type the caller works
    // in.
    if constexpr (sizeof(Char) == sizeof(char16_t)) {
        return std::u16string(text);
    } else {
        return script::toCodePoints(text);
    }
}

// These overloads let makeText take the unit view of either version.
std::u16string toUtf16(std::u16string_view text) { return std::u16string(text); }
std::u16string toUtf16(std::u32string_view text) { return script::fromCodePoints(text); }

// A new string made by a method, remembering the text encoding of the calling movie's version.
ScriptValue makeText(NativeCall& call, std::u16string text) {
    // An over-long result aborts every running list through the runtime's flag, not just this
    // call. The origin is LegacyMovie for versions below 6.
    if (text.size() > kMaxStringLength) {
        call.context.runtime->requestAbort();
        return ScriptValue::undefined();
    }
    return call.context.runtime->makeString(std::move(text), originForVersion(call.context.version));
}

template <class View> ScriptValue makeText(NativeCall& call, View text) { return makeText(call, toUtf16(text)); }

// Runs `method` on the text in the units of the calling version.
template <class Method> ScriptValue withUnits(NativeCall& call, std::u16string_view text, Method&& method) {
    // Before version 6 the method gets a u32string_view from script::toCodePoints, so positions
    // and lengths count its elements. The lambda has to return a ScriptValue for both view types.
    if (call.context.version >= 6) {
        return method(text);
    }
    const std::u32string points = script::toCodePoints(text);
    return method(std::u32string_view(points));
}

// Without arguments the value is the empty string. A plain call returns the string value itself,
// falling back to the empty string when toStringValue gives no text. Under NEW, a `this` that is
// not a plain, non-clip Object is replaced by a fresh wrapper from toObject.
ScriptValue construct(NativeCall& call) {
    ExecutionContext& context = call.context;
    ScriptRuntime& runtime = *context.runtime;
    const ScriptValue value = call.arguments.empty() ? runtime.emptyString() : toStringValue(context, call.arguments[0]);
    if (!call.construct) {
        return value.isText() ? value : runtime.emptyString();
    }
    ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    if (object == nullptr || object->objectClass() != ObjectClass::Object || object->isClipObject()) {
        return runtime.objectValue(toObject(context, value.isText() ? value : runtime.emptyString()));
    }
    // The object NEW made for the constructor becomes the String object.
    object->setObjectClass(ObjectClass::String);
    object->setPrimitive(value.isText() ? value : runtime.emptyString());
    // length is stored once, counted by stringLength in the units of the running version, and made
    // read-only, since the primitive never changes.
    defineProperty(context, object, runtime.known().length,
                   ScriptValue::integer(stringLength(context, textOf(object->primitive()))),
                   PropertyFlag::kDontEnum | PropertyFlag::kDontDelete | PropertyFlag::kReadOnly);
    return runtime.objectValue(object);
}

// Each element is mapped on its own, so the result has the same number of units as the input.
template <class View> ScriptValue changeCase(NativeCall& call, View text, char32_t (*map)(char32_t)) {
    std::basic_string<typename View::value_type> out(text);
    for (auto& c : out) {
        c = static_cast<typename View::value_type>(map(c));
    }
    return makeText(call, std::basic_string_view<typename View::value_type>(out));
}

// The position is already truncated. A negative position, one past the end, or an infinity gives
// NaN, which makeNumber boxes.
ScriptValue charCodeAt(NativeCall& call, std::u16string_view text, double position) {
    if (position < 0 || position >= static_cast<double>(text.size())) {
        return call.context.runtime->makeNumber(NAN);
    }
    return ScriptValue::integer(text[static_cast<size_t>(position)]);
}

ScriptValue charCodeAt(NativeCall& call, std::u32string_view text, double position) {
    if (position < 0 || position >= static_cast<double>(text.size())) {
        return call.context.runtime->makeNumber(NAN);
    }
    // Before version 6 the code is the code page's code for that character, not the character's
    // own value.
    return ScriptValue::integer(script::legacyCharCode(text[static_cast<size_t>(position)]));
}

// The arguments are converted in order. The length is checked before each append, so an over-long
// total aborts before the next argument is converted.
ScriptValue concat(NativeCall& call) {
    std::u16string text = thisText(call);
    for (const ScriptValue value : call.arguments) {
        const std::u16string part = toText(call.context, value);
        if (text.size() + part.size() > kMaxStringLength) {
            call.context.runtime->requestAbort();
            return ScriptValue::undefined();
        }
        text += part;
    }
    return makeText(call, std::move(text));
}

ScriptValue indexOf(NativeCall& call, bool last) {
    const std::u16string text = thisText(call);
    const std::u16string search = toText(call.context, argument(call, 0));
    // lastIndexOf defaults to infinity, which clampPosition turns into the length, so rfind
    // searches the whole text. A NaN second argument keeps the default. For example,
    // "abcabc".lastIndexOf("c", 4) gives 2.
    double start = last ? INFINITY : 0.0;
    if (call.arguments.size() > 1) {
        const double number = toNumber(call.context, call.arguments[1]);
        start = std::isnan(number) ? start : std::trunc(number);
    }
    return withUnits(call, text, [&](auto units) {
        using Char = typename decltype(units)::value_type;
        // The search text is converted into the same units as the text, so the found position
        // counts those units.
        const std::basic_string<Char> needle = inUnits<Char>(search);
        const size_t from = clampPosition(start, units.size());
        const size_t found = last ? units.rfind(needle, from) : units.find(needle, from);
        return ScriptValue::integer(found == decltype(units)::npos ? -1 : static_cast<int32_t>(found));
    });
}

// slice, substring and substr: the range of the text they take.
ScriptValue extract(NativeCall& call, StringNative method) {
    const std::u16string text = thisText(call);
    // Only the first argument is always converted; the second is converted only when hasArgument
    // says it was given.
    const double first = toInteger(call.context, argument(call, 0));
    const bool secondGiven = hasArgument(call, 1);
    const double second = secondGiven ? toInteger(call.context, call.arguments[1]) : 0.0;
    return withUnits(call, text, [&](auto units) {
        const size_t length = units.size();
        size_t begin = 0;
        size_t end = length;
        if (method == kSlice) {
            // For example, "hello".slice(-3) gives begin 2 and end 5, which is "llo", and slice(3,
            // 1) gives an empty result.
            begin = relativePosition(first, length);
            end = secondGiven ? relativePosition(second, length) : length;
        } else if (method == kSubstring) {
            // For example, "hello".substring(4, 1) swaps to 1..4, which is "ell".
            begin = clampPosition(first, length);
            end = secondGiven ? clampPosition(second, length) : length;
            if (begin > end) {
                std::swap(begin, end);
            }
        } else {
            begin = relativePosition(first, length);
            // The second argument is a count, clamped to what remains after begin. For example,
            // "hello".substr(-4, 2) gives begin 1 and end 3, which is "el". A negative count gives
            // an empty result.
            end = secondGiven ? begin + clampPosition(second, length - begin) : length;
        }
        // An empty range returns the shared empty string instead of making a new one.
        return end > begin ? makeText(call, units.substr(begin, end - begin)) : call.context.runtime->emptyString();
    });
}

ScriptValue split(NativeCall& call) {
    ExecutionContext& context = call.context;
    const std::u16string text = thisText(call);
    const bool whole = !hasArgument(call, 0);
    const std::u16string separator = whole ? std::u16string() : toText(context, call.arguments[0]);
    uint32_t limit = UINT32_MAX;
    if (hasArgument(call, 1)) {
        // The limit is ToInt32 cast to unsigned, so -1 becomes 4294967295 and, in effect, no
        // limit.
        limit = static_cast<uint32_t>(toInt32(context, call.arguments[1]));
    }
    // The array is rooted while the pieces are allocated and pushed.
    GcRoot<ScriptArray> array(context.runtime->collector(), newArray(context));
    if (!array) {
        return ScriptValue::undefined();
    }
    const ScriptValue result = context.runtime->objectValue(array.get());
    if (limit == 0) {
        return result;
    }
    if (whole) {
        // Without a separator the whole text becomes the only element, even when it is empty.
        // After the zero check the limit plays no part here.
        array->push(context.runtime->makeString(text, originForVersion(context.version)));
        return result;
    }
    withUnits(call, text, [&](auto units) {
        using Char = typename decltype(units)::value_type;
        const std::basic_string<Char> needle = inUnits<Char>(separator);
        // add returns false when the piece could not be made, the push failed, or the array has
        // reached the limit, and that stops the loop. For example, "a,b,c".split(",", 2) gives
        // ["a","b"].
        auto add = [&](size_t begin, size_t count) {
            const ScriptValue piece = makeText(call, units.substr(begin, count));
            return !piece.isUndefined() && array->push(piece) && array->length() < limit;
        };
        if (needle.empty()) {
            // An empty separator makes one element per unit, and empty text gives an empty array.
            for (size_t i = 0; i < units.size() && add(i, 1); ++i) {
            }
            return ScriptValue::undefined();
        }
        size_t begin = 0;
        while (true) {
            const size_t found = units.find(needle, begin);
            if (found == decltype(units)::npos) {
                // The tail after the last separator is always added, so "a,".split(",") gives
                // ["a",""].
                add(begin, units.size() - begin);
                break;
            }
            if (!add(begin, found - begin)) {
                break;
            }
            // The search resumes behind the separator, so matches never overlap.
            begin = found + needle.size();
        }
        return ScriptValue::undefined();
    });
    return result;
}

ScriptValue fromCharCode(NativeCall& call) {
    const bool legacy = call.context.version < 6;
    std::vector<uint32_t> codes;
    codes.reserve(call.arguments.size());
    for (const ScriptValue value : call.arguments) {
        // Every argument is converted before any text is built, keeping only the low 16 bits. For
        // example, 65601 gives 65 and -1 gives 0xFFFF.
        codes.push_back(static_cast<uint32_t>(toInt32(call.context, value)) & 0xFFFF);
    }
    std::u16string text;
    for (const uint32_t code : codes) {
        // Byte strings cannot hold a zero character, so code 0 adds nothing (as CHAR_FROM_CODE).
        if (code == 0) {
            continue;
        }
        if (legacy) {
            // Before version 6 the code is looked up in the code page, and the result is appended
            // as a string.
            text += script::legacyCharFromCode(code);
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
    }
    return makeText(call, std::move(text));
}

} // namespace

ScriptValue stringNatives(NativeCall& call) {
    // Without a runtime, and for any index not handled below, the result is undefined.
    if (call.context.runtime == nullptr) {
        return ScriptValue::undefined();
    }
    switch (call.index) {
    case kConstructor:
        return construct(call);
    case kValueOf:
    case kToString:
        // These return the held string unchanged and do not convert other `this` values: anything
        // else gives undefined.
        return thisString(call);
    case kToUpperCase:
    case kToLowerCase: {
        const std::u16string text = thisText(call);
        char32_t (*map)(char32_t) = call.index == kToUpperCase ? script::upperCaseOf : script::lowerCaseOf;
        return withUnits(call, text, [&](auto units) { return changeCase(call, units, map); });
    }
    case kCharAt:
    case kCharCodeAt: {
        const std::u16string text = thisText(call);
        const double position = toInteger(call.context, argument(call, 0));
        return withUnits(call, text, [&](auto units) {
            if (call.index == kCharCodeAt) {
                return charCodeAt(call, units, position);
            }
            // charAt answers an out-of-range position with the empty string, whereas charCodeAt
            // answers it with NaN.
            if (position < 0 || position >= static_cast<double>(units.size())) {
                return call.context.runtime->emptyString();
            }
            return makeText(call, units.substr(static_cast<size_t>(position), 1));
        });
    }
    case kConcat:
        return concat(call);
    case kIndexOf:
        return indexOf(call, false);
    case kLastIndexOf:
        return indexOf(call, true);
    case kSlice:
    case kSubstring:
    case kSubstr:
        return extract(call, static_cast<StringNative>(call.index));
    case kSplit:
        return split(call);
    case kFromCharCode:
        return fromCharCode(call);
    default:
        return ScriptValue::undefined();
    }
}

} // namespace vexel::actions

// Conversions, equality and ordering of script values.
#include "actions/conversions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "actions/member_access.h"
#include "script/number_text.h"
#include "actions/script_object.h"
#include "actions/script_runtime.h"
#include "actions/script_string.h"
#include "actions/target_path.h"
#include "display/instance.h"

namespace vexel::actions {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only tab, line feed, carriage return and space count as blanks, and only leading ones are
// skipped.
bool isBlank(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Base 16 or 8: blanks and one sign skipped, 32-bit wrapping, any other character fails.
std::optional<double> parseInteger(std::u16string_view text, uint32_t base) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    uint32_t value = 0;
    // Every remaining character must be a digit of the base, so a trailing blank, or an 8 in base
    // 8, fails the whole parse.
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        uint32_t digit = 0;
        if (isDigit(c)) {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return std::nullopt;
        }
        if (digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    // Wraps modulo 2^32 and then reads as signed: "FFFFFFFF" gives -1, "100000000" in base 16
    // gives 0, and an empty digit run gives 0.
    const auto signedValue = static_cast<int32_t>(negative ? 0u - value : value);
    return static_cast<double>(signedValue);
}

// Integers and numbers share a kind, as do strings and names, so comparisons treat 1 and 1.0, or a
// string and a name of the same text, alike.
enum class Kind { Undefined, Null, Boolean, Number, Text, Clip, Object };

Kind kindOf(ScriptValue value) {
    switch (value.kind()) {
    case ValueKind::Integer:
    case ValueKind::Number:
        return Kind::Number;
    case ValueKind::String:
    case ValueKind::Name:
        return Kind::Text;
    case ValueKind::ClipReference:
        return Kind::Clip;
    case ValueKind::Object:
        return Kind::Object;
    default:
        // What is left is a special value: undefined, null or a boolean.
        return value.isUndefined() ? Kind::Undefined : value.isNull() ? Kind::Null : Kind::Boolean;
    }
}

std::u16string integerText(int64_t value) {
    return asciiToUtf16(std::to_string(value));
}

// The clip object behind a clip reference, dead or alive (null when collected).
ScriptObject* clipObjectBehind(ScriptValue value) {
    return static_cast<ScriptObject*>(value.asClipReference()->get());
}

bool sameClip(ScriptValue a, ScriptValue b) {
    ScriptObject* left = clipObjectBehind(a);
    ScriptObject* right = clipObjectBehind(b);
    if (left == right) {
        return true;
    }
    Instance* leftClip = left != nullptr ? left->clipInstance() : nullptr;
    Instance* rightClip = right != nullptr ? right->clipInstance() : nullptr;
    if (leftClip == nullptr || rightClip == nullptr) {
        return false;
    }
    // Two different objects still count as the same clip when their bound instances have the same
    // dotted target path.
    return targetPath(*leftClip, PathForm::Dotted) == targetPath(*rightClip, PathForm::Dotted);
}

// The "toString"/"valueOf" call of ToPrimitive and ToString.
bool callMethod(ExecutionContext& context, ScriptObject* object, ScriptName* method, ScriptValue& result) {
    // Without a call interface, a runtime or a method name no call is made and the caller falls
    // back.
    if (context.calls == nullptr || context.runtime == nullptr || method == nullptr) {
        return false;
    }
    const ScriptValue function = getMember(context, object, method);
    ScriptObject* functionObject = ScriptRuntime::objectOf(function);
    if (functionObject == nullptr || !functionObject->isFunction()) {
        return false;
    }
    // The object is passed as this, with no arguments.
    return context.calls->callFunction(context, function, context.runtime->objectValue(object), {}, result);
}

} // namespace

double defaultNumber(const ExecutionContext& context) {
    // The number a failed conversion gives: 0 in version 4 mode, NaN otherwise.
    return context.version4Mode ? 0.0 : kNaN;
}

std::u16string_view textOf(ScriptValue value) {
    if (value.isString()) {
        return value.asString()->text();
    }
    if (value.isName()) {
        return value.asName()->text();
    }
    return {};
}

int compareText(std::u16string_view a, std::u16string_view b) {
    // Plain UTF-16 code unit order, not locale-aware: "Z" sorts before "a" and "10" before "9".
    return a.compare(b);
}

std::optional<double> parseDecimal(std::u16string_view text, NumberParse mode) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    std::string ascii; // the accepted characters, for the correctly rounded conversion
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        ascii.push_back(static_cast<char>(text[i]));
        ++i;
    }
    size_t mantissaDigits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ascii.push_back(static_cast<char>(text[i++]));
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == u'.') {
        // A point joins the number only if a digit precedes or follows it: ".5" is accepted, "."
        // alone is not.
        size_t j = i + 1;
        std::string fraction = ".";
        while (j < text.size() && isDigit(text[j])) {
            fraction.push_back(static_cast<char>(text[j++]));
            ++mantissaDigits;
        }
        if (mantissaDigits > 0) {
            ascii += fraction;
            i = j;
        }
    }
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    // An exponent is taken only with at least one digit; "1e" leaves the "e" unread, which Strict
    // then rejects and Lenient ignores, giving 1.
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == u'-' || text[j] == u'+')) {
            exponent.push_back(static_cast<char>(text[j++]));
        }
        const size_t digitsStart = j;
        while (j < text.size() && isDigit(text[j])) {
            exponent.push_back(static_cast<char>(text[j++]));
        }
        if (j > digitsStart) {
            ascii += exponent;
            i = j;
        }
    }
    // Strict needs the whole text consumed, so "5 " or "12px" fail; Lenient stops at the first
    // unused character, so "12px" gives 12.
    if (i < text.size() && mode == NumberParse::Strict) {
        return std::nullopt;
    }
    // from_chars does not accept a leading plus sign, so it is skipped here; a minus is passed on.
    const char* begin = ascii.data() + (ascii[0] == '+' ? 1 : 0);
    double value = 0;
    const auto result = std::from_chars(begin, ascii.data() + ascii.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small zero, with the sign.
        const size_t e = ascii.find('e');
        // An exponent with a minus marks underflow: "1e400" gives infinity and "-1e-400" gives -0.
        const bool tiny = e != std::string::npos && e + 1 < ascii.size() && ascii[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (ascii[0] == '-') {
            value = -value;
        }
    }
    return value;
}

double textToNumber(const ExecutionContext& context, std::u16string_view text) {
    // Hex and leading-zero octal are recognised only from version 6 on and outside version 4 mode.
    if (context.version >= 6 && !context.version4Mode) {
        size_t start = !text.empty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
        // Example: "0x1A" gives 26, and "0x" alone parses an empty digit run as 0.
        if (text.size() > start + 1 && text[start] == u'0' &&
            (text[start + 1] == u'x' || text[start + 1] == u'X')) {
            // From the third character of the whole text: a signed text fails on its "x".
            return parseInteger(text.substr(2), 16).value_or(defaultNumber(context));
        }
        // A leading zero followed only by octal digits reads as octal: "017" gives 15, "-017"
        // gives -15, "019" falls through to decimal 19, and " 017" with its leading blank is
        // decimal 17.
        if (text.size() > start && text[start] == u'0') {
            bool octal = true;
            for (size_t i = start + 1; i < text.size() && octal; ++i) {
                octal = text[i] >= u'0' && text[i] <= u'7';
            }
            if (octal) {
                return parseInteger(text, 8).value_or(defaultNumber(context));
            }
        }
    }
    // Version 4 mode accepts a numeric prefix; later versions need the whole text to be a number,
    // else NaN.
    const NumberParse mode = context.version4Mode ? NumberParse::Lenient : NumberParse::Strict;
    return parseDecimal(text, mode).value_or(defaultNumber(context));
}

double toNumber(ExecutionContext& context, ScriptValue value) {
    switch (value.kind()) {
    case ValueKind::Integer:
        return value.asInteger();
    case ValueKind::Number:
        return value.asBox()->value();
    case ValueKind::String:
    case ValueKind::Name:
        return textToNumber(context, textOf(value));
    case ValueKind::Object: {
        ScriptValue primitive;
        // An object converts through valueOf; if that fails or yields an object, the default
        // number is used.
        if (toPrimitive(context, value, PrimitiveHint::ValueOf, primitive)) {
            return toNumber(context, primitive);
        }
        return defaultNumber(context);
    }
    case ValueKind::Special:
        if (value.isBoolean()) {
            return value.asBoolean() ? 1.0 : 0.0;
        }
        // Undefined and null give 0 below version 7; from then on they give the default number,
        // NaN unless in version 4 mode.
        return context.version < 7 ? 0.0 : defaultNumber(context);
    default:
        // Remaining kinds, clip references among them, give the default number.
        return defaultNumber(context);
    }
}

int32_t toInt32(ExecutionContext& context, ScriptValue value) {
    // Integers skip the double round trip; other values convert through toNumber and then to 32
    // bits.
    return value.isInteger() ? value.asInteger() : script::doubleToInt32(toNumber(context, value));
}

bool toBoolean(ExecutionContext& context, ScriptValue value) {
    switch (value.kind()) {
    case ValueKind::ClipReference:
    case ValueKind::Object:
        return true;
    case ValueKind::String:
    case ValueKind::Name: {
        // From version 7 any non-empty text is true, so "0" is true; before that the text is read
        // as a number, which makes "0" and "abc" false.
        if (context.version >= 7) {
            return !textOf(value).empty();
        }
        const double number = textToNumber(context, textOf(value));
        return number != 0 && !std::isnan(number);
    }
    case ValueKind::Integer:
        return value.asInteger() != 0;
    case ValueKind::Number: {
        const double number = value.asBox()->value();
        return number != 0 && !std::isnan(number);
    }
    default:
        return value.asBoolean();
    }
}

bool toPrimitive(ExecutionContext& context, ScriptValue value, PrimitiveHint hint, ScriptValue& out) {
    // out starts as the value itself, so non-objects pass through unchanged and a failed
    // conversion leaves the object there.
    out = value;
    if (!value.isObject()) {
        return true;
    }
    ScriptObject* object = value.asRawObject();
    if (context.runtime == nullptr) {
        return false;
    }
    const KnownNames& known = context.runtime->known();
    ScriptName* method = known.valueOf;
    // The String hint, or the Default hint on a Date, calls toString; every other case calls
    // valueOf.
    if (hint == PrimitiveHint::String ||
        (hint == PrimitiveHint::Default && object->objectClass() == ObjectClass::Date)) {
        method = known.toString;
    }
    ScriptValue result;
    // Fails when no callable method is found, when the call fails, or when it returns another
    // object.
    if (!callMethod(context, object, method, result) || result.isObject()) {
        return false;
    }
    out = result;
    return true;
}

std::u16string toText(ExecutionContext& context, ScriptValue value) {
    switch (value.kind()) {
    case ValueKind::Integer:
        return integerText(value.asInteger());
    case ValueKind::Number:
        return asciiToUtf16(script::numberToText(value.asBox()->value()));
    case ValueKind::String:
    case ValueKind::Name:
        return std::u16string(textOf(value));
    case ValueKind::ClipReference: {
        // A clip reference whose object is gone or bound to no instance converts to the empty
        // text.
        Instance* clip = ScriptRuntime::objectOf(value) != nullptr
                             ? ScriptRuntime::objectOf(value)->clipInstance()
                             : nullptr;
        return clip != nullptr ? targetPath(*clip, PathForm::Dotted) : std::u16string();
    }
    case ValueKind::Object: {
        ScriptObject* object = value.asRawObject();
        // A String wrapper yields its text directly, without calling any method.
        if (object->objectClass() == ObjectClass::String && object->primitive().isText()) {
            return std::u16string(textOf(object->primitive()));
        }
        ScriptValue result;
        if (context.runtime != nullptr &&
            callMethod(context, object, context.runtime->known().toString, result) && result.isText()) {
            return std::u16string(textOf(result));
        }
        // When toString is missing or returns something other than text, a fixed text stands for
        // the object.
        return object->isFunction() ? u"[type Function]" : u"[type Object]";
    }
    case ValueKind::Special:
        if (value.isBoolean()) {
            // Version 4 mode writes booleans as digits.
            if (context.version4Mode) {
                return value.asBoolean() ? u"1" : u"0";
            }
            return value.asBoolean() ? u"true" : u"false";
        }
        if (value.isNull()) {
            return u"null";
        }
        // Undefined writes as "undefined" from version 7 on, and as the empty text before.
        return context.version >= 7 ? u"undefined" : u"";
    default:
        return {};
    }
}

ScriptValue toStringValue(ExecutionContext& context, ScriptValue value) {
    // Text values are returned as they are; only other kinds make a new string.
    if (value.isText()) {
        return value;
    }
    return context.runtime->makeString(toText(context, value));
}

ScriptName* toName(ExecutionContext& context, ScriptValue value) {
    ScriptRuntime& runtime = *context.runtime;
    const KnownNames& known = runtime.known();
    switch (value.kind()) {
    case ValueKind::Name:
        return value.asName();
    case ValueKind::String:
        return runtime.intern(value.asString()->text());
    case ValueKind::Special:
        if (value.isUndefined()) {
            // Unlike toText, booleans give "true" and "false" here even in version 4 mode;
            // undefined follows the same version 7 rule.
            return context.version >= 7 ? known.undefinedText : known.empty;
        }
        if (value.isNull()) {
            return known.nullText;
        }
        return value.asBoolean() ? known.trueText : known.falseText;
    case ValueKind::Integer:
        return runtime.intern(integerText(value.asInteger()));
    case ValueKind::Number:
        return runtime.intern(asciiToUtf16(script::numberToText(value.asBox()->value())));
    default:
        // Clip references and objects go through toText, which may call the object's toString.
        return runtime.intern(toText(context, value));
    }
}

bool strictEquals(ScriptValue a, ScriptValue b) {
    const Kind left = kindOf(a);
    if (left != kindOf(b)) {
        return false;
    }
    switch (left) {
    case Kind::Number:
        // Numbers compare by value, so an integer and a number box of equal value are strictly
        // equal, while NaN equals nothing.
        return a.asNumber() == b.asNumber();
    case Kind::Text:
        return textOf(a) == textOf(b);
    case Kind::Clip:
        // Clip references must share an object here; equals also accepts a matching target path.
        return ScriptRuntime::objectOf(a) == ScriptRuntime::objectOf(b);
    default:
        return a == b;
    }
}

bool equals(ExecutionContext& context, ScriptValue a, ScriptValue b) {
    // Each restart removes a boolean or an object, so four rounds are enough.
    for (int round = 0; round < 4; ++round) {
        const Kind left = kindOf(a);
        const Kind right = kindOf(b);
        // Raw identity settles every kind but numbers, where the same NaN box must still compare
        // unequal.
        if (a == b && left != Kind::Number) {
            return true;
        }
        if (left == right) {
            switch (left) {
            case Kind::Number:
                return a.asNumber() == b.asNumber(); // a NaN box equals nothing, not even itself
            case Kind::Text:
                return textOf(a) == textOf(b);
            case Kind::Clip:
                return sameClip(a, b);
            default:
                return a == b;
            }
        }
        // Null and undefined equal each other but nothing else; null == 0 reaches the final false.
        if ((left == Kind::Null && right == Kind::Undefined) ||
            (left == Kind::Undefined && right == Kind::Null)) {
            return true;
        }
        if ((left == Kind::Number && right == Kind::Text) || (left == Kind::Text && right == Kind::Number)) {
            return toNumber(context, a) == toNumber(context, b);
        }
        // Example: true == "1" turns true into 1, then the next round compares 1 with the text
        // numerically and gives true.
        if (left == Kind::Boolean || right == Kind::Boolean) {
            if (left == Kind::Boolean) {
                a = ScriptValue::integer(a.asBoolean() ? 1 : 0);
            }
            if (right == Kind::Boolean) {
                b = ScriptValue::integer(b.asBoolean() ? 1 : 0);
            }
            continue;
        }
        if (left == Kind::Object || right == Kind::Object) {
            ScriptValue primitiveA;
            ScriptValue primitiveB;
            if (!toPrimitive(context, a, PrimitiveHint::ValueOf, primitiveA) ||
                !toPrimitive(context, b, PrimitiveHint::ValueOf, primitiveB)) {
                // If either side will not convert to a primitive, the values are unequal.
                return false;
            }
            a = primitiveA;
            b = primitiveB;
            continue;
        }
        // Remaining mixes, such as a clip against text, are unequal.
        return false;
    }
    return false;
}

std::optional<bool> less(ExecutionContext& context, ScriptValue a, ScriptValue b) {
    // Two integers compare directly, without any conversion.
    if (a.isInteger() && b.isInteger()) {
        return a.asInteger() < b.asInteger();
    }
    if (a.isNumber() && b.isNumber()) {
        const double x = a.asNumber();
        const double y = b.asNumber();
        // A NaN operand makes the comparison undefined, given as nullopt.
        if (std::isnan(x) || std::isnan(y)) {
            return std::nullopt;
        }
        return x < y;
    }
    ScriptValue primitiveA;
    ScriptValue primitiveB;
    if (!toPrimitive(context, a, PrimitiveHint::ValueOf, primitiveA) ||
        !toPrimitive(context, b, PrimitiveHint::ValueOf, primitiveB)) {
        // A failed conversion gives false, not an undefined result.
        return false;
    }
    // Two texts compare by code units, so "10" < "9"; otherwise both sides become numbers and NaN
    // again gives nullopt.
    if (primitiveA.isText() && primitiveB.isText()) {
        return compareText(textOf(primitiveA), textOf(primitiveB)) < 0;
    }
    const double x = toNumber(context, primitiveA);
    const double y = toNumber(context, primitiveB);
    if (std::isnan(x) || std::isnan(y)) {
        return std::nullopt;
    }
    return x < y;
}

} // namespace vexel::actions

// Natives of Number (table 106): valueOf 0, toString 1 (with a radix), the constructor 2.
#include <cmath>
#include <optional>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/integer_text.h"
#include "actions/native_tables.h"
#include "script/number_text.h"
#include "actions/script_runtime.h"

namespace vexel::actions {
namespace {

enum NumberNative : int32_t { kValueOf = 0, kToString = 1, kConstructor = 2 };

// The number `this` stands for: a number itself or a Number object's value. Anything else (a
// movie can call these natives with any `this`) has none.
std::optional<ScriptValue> thisNumber(const NativeCall& call) {
    if (call.thisValue.isNumber()) {
        return call.thisValue;
    }
    const ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    if (object != nullptr && object->objectClass() == ObjectClass::Number && object->primitive().isNumber()) {
        return object->primitive();
    }
    return std::nullopt;
}

ScriptValue toStringWithRadix(NativeCall& call) {
    const std::optional<ScriptValue> number = thisNumber(call);
    if (!number) {
        return ScriptValue::undefined();
    }
    ScriptRuntime& runtime = call.interpreter.runtime();
    int32_t radix = 10;
    if (!call.arguments.empty() && !call.arguments[0].isUndefined()) {
        radix = toInt32(call.context, call.arguments[0]);
    }
    const double value = number->asNumber();
    if (radix < kMinRadix || radix > kMaxRadix || radix == 10 || !std::isfinite(value)) {
        return runtime.makeAsciiString(script::numberToText(value));
    }
    // Other radixes print the integer ToInt32 gives.
    return runtime.makeString(integerToText(toInt32(call.context, *number), radix));
}

ScriptValue construct(NativeCall& call) {
    ScriptRuntime& runtime = call.interpreter.runtime();
    const ScriptValue value = call.arguments.empty()
                                  ? ScriptValue::integer(0)
                                  : runtime.makeNumber(toNumber(call.context, call.arguments[0]));
    if (!call.construct) {
        return value;
    }
    // `new Number(x)`: the object made for the call becomes the wrapper of the value.
    ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    if (object == nullptr || object->objectClass() != ObjectClass::Object || object->isClipObject()) {
        return ScriptValue::undefined();
    }
    object->setObjectClass(ObjectClass::Number);
    object->setPrimitive(value);
    return call.thisValue;
}

} // namespace

ScriptValue numberNatives(NativeCall& call) {
    switch (call.index) {
    case kValueOf:
        return thisNumber(call).value_or(ScriptValue::undefined());
    case kToString:
        return toStringWithRadix(call);
    case kConstructor:
        return construct(call);
    default:
        return ScriptValue::undefined();
    }
}

} // namespace vexel::actions

// Natives of Boolean (table 107): valueOf 0, toString 1, the constructor 2.
#include <optional>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/native_tables.h"
#include "actions/script_runtime.h"

namespace vexel::actions {
namespace {

enum BooleanNative : int32_t { kValueOf = 0, kToString = 1, kConstructor = 2 };

// The boolean `this` stands for: a boolean itself or a Boolean object's value; nothing for any
// other `this`.
std::optional<bool> thisBoolean(const NativeCall& call) {
    if (call.thisValue.isBoolean()) {
        return call.thisValue.asBoolean();
    }
    const ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    if (object != nullptr && object->objectClass() == ObjectClass::Boolean &&
        object->primitive().isBoolean()) {
        return object->primitive().asBoolean();
    }
    return std::nullopt;
}

ScriptValue construct(NativeCall& call) {
    const ScriptValue value =
        ScriptValue::boolean(!call.arguments.empty() && toBoolean(call.context, call.arguments[0]));
    if (!call.construct) {
        return value;
    }
    // `new Boolean(x)`: the object made for the call becomes the wrapper of the value.
    ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    if (object == nullptr || object->objectClass() != ObjectClass::Object || object->isClipObject()) {
        return ScriptValue::undefined();
    }
    object->setObjectClass(ObjectClass::Boolean);
    object->setPrimitive(value);
    return call.thisValue;
}

} // namespace

ScriptValue booleanNatives(NativeCall& call) {
    switch (call.index) {
    case kValueOf: {
        const std::optional<bool> value = thisBoolean(call);
        return value ? ScriptValue::boolean(*value) : ScriptValue::undefined();
    }
    case kToString: {
        const std::optional<bool> value = thisBoolean(call);
        if (!value) {
            return ScriptValue::undefined();
        }
        const KnownNames& known = call.interpreter.runtime().known();
        return ScriptValue::fromName(*value ? known.trueText : known.falseText);
    }
    case kConstructor:
        return construct(call);
    default:
        return ScriptValue::undefined();
    }
}

} // namespace vexel::actions

// The binding natives (ASSetPropFlags, ASSetNative, ASSetNativeAccessor) and the tables of features still to come.
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue propertyFlagNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

ScriptValue bindingNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

ScriptValue unboundNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

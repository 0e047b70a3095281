// Natives of String (table 251).
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue stringNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

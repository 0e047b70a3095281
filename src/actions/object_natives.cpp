// Natives of Object and Function (table 101).
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue objectNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

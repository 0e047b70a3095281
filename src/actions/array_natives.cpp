// Natives of Array (table 252).
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue arrayNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

// Natives of Math (table 200) and the global isNaN and isFinite.
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue mathNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

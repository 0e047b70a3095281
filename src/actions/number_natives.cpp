// Natives of Number (table 106).
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue numberNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

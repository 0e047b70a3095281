// Natives of Date (table 103).
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue dateNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

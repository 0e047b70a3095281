// Natives of Boolean (table 107).
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue booleanNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

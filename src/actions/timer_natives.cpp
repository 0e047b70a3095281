// Interval and timeout timers (table 250).
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue timerNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

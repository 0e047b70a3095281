// Global functions of table 100: escape, unescape, parseInt, parseFloat, trace.
#include "actions/native_tables.h"

namespace vexel::actions {

ScriptValue globalFunctionNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

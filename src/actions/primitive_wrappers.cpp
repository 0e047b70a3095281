#include "actions/primitive_wrappers.h"

#include "actions/script_runtime.h"

namespace vexel::actions {

ScriptObject* toObject(ExecutionContext& context, ScriptValue value) {
    (void)context;
    return ScriptRuntime::objectOf(value);
}

} // namespace vexel::actions

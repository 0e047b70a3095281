// ToObject for the action interpreter: strings, numbers and booleans become wrapper objects of
// String, Number and Boolean (class codes 6, 3 and 4, holding the primitive, with the class's
// prototype); objects stay as they are; undefined and null give null.
#pragma once

#include "actions/execution_context.h"
#include "actions/script_object.h"
#include "actions/script_value.h"

namespace vexel::actions {

ScriptObject* toObject(ExecutionContext& context, ScriptValue value);

} // namespace vexel::actions

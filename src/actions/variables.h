// GET_VARIABLE and SET_VARIABLE: names and paths ("a", "/clip:a", "_root.clip.a") looked up
// through the search list of the running code.
#pragma once

#include <string_view>

#include "actions/execution_context.h"
#include "actions/script_value.h"

namespace vexel::actions {

ScriptValue getVariable(ExecutionContext& context, ScriptValue name);
void setVariable(ExecutionContext& context, ScriptValue name, ScriptValue value);

// Splits a variable name at its last separator (":" always; "." outside version-4 mode, and in
// version-4 mode only for ".scroll" / ".maxscroll" endings). False when there is none.
bool splitVariablePath(std::u16string_view name, bool version4Mode, std::u16string_view& path,
                       std::u16string_view& variable);

} // namespace vexel::actions

// The dispatchers of the numbered native tables: each switches on NativeCall::index. A table
// whose feature the player does not have answers every index with undefined (unboundNatives).
#pragma once

#include "actions/action_function.h"

namespace vexel::actions {

ScriptValue propertyFlagNatives(NativeCall& call);   // table 1: ASSetPropFlags
ScriptValue bindingNatives(NativeCall& call);        // table 4: ASSetNative, ASSetNativeAccessor
ScriptValue globalFunctionNatives(NativeCall& call); // table 100: escape, unescape, parseInt, ...
ScriptValue objectNatives(NativeCall& call);         // table 101: Object and Function
ScriptValue dateNatives(NativeCall& call);           // table 103
ScriptValue numberNatives(NativeCall& call);         // table 106
ScriptValue booleanNatives(NativeCall& call);        // table 107
ScriptValue mathNatives(NativeCall& call);           // table 200 (also isNaN 18, isFinite 19)
ScriptValue timerNatives(NativeCall& call);          // table 250: setInterval, clearInterval, setTimeout
ScriptValue stringNatives(NativeCall& call);         // table 251
ScriptValue arrayNatives(NativeCall& call);          // table 252
ScriptValue unboundNatives(NativeCall& call);        // tables of features still to come

} // namespace vexel::actions

// The fixed registry of numbered native tables, and the natives made from it: a native function
// object holds its table's dispatcher and its index. "ASnative" and "ASconstructor" are the two
// functions defined directly on a global object that reach the registry from scripts.
#pragma once

#include <cstdint>

#include "actions/action_function.h"

namespace vexel::actions {

class Interpreter;

// The dispatcher of a table number, or null when the table is not in the registry.
NativeFunction nativeTableDispatcher(int32_t table);

// A native function object for (table, index); null when the table is unknown or memory ran out.
ScriptFunction* makeNumberedNative(Interpreter& interpreter, int32_t table, int32_t index);
// The same, inheriting `Function.prototype` of the context's global object when there is one
// (so `call` and `apply` reach natives too).
ScriptFunction* makeNumberedNative(ExecutionContext& context, Interpreter& interpreter, int32_t table,
                                   int32_t index);

// "ASconstructor": a numbered native with a fresh prototype object ("constructor" = the function,
// "prototype" on the function, both don't-enumerate and don't-delete). The prototype inherits
// `Object.prototype` when the global object has `Object` already. Null as makeNumberedNative.
ScriptFunction* makeNativeClass(ExecutionContext& context, Interpreter& interpreter, int32_t table,
                                int32_t index);

// The prototype of the global object's `Function` (gates ignored), or null.
ScriptObject* functionPrototypeOf(ExecutionContext& context);

// Defines "ASnative" and "ASconstructor" on a global object.
void defineNativeBindingFunctions(ExecutionContext& context, Interpreter& interpreter, ScriptObject* global);

} // namespace vexel::actions

// ToObject for the action interpreter: strings, numbers and booleans become wrapper objects of
// String, Number and Boolean (class codes 6, 3 and 4, holding the primitive, with the class's
// prototype); objects stay as they are; undefined and null give null.
//
// Primitives also answer member lookups without being wrapped: GET_MEMBER and CALL_METHOD look
// the name up on the prototype of the class a wrapper would have (primitivePrototype), with
// `this` left as the primitive, and a string's "length" is read directly (stringLength).
#pragma once

#include <cstdint>
#include <string_view>

#include "actions/execution_context.h"
#include "actions/script_object.h"
#include "actions/script_value.h"

namespace vexel::actions {

ScriptObject* toObject(ExecutionContext& context, ScriptValue value);

// The "prototype" of a global class ("Object", "String", "Function"), or null when the class
// library does not define it.
ScriptObject* classPrototype(ExecutionContext& context, std::string_view className);

// Whether a value is a string, a number or a boolean.
bool isWrappablePrimitive(ScriptValue value);

// The "prototype" of the global String, Number or Boolean for a primitive of that kind; null for
// other values, or when the class library does not define the class.
ScriptObject* primitivePrototype(ExecutionContext& context, ScriptValue value);

// The "length" of a string: UTF-16 units from version 6; before 6 the characters of the legacy
// code page (bytes in a single-byte code page, lead and trail byte counting as one in a
// double-byte one), the unit the String methods count in.
int32_t stringLength(const ExecutionContext& context, std::u16string_view text);

// GET_MEMBER on a primitive: a string's "length", else the member of its class prototype.
ScriptValue getPrimitiveMember(ExecutionContext& context, ScriptValue primitive, ScriptName* name);

} // namespace vexel::actions

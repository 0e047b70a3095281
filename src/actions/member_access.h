// Member access with the version rules: GetMember (gates, accessors, clip names, prototype walk,
// "__resolve"), SetMember (accessors on the prototype chain, read-only, gate clearing, the side
// effects of "__proto__", "__resolve" and clip event names), delete, enumeration and the
// instance test. Prototype walks stop after 256 steps and set the abort flag.
#pragma once

#include <cstdint>
#include <vector>

#include "actions/execution_context.h"
#include "actions/script_object.h"
#include "actions/script_value.h"

namespace vexel::actions {

// Whether code of the context may touch the object (same domain, or admitted).
bool canAccess(const ExecutionContext& context, const ScriptObject* object);

// The own slot visible to the context's version (gates; and flag 256 hides from version 6 when
// the version is below 7), or -1.
int32_t findVisibleOwn(const ExecutionContext& context, const ScriptObject& object, const ScriptName* name);

// GetMember. `found` tells whether any object of the chain (or "__resolve") had the name.
ScriptValue getMember(ExecutionContext& context, ScriptObject* object, ScriptName* name,
                      bool* found = nullptr);
// On any value: objects and live clips; other kinds give undefined (primitive wrappers are the
// interpreter's business).
ScriptValue getMemberOfValue(ExecutionContext& context, ScriptValue target, ScriptName* name);

enum SetOption : uint8_t {
    kSetNormal = 0,
    kSetForce = 1,     // write read-only properties
    kSetNoInherit = 2, // do not look for a setter on the prototype chain
};

// SetMember. `passFlags` are flags the write itself gives the property (a gate given here is
// kept whatever the writer's version). False when nothing was stored (read-only, refused
// access, memory).
bool setMember(ExecutionContext& context, ScriptObject* object, ScriptName* name, ScriptValue value,
               uint16_t passFlags = 0, uint8_t options = kSetNormal);
// A property defined by native code: stored with exactly `flags`, whatever is there.
bool defineProperty(ExecutionContext& context, ScriptObject* object, ScriptName* name, ScriptValue value,
                    uint16_t flags);
// An accessor property (addProperty, ASSetNativeAccessor): the slot gets kAccessor with `flags`.
bool defineAccessor(ExecutionContext& context, ScriptObject* object, ScriptName* name, ScriptValue getter,
                    ScriptValue setter, uint16_t flags = 0);
// Whether an accessor of the name exists on the object's prototype chain (objects flagged as
// having accessors only; more than 255 steps set the abort flag).
bool hasInheritedSetter(ExecutionContext& context, ScriptObject* object, ScriptName* name);

// Deletes an own property that is visible and not don't-delete; true when deleted.
bool deleteMember(ExecutionContext& context, ScriptObject* object, ScriptName* name);

// The names ENUMERATE pushes, in push order: for a clip the named children first, then own
// slots in slot order, then each prototype's; don't-enumerate and gated properties and names
// already listed (case rule by version) are skipped.
void enumerateNames(ExecutionContext& context, ScriptObject* object, std::vector<ScriptName*>& out);

// INSTANCE_OF / CAST: whether the constructor's "prototype" is on the value's chain (interface
// lists searched too). Every object visited counts toward 256 steps; past them abort is set.
bool isInstanceOf(ExecutionContext& context, ScriptValue value, ScriptValue constructor);

// The "MovieClip" class prototype that clip objects without a prototype inherit, or null.
ScriptObject* movieClipPrototype(ExecutionContext& context);
// The class prototype a clip's object without a prototype inherits: "Button"'s for buttons,
// "MovieClip"'s for everything else; null when there is none or it is the object itself.
ScriptObject* clipClassPrototype(ExecutionContext& context, const ScriptObject& clipObject);

} // namespace vexel::actions

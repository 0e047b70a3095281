// ExecutionContext: what the rules of values, objects, variables and paths need to know about the
// code that is running, passed explicitly by the interpreter: the list's version, the root movie's
// version, version-4 mode, the current target, the scope chain, the global object and security
// domain, and the way back into the interpreter for getters, setters, toString and valueOf.
//
// The context lives on the native stack (or in memory the interpreter roots): its pointers are
// kept alive by the collector's stack scan.
#pragma once

#include <cstdint>
#include <span>

#include "actions/name_table.h"
#include "actions/script_value.h"

namespace vexel {
class Instance;
}

namespace vexel::actions {

class ScopeEntry;
class ScriptObject;
class ScriptRuntime;
struct ExecutionContext;

// Implemented by the interpreter: calls into script from native code.
class ScriptCalls {
public:
    // Calls `function` (a script or native function object) with `thisValue` and the arguments,
    // running the interpreter re-entrantly until the call returns. False when nothing was called
    // (not a function, or a recursion or nesting limit was hit, which sets the abort flag);
    // `result` is then undefined.
    virtual bool callFunction(ExecutionContext& caller, ScriptValue function, ScriptValue thisValue,
                              std::span<const ScriptValue> arguments, ScriptValue& result) = 0;
    // Whether objects of `targetDomain` admit code of `callerDomain` (the domains differ).
    virtual bool domainAdmits(uint32_t targetDomain, uint32_t callerDomain) {
        (void)targetDomain, (void)callerDomain;
        return false;
    }

protected:
    ~ScriptCalls() = default;
};

// The clip property table of GET_PROPERTY / SET_PROPERTY ("_x" is index 0 ... "_ymouse" 21).
class ClipPropertyAccess {
public:
    // The property index of a name beginning with "_" (case rule by version), or -1.
    virtual int indexOf(const ScriptName* name, NameCase nameCase) const = 0;
    virtual ScriptValue get(ExecutionContext& context, Instance& clip, int index) = 0;
    // False when the index is not a writable property (the write is then ignored).
    virtual bool set(ExecutionContext& context, Instance& clip, int index, ScriptValue value) = 0;

protected:
    ~ClipPropertyAccess() = default;
};

struct ExecutionContext {
    ScriptRuntime* runtime = nullptr;
    // Version of the running action list, and of the root movie (used only where a rule names it).
    int version = 8;
    int rootVersion = 8;
    // Version 4 or lower and a top-level list (not a function body).
    bool version4Mode = false;
    // The current target clip; `targetOverridden` when SET_TARGET changed it (the clip-level
    // entry of the scope chain then gives way to it in variable lookups).
    Instance* target = nullptr;
    bool targetOverridden = false;
    // Innermost first; null: lookups use [target's object, global object].
    ScopeEntry* scope = nullptr;
    ScriptObject* global = nullptr;
    uint32_t domain = 0;
    ScriptCalls* calls = nullptr;

    NameCase nameCase() const { return nameCaseFor(version); }
};

} // namespace vexel::actions

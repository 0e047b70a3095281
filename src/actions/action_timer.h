// ActionTimer: a timer record of setInterval / setTimeout. It holds the callback (a function,
// or a target object and a method name), copies of the extra arguments, the clip whose code
// made it and that code's versions. Firing calls the callback through the interpreter with
// `this` = the target (undefined for the function form) and drops the result.
//
// The values are kept in a fixed native array registered with the collector as a root. Clips
// are held as clip references, which are weak: a record whose target clip went away dies at
// its next check, and one whose creating clip went away runs with no current target.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "actions/script_value.h"
#include "script/timer_service.h"
#include "gc/gc.h"

namespace vexel::actions {

class Interpreter;
class ScriptName;
struct ExecutionContext;

class ActionTimer final : public script::TimerRecord {
public:
    struct Callback {
        ScriptValue target = ScriptValue::undefined();   // the object form's object or clip
        ScriptValue function = ScriptValue::undefined(); // the function form's function
        ScriptName* method = nullptr;                    // the object form's method name
    };

    // The creating code's version, root version, domain and current target come from `context`.
    ActionTimer(Interpreter& interpreter, const ExecutionContext& context, const Callback& callback,
                std::span<const ScriptValue> arguments);
    ~ActionTimer() override = default;
    ActionTimer(const ActionTimer&) = delete;
    ActionTimer& operator=(const ActionTimer&) = delete;

    void fire() override;
    bool stillWanted() override;

private:
    enum Slot : size_t { kTarget, kFunction, kMethod, kCreator, kFirstArgument };

    Interpreter& m_interpreter;
    int m_version;
    int m_rootVersion;
    // Never resized after construction: the root covers exactly this array.
    std::vector<ScriptValue> m_values;
    GcRootArea m_root;
};

} // namespace vexel::actions

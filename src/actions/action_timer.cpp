/*
 * Builds and runs the timer records behind setInterval and setTimeout. The constructor packs the
 * callback, the creating clip and the extra arguments into one value array that the collector
 * treats as a root. stillWanted lets the timer service discard a record whose target clip has
 * gone. fire rebuilds an execution context from the saved versions and domain, resolves the
 * callback, and calls it through the interpreter.
 */
#include "actions/action_timer.h"

#include "actions/clip_object.h"
#include "actions/execution_context.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "display/instance.h"

namespace vexel::actions {
namespace {

// Order must match ActionTimer::Slot: target, function, method name (undefined when absent),
// creating clip (undefined without a current target), then the arguments from kFirstArgument on.
std::vector<ScriptValue> timerValues(Interpreter& interpreter, const ExecutionContext& context,
                                     const ActionTimer::Callback& callback, std::span<const ScriptValue> arguments) {
    std::vector<ScriptValue> values;
    values.reserve(4 + arguments.size());
    values.push_back(callback.target);
    values.push_back(callback.function);
    values.push_back(callback.method != nullptr ? ScriptValue::fromName(callback.method) : ScriptValue::undefined());
    values.push_back(context.target != nullptr ? clipValue(interpreter.runtime(), *context.target)
                                               : ScriptValue::undefined());
    values.insert(values.end(), arguments.begin(), arguments.end());
    return values;
}

} // namespace

// m_values is declared before m_root, so the array is filled before the root records its address
// and byte size.
ActionTimer::ActionTimer(Interpreter& interpreter, const ExecutionContext& context, const Callback& callback,
                         std::span<const ScriptValue> arguments)
    : m_interpreter(interpreter), m_version(context.version), m_rootVersion(context.rootVersion),
      m_values(timerValues(interpreter, context, callback, arguments)),
      m_root(interpreter.runtime().collector(), m_values.data(), m_values.size() * sizeof(ScriptValue)) {
    domain = context.domain;
}

// False only when the target is a clip reference whose clip is gone; undefined or plain-object
// targets keep the record.
bool ActionTimer::stillWanted() {
    const ScriptValue target = m_values[kTarget];
    return !target.isClipReference() || ScriptRuntime::objectOf(target) != nullptr;
}

void ActionTimer::fire() {
    ScriptRuntime& runtime = m_interpreter.runtime();
    // Timers fire between the interpreter's runs; one asked to fire inside a run waits.
    if (m_interpreter.isRunning() || runtime.abortRequested()) {
        return;
    }
    ExecutionContext context;
    context.runtime = &runtime;
    context.version = m_version;
    context.rootVersion = m_rootVersion;
    context.global = m_interpreter.globalObject();
    context.domain = domain;
    context.calls = &m_interpreter;
    // A creating clip that has since gone leaves context.target unset.
    if (ScriptObject* creator = ScriptRuntime::objectOf(m_values[kCreator])) {
        context.target = creator->clipInstance();
    }
    ScriptValue function = m_values[kFunction];
    ScriptValue thisValue = ScriptValue::undefined();
    // The method is looked up on the target at each firing, so reassigning it changes what later
    // firings run.
    if (m_values[kMethod].isName()) {
        thisValue = m_values[kTarget];
        function = getMemberOfValue(context, thisValue, m_values[kMethod].asName());
    }
    const std::span<const ScriptValue> arguments = std::span<const ScriptValue>(m_values).subspan(kFirstArgument);
    ScriptValue ignored;
    m_interpreter.callFunction(context, function, thisValue, arguments, ignored);
}

} // namespace vexel::actions

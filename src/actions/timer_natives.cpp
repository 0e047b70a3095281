// Interval and timeout timers (table 250): setInterval 0, clearInterval and clearTimeout 1,
// setTimeout 2. The records go to the host's timer service, which fires them.
#include <memory>

#include "actions/action_timer.h"
#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/native_tables.h"
#include "script/timer_service.h"

namespace vexel::actions {
namespace {

// Indexes dispatched by timerNatives; any other index gives undefined.
constexpr int32_t kSetInterval = 0;
constexpr int32_t kClearTimer = 1;
constexpr int32_t kSetTimeout = 2;

enum class Repeat : uint8_t { Once, Always };

// (function, interval, arguments...) or (object, method name, interval, arguments...): the
// identifier of the new timer, or 0 when the arguments make none or the service refused it.
ScriptValue addTimer(NativeCall& call, Repeat repeat) {
    // The first argument picks the form, and arguments after the interval go to the callback.
    // Example: (obj, "tick", 100, x) gives target obj, method "tick", interval 100 and arguments
    // [x].
    script::TimerService* service = call.interpreter.host().timerService();
    const auto arguments = call.arguments;
    if (service == nullptr || arguments.empty()) {
        return ScriptValue::integer(0);
    }
    ActionTimer::Callback callback;
    size_t intervalIndex = 0;
    // A function is tested before the object form, so it always takes the function form even when
    // objectOf would also accept it.
    if (functionOf(arguments[0]) != nullptr) {
        // The function form also rejects an undefined interval; the object form checks only the
        // argument count.
        if (arguments.size() < 2 || arguments[1].isUndefined()) {
            return ScriptValue::integer(0);
        }
        callback.function = arguments[0];
        intervalIndex = 1;
    } else if (ScriptRuntime::objectOf(arguments[0]) != nullptr) {
        if (arguments.size() < 3) {
            return ScriptValue::integer(0);
        }
        callback.target = arguments[0];
        callback.method = toName(call.context, arguments[1]);
        if (callback.method == nullptr) {
            return ScriptValue::integer(0);
        }
        intervalIndex = 2;
    } else {
        return ScriptValue::integer(0);
    }
    // The interval is not range-checked here, so zero or negative values reach the service
    // unchanged.
    const int32_t interval = toInt32(call.context, arguments[intervalIndex]);
    auto record = std::make_unique<ActionTimer>(call.interpreter, call.context, callback,
                                                arguments.subspan(intervalIndex + 1));
    record->interval = interval;
    record->repeat = repeat == Repeat::Always;
    const uint64_t identifier = service->add(std::move(record));
    return call.interpreter.runtime().makeNumber(static_cast<double>(identifier));
}

// Identifiers of 0 or below, such as the 0 a failed add returns, clear nothing. The service calls
// the lambda with the timer's domain to decide whether this context's domain may clear it. The
// result is always undefined.
ScriptValue clearTimer(NativeCall& call) {
    script::TimerService* service = call.interpreter.host().timerService();
    if (service == nullptr || call.arguments.empty()) {
        return ScriptValue::undefined();
    }
    const int32_t identifier = toInt32(call.context, call.arguments[0]);
    if (identifier > 0) {
        ExecutionContext& context = call.context;
        service->clear(static_cast<uint64_t>(identifier), context.domain, [&context](uint32_t timerDomain) {
            return context.calls != nullptr && context.calls->domainAdmits(timerDomain, context.domain);
        });
    }
    return ScriptValue::undefined();
}

} // namespace

ScriptValue timerNatives(NativeCall& call) {
    switch (call.index) {
    case kSetInterval:
        return addTimer(call, Repeat::Always);
    case kClearTimer:
        return clearTimer(call);
    case kSetTimeout:
        return addTimer(call, Repeat::Once);
    default:
        return ScriptValue::undefined();
    }
}

} // namespace vexel::actions

// The action interpreter's side of input dispatch: clip properties, event methods and listeners.
#include "player/action_input_scripts.h"

#include <string>
#include <vector>

#include "actions/action_function.h"
#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/script_object.h"
#include "actions/script_runtime.h"
#include "display/clip_event.h"
#include "display/instance.h"
#include "display/timeline.h"
#include "movie/movie.h"

namespace vexel {

namespace {

using actions::ExecutionContext;
using actions::ScriptObject;
using actions::ScriptValue;

// Prototype chains longer than this are not followed by the quick event-bit test.
constexpr int kMaxPrototypeSteps = 64;
// Listener arrays longer than this are cut: a listener call per event is bounded.
constexpr double kMaxListeners = 4096;

ExecutionContext contextFor(actions::Interpreter& interpreter, int version) {
    ExecutionContext context;
    context.runtime = &interpreter.runtime();
    context.version = version;
    context.rootVersion = version;
    context.global = interpreter.globalObject();
    context.calls = &interpreter;
    return context;
}

int versionOf(const Instance& clip) {
    return clip.timeline() != nullptr ? clip.timeline()->movie().version() : 10;
}

// The bit number of an event method name, or -1.
int eventBitOf(std::string_view name) {
    for (int bit = 0; bit < 19; ++bit) {
        if (clipEventHandlerName(uint32_t(1) << bit) == name) {
            return bit;
        }
    }
    return -1;
}

// The value stored under a name on the object or its prototypes (clip objects without one
// inherit their class's prototype: Button or MovieClip), read without running anything: accessor properties count as
// none. Hit testing and the tab walk read these while they walk the display tree, which a getter
// could change under them.
std::optional<ScriptValue> storedMember(ExecutionContext& context, ScriptObject* object, actions::ScriptName* name) {
    ScriptObject* at = object;
    for (int steps = 0; at != nullptr && steps < kMaxPrototypeSteps; ++steps) {
        const int32_t slot = actions::findVisibleOwn(context, *at, name);
        if (slot >= 0) {
            if ((at->flagsAt(static_cast<uint32_t>(slot)) & actions::PropertyFlag::kAccessor) != 0) {
                return std::nullopt;
            }
            return at->valueAt(static_cast<uint32_t>(slot));
        }
        ScriptObject* next = at->prototype();
        if (next == nullptr && at->isClipObject()) {
            next = actions::clipClassPrototype(context, *at);
        }
        at = next != at ? next : nullptr;
    }
    return std::nullopt;
}

} // namespace

bool ActionInputScripts::hasEventMethod(const Instance& clip, std::string_view name) {
    ScriptObject* object = actions::existingClipObject(clip);
    if (object == nullptr) {
        return false;
    }
    // Assigning an event method marks its object: an unmarked chain has none, without a lookup.
    const int bit = eventBitOf(name);
    if (bit >= 0) {
        bool marked = false;
        int steps = 0;
        for (const ScriptObject* at = object; at != nullptr && steps < kMaxPrototypeSteps; at = at->prototype(), ++steps) {
            if ((at->eventMask() & (uint32_t(1) << bit)) != 0) {
                marked = true;
                break;
            }
        }
        if (!marked && steps < kMaxPrototypeSteps) {
            return false;
        }
    }
    ExecutionContext context = contextFor(m_interpreter, versionOf(clip));
    actions::ScriptName* key = m_interpreter.runtime().internAscii(name);
    if (key == nullptr) {
        return false;
    }
    const std::optional<ScriptValue> value = storedMember(context, object, key);
    return value && actions::functionOf(*value) != nullptr;
}

std::optional<bool> ActionInputScripts::booleanProperty(const Instance& clip, std::string_view name) {
    ScriptObject* object = actions::existingClipObject(clip);
    actions::ScriptName* key = m_interpreter.runtime().internAscii(name);
    if (object == nullptr || key == nullptr) {
        return std::nullopt;
    }
    ExecutionContext context = contextFor(m_interpreter, versionOf(clip));
    const std::optional<ScriptValue> value = storedMember(context, object, key);
    if (!value || value->isUndefined()) {
        return std::nullopt;
    }
    // Objects are true without asking them anything.
    return value->isObject() || value->isClipReference() || actions::toBoolean(context, *value);
}

std::optional<double> ActionInputScripts::numberProperty(const Instance& clip, std::string_view name) {
    ScriptObject* object = actions::existingClipObject(clip);
    actions::ScriptName* key = m_interpreter.runtime().internAscii(name);
    if (object == nullptr || key == nullptr) {
        return std::nullopt;
    }
    ExecutionContext context = contextFor(m_interpreter, versionOf(clip));
    const std::optional<ScriptValue> value = storedMember(context, object, key);
    // An object would be asked for its value (running script): it counts as none.
    if (!value || value->isUndefinedOrNull() || value->isObject() || value->isClipReference()) {
        return std::nullopt;
    }
    return actions::toNumber(context, *value);
}

int ActionInputScripts::callListeners(std::string_view objectName, std::string_view method,
                                std::span<const ListenerArgument> arguments) {
    actions::ScriptRuntime& runtime = m_interpreter.runtime();
    ScriptObject* global = m_interpreter.globalObject();
    actions::ScriptName* objectKey = runtime.internAscii(objectName);
    actions::ScriptName* listenersKey = runtime.internAscii("_listeners");
    actions::ScriptName* methodKey = runtime.internAscii(method);
    actions::ScriptName* lengthKey = runtime.internAscii("length");
    if (global == nullptr || objectKey == nullptr || listenersKey == nullptr || methodKey == nullptr ||
        lengthKey == nullptr) {
        return 0;
    }
    ExecutionContext context = contextFor(m_interpreter, 10);
    ScriptObject* owner = actions::ScriptRuntime::objectOf(actions::getMember(context, global, objectKey));
    if (owner == nullptr) {
        return 0;
    }
    ScriptObject* list = actions::ScriptRuntime::objectOf(actions::getMember(context, owner, listenersKey));
    if (list == nullptr) {
        return 0;
    }
    const double length = actions::toNumber(context, actions::getMember(context, list, lengthKey));
    if (!(length > 0)) {
        return 0;
    }
    // The listeners as they are now: a listener that adds or removes others does not change
    // this call's list.
    std::vector<ScriptValue> listeners;
    const auto count = static_cast<size_t>(length < kMaxListeners ? length : kMaxListeners);
    for (size_t i = 0; i < count; ++i) {
        actions::ScriptName* index = runtime.internAscii(std::to_string(i));
        if (index != nullptr) {
            listeners.push_back(actions::getMember(context, list, index));
        }
    }
    std::vector<ScriptValue> values;
    for (const ListenerArgument& argument : arguments) {
        if (argument.kind == ListenerArgument::Kind::Clip && argument.clip != nullptr) {
            values.push_back(actions::clipValue(runtime, *argument.clip));
        } else {
            values.push_back(runtime.makeNumber(argument.number));
        }
    }
    int called = 0;
    for (ScriptValue listener : listeners) {
        const ScriptValue function = actions::getMemberOfValue(context, listener, methodKey);
        if (actions::functionOf(function) == nullptr) {
            continue;
        }
        ScriptValue ignored;
        if (m_interpreter.callFunction(context, function, listener, values, ignored)) {
            ++called;
        }
    }
    return called;
}

} // namespace vexel

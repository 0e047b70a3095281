// Natives of Object and Function (table 101): the Object prototype's methods 0..7,
// registerClass 8, the Object/Function constructor 9, Function's call 10 and apply 11, and
// AsBroadcaster's broadcastMessage 12.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/native_tables.h"
#include "actions/primitive_wrappers.h"
#include "actions/script_array.h"
#include "actions/script_runtime.h"

namespace vexel::actions {
namespace {

enum ObjectNative : int32_t {
    kWatch = 0,
    kUnwatch = 1,
    kAddProperty = 2,
    kValueOf = 3,
    kToString = 4,
    kHasOwnProperty = 5,
    kIsPrototypeOf = 6,
    kIsPropertyEnumerable = 7,
    kRegisterClass = 8,
    kConstructor = 9,
    kCall = 10,
    kApply = 11,
    kBroadcastMessage = 12,
};

ScriptValue argument(const NativeCall& call, size_t index) { return nativeArgument(call, index); }

// `this` as an object the calling code may touch, or null.
ScriptObject* thisObject(const NativeCall& call) {
    ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    return object != nullptr && canAccess(call.context, object) ? object : nullptr;
}

// The first argument as a name; null when it is missing or empty.
ScriptName* nameArgument(NativeCall& call) {
    if (call.arguments.empty()) {
        return nullptr;
    }
    ScriptName* name = toName(call.context, call.arguments[0]);
    return name != nullptr && !name->text().empty() ? name : nullptr;
}

bool isFunctionValue(ScriptValue value) {
    const ScriptObject* object = ScriptRuntime::objectOf(value);
    return object != nullptr && object->isFunction();
}

// The own slot of the name that code of the context's version can see (the version gates apply,
// flag 256 is tested by the callers), or -1.
int32_t ownSlot(const NativeCall& call, const ScriptObject& object, const ScriptName* name) {
    const int32_t slot = object.findOwn(name, call.context.nameCase());
    if (slot < 0 || !gateAllows(object.flagsAt(static_cast<uint32_t>(slot)), call.context.version)) {
        return -1;
    }
    return slot;
}

// For an array and an index name: whether the element exists (elements are own, enumerable
// properties kept apart from the slots); nothing for other objects and names.
std::optional<bool> arrayElement(ScriptObject& object, const ScriptName* name) {
    const ScriptArray* array = asArray(&object);
    const int64_t index = array != nullptr ? arrayIndexOf(name) : -1;
    if (index < 0) {
        return std::nullopt;
    }
    return array->hasElement(static_cast<uint32_t>(index));
}

ScriptValue watch(NativeCall& call) {
    ScriptObject* object = thisObject(call);
    ScriptName* name = nameArgument(call);
    const ScriptValue callback = argument(call, 1);
    if (object == nullptr || name == nullptr || !isFunctionValue(callback)) {
        return ScriptValue::boolean(false);
    }
    return ScriptValue::boolean(object->setWatcher(name, callback, argument(call, 2)));
}

ScriptValue unwatch(NativeCall& call) {
    ScriptObject* object = thisObject(call);
    ScriptName* name = nameArgument(call);
    if (object == nullptr || name == nullptr) {
        return ScriptValue::boolean(false);
    }
    return ScriptValue::boolean(object->removeWatcher(name, call.context.nameCase()));
}

// addProperty (name, getter, setter): the getter must be a function; the setter a function, or
// null or undefined for a property that ignores assignments.
ScriptValue addProperty(NativeCall& call) {
    ScriptObject* object = thisObject(call);
    ScriptName* name = nameArgument(call);
    const ScriptValue getter = argument(call, 1);
    ScriptValue setter = argument(call, 2);
    if (object == nullptr || name == nullptr || !isFunctionValue(getter)) {
        return ScriptValue::boolean(false);
    }
    if (setter.isUndefinedOrNull()) {
        setter = ScriptValue::null();
    } else if (!isFunctionValue(setter)) {
        return ScriptValue::boolean(false);
    }
    // An existing property keeps its flags (and its watcher mark) and becomes the accessor.
    const int32_t slot = object->findOwn(name, call.context.nameCase());
    ScriptName* slotName = slot >= 0 ? object->nameAt(static_cast<uint32_t>(slot)) : name;
    const uint16_t flags = slot >= 0 ? object->flagsAt(static_cast<uint32_t>(slot)) : 0;
    return ScriptValue::boolean(defineAccessor(call.context, object, slotName, getter, setter, flags));
}

ScriptValue objectToString(NativeCall& call) {
    const ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    const bool function = object != nullptr && object->isFunction();
    return call.interpreter.runtime().makeAsciiString(function ? "[type Function]" : "[object Object]");
}

ScriptValue hasOwnProperty(NativeCall& call) {
    ScriptObject* object = thisObject(call);
    ScriptName* name = nameArgument(call);
    if (object == nullptr || name == nullptr) {
        return ScriptValue::boolean(false);
    }
    if (const std::optional<bool> element = arrayElement(*object, name)) {
        return ScriptValue::boolean(*element);
    }
    const int32_t slot = ownSlot(call, *object, name);
    return ScriptValue::boolean(
        slot >= 0 && !(object->flagsAt(static_cast<uint32_t>(slot)) & PropertyFlag::kHiddenFromVersion6));
}

ScriptValue isPropertyEnumerable(NativeCall& call) {
    ScriptObject* object = thisObject(call);
    ScriptName* name = nameArgument(call);
    if (object == nullptr || name == nullptr) {
        return ScriptValue::boolean(false);
    }
    if (const std::optional<bool> element = arrayElement(*object, name)) {
        return ScriptValue::boolean(*element);
    }
    const int32_t slot = ownSlot(call, *object, name);
    return ScriptValue::boolean(slot >= 0 &&
                                !(object->flagsAt(static_cast<uint32_t>(slot)) & PropertyFlag::kDontEnum));
}

// The prototype a walk goes on with (the link when its gate lets the version see it; a clip's
// object without one inherits the MovieClip class), as member access walks it.
ScriptObject* nextPrototype(NativeCall& call, const ScriptObject& object) {
    ScriptObject* next = object.prototype();
    if (next != nullptr) {
        return gateAllows(object.prototypeFlags(), call.context.version) ? next : nullptr;
    }
    if (object.isClipObject() && object.objectClass() == ObjectClass::MovieClip) {
        return clipClassPrototype(call.context, object);
    }
    return nullptr;
}

// isPrototypeOf (o): whether `this` is on o's prototype chain. Chains may be cycles, so the walk
// stops after 256 steps as every prototype walk does, setting the abort flag.
ScriptValue isPrototypeOf(NativeCall& call) {
    const ScriptObject* prototype = ScriptRuntime::objectOf(call.thisValue);
    const ScriptObject* object = ScriptRuntime::objectOf(argument(call, 0));
    if (prototype == nullptr || object == nullptr) {
        return ScriptValue::boolean(false);
    }
    int steps = 0;
    for (const ScriptObject* current = nextPrototype(call, *object); current != nullptr;
         current = nextPrototype(call, *current)) {
        if (++steps > ScriptRuntime::kMaxPrototypeSteps) {
            call.interpreter.runtime().requestAbort();
            return ScriptValue::boolean(false);
        }
        if (current == prototype) {
            return ScriptValue::boolean(true);
        }
    }
    return ScriptValue::boolean(false);
}

// registerClass (name, constructor): a function ties the name to it in the caller's security
// domain; null or undefined removes the registration.
ScriptValue registerClass(NativeCall& call) {
    ScriptName* name = nameArgument(call);
    const ScriptValue constructor = argument(call, 1);
    if (name == nullptr) {
        return ScriptValue::boolean(false);
    }
    ScriptObject* constructorObject = nullptr;
    if (!constructor.isUndefinedOrNull()) {
        if (!isFunctionValue(constructor)) {
            return ScriptValue::boolean(false);
        }
        constructorObject = ScriptRuntime::objectOf(constructor);
    }
    return ScriptValue::boolean(call.interpreter.classRegistry().registerClass(
        call.context.domain, name, constructorObject, call.context.nameCase()));
}

// Object and Function (101, 9): a value that is neither null nor undefined converted to an
// object; otherwise a new plain object (under `new`, the object made for the call).
ScriptValue constructObject(NativeCall& call) {
    ScriptRuntime& runtime = call.interpreter.runtime();
    const ScriptValue value = argument(call, 0);
    if (!value.isUndefinedOrNull()) {
        return runtime.objectValue(toObject(call.context, value));
    }
    if (call.construct && ScriptRuntime::objectOf(call.thisValue) != nullptr) {
        return call.thisValue;
    }
    ScriptObject* object = runtime.newObject(ObjectClass::Object, call.context.domain);
    if (object == nullptr) {
        return ScriptValue::undefined();
    }
    const ScriptValue result = runtime.objectValue(object);
    ScriptObject* objectClass =
        ScriptRuntime::objectOf(getMember(call.context, call.context.global, runtime.internAscii("Object")));
    const ScriptValue prototype = getMember(call.context, objectClass, runtime.known().prototype);
    if (ScriptRuntime::objectOf(prototype) != nullptr) {
        setMember(call.context, object, runtime.known().proto, prototype, PropertyFlag::kDontEnum);
    }
    return result;
}

// Reads the elements of an array-like object: a real array directly, anything else through its
// "length" and index properties. The count is capped by the elements that really exist (stored
// elements of an array; the highest own index property of another object), so a huge "length"
// never makes a huge argument list.
class ElementReader {
public:
    ElementReader(NativeCall& call, ScriptObject* object) : m_call(call), m_object(object) {}

    // The current length (re-read at every call: scripts may change it).
    uint32_t length() {
        if (ScriptArray* array = asArray(m_object)) {
            return std::min(array->length(), array->storedCount());
        }
        const double length = toNumber(m_call.context, getMember(m_call.context, m_object, lengthName()));
        if (!(length >= 1)) {
            return 0;
        }
        return static_cast<uint32_t>(std::min(length, static_cast<double>(highestOwnIndex() + 1)));
    }

    ScriptValue at(uint32_t index) {
        if (ScriptArray* array = asArray(m_object)) {
            return array->element(index);
        }
        ScriptName* name = m_call.interpreter.runtime().internAscii(std::to_string(index));
        return getMember(m_call.context, m_object, name);
    }

private:
    ScriptName* lengthName() const { return m_call.interpreter.runtime().known().length; }

    int64_t highestOwnIndex() const {
        int64_t highest = -1;
        for (uint32_t i = 0; i < m_object->slotEnd(); ++i) {
            if (const ScriptName* name = m_object->nameAt(i)) {
                highest = std::max(highest, arrayIndexOf(name));
            }
        }
        return highest;
    }

    NativeCall& m_call;
    ScriptObject* m_object;
};

// `this` of call and apply: the first argument converted to an object, the global object when it
// is missing, null or undefined. Null when the object's domain does not admit the caller.
ScriptObject* callThis(NativeCall& call) {
    const ScriptValue value = argument(call, 0);
    ScriptObject* object = value.isUndefinedOrNull() ? nullptr : toObject(call.context, value);
    if (object == nullptr) {
        object = call.context.global;
    }
    return object != nullptr && canAccess(call.context, object) ? object : nullptr;
}

ScriptValue callWith(NativeCall& call, ScriptObject* self, std::span<const ScriptValue> arguments) {
    ScriptValue result;
    call.context.calls->callFunction(call.context, call.thisValue,
                                     call.interpreter.runtime().objectValue(self), arguments, result);
    return result;
}

ScriptValue functionCall(NativeCall& call) {
    if (!isFunctionValue(call.thisValue) || call.context.calls == nullptr) {
        return ScriptValue::undefined();
    }
    ScriptObject* self = callThis(call);
    if (self == nullptr) {
        return ScriptValue::undefined();
    }
    const std::span<const ScriptValue> rest =
        call.arguments.empty() ? std::span<const ScriptValue>() : call.arguments.subspan(1);
    return callWith(call, self, rest);
}

ScriptValue functionApply(NativeCall& call) {
    if (!isFunctionValue(call.thisValue) || call.context.calls == nullptr) {
        return ScriptValue::undefined();
    }
    ScriptObject* self = callThis(call);
    if (self == nullptr) {
        return ScriptValue::undefined();
    }
    ScriptRuntime& runtime = call.interpreter.runtime();
    ValueStack elements(runtime.collector(), ScriptArray::kMaxElements);
    if (ScriptObject* list = ScriptRuntime::objectOf(argument(call, 1));
        list != nullptr && canAccess(call.context, list)) {
        ElementReader reader(call, list);
        // The count is taken once; reading an element may run a getter that changes the list.
        const uint32_t count = reader.length();
        for (uint32_t i = 0; i < count && !runtime.abortRequested(); ++i) {
            if (!elements.push(reader.at(i))) {
                break;
            }
        }
    }
    if (runtime.abortRequested()) {
        return ScriptValue::undefined();
    }
    std::vector<ScriptValue> view(elements.size());
    for (size_t i = 0; i < view.size(); ++i) {
        view[i] = elements.at(i);
    }
    return callWith(call, self, view);
}

// broadcastMessage (event name, arguments...): calls the method of that name of every listener in
// `this`'s "_listeners" array. Before version 7 the live array is walked, its length re-read at
// each step; from 7 a copy taken at the start. True when any method was called.
ScriptValue broadcastMessage(NativeCall& call) {
    ScriptObject* broadcaster = thisObject(call);
    ScriptName* event = nameArgument(call);
    if (broadcaster == nullptr || event == nullptr) {
        return ScriptValue::boolean(false);
    }
    ScriptRuntime& runtime = call.interpreter.runtime();
    ScriptObject* listeners =
        ScriptRuntime::objectOf(getMember(call.context, broadcaster, runtime.internAscii("_listeners")));
    if (listeners == nullptr || !canAccess(call.context, listeners) || call.context.calls == nullptr) {
        return ScriptValue::boolean(false);
    }
    // The list stays reachable while listeners run, whatever they do to `_listeners`.
    GcRoot<ScriptObject> keepListeners(runtime.collector(), listeners);
    const std::span<const ScriptValue> rest = call.arguments.subspan(1);
    bool called = false;
    auto notify = [&](ScriptValue listener) {
        ScriptObject* object = ScriptRuntime::objectOf(listener);
        if (object == nullptr) {
            return;
        }
        const ScriptValue method = getMember(call.context, object, event);
        if (!isFunctionValue(method)) {
            return;
        }
        ScriptValue ignored;
        call.context.calls->callFunction(call.context, method, listener, rest, ignored);
        called = true;
    };
    auto stopped = [&] { return runtime.abortRequested() || call.interpreter.exceptionPending(); };
    ElementReader reader(call, listeners);
    if (call.context.version < 7) {
        for (uint32_t i = 0; i < reader.length() && !stopped(); ++i) {
            notify(reader.at(i));
        }
    } else {
        ValueStack copy(runtime.collector(), ScriptArray::kMaxElements);
        const uint32_t count = reader.length();
        for (uint32_t i = 0; i < count && !stopped(); ++i) {
            if (!copy.push(reader.at(i))) {
                break;
            }
        }
        for (size_t i = 0; i < copy.size() && !stopped(); ++i) {
            notify(copy.at(i));
        }
    }
    return ScriptValue::boolean(called);
}

} // namespace

ScriptValue objectNatives(NativeCall& call) {
    switch (call.index) {
    case kWatch:
        return watch(call);
    case kUnwatch:
        return unwatch(call);
    case kAddProperty:
        return addProperty(call);
    case kValueOf:
        return call.thisValue;
    case kToString:
        return objectToString(call);
    case kHasOwnProperty:
        return hasOwnProperty(call);
    case kIsPrototypeOf:
        return isPrototypeOf(call);
    case kIsPropertyEnumerable:
        return isPropertyEnumerable(call);
    case kRegisterClass:
        return registerClass(call);
    case kConstructor:
        return constructObject(call);
    case kCall:
        return functionCall(call);
    case kApply:
        return functionApply(call);
    case kBroadcastMessage:
        return broadcastMessage(call);
    default:
        return ScriptValue::undefined();
    }
}

} // namespace vexel::actions

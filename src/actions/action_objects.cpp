// Variable, member and object actions.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/script_array.h"
#include "actions/primitive_wrappers.h"
#include "actions/target_path.h"
#include "actions/variables.h"
#include "display/instance.h"

namespace vexel::actions {
namespace {

// The array element an integer name reads or writes directly, without interning the name:
// the array when `target` is one the context may touch and the name a non-negative integer.
ScriptArray* directElementArray(const ExecutionContext& context, ScriptValue target, ScriptValue name) {
    // Only non-negative integer names qualify. A string such as "3" or a negative number goes
    // through interning and the general member path.
    if (!name.isInteger() || name.asInteger() < 0) {
        return nullptr;
    }
    ScriptArray* array = asArray(target);
    return array != nullptr && canAccess(context, array) ? array : nullptr;
}

} // namespace

// The name may be anything getVariable accepts. Resolution, including the scope chain, is left to
// getVariable.
template <> StepResult Interpreter::execute<ActionCode::GET_VARIABLE>() {
    ScriptValue name = pop();
    push(getVariable(m_context, name));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SET_VARIABLE>() {
    // The value is on top with the name under it, so the value pops first.
    ScriptValue value = pop();
    ScriptValue name = pop();
    setVariable(m_context, name, value);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::GET_MEMBER>() {
    ScriptValue nameValue = pop();
    ScriptValue target = pop();
    // Integer reads of an accessible array take this path. When the element is absent (a hole or
    // an index past the end), control falls through to the named lookup, so prototype members and
    // other properties still answer.
    if (ScriptArray* array = directElementArray(m_context, target, nameValue)) {
        const auto index = static_cast<uint32_t>(nameValue.asInteger());
        if (array->hasElement(index)) {
            push(array->element(index));
            return StepResult::Continue;
        }
    }
    // A name value that toName cannot convert pushes undefined.
    ScriptName* name = toName(m_context, nameValue);
    if (name == nullptr) {
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    // Strings, numbers and booleans answer as their wrapper objects would (`s.length`).
    push(isWrappablePrimitive(target) ? getPrimitiveMember(m_context, target, name)
                                      : getMemberOfValue(m_context, target, name));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SET_MEMBER>() {
    // The stack holds target, name, value, with the value on top. An array store by integer never
    // interns the name.
    ScriptValue value = pop();
    ScriptValue nameValue = pop();
    ScriptValue target = pop();
    if (ScriptArray* array = directElementArray(m_context, target, nameValue)) {
        array->setElement(static_cast<uint32_t>(nameValue.asInteger()), value);
        return StepResult::Continue;
    }
    ScriptObject* object = ScriptRuntime::objectOf(target);
    ScriptName* name = toName(m_context, nameValue);
    // Stores to a non-object target, to a name that cannot be converted, or to the empty name are
    // dropped without a trace.
    if (object == nullptr || name == nullptr || name == m_runtime.names().empty()) {
        return StepResult::Continue;
    }
    setMember(m_context, object, name, value);
    return StepResult::Continue;
}

// Pushes whether a delete happened. An object target deletes its own member. A non-object target
// pushes false from version 7 on.
template <> StepResult Interpreter::execute<ActionCode::DELETE_MEMBER>() {
    ScriptValue nameValue = pop();
    ScriptValue target = pop();
    ScriptName* name = toName(m_context, nameValue);
    ScriptObject* object = ScriptRuntime::objectOf(target);
    if (name == nullptr) {
        pushBoolean(false);
        return StepResult::Continue;
    }
    if (object != nullptr) {
        pushBoolean(deleteMember(m_context, object, name));
        return StepResult::Continue;
    }
    if (m_context.version >= 7) {
        pushBoolean(false);
        return StepResult::Continue;
    }
    // Before version 7 the name is deleted from the scope chain instead.
    SearchList list = buildSearchList(m_context);
    // Only the first search-list entry that owns a visible member of that name is tried. Its
    // delete result is pushed even when false, and later entries are never consulted.
    for (size_t i = 0; i < list.count; ++i) {
        if (findVisibleOwn(m_context, *list.objects[i], name) >= 0) {
            pushBoolean(deleteMember(m_context, list.objects[i], name));
            return StepResult::Continue;
        }
    }
    pushBoolean(false);
    return StepResult::Continue;
}

// Works like DELETE_MEMBER with a non-object target before version 7, but for every version.
template <> StepResult Interpreter::execute<ActionCode::DELETE_NAME>() {
    ScriptName* name = toName(m_context, pop());
    if (name == nullptr) {
        pushBoolean(false);
        return StepResult::Continue;
    }
    SearchList list = buildSearchList(m_context);
    for (size_t i = 0; i < list.count; ++i) {
        if (findVisibleOwn(m_context, *list.objects[i], name) >= 0) {
            pushBoolean(deleteMember(m_context, list.objects[i], name));
            return StepResult::Continue;
        }
    }
    pushBoolean(false);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::DEFINE_LOCAL>() {
    ScriptValue value = pop();
    ScriptValue nameValue = pop();
    // In a function frame that has an activation object, the local is stored there without
    // inheriting. At top level, or in a call made without an activation object, the value goes to
    // the target object as an ordinary member.
    if (m_frame->kind != FrameKind::TopLevel && m_frame->roots.activation != nullptr) {
        if (ScriptName* name = toName(m_context, nameValue)) {
            setMember(m_context, m_frame->roots.activation, name, value, 0, kSetNoInherit);
        }
        return StepResult::Continue;
    }
    if (ScriptObject* target = targetObject()) {
        if (ScriptName* name = toName(m_context, nameValue)) {
            setMember(m_context, target, name, value);
        }
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::DECLARE_LOCAL>() {
    ScriptValue nameValue = pop();
    ScriptName* name = toName(m_context, nameValue);
    if (name == nullptr) {
        return StepResult::Continue;
    }
    if (m_frame->kind != FrameKind::TopLevel && m_frame->roots.activation != nullptr) {
        // Declaring only creates the name as undefined when it is not already an own visible
        // member, so re-declaring keeps an existing value.
        if (findVisibleOwn(m_context, *m_frame->roots.activation, name) < 0) {
            setMember(m_context, m_frame->roots.activation, name, ScriptValue::undefined(), 0, kSetNoInherit);
        }
        return StepResult::Continue;
    }
    ScriptObject* target = targetObject();
    if (target != nullptr && findVisibleOwn(m_context, *target, name) < 0) {
        setMember(m_context, target, name, ScriptValue::undefined());
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::INIT_ARRAY>() {
    const double requested = toNumber(m_context, pop());
    // A negative count pushes undefined and consumes none of the listed values.
    if (requested < 0) {
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    // Never more values than the stack holds; NaN gives 0.
    const size_t count =
        requested >= 1 ? static_cast<size_t>(std::min(requested, static_cast<double>(m_stack.size()))) : 0;
    ScriptArray* array = newArray(m_context);
    const size_t first = m_stack.size() - count;
    // If allocation or reservation fails, the listed values are still consumed and undefined is
    // pushed in their place.
    if (array == nullptr || !array->reserve(static_cast<uint32_t>(std::min<size_t>(count, ScriptArray::kMaxElements)))) {
        m_stack.cutTo(first);
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    // The first value popped (the top of the stack) is element 0.
    for (size_t i = 0; i < count; ++i) {
        // For example, with a, b, c pushed in that order and a count of 3, first is 0. Element 0
        // reads index 2 (c), element 1 reads b, and element 2 reads a.
        array->setElement(static_cast<uint32_t>(i), m_stack.at(first + count - 1 - i));
    }
    m_stack.cutTo(first);
    push(ScriptValue::fromRawObject(array));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::INIT_OBJECT>() {
    const double requested = toNumber(m_context, pop());
    // The 1e9 cap keeps the cast to size_t in range for huge or infinite counts. A NaN fails the
    // comparison and gives 0. For example, 5 requested with 7 values left gives min(5, 3) = 3
    // pairs and first = 1.
    size_t pairs = requested > 0 ? static_cast<size_t>(std::min(requested, 1e9)) : 0;
    pairs = std::min(pairs, m_stack.size() / 2);
    const size_t first = m_stack.size() - 2 * pairs;
    ScriptObject* object = m_runtime.newObject();
    if (object == nullptr) {
        m_stack.cutTo(first);
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    // The object rides on top of the stack while the lookups and stores below run. It is popped as
    // the result before the pairs are cut.
    push(m_runtime.objectValue(object));
    // "__proto__" and one slot per pair, allocated in one go. A failure leaves the object as it
    // was; the stores below then fail as they would have anyway.
    object->reserveSlots(static_cast<uint32_t>(std::min<size_t>(pairs + 1, ScriptObject::kMaxSlots + 1)));
    // The global "Object" class's prototype, as classPrototype finds it (without interning the
    // class name on every object).
    if (m_objectClassName == nullptr) {
        // The interned name is cached. If interning fails, the next INIT_OBJECT tries again.
        m_objectClassName = m_runtime.internAscii("Object");
    }
    ScriptObject* objectClass = m_objectClassName != nullptr && m_context.global != nullptr
                                    ? ScriptRuntime::objectOf(getMember(m_context, m_context.global, m_objectClassName))
                                    : nullptr;
    // "__proto__" is set only when both the global Object and its prototype resolve to objects.
    // Otherwise the new object has none.
    if (ScriptObject* prototype = objectClass != nullptr ? ScriptRuntime::objectOf(getMember(
                                                               m_context, objectClass, m_runtime.known().prototype))
                                                         : nullptr) {
        setMember(m_context, object, m_runtime.known().proto, m_runtime.objectValue(prototype), PropertyFlag::kDontEnum);
    }
    // Pairs are popped value first, then name: the top pair is set first.
    for (size_t i = 0; i < pairs; ++i) {
        // With 2 pairs and first 0, the stack is n1 v1 n2 v2 plus the object. Step 0 reads v2 at
        // index 3 with name n2 at index 2, and step 1 reads v1 at index 1. If a name repeats, the
        // pair pushed earlier wins.
        const size_t valueIndex = first + 2 * (pairs - 1 - i) + 1;
        ScriptName* name = toName(m_context, m_stack.at(valueIndex - 1));
        if (name != nullptr) {
            setMember(m_context, object, name, m_stack.at(valueIndex));
        }
    }
    ScriptValue result = pop();
    m_stack.cutTo(first);
    push(result);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::TYPE_OF>() {
    ScriptValue value = pop();
    std::string_view type = "object";
    // Values not matched below report "object".
    switch (value.kind()) {
    case ValueKind::Integer:
    case ValueKind::Number:
        type = "number";
        break;
    case ValueKind::String:
    case ValueKind::Name:
        type = "string";
        break;
    case ValueKind::Special:
        type = value.isBoolean() ? "boolean" : value.isNull() ? "null" : "undefined";
        break;
    case ValueKind::ClipReference: {
        Instance* clip = instanceOfValue(value);
        // A button's object has a holder timeline too, but is no movie clip.
        type = clip != nullptr && clip->timeline() != nullptr && clip->kind() != CharacterKind::Button ? "movieclip"
                                                                                                       : "object";
        break;
    }
    case ValueKind::Object:
        // A value reports "function" if functionOf finds a function or the object itself says it
        // is one.
        type = functionOf(value) != nullptr || value.asRawObject()->isFunction() ? "function" : "object";
        break;
    case ValueKind::Indirect:
        // Indirect values report "undefined".
        type = "undefined";
        break;
    }
    push(m_runtime.makeAsciiString(type));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::TARGET_PATH>() {
    ScriptValue value = pop();
    // Only clip references that still resolve to an instance get a path. Anything else pushes
    // undefined.
    Instance* clip = value.isClipReference() ? instanceOfValue(value) : nullptr;
    if (clip == nullptr) {
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    pushText(targetPath(*clip, PathForm::Dotted));
    return StepResult::Continue;
}

namespace {

void pushEnumeration(Interpreter& interpreter, ExecutionContext& context, ScriptObject* object,
                     const std::function<void(ScriptValue)>& push) {
    (void)interpreter;
    // An undefined value is pushed first as the end marker, then one name value per enumerated
    // name. A null object therefore leaves only the marker.
    push(ScriptValue::undefined());
    if (object == nullptr) {
        return;
    }
    std::vector<ScriptName*> names;
    enumerateNames(context, object, names);
    for (ScriptName* name : names) {
        push(ScriptValue::fromName(name));
    }
}

} // namespace

template <> StepResult Interpreter::execute<ActionCode::ENUMERATE_VALUE>() {
    // Enumerates the popped value itself. ENUMERATE_NAME below first resolves the popped value as
    // a variable name.
    ScriptObject* object = ScriptRuntime::objectOf(pop());
    pushEnumeration(*this, m_context, object, [this](ScriptValue value) { push(value); });
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::ENUMERATE_NAME>() {
    ScriptValue value = getVariable(m_context, pop());
    ScriptObject* object = ScriptRuntime::objectOf(value);
    pushEnumeration(*this, m_context, object, [this](ScriptValue item) { push(item); });
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::INSTANCE_OF>() {
    ScriptValue constructor = pop();
    ScriptValue value = pop();
    // The constructor is on top and the value under it.
    return pushComparison(isInstanceOf(m_context, value, constructor));
}

template <> StepResult Interpreter::execute<ActionCode::CAST>() {
    // Here the value is on top with the constructor under it, the reverse of INSTANCE_OF. A failed
    // test pushes null in place of the value.
    ScriptValue value = pop();
    ScriptValue constructor = pop();
    push(isInstanceOf(m_context, value, constructor) ? value : ScriptValue::null());
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::IMPLEMENTS>() {
    ScriptObject* constructor = ScriptRuntime::objectOf(pop());
    // Under the constructor sits a count, and under that the interfaces, the nearest first. The
    // listed values are cut even when nothing is installed.
    const size_t count = popCount();
    const size_t first = m_stack.size() - count;
    ScriptObject* prototype =
        constructor != nullptr ? ScriptRuntime::objectOf(getMember(m_context, constructor, m_runtime.known().prototype))
                               : nullptr;
    if (prototype != nullptr && count > 0) {
        // Native memory, but each pointer is also still on the operand stack (via its constructor)
        // until the list is installed.
        std::vector<ScriptObject*> interfaces;
        for (size_t i = 0; i < count; ++i) {
            // Entries that are not objects, or whose prototype is not an object, are skipped, so
            // the installed list can be shorter than the count.
            ScriptObject* interface = ScriptRuntime::objectOf(m_stack.at(first + count - 1 - i));
            ScriptObject* interfacePrototype =
                interface != nullptr ? ScriptRuntime::objectOf(getMember(m_context, interface, m_runtime.known().prototype))
                                     : nullptr;
            if (interfacePrototype != nullptr) {
                interfaces.push_back(interfacePrototype);
            }
        }
        prototype->setInterfaces(interfaces);
    }
    m_stack.cutTo(first);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::EXTENDS>() {
    ScriptValue superValue = pop();
    ScriptValue subValue = pop();
    ScriptObject* super = ScriptRuntime::objectOf(superValue);
    ScriptObject* sub = ScriptRuntime::objectOf(subValue);
    // Unless both values are objects, nothing is pushed and nothing changes.
    if (super == nullptr || sub == nullptr) {
        return StepResult::Continue;
    }
    // Both values and the new prototype are pushed again while the members are set, then popped,
    // so the stack ends with neither.
    push(subValue);
    push(superValue);
    ScriptObject* prototype = m_runtime.newObject();
    if (prototype != nullptr) {
        push(m_runtime.objectValue(prototype));
        ScriptValue superPrototype = getMember(m_context, super, m_runtime.known().prototype);
        // The new prototype inherits from the superclass's prototype and records the superclass in
        // a hidden constructor slot. The superclass constructor is not called.
        setMember(m_context, prototype, m_runtime.known().proto, superPrototype, 0);
        defineProperty(m_context, prototype, m_runtime.known().constructorInternal, superValue, PropertyFlag::kDontEnum);
        // The subclass's prototype is replaced by the new object, hidden from enumeration and
        // protected from delete.
        defineProperty(m_context, sub, m_runtime.known().prototype, m_runtime.objectValue(prototype),
                       PropertyFlag::kDontEnum | PropertyFlag::kDontDelete);
        pop();
    }
    pop();
    pop();
    return StepResult::Continue;
}

} // namespace vexel::actions

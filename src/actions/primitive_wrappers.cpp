/*
 * Turns strings, numbers and booleans into wrapper objects, and answers member reads on such
 * primitives without wrapping them. wrapperClass maps a primitive to its class code and the name
 * of its global constructor. classPrototype then reads that constructor's "prototype" from the
 * global object through ordinary member access, so a script that replaces the global constructor
 * changes what later wrappers and primitive lookups inherit. Both toObject and primitivePrototype
 * go through this pair, and nothing is cached between calls.
 */
#include "actions/primitive_wrappers.h"

#include <algorithm>
#include <string_view>

#include "actions/conversions.h"
#include "actions/member_access.h"
#include "actions/script_runtime.h"
#include "script/string_units.h"

namespace vexel::actions {
namespace {

// The class a wrapper of the value has, and the global constructor that names it.
bool wrapperClass(ScriptValue value, ObjectClass& objectClass, std::string_view& constructorName) {
    if (value.isText()) {
        objectClass = ObjectClass::String;
        constructorName = "String";
    } else if (value.isNumber()) {
        objectClass = ObjectClass::Number;
        constructorName = "Number";
    } else if (value.isBoolean()) {
        objectClass = ObjectClass::Boolean;
        constructorName = "Boolean";
    } else {
        // Undefined, null and objects have no wrapper class, and the out-parameters are left as
        // the caller set them.
        return false;
    }
    return true;
}


} // namespace

ScriptObject* classPrototype(ExecutionContext& context, std::string_view constructorName) {
    ScriptRuntime& runtime = *context.runtime;
    ScriptName* name = runtime.internAscii(constructorName);
    // A name that could not be interned, or a context without a global object, gives no prototype.
    if (name == nullptr || context.global == nullptr) {
        return nullptr;
    }
    ScriptObject* constructor = ScriptRuntime::objectOf(getMember(context, context.global, name));
    if (constructor == nullptr) {
        return nullptr;
    }
    return ScriptRuntime::objectOf(getMember(context, constructor, runtime.known().prototype));
}

bool isWrappablePrimitive(ScriptValue value) { return value.isText() || value.isNumber() || value.isBoolean(); }

ScriptObject* primitivePrototype(ExecutionContext& context, ScriptValue value) {
    ObjectClass objectClass = ObjectClass::Object;
    std::string_view constructorName;
    if (context.runtime == nullptr || !wrapperClass(value, objectClass, constructorName)) {
        return nullptr;
    }
    return classPrototype(context, constructorName);
}

int32_t stringLength(const ExecutionContext& context, std::u16string_view text) {
    // Before version 6 the count comes from codePointCount over the text; from 6 on it is the
    // number of UTF-16 units.
    const size_t length = context.version < 6 ? script::codePointCount(text) : text.size();
    // The clamp keeps a text longer than INT32_MAX units from wrapping to a negative length.
    return static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
}

ScriptValue getPrimitiveMember(ExecutionContext& context, ScriptValue primitive, ScriptName* name) {
    if (context.runtime == nullptr || name == nullptr) {
        return ScriptValue::undefined();
    }
    // The length is taken from the text itself, so it holds whatever String's prototype defines,
    // and the name match follows the context's case rule.
    if (primitive.isText() && name->matches(context.runtime->known().length, context.nameCase())) {
        return ScriptValue::integer(stringLength(context, textOf(primitive)));
    }
    ScriptObject* prototype = primitivePrototype(context, primitive);
    return prototype != nullptr ? getMember(context, prototype, name) : ScriptValue::undefined();
}

ScriptObject* toObject(ExecutionContext& context, ScriptValue value) {
    // An object is returned as it is, with no new wrapper made.
    if (ScriptObject* object = ScriptRuntime::objectOf(value)) {
        return object;
    }
    ObjectClass objectClass = ObjectClass::Object;
    std::string_view constructorName;
    if (context.runtime == nullptr || !wrapperClass(value, objectClass, constructorName)) {
        return nullptr;
    }
    ScriptRuntime& runtime = *context.runtime;
    // The wrapper belongs to the caller's domain.
    ScriptObject* wrapper = runtime.newObject(objectClass, context.domain);
    if (wrapper == nullptr) {
        return nullptr;
    }
    wrapper->setPrimitive(value);
    // The __proto__ link is set only when the class prototype is found, and kDontEnum keeps it out
    // of enumeration.
    if (ScriptObject* prototype = classPrototype(context, constructorName)) {
        setMember(context, wrapper, runtime.known().proto, runtime.objectValue(prototype), PropertyFlag::kDontEnum);
    }
    // A string wrapper's length is fixed when it is made, as a read-only, undeletable,
    // non-enumerable own property; "abc" gets 3.
    if (value.isText()) {
        defineProperty(context, wrapper, runtime.known().length,
                       ScriptValue::integer(stringLength(context, textOf(value))),
                       PropertyFlag::kDontEnum | PropertyFlag::kDontDelete | PropertyFlag::kReadOnly);
    }
    return wrapper;
}

} // namespace vexel::actions

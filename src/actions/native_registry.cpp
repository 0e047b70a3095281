/*
 * Maps native table numbers to dispatcher functions, and builds the script function objects that
 * carry a (table, index) pair for their dispatcher. Lookup is a binary search over a constant
 * array that compile-time checks keep sorted and at a fixed count. makeNumberedNative wraps a
 * dispatcher in a function object; the context overload also links it to the global object's
 * `Function.prototype`, and makeNativeClass adds a fresh prototype object linked to
 * `Object.prototype`. The script-visible "ASnative" and "ASconstructor" read two numbers from
 * their arguments and call these builders, giving undefined on any failure.
 */
#include "actions/native_registry.h"

#include <algorithm>
#include <array>
#include <utility>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/native_tables.h"
#include "actions/script_runtime.h"

namespace vexel::actions {
namespace {

// Many table numbers share the same dispatcher; the table number alone picks the dispatcher, and
// the index is stored on the function object.
struct TableEntry {
    int32_t table;
    NativeFunction dispatcher;
};

// Sorted by table number.
constexpr std::array kTables = {
    TableEntry{1, propertyFlagNatives},    TableEntry{2, unboundNatives},
    TableEntry{3, unboundNatives},         TableEntry{4, bindingNatives},
    TableEntry{5, unboundNatives},         TableEntry{9, unboundNatives},
    TableEntry{11, unboundNatives},        TableEntry{12, unboundNatives},
    TableEntry{13, unboundNatives},        TableEntry{14, unboundNatives},
    TableEntry{15, unboundNatives},        TableEntry{100, globalFunctionNatives},
    TableEntry{101, objectNatives},        TableEntry{102, unboundNatives},
    TableEntry{103, dateNatives},          TableEntry{104, unboundNatives},
    TableEntry{105, unboundNatives},       TableEntry{106, numberNatives},
    TableEntry{107, booleanNatives},       TableEntry{110, unboundNatives},
    TableEntry{111, unboundNatives},       TableEntry{112, unboundNatives},
    TableEntry{113, unboundNatives},       TableEntry{200, mathNatives},
    TableEntry{250, timerNatives},         TableEntry{251, stringNatives},
    TableEntry{252, arrayNatives},         TableEntry{253, unboundNatives},
    TableEntry{300, unboundNatives},       TableEntry{301, unboundNatives},
    TableEntry{400, unboundNatives},       TableEntry{500, unboundNatives},
    TableEntry{600, unboundNatives},       TableEntry{666, unboundNatives},
    TableEntry{667, unboundNatives},       TableEntry{700, unboundNatives},
    TableEntry{800, unboundNatives},       TableEntry{900, unboundNatives},
    TableEntry{901, unboundNatives},       TableEntry{1066, unboundNatives},
    TableEntry{1067, unboundNatives},      TableEntry{1100, unboundNatives},
    TableEntry{1101, unboundNatives},      TableEntry{1102, unboundNatives},
    TableEntry{1103, unboundNatives},      TableEntry{1105, unboundNatives},
    TableEntry{1106, unboundNatives},      TableEntry{1107, unboundNatives},
    TableEntry{1108, unboundNatives},      TableEntry{1109, unboundNatives},
    TableEntry{1110, unboundNatives},      TableEntry{1111, unboundNatives},
    TableEntry{1112, unboundNatives},      TableEntry{1999, unboundNatives},
    TableEntry{2100, unboundNatives},      TableEntry{2101, unboundNatives},
    TableEntry{2102, unboundNatives},      TableEntry{2104, unboundNatives},
    TableEntry{2106, unboundNatives},      TableEntry{2107, unboundNatives},
    TableEntry{2150, unboundNatives},      TableEntry{2151, unboundNatives},
    TableEntry{2198, unboundNatives},      TableEntry{2200, unboundNatives},
    TableEntry{2201, unboundNatives},      TableEntry{2204, unboundNatives},
    TableEntry{2205, unboundNatives},      TableEntry{2341, unboundNatives},
    TableEntry{2401, unboundNatives},
};

// Strictly increasing order is what lower_bound needs, and it also rules out a table number listed
// twice.
constexpr bool tablesSorted() {
    for (size_t i = 1; i < kTables.size(); ++i) {
        if (kTables[i - 1].table >= kTables[i].table) {
            return false;
        }
    }
    return true;
}
static_assert(tablesSorted(), "the native table registry must be sorted by table number");
// Adding or removing an entry must update this count too.
static_assert(kTables.size() == 69, "the registry holds 69 tables");

// The own value of `name` (exact name, gates ignored) on an object as an object; null otherwise.
ScriptObject* ownObject(ScriptObject* object, ScriptName* name) {
    if (object == nullptr || name == nullptr) {
        return nullptr;
    }
    // Matching is exact-case whatever the script's version, so a global spelled "object" would not
    // be found for "Object".
    const int32_t slot = object->findOwn(name, NameCase::Sensitive);
    return slot >= 0 ? ScriptRuntime::objectOf(object->valueAt(static_cast<uint32_t>(slot))) : nullptr;
}

// The prototype of a class of the global object (`Object`, `Function`), or null.
ScriptObject* globalClassPrototype(ExecutionContext& context, const char* className) {
    if (context.runtime == nullptr) {
        return nullptr;
    }
    ScriptRuntime& runtime = *context.runtime;
    // Two lookups: the class constructor on the global object, then that constructor's own
    // `prototype`; a null interned name or a missing or non-object value at either step gives
    // null.
    ScriptObject* constructor = ownObject(context.global, runtime.internAscii(className));
    return ownObject(constructor, runtime.known().prototype);
}

// ASnative (table, index) and ASconstructor (table, index): both numbers by ToInt32.
bool numberArguments(NativeCall& call, int32_t& table, int32_t& index) {
    // Fewer than two arguments make the caller return undefined; arguments past the second are
    // ignored.
    if (call.arguments.size() < 2) {
        return false;
    }
    table = toInt32(call.context, call.arguments[0]);
    index = toInt32(call.context, call.arguments[1]);
    return true;
}

ScriptValue asNative(NativeCall& call) {
    int32_t table = 0;
    int32_t index = 0;
    if (!numberArguments(call, table, index)) {
        return ScriptValue::undefined();
    }
    // The context overload is used so that functions made by scripts inherit `Function.prototype`;
    // an unknown table number gives undefined, not an error.
    ScriptFunction* function = makeNumberedNative(call.context, call.interpreter, table, index);
    return function != nullptr ? call.interpreter.runtime().objectValue(function) : ScriptValue::undefined();
}

ScriptValue asConstructor(NativeCall& call) {
    int32_t table = 0;
    int32_t index = 0;
    if (!numberArguments(call, table, index)) {
        return ScriptValue::undefined();
    }
    ScriptFunction* function = makeNativeClass(call.context, call.interpreter, table, index);
    return function != nullptr ? call.interpreter.runtime().objectValue(function) : ScriptValue::undefined();
}

} // namespace

NativeFunction nativeTableDispatcher(int32_t table) {
    const auto* found =
        std::lower_bound(kTables.begin(), kTables.end(), table,
                         [](const TableEntry& entry, int32_t key) { return entry.table < key; });
    return found != kTables.end() && found->table == table ? found->dispatcher : nullptr;
}

ScriptFunction* makeNumberedNative(Interpreter& interpreter, int32_t table, int32_t index) {
    NativeFunction dispatcher = nativeTableDispatcher(table);
    if (dispatcher == nullptr) {
        return nullptr;
    }
    ScriptFunction* function = interpreter.makeNativeFunction(dispatcher);
    if (function != nullptr) {
        // The number is stamped only on a function that was actually made; a null function goes
        // back to the caller as it is.
        function->setNativeNumber(table, index);
    }
    return function;
}

ScriptObject* functionPrototypeOf(ExecutionContext& context) {
    return globalClassPrototype(context, "Function");
}

ScriptFunction* makeNumberedNative(ExecutionContext& context, Interpreter& interpreter, int32_t table,
                                   int32_t index) {
    ScriptFunction* function = makeNumberedNative(interpreter, table, index);
    if (function == nullptr) {
        return nullptr;
    }
    // When the global object has no `Function` or it has no `prototype`, the function is returned
    // without a `proto` link; the result of defineProperty is not checked.
    if (ScriptObject* prototype = functionPrototypeOf(context)) {
        defineProperty(context, function, interpreter.runtime().known().proto,
                       interpreter.runtime().objectValue(prototype),
                       PropertyFlag::kDontEnum | PropertyFlag::kDontDelete);
    }
    return function;
}

ScriptFunction* makeNativeClass(ExecutionContext& context, Interpreter& interpreter, int32_t table,
                                int32_t index) {
    ScriptRuntime& runtime = interpreter.runtime();
    ScriptFunction* function = makeNumberedNative(context, interpreter, table, index);
    if (function == nullptr) {
        return nullptr;
    }
    // The function is rooted because newObject allocates and could otherwise collect it before it
    // is stored anywhere.
    GcRoot<ScriptFunction> keep(runtime.collector(), function);
    ScriptObject* prototype = runtime.newObject();
    if (prototype == nullptr) {
        // If the prototype cannot be allocated, the function is still returned, just without
        // "constructor" or "prototype", so callers cannot tell this case from success.
        return function;
    }
    const uint16_t hidden = PropertyFlag::kDontEnum | PropertyFlag::kDontDelete;
    defineProperty(context, prototype, runtime.known().constructor, runtime.objectValue(function), hidden);
    defineProperty(context, function, runtime.known().prototype, runtime.objectValue(prototype), hidden);
    // The prototype's own prototype is Object's (none while Object itself is being made).
    ScriptObject* objectPrototype = globalClassPrototype(context, "Object");
    if (objectPrototype != nullptr && objectPrototype != prototype) {
        // This link gets only kDontEnum, so a script can delete it, unlike the `proto` link of the
        // function itself.
        defineProperty(context, prototype, runtime.known().proto, runtime.objectValue(objectPrototype),
                       PropertyFlag::kDontEnum);
    }
    return function;
}

void defineNativeBindingFunctions(ExecutionContext& context, Interpreter& interpreter, ScriptObject* global) {
    if (global == nullptr) {
        return;
    }
    ScriptRuntime& runtime = interpreter.runtime();
    // These two functions are made with makeNativeFunction directly, so they get neither a native
    // number nor a `Function.prototype` link.
    const std::pair<const char*, NativeFunction> functions[] = {{"ASnative", asNative},
                                                                {"ASconstructor", asConstructor}};
    for (const auto& [name, native] : functions) {
        ScriptFunction* function = interpreter.makeNativeFunction(native);
        ScriptName* interned = runtime.internAscii(name);
        // A function that could not be made or a name that could not be interned skips only that
        // one definition; the other is still defined. Both are don't-enumerate but may be deleted
        // or overwritten.
        if (function != nullptr && interned != nullptr) {
            defineProperty(context, global, interned, runtime.objectValue(function), PropertyFlag::kDontEnum);
        }
    }
}

} // namespace vexel::actions

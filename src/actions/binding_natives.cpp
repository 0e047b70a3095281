// The binding natives: ASSetPropFlags (table 1), ASSetNative and ASSetNativeAccessor (table 4),
// and the answer of the tables whose features are still to come.
//
// Name lists are comma-separated. A name may carry a version prefix ("6", "7", "8", "9", "10")
// that is removed and becomes the property's version gate; a leading "1" not followed by "0" is
// removed without a gate.
#include <cstdint>
#include <string_view>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/native_registry.h"
#include "actions/native_tables.h"
#include "actions/script_runtime.h"

namespace vexel::actions {
namespace {

// A movie may hand the binding functions any text: more names than this in one call are not
// bound (a class of the library has at most a few dozen).
constexpr size_t kMaxNamesPerCall = 4096;

struct ListedName {
    std::u16string_view name;
    uint16_t gate = 0;
};

ListedName splitPrefix(std::u16string_view entry) {
    using namespace PropertyFlag;
    if (entry.empty()) {
        return {entry, 0};
    }
    switch (entry[0]) {
    case u'6':
        return {entry.substr(1), kVersion6};
    case u'7':
        return {entry.substr(1), kVersion7};
    case u'8':
        return {entry.substr(1), kVersion8};
    case u'9':
        return {entry.substr(1), kVersion9};
    case u'1':
        if (entry.size() > 1 && entry[1] == u'0') {
            return {entry.substr(2), kVersion10};
        }
        return {entry.substr(1), 0};
    default:
        return {entry, 0};
    }
}

// Calls `visit(ListedName)` for each comma-separated entry (empty ones included, so the native
// index still advances past them), at most kMaxNamesPerCall.
template <typename Visit> void forEachListedName(std::u16string_view list, Visit visit) {
    size_t start = 0;
    for (size_t count = 0; count < kMaxNamesPerCall; ++count) {
        const size_t comma = list.find(u',', start);
        const std::u16string_view entry = list.substr(
            start, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - start);
        visit(splitPrefix(entry));
        if (comma == std::u16string_view::npos) {
            break;
        }
        start = comma + 1;
    }
}

ScriptValue argument(const NativeCall& call, size_t index) { return nativeArgument(call, index); }

// ASSetPropFlags (object, names, set, clear): for each named existing own property (all of them
// when names is null) the clear bits are removed, then the set bits added. The accessor bit and
// the watcher's internal bit are never changed by a script.
ScriptValue setPropertyFlags(NativeCall& call) {
    ExecutionContext& context = call.context;
    ScriptObject* object = ScriptRuntime::objectOf(argument(call, 0));
    if (object == nullptr || context.runtime == nullptr || !canAccess(context, object)) {
        return ScriptValue::undefined();
    }
    const auto mask = [](int32_t bits) {
        return static_cast<uint16_t>(bits & PropertyFlag::kSettableByScript);
    };
    const uint16_t set = mask(toInt32(context, argument(call, 2)));
    const uint16_t clear =
        call.arguments.size() > 3 ? mask(toInt32(context, argument(call, 3))) : uint16_t{0};
    const auto apply = [&](uint32_t slot, uint16_t extra) {
        const uint16_t flags = object->flagsAt(slot);
        object->setFlagsAt(slot, static_cast<uint16_t>((flags & ~clear) | set | extra));
    };
    const ScriptValue names = argument(call, 1);
    if (names.isNull()) {
        for (uint32_t slot = 0; slot < object->slotEnd(); ++slot) {
            if (object->nameAt(slot) != nullptr) {
                apply(slot, 0);
            }
        }
        return ScriptValue::undefined();
    }
    const std::u16string list = toText(context, names);
    ScriptRuntime& runtime = *context.runtime;
    forEachListedName(list, [&](const ListedName& listed) {
        if (listed.name.empty()) {
            return;
        }
        ScriptName* name = runtime.intern(listed.name);
        const int32_t slot = name != nullptr ? object->findOwn(name, context.nameCase()) : -1;
        if (slot >= 0) {
            apply(static_cast<uint32_t>(slot), listed.gate);
        }
    });
    return ScriptValue::undefined();
}

enum class BindKind : uint8_t { Method, Accessor };

// ASSetNative (object, table, names, first index) and ASSetNativeAccessor (the same; getter i,
// setter i + 1, i advancing by 2 per name).
ScriptValue bindNatives(NativeCall& call, BindKind kind) {
    ExecutionContext& context = call.context;
    ScriptObject* object = ScriptRuntime::objectOf(argument(call, 0));
    if (object == nullptr || context.runtime == nullptr || call.arguments.size() < 3 ||
        !canAccess(context, object)) {
        return ScriptValue::undefined();
    }
    const int32_t table = toInt32(context, argument(call, 1));
    if (nativeTableDispatcher(table) == nullptr) {
        return ScriptValue::undefined();
    }
    const std::u16string list = toText(context, argument(call, 2));
    int64_t index = call.arguments.size() > 3 ? toInt32(context, argument(call, 3)) : 0;
    const int64_t step = kind == BindKind::Accessor ? 2 : 1;
    ScriptRuntime& runtime = *context.runtime;
    Interpreter& interpreter = call.interpreter;
    forEachListedName(list, [&](const ListedName& listed) {
        const int64_t first = index;
        index += step;
        if (listed.name.empty() || first + step - 1 > INT32_MAX || runtime.abortRequested()) {
            return;
        }
        ScriptName* name = runtime.intern(listed.name);
        ScriptFunction* native = makeNumberedNative(context, interpreter, table, static_cast<int32_t>(first));
        if (name == nullptr || native == nullptr) {
            return;
        }
        const ScriptValue nativeValue = runtime.objectValue(native);
        if (kind == BindKind::Method) {
            defineProperty(context, object, name, nativeValue, listed.gate);
            return;
        }
        GcRoot<ScriptFunction> keep(runtime.collector(), native);
        ScriptFunction* setter =
            makeNumberedNative(context, interpreter, table, static_cast<int32_t>(first + 1));
        const ScriptValue setterValue =
            setter != nullptr ? runtime.objectValue(setter) : ScriptValue::undefined();
        defineAccessor(context, object, name, nativeValue, setterValue, listed.gate);
    });
    return ScriptValue::undefined();
}

} // namespace

ScriptValue propertyFlagNatives(NativeCall& call) {
    return call.index == 0 ? setPropertyFlags(call) : ScriptValue::undefined();
}

ScriptValue bindingNatives(NativeCall& call) {
    switch (call.index) {
    case 0:
        return bindNatives(call, BindKind::Method);
    case 1:
        return bindNatives(call, BindKind::Accessor);
    default:
        return ScriptValue::undefined();
    }
}

ScriptValue unboundNatives(NativeCall& call) {
    (void)call;
    return ScriptValue::undefined();
}

} // namespace vexel::actions

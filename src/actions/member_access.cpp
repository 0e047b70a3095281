// GetMember, SetMember, delete, enumeration and the instance test.
#include "actions/member_access.h"

#include <string>
#include <unordered_set>

#include "actions/clip_object.h"
#include "actions/script_array.h"
#include "actions/script_runtime.h"
#include "actions/script_string.h"
#include "actions/target_path.h"
#include "base/text.h"
#include "display/instance.h"

namespace vexel::actions {
namespace {

// Lengths must match first, so two names of different lengths are never equal, even
// case-insensitively; the folding loop then compares one UTF-16 unit against one unit without
// building a folded copy.
bool textEquals(std::u16string_view a, std::u16string_view b, NameCase nameCase) {
    if (a.size() != b.size()) {
        return false;
    }
    if (nameCase == NameCase::Sensitive) {
        return a == b;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// Whether a UTF-8 instance name spells `name` (case rule by version), without allocating:
// the variable lookups of every frame script pass through here.
bool instanceNameIs(std::string_view utf8, std::u16string_view name, NameCase nameCase) {
    // Counts the UTF-16 units of `name` already matched, so it advances by two for each character
    // outside the basic plane.
    size_t unit = 0;
    while (!utf8.empty()) {
        const Utf8Character decoded = decodeUtf8(utf8);
        // A byte sequence that does not decode (length 0) is compared as U+FFFD and skips a single
        // byte, so a malformed name still moves forward and can never loop.
        uint32_t codePoint = decoded.length == 0 ? 0xFFFD : decoded.codePoint;
        utf8.remove_prefix(decoded.length == 0 ? 1 : decoded.length);
        char16_t units[2];
        size_t count = 1;
        // Characters above U+FFFF become a surrogate pair to match the UTF-16 name. For U+1F600:
        // 0x1F600 - 0x10000 = 0xF600, high unit 0xD800 + (0xF600 >> 10) = 0xD83D, low unit 0xDC00
        // + (0xF600 & 0x3FF) = 0xDE00.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            units[0] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            units[1] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<char16_t>(codePoint);
        }
        for (size_t i = 0; i < count; ++i, ++unit) {
            // The UTF-8 name has more units than `name`: no match, and no read past its end.
            if (unit >= name.size()) {
                return false;
            }
            const char16_t expected = name[unit];
            if (nameCase == NameCase::Sensitive ? units[i] != expected
                                                : foldCase(units[i]) != foldCase(expected)) {
                return false;
            }
        }
    }
    // Both must run out together; if `name` still has units left, the instance name is only a
    // prefix of it.
    return unit == name.size();
}

// The named child of a clip (case rule by version), or null. Children being removed are skipped.
Instance* childNamed(Instance& clip, std::u16string_view name, NameCase nameCase) {
    // An empty name never matches. Unnamed children are skipped below as well, so an empty name
    // can't select one.
    if (name.empty()) {
        return nullptr;
    }
    // Children are searched in `children()` order and the first match wins, so a later child with
    // the same name is never returned.
    for (const auto& child : clip.children()) {
        if (child->hasFlag(Instance::kFlagRemoving) || child->name().empty()) {
            continue;
        }
        if (instanceNameIs(child->name(), name, nameCase)) {
            return child.get();
        }
    }
    return nullptr;
}

// The prototype a walk continues with: the link when its gate lets the version see it; a clip's
// object without one inherits the MovieClip class.
ScriptObject* nextPrototype(ExecutionContext& context, const ScriptObject& object) {
    // An object's own link always takes precedence. If its gate hides it from this version, the
    // walk ends here with null rather than falling back to the MovieClip class.
    ScriptObject* next = object.prototype();
    if (next != nullptr) {
        return gateAllows(object.prototypeFlags(), context.version) ? next : nullptr;
    }
    // Only a clip object of class MovieClip that has no link inherits. `clipClassPrototype`
    // chooses the Button class instead when the instance is a button.
    if (object.isClipObject() && object.objectClass() == ObjectClass::MovieClip) {
        return clipClassPrototype(context, object);
    }
    return nullptr;
}

// Returns false and leaves `result` untouched when there is no call service or the value is not a
// function object. Each caller then falls back to its own value, such as the stored slot or the
// unwatched value.
bool callValue(ExecutionContext& context, ScriptValue function, ScriptValue thisValue,
               std::span<const ScriptValue> arguments, ScriptValue& result) {
    ScriptObject* functionObject = ScriptRuntime::objectOf(function);
    if (context.calls == nullptr || functionObject == nullptr || !functionObject->isFunction()) {
        return false;
    }
    return context.calls->callFunction(context, function, thisValue, arguments, result);
}

// Names of a clip object resolved by the clip: "_global", "_parent", "_root", "_levelN", child
// instances, then the clip property table. Sets `found` when the clip answered.
ScriptValue clipMember(ExecutionContext& context, Instance& clip, ScriptName* name, bool& found) {
    // `found` is set up front and cleared only at the end, so every early return counts as the
    // clip answering, even with undefined. The lookup then stops there instead of going on up the
    // prototype chain.
    ScriptRuntime& runtime = *context.runtime;
    const NameCase nameCase = context.nameCase();
    const std::u16string_view text = name->text();
    found = true;
    if (!text.empty() && text[0] == u'_') {
        if (textEquals(text, u"_global", nameCase)) {
            return runtime.objectValue(context.global);
        }
        if (textEquals(text, u"_parent", nameCase)) {
            Instance* parent = clip.parent();
            // A clip with no parent, or whose parent itself has no parent, reads `_parent` as
            // undefined. `found` stays true, so nothing further up is consulted.
            if (parent == nullptr || parent->parent() == nullptr) {
                return ScriptValue::undefined();
            }
            return clipValue(runtime, *parent);
        }
        if (textEquals(text, u"_root", nameCase)) {
            // From version 7 the root search respects a root lock; earlier versions ignore it.
            Instance* root = levelRootOf(clip, context.version >= 7 ? RootLock::Respect : RootLock::Ignore);
            return root != nullptr ? clipValue(runtime, *root) : ScriptValue::undefined();
        }
        // `_level` needs at least one character after it, and every one must be a decimal digit.
        // The loop stops as soon as a non-digit appears or the value passes INT32_MAX. `_level12`
        // gives 1, then 12. `_level2x` fails, and a level with no clip falls through to the child
        // and property lookups below.
        if (text.size() > 6 && textEquals(text.substr(0, 6), u"_level", nameCase)) {
            int64_t level = 0;
            bool digits = true;
            for (size_t i = 6; i < text.size() && digits; ++i) {
                digits = text[i] >= u'0' && text[i] <= u'9';
                level = level * 10 + (text[i] - u'0');
                digits = digits && level <= INT32_MAX;
            }
            if (digits) {
                if (Instance* root = levelClip(context, level)) {
                    return clipValue(runtime, *root);
                }
            }
        }
    }
    // Children are checked before the property table. A child whose name starts with an underscore
    // therefore shadows the clip property of the same name.
    if (Instance* child = childNamed(clip, text, nameCase)) {
        ScriptObject* childObject = clipObjectFor(runtime, *child);
        // From version 8, a child's object with no prototype link is given the runtime's `proto`
        // name, set to its class prototype, through `defineProperty`. This happens once;
        // afterwards `prototype()` is no longer null and this step is skipped.
        if (childObject != nullptr && context.version >= 8 && childObject->prototype() == nullptr) {
            if (ScriptObject* classPrototype = clipClassPrototype(context, *childObject)) {
                defineProperty(context, childObject, runtime.known().proto,
                               ScriptValue::fromRawObject(classPrototype),
                               PropertyFlag::kDontEnum | PropertyFlag::kDontDelete);
            }
        }
        return runtime.objectValue(childObject);
    }
    // Only names starting with an underscore reach the property table; a negative index means the
    // table doesn't know the name.
    if (!text.empty() && text[0] == u'_' && runtime.clipProperties() != nullptr) {
        const int index = runtime.clipProperties()->indexOf(name, nameCase);
        if (index >= 0) {
            return runtime.clipProperties()->get(context, clip, index);
        }
    }
    // Not answered by the clip: `getMember` goes on to the resolve check and the next prototype.
    found = false;
    return ScriptValue::undefined();
}

// Clears flag 256 and the gates the writer's version may not keep, except those passed.
uint16_t flagsAfterWrite(uint16_t flags, int version, uint16_t passFlags) {
    using namespace PropertyFlag;
    // `kHiddenFromVersion6` is always dropped, and each version gate newer than the writer is
    // dropped. A version 7 writer on kVersion8|kReadOnly with no `passFlags` clears Hidden|8|9|10
    // and leaves kReadOnly. A version 6 writer keeps kVersion6 and kVersion7.
    uint16_t clear = kHiddenFromVersion6;
    if (version < 6) {
        clear |= kVersion6 | kVersion7;
    }
    if (version < 8) {
        clear |= kVersion8;
    }
    if (version < 9) {
        clear |= kVersion9;
    }
    if (version < 10) {
        clear |= kVersion10;
    }
    // A passed flag is both exempt from clearing and set in the result, whatever the old flags
    // held.
    clear &= static_cast<uint16_t>(~passFlags);
    return static_cast<uint16_t>((flags & ~clear) | passFlags);
}

// The side effects of storing under a name: the prototype link, the resolve flag, event bits.
void noteAssigned(ExecutionContext& context, ScriptObject& object, int32_t slot, NameCase nameCase) {
    // Runs after every store, by both `setMember` and `defineProperty`, so the link, the resolve
    // flag and the event bits follow the value now in the slot.
    ScriptName* name = object.nameAt(static_cast<uint32_t>(slot));
    const ScriptValue value = object.valueAt(static_cast<uint32_t>(slot));
    switch (name->role(nameCase)) {
    case NameRole::Prototype:
        // The slot's flags go with the link, so `nextPrototype` can later gate it by version. A
        // non-object value yields no object, which ends the chain here.
        object.setPrototypeLink(ScriptRuntime::objectOf(value), object.flagsAt(static_cast<uint32_t>(slot)));
        break;
    case NameRole::Resolve:
        // `getMember` only considers resolve on objects with this flag, so storing a non-object
        // turns resolve off.
        object.setHasResolveHandler(ScriptRuntime::objectOf(value) != nullptr);
        break;
    case NameRole::ClipEvent:
        // Only names with an event bit (zero or more) set one. The runtime is told, so that clip
        // event handling can pick up the change.
        if (name->eventBit(nameCase) >= 0) {
            object.addEventBit(name->eventBit(nameCase));
            context.runtime->setEventHandlersChanged(true);
        }
        break;
    case NameRole::None:
        break;
    }
}

// Calls an accessor's setter; beyond 64 nested entries the value is stored in the slot instead.
bool callSetter(ExecutionContext& context, ScriptObject* holder, Accessor* accessor, ScriptObject* receiver,
                ScriptName* name, ScriptValue value) {
    // Past `kMaxDepth` nested setter calls on this accessor, the value goes straight into the
    // holder's own slot (not the receiver's). The result is false if the holder has no such slot.
    if (accessor->depth >= Accessor::kMaxDepth) {
        const int32_t slot = holder->findOwn(name, context.nameCase());
        if (slot >= 0) {
            holder->setValueAt(static_cast<uint32_t>(slot), value);
        }
        return slot >= 0;
    }
    // The depth is raised around the call, so assignments made inside the setter count toward the
    // limit. The result is true even when the setter could not be called.
    ++accessor->depth;
    ScriptValue ignored;
    const ScriptValue arguments[] = {value};
    // `this` is the receiver, so an inherited setter sees the object being assigned rather than
    // the prototype that holds it.
    callValue(context, accessor->setter.get(), context.runtime->objectValue(receiver), arguments, ignored);
    --accessor->depth;
    return true;
}

// Passes an assignment through the object's watcher of the name, if any: the callback's result is
// what gets stored. A watcher that is already running does not run again.
ScriptValue callWatcher(ExecutionContext& context, ScriptObject* object, ScriptName* name, int32_t slot,
                        ScriptValue value) {
    // `busy` is set only while the callback runs. An assignment to the same name from inside the
    // callback therefore stores its value directly instead of recursing.
    Watcher* watcher = object->findWatcher(name, context.nameCase());
    if (watcher == nullptr || watcher->busy) {
        return value;
    }
    // A property that doesn't exist yet (slot -1) gives the watcher an undefined old value.
    const ScriptValue oldValue =
        slot >= 0 ? object->valueAt(static_cast<uint32_t>(slot)) : ScriptValue::undefined();
    const ScriptValue arguments[] = {ScriptValue::fromName(name), oldValue, value, watcher->data.get()};
    ScriptValue result;
    watcher->busy = true;
    const bool called =
        callValue(context, watcher->callback.get(), context.runtime->objectValue(object), arguments, result);
    watcher->busy = false;
    // If the callback could not be called, the original value is stored unchanged.
    return called ? result : value;
}

// The accessor of the name on the prototype chain (objects with accessors only), or null.
Accessor* inheritedAccessor(ExecutionContext& context, ScriptObject* object, ScriptName* name,
                            ScriptObject*& holder) {
    // The walk starts at the first prototype, not the object itself. Its limit is one lower than
    // `getMember`'s, whose count includes the object.
    int steps = 0;
    for (ScriptObject* current = nextPrototype(context, *object); current != nullptr;
         current = nextPrototype(context, *current)) {
        if (++steps > ScriptRuntime::kMaxPrototypeSteps - 1) {
            // The abort is only requested here; `setMember` checks it right after and drops the
            // write.
            context.runtime->requestAbort();
            return nullptr;
        }
        // Objects without any accessor are skipped without a lookup.
        if (!current->hasAccessors()) {
            continue;
        }
        if (Accessor* accessor = current->findAccessor(name, context.nameCase())) {
            const int32_t slot = findVisibleOwn(context, *current, name);
            // The accessor counts only while a version-visible own slot of the name still carries
            // `kAccessor`; otherwise the walk goes on upward.
            if (slot >= 0 && (current->flagsAt(static_cast<uint32_t>(slot)) & PropertyFlag::kAccessor)) {
                holder = current;
                return accessor;
            }
        }
    }
    return nullptr;
}

} // namespace

// Same domain always passes. A different domain needs the call service's consent, and with no
// service, access is refused.
bool canAccess(const ExecutionContext& context, const ScriptObject* object) {
    if (object == nullptr) {
        return false;
    }
    if (object->domain() == context.domain) {
        return true;
    }
    return context.calls != nullptr && context.calls->domainAdmits(object->domain(), context.domain);
}

// Visible means the slot exists, its gate admits the version, and it is not marked hidden from
// version 6 while running exactly version 6. Versions 5 and 7 still see it.
int32_t findVisibleOwn(const ExecutionContext& context, const ScriptObject& object, const ScriptName* name) {
    const int32_t slot = object.findOwn(name, context.nameCase());
    if (slot < 0) {
        return -1;
    }
    const uint16_t flags = object.flagsAt(static_cast<uint32_t>(slot));
    if (!gateAllows(flags, context.version)) {
        return -1;
    }
    if ((flags & PropertyFlag::kHiddenFromVersion6) && context.version == 6) {
        return -1;
    }
    return slot;
}

namespace {

// The "prototype" of the global class `className`, read without running accessors.
ScriptObject* globalClassPrototype(ExecutionContext& context, ScriptName* className) {
    // Reads the global class slot and its `prototype` slot directly, with exact case and no gates,
    // getters, watchers or resolve. Any missing link yields null.
    ScriptObject* global = context.global;
    if (global == nullptr || context.runtime == nullptr || className == nullptr) {
        return nullptr;
    }
    const int32_t classSlot = global->findOwn(className, NameCase::Sensitive);
    ScriptObject* classObject =
        classSlot >= 0 ? ScriptRuntime::objectOf(global->valueAt(static_cast<uint32_t>(classSlot))) : nullptr;
    if (classObject == nullptr) {
        return nullptr;
    }
    const int32_t prototypeSlot = classObject->findOwn(context.runtime->known().prototype, NameCase::Sensitive);
    return prototypeSlot >= 0
               ? ScriptRuntime::objectOf(classObject->valueAt(static_cast<uint32_t>(prototypeSlot)))
               : nullptr;
}

} // namespace

ScriptObject* movieClipPrototype(ExecutionContext& context) {
    return context.runtime != nullptr ? globalClassPrototype(context, context.runtime->known().movieClip) : nullptr;
}

ScriptObject* clipClassPrototype(ExecutionContext& context, const ScriptObject& clipObject) {
    if (context.runtime == nullptr) {
        return nullptr;
    }
    const Instance* clip = clipObject.clipInstance();
    const bool button = clip != nullptr && clip->kind() == CharacterKind::Button;
    ScriptObject* prototype =
        globalClassPrototype(context, button ? context.runtime->known().button : context.runtime->known().movieClip);
    // If the class prototype is this very object, null is returned, so `nextPrototype` never hands
    // an object back as its own prototype.
    return prototype != &clipObject ? prototype : nullptr;
}

// For each object on the chain it tries array elements, then a visible own slot (running its
// getter for accessors), then the clip's names, and only then the next prototype. Resolve runs
// only after the whole chain misses.
ScriptValue getMember(ExecutionContext& context, ScriptObject* object, ScriptName* name, bool* found) {
    if (found != nullptr) {
        *found = false;
    }
    if (object == nullptr || name == nullptr || context.runtime == nullptr || !canAccess(context, object)) {
        return ScriptValue::undefined();
    }
    ScriptObject* resolveHolder = nullptr;
    int steps = 0;
    for (ScriptObject* current = object; current != nullptr; current = nextPrototype(context, *current)) {
        // Counts the object itself plus each prototype. Exceeding `kMaxPrototypeSteps` aborts the
        // running scripts and reads undefined, which ends cycles in the chain.
        if (++steps > ScriptRuntime::kMaxPrototypeSteps) {
            context.runtime->requestAbort();
            return ScriptValue::undefined();
        }
        if (current->objectClass() == ObjectClass::Array) {
            ScriptValue element;
            if (ScriptArray* array = asArray(current); array != nullptr && arrayGet(context, *array, name, element)) {
                if (found != nullptr) {
                    *found = true;
                }
                return element;
            }
        }
        const int32_t slot = findVisibleOwn(context, *current, name);
        if (slot >= 0) {
            if (found != nullptr) {
                *found = true;
            }
            const ScriptValue stored = current->valueAt(static_cast<uint32_t>(slot));
            // A plain slot is returned as stored. Only slots flagged `kAccessor` go through the
            // getter.
            if (!(current->flagsAt(static_cast<uint32_t>(slot)) & PropertyFlag::kAccessor)) {
                return stored;
            }
            Accessor* accessor = current->findAccessor(name, context.nameCase());
            // With no accessor record, or the getter already `kMaxDepth` deep, the slot's stored
            // value is returned instead of recursing.
            if (accessor == nullptr || accessor->depth >= Accessor::kMaxDepth) {
                return stored;
            }
            ++accessor->depth;
            ScriptValue result;
            const bool called =
                callValue(context, accessor->getter.get(), context.runtime->objectValue(object), {}, result);
            --accessor->depth;
            return called ? result : stored;
        }
        // Own slots come first, so a slot shadows a child or clip property of the same name. Every
        // clip object met on the chain gets this check.
        if (current->isClipObject() && current->clipInstance() != nullptr) {
            bool clipFound = false;
            const ScriptValue value = clipMember(context, *current->clipInstance(), name, clipFound);
            if (clipFound) {
                if (found != nullptr) {
                    *found = true;
                }
                return value;
            }
        }
        // Only the nearest object with a resolve handler is remembered.
        if (resolveHolder == nullptr && current->hasResolveHandler()) {
            resolveHolder = current;
        }
    }
    if (resolveHolder != nullptr) {
        // The resolve slot is found regardless of gates. If it can't be called, the read ends
        // undefined with `found` false.
        const int32_t slot = resolveHolder->findOwn(context.runtime->known().resolve, context.nameCase());
        if (slot >= 0) {
            const ScriptValue arguments[] = {ScriptValue::fromName(name)};
            ScriptValue result;
            if (callValue(context, resolveHolder->valueAt(static_cast<uint32_t>(slot)),
                          context.runtime->objectValue(object), arguments, result)) {
                if (found != nullptr) {
                    *found = true;
                }
                return result;
            }
        }
    }
    return ScriptValue::undefined();
}

ScriptValue getMemberOfValue(ExecutionContext& context, ScriptValue target, ScriptName* name) {
    return getMember(context, ScriptRuntime::objectOf(target), name);
}

// Looks only at prototypes; an accessor in the object's own slots does not count here.
bool hasInheritedSetter(ExecutionContext& context, ScriptObject* object, ScriptName* name) {
    ScriptObject* holder = nullptr;
    return object != nullptr && inheritedAccessor(context, object, name, holder) != nullptr;
}

bool setMember(ExecutionContext& context, ScriptObject* object, ScriptName* name, ScriptValue value,
               uint16_t passFlags, uint8_t options) {
    if (object == nullptr || name == nullptr || context.runtime == nullptr || !canAccess(context, object)) {
        return false;
    }
    // An array's index names and "length" are its elements and length, not slots.
    if (ScriptArray* array = asArray(object)) {
        // `arraySet` returns false when the name is neither an index nor `length`; the write then
        // goes on as an ordinary slot.
        bool stored = false;
        if (arraySet(context, *array, name, value, stored)) {
            return stored;
        }
    }
    const NameCase nameCase = context.nameCase();
    // Own slots match whatever their gates, so a write never makes a second slot of a name.
    int32_t slot = object->findOwn(name, nameCase);
    // An inherited setter is used only when the object has no own slot of the name and the caller
    // did not pass `kSetNoInherit`. The setter's outcome is returned and nothing is stored on the
    // object.
    if (slot < 0 && !(options & kSetNoInherit)) {
        ScriptObject* holder = nullptr;
        if (Accessor* accessor = inheritedAccessor(context, object, name, holder)) {
            return callSetter(context, holder, accessor, object, name, value);
        }
        // The chain walk hit its step limit, so the write is abandoned.
        if (context.runtime->abortRequested()) {
            return false;
        }
    }
    if (slot >= 0) {
        const uint16_t flags = object->flagsAt(static_cast<uint32_t>(slot));
        // An own accessor runs its setter only when its gate admits the version; a gated-away
        // accessor slot is overwritten like a plain value.
        if ((flags & PropertyFlag::kAccessor) && gateAllows(flags, context.version)) {
            if (Accessor* accessor = object->findAccessor(name, nameCase)) {
                return callSetter(context, object, accessor, object, name, value);
            }
        }
        // Read-only blocks the write unless `kSetForce` is set. This check happens before
        // watchers, so a watcher never sees a refused write.
        if ((flags & PropertyFlag::kReadOnly) && !(options & kSetForce)) {
            return false;
        }
    }
    // The watcher's result replaces the value to be stored.
    if (object->hasWatchers()) {
        value = callWatcher(context, object, name, slot, value);
        // The callback ran script: the slot may have moved, or the property gone.
        slot = object->findOwn(name, nameCase);
    }
    // An existing slot keeps its place; its flags are recomputed from the old ones through
    // `flagsAfterWrite`.
    if (slot >= 0) {
        const uint16_t flags = object->flagsAt(static_cast<uint32_t>(slot));
        object->setValueAt(static_cast<uint32_t>(slot), value);
        object->setFlagsAt(static_cast<uint32_t>(slot), flagsAfterWrite(flags, context.version, passFlags));
    } else {
        // A new slot takes only `passFlags`, plus `kWatched` when a watcher for this name already
        // exists.
        const bool watched = object->hasWatchers() && object->findWatcher(name, nameCase) != nullptr;
        slot = object->appendSlot(name, value,
                                  static_cast<uint16_t>(passFlags | (watched ? PropertyFlag::kWatched : 0)));
        // If the slot can't be appended, false is returned and no side effects are noted.
        if (slot < 0) {
            return false;
        }
    }
    // Reached for every successful store, so a `__resolve`, prototype or event name takes effect
    // at once.
    noteAssigned(context, *object, slot, nameCase);
    return true;
}

// Unlike `setMember` there is no access check, no accessor, watcher or read-only handling, and
// exact-case lookup. The flags given replace the old ones entirely.
bool defineProperty(ExecutionContext& context, ScriptObject* object, ScriptName* name, ScriptValue value,
                    uint16_t flags) {
    if (object == nullptr || name == nullptr) {
        return false;
    }
    if (ScriptArray* array = asArray(object)) {
        bool stored = false;
        if (arraySet(context, *array, name, value, stored)) {
            return stored;
        }
    }
    int32_t slot = object->findOwn(name, NameCase::Sensitive);
    if (slot >= 0) {
        object->setValueAt(static_cast<uint32_t>(slot), value);
        object->setFlagsAt(static_cast<uint32_t>(slot), flags);
    } else {
        slot = object->appendSlot(name, value, flags);
        if (slot < 0) {
            return false;
        }
    }
    noteAssigned(context, *object, slot, NameCase::Sensitive);
    return true;
}

bool defineAccessor(ExecutionContext& context, ScriptObject* object, ScriptName* name, ScriptValue getter,
                    ScriptValue setter, uint16_t flags) {
    // The accessor record is set first. The slot keeps its current value (undefined if new) as the
    // fallback `getMember` returns when the getter can't run.
    if (object == nullptr || name == nullptr || !object->setAccessor(name, getter, setter)) {
        return false;
    }
    const int32_t slot = object->findOwn(name, NameCase::Sensitive);
    const ScriptValue stored =
        slot >= 0 ? object->valueAt(static_cast<uint32_t>(slot)) : ScriptValue::undefined();
    return defineProperty(context, object, name, stored,
                          static_cast<uint16_t>(flags | PropertyFlag::kAccessor));
}

// Only a version-visible own slot can be deleted. `kDontDelete` refuses, and deleting never
// reaches prototypes or the clip's children.
bool deleteMember(ExecutionContext& context, ScriptObject* object, ScriptName* name) {
    if (object == nullptr || name == nullptr || !canAccess(context, object)) {
        return false;
    }
    if (ScriptArray* array = asArray(object)) {
        bool deleted = false;
        if (arrayDelete(context, *array, name, deleted)) {
            return deleted;
        }
    }
    const int32_t slot = findVisibleOwn(context, *object, name);
    if (slot < 0) {
        return false;
    }
    const uint16_t flags = object->flagsAt(static_cast<uint32_t>(slot));
    if (flags & PropertyFlag::kDontDelete) {
        return false;
    }
    ScriptName* slotName = object->nameAt(static_cast<uint32_t>(slot));
    // The accessor record and the resolve flag are removed with the slot, so no stale getter or
    // resolve call remains.
    if (flags & PropertyFlag::kAccessor) {
        object->removeAccessor(slotName);
    }
    if (slotName->role() == NameRole::Resolve) {
        object->setHasResolveHandler(false);
    }
    object->removeAt(static_cast<uint32_t>(slot));
    return true;
}

// Child instance names come first, then, for each object on the chain, array indices followed by
// slots. A name is listed once, at its first sighting.
void enumerateNames(ExecutionContext& context, ScriptObject* object, std::vector<ScriptName*>& out) {
    if (object == nullptr || context.runtime == nullptr || !canAccess(context, object)) {
        return;
    }
    const NameCase nameCase = context.nameCase();
    std::unordered_set<const ScriptName*> seen;
    auto add = [&](ScriptName* name) {
        // The seen set is keyed by the interned name, or its folded form in case-insensitive
        // versions, so `Foo` and `foo` count once there.
        if (name != nullptr && seen.insert(nameCase == NameCase::Sensitive ? name : name->folded()).second) {
            out.push_back(name);
        }
    };
    if (object->isClipObject() && object->clipInstance() != nullptr) {
        for (const auto& child : object->clipInstance()->children()) {
            if (!child->name().empty() && !child->hasFlag(Instance::kFlagRemoving)) {
                // Children marked as being removed, and unnamed children, are left out.
                add(context.runtime->intern(utf8ToUtf16(child->name())));
            }
        }
    }
    int steps = 0;
    for (ScriptObject* current = object; current != nullptr; current = nextPrototype(context, *current)) {
        // On the step limit, the script is aborted and `out` keeps the names gathered so far.
        if (++steps > ScriptRuntime::kMaxPrototypeSteps) {
            context.runtime->requestAbort();
            return;
        }
        // An array's elements come first, in index order (holes are not enumerated).
        if (const ScriptArray* array = asArray(current)) {
            for (uint32_t i = 0; i < array->storedCount(); ++i) {
                if (array->hasElement(i)) {
                    add(context.runtime->internAscii(std::to_string(i)));
                }
            }
        }
        // Slots with no name are skipped, and slots hidden from this version neither list nor
        // shadow.
        for (uint32_t i = 0; i < current->slotEnd(); ++i) {
            ScriptName* name = current->nameAt(i);
            if (name == nullptr) {
                continue;
            }
            const uint16_t flags = current->flagsAt(i);
            if (!gateAllows(flags, context.version) ||
                ((flags & PropertyFlag::kHiddenFromVersion6) && context.version == 6)) {
                continue;
            }
            if (flags & PropertyFlag::kDontEnum) {
                // Hidden, but it still shadows the same name further up the chain.
                seen.insert(nameCase == NameCase::Sensitive ? name : name->folded());
                continue;
            }
            add(name);
        }
    }
}

// True when the constructor's `prototype` object appears on the value's chain, starting at its
// first prototype, or among the interfaces of any link. The value itself is never compared.
bool isInstanceOf(ExecutionContext& context, ScriptValue value, ScriptValue constructor) {
    ScriptObject* object = ScriptRuntime::objectOf(value);
    ScriptObject* constructorObject = ScriptRuntime::objectOf(constructor);
    if (object == nullptr || constructorObject == nullptr || context.runtime == nullptr) {
        return false;
    }
    // Read through `getMember`, so a getter or resolve on the constructor can supply the
    // prototype; a non-object result gives false.
    ScriptObject* prototype =
        ScriptRuntime::objectOf(getMember(context, constructorObject, context.runtime->known().prototype));
    if (prototype == nullptr) {
        return false;
    }
    int steps = 0;
    std::vector<ScriptObject*> pending;
    for (ScriptObject* current = nextPrototype(context, *object); current != nullptr;
         current = nextPrototype(context, *current)) {
        if (++steps > ScriptRuntime::kMaxPrototypeSteps) {
            context.runtime->requestAbort();
            return false;
        }
        if (current == prototype) {
            return true;
        }
        // Interfaces, and their own interfaces, each visit charged to the same budget (a cycle of
        // IMPLEMENTS lists ends there).
        pending.assign(current->interfaces().begin(), current->interfaces().end());
        // Each chain link restarts the list from its own interfaces and searches them depth first;
        // finding the prototype there also counts as true.
        while (!pending.empty()) {
            ScriptObject* candidate = pending.back();
            pending.pop_back();
            if (++steps > ScriptRuntime::kMaxPrototypeSteps) {
                context.runtime->requestAbort();
                return false;
            }
            if (candidate == prototype) {
                return true;
            }
            pending.insert(pending.end(), candidate->interfaces().begin(), candidate->interfaces().end());
        }
    }
    return false;
}

} // namespace vexel::actions

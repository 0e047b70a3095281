// ScriptObject: an object of the action interpreter. It holds an ordered list of property slots
// (value, name, flags) with an optional hash index, the prototype link, accessors, the interface
// list of IMPLEMENTS, the wrapped primitive of String/Number/Boolean/Date objects, and for a
// movie clip's object the instance it speaks for.
//
// This class knows names and flags but no version rules beyond the name case: the version gates,
// accessors, prototype walks and the side effects of assignment are applied by member_access.h.
//
// Storage. The first kInlineSlots slots live inside the object cell, so a small object costs one
// allocation; visitReferences reports them field by field. A larger list moves to a raw collected
// array (scanned conservatively, tag bits cleared) and never moves back. Every store into either
// runs the write barrier, and bulk moves call bulkWriteBarrier. Deleted slots
// keep their place (name null) until compaction, so slot order is insertion order. The hash
// index is native memory (slot numbers only), built when a property is added to an object that
// already has 8; it is keyed on the exact name and hashed by the address of the name's folded
// twin, so both case rules search one probe sequence and version-7 code can hold "a" and "A".
//
// Subclasses (functions, arrays, dates, native classes) add fields and override
// visitReferences, calling ScriptObject::visitReferences. Natives check objectClass() before
// touching a subclass's fields.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "actions/name_table.h"
#include "actions/script_value.h"
#include "gc/gc.h"

namespace vexel {
class Instance;
}

namespace vexel::actions {

namespace PropertyFlag {
inline constexpr uint16_t kDontEnum = 1;
inline constexpr uint16_t kDontDelete = 2;
inline constexpr uint16_t kReadOnly = 4;
inline constexpr uint16_t kVersion6 = 128;
inline constexpr uint16_t kHiddenFromVersion6 = 256;
inline constexpr uint16_t kVersion7 = 1024;
inline constexpr uint16_t kAccessor = 2048;
inline constexpr uint16_t kVersion8 = 4096;
inline constexpr uint16_t kVersion9 = 8192;
inline constexpr uint16_t kVersion10 = 16384;
// Internal: a watcher is registered for the property (never settable by ASSetPropFlags).
inline constexpr uint16_t kWatched = 0x8000;
inline constexpr uint16_t kGates = kVersion6 | kVersion7 | kVersion8 | kVersion9 | kVersion10;
// The bits a movie may set or clear through ASSetPropFlags.
inline constexpr uint16_t kSettableByScript = 0x7FFF & ~kAccessor;
} // namespace PropertyFlag

// Whether a property with these flags is visible to code of `version` (the gates only; flag 256
// is tested by the pre-7 lookup itself).
constexpr bool gateAllows(uint16_t flags, int version) {
    using namespace PropertyFlag;
    return !((flags & kVersion6) && version < 6) && !((flags & kVersion7) && version < 7) &&
           !((flags & kVersion8) && version < 8) && !((flags & kVersion9) && version < 9) &&
           !((flags & kVersion10) && version < 10);
}

// Class codes (6 and 8 are fixed by movies' expectations; natives add theirs from 32 up).
enum class ObjectClass : uint8_t {
    Object = 0,
    Function = 1,
    Array = 2,
    Number = 3,
    Boolean = 4,
    MovieClip = 5,
    String = 6,
    Activation = 7,
    Date = 8,
    Global = 9,
    Arguments = 10,
    FirstNative = 32,
};

struct PropertySlot {
    ValueSlot value;
    GcMember<ScriptName> name; // null: a deleted slot
    uint16_t flags = 0;
};

// An accessor: getter and setter functions, with its re-entry depth (at most 64 nested entries).
class Accessor final : public GcObject {
public:
    static constexpr int kMaxDepth = 64;
    void visitReferences(GcVisitor& visitor) const override {
        gcVisit(visitor, name);
        gcVisit(visitor, getter);
        gcVisit(visitor, setter);
        gcVisit(visitor, next);
    }
    GcMember<ScriptName> name;
    ValueSlot getter;
    ValueSlot setter;
    int depth = 0;
    GcMember<Accessor> next;
};

// A watcher registered by `watch`: assignments to the name call the callback with (name, old
// value, new value, data), and its result is stored. While it runs, assignments store directly.
class Watcher final : public GcObject {
public:
    void visitReferences(GcVisitor& visitor) const override {
        gcVisit(visitor, name);
        gcVisit(visitor, callback);
        gcVisit(visitor, data);
        gcVisit(visitor, next);
    }
    GcMember<ScriptName> name;
    ValueSlot callback;
    ValueSlot data;
    bool busy = false;
    GcMember<Watcher> next;
};

class ScriptObject : public GcObject {
public:
    static constexpr uint32_t kHashIndexThreshold = 8;
    static constexpr uint32_t kMaxSlots = 1u << 26;
    // Enough for "__proto__" and three properties, the common literal object.
    static constexpr uint32_t kInlineSlots = 4;

    explicit ScriptObject(ObjectClass objectClass = ObjectClass::Object, uint32_t domain = 0)
        : m_class(objectClass), m_domain(domain), m_slots(m_inlineSlots) {}
    ~ScriptObject() override;

    ObjectClass objectClass() const { return m_class; }
    void setObjectClass(ObjectClass objectClass) { m_class = objectClass; }
    bool isFunction() const { return m_class == ObjectClass::Function; }
    uint32_t domain() const { return m_domain; }
    void setDomain(uint32_t domain) { m_domain = domain; }

    // Prototype link: the value of the own "__proto__" property (kept in step by
    // member_access.h), with that property's flags for the gate test.
    ScriptObject* prototype() const { return m_prototype.get(); }
    uint16_t prototypeFlags() const { return m_prototypeFlags; }
    void setPrototypeLink(ScriptObject* prototype, uint16_t flags) {
        m_prototype = prototype;
        m_prototypeFlags = flags;
    }

    // Own slots, in insertion order. Indices stay valid until a property is added (which may
    // compact) or the array is replaced; re-find after any call into script.
    uint32_t slotEnd() const { return m_slotEnd; }
    uint32_t liveCount() const { return m_liveCount; }
    ScriptName* nameAt(uint32_t index) const { return m_slots[index].name.get(); }
    ScriptValue valueAt(uint32_t index) const { return m_slots[index].value.get(); }
    uint16_t flagsAt(uint32_t index) const { return m_slots[index].flags; }
    void setValueAt(uint32_t index, ScriptValue value) { m_slots[index].value = value; }
    void setFlagsAt(uint32_t index, uint16_t flags);

    // The own slot whose name matches (ignoring gates), or -1.
    int32_t findOwn(const ScriptName* name, NameCase nameCase) const;
    // Appends a slot without looking for an existing one; -1 when memory runs out.
    int32_t appendSlot(ScriptName* name, ScriptValue value, uint16_t flags);
    // Makes room for `count` slots in all, so that many appends allocate at most once; false
    // when memory runs out (the object is unchanged).
    bool reserveSlots(uint32_t count);
    void removeAt(uint32_t index);

    // Accessors (added by addProperty and ASSetNativeAccessor).
    bool hasAccessors() const { return m_accessors.get() != nullptr; }
    Accessor* findAccessor(const ScriptName* name, NameCase nameCase) const;
    // Adds or replaces; false when memory runs out.
    bool setAccessor(ScriptName* name, ScriptValue getter, ScriptValue setter);
    void removeAccessor(const ScriptName* name);

    // Watchers (watch / unwatch). Registering marks an existing slot kWatched.
    bool hasWatchers() const { return m_watchers.get() != nullptr; }
    Watcher* findWatcher(const ScriptName* name, NameCase nameCase) const;
    bool setWatcher(ScriptName* name, ScriptValue callback, ScriptValue data);
    // False when no watcher of that name was registered.
    bool removeWatcher(const ScriptName* name, NameCase nameCase);

    bool hasResolveHandler() const { return m_hasResolve; }
    void setHasResolveHandler(bool value) { m_hasResolve = value; }
    // One bit per clip event method name assigned as a property.
    uint32_t eventMask() const { return m_eventMask; }
    void addEventBit(int bit) { m_eventMask |= uint32_t(1) << bit; }

    // Interfaces set by IMPLEMENTS (copied; false when memory runs out).
    std::span<ScriptObject* const> interfaces() const { return {m_interfaces, m_interfaceCount}; }
    bool setInterfaces(std::span<ScriptObject* const> interfaces);

    // The wrapped primitive of String, Number, Boolean and Date objects.
    ScriptValue primitive() const { return m_primitive.get(); }
    void setPrimitive(ScriptValue value) { m_primitive = value; }

    // A movie clip's object: the instance it speaks for, null once the instance went away (set by
    // clip_object.h). Clip objects are wrapped as clip references in values.
    bool isClipObject() const { return m_clipObject; }
    Instance* clipInstance() const { return m_instance; }
    void bindInstance(Instance* instance) {
        m_clipObject = true;
        m_instance = instance;
    }
    void unbindInstance() { m_instance = nullptr; }
    // "_lockroot" of the clip: paths stop at it when looking for "_root" (version 7 and later).
    bool locksRoot() const { return m_locksRoot; }
    void setLocksRoot(bool value) { m_locksRoot = value; }
    // The global object of a security domain (the level-15999 pseudo-clip's object).
    bool isGlobalObject() const { return m_class == ObjectClass::Global; }

    void visitReferences(GcVisitor& visitor) const override;

private:
    bool reserveSlot();
    bool growSlots(uint32_t capacity);
    bool slotsInline() const { return m_slots == m_inlineSlots; }
    void compact();
    void rebuildIndex(uint32_t capacity);
    void indexInsert(uint32_t slot);
    int32_t indexFind(const ScriptName* name, NameCase nameCase) const;
    void storeSlots(PropertySlot* slots);

    ObjectClass m_class;
    bool m_hasResolve = false;
    bool m_clipObject = false;
    bool m_locksRoot = false;
    uint16_t m_prototypeFlags = 0;
    uint32_t m_domain;
    uint32_t m_eventMask = 0;
    GcMember<ScriptObject> m_prototype;
    PropertySlot* m_slots; // m_inlineSlots, or a raw collected array of m_capacity slots
    uint32_t m_slotEnd = 0;
    uint32_t m_liveCount = 0;
    uint32_t m_capacity = kInlineSlots;
    mutable uint32_t m_lastHit = 0;
    // Hash index: slot number + 1, 0 empty, kTombstone deleted.
    std::vector<uint32_t> m_index;
    uint32_t m_indexUsed = 0;
    GcMember<Accessor> m_accessors;
    GcMember<Watcher> m_watchers;
    ScriptObject** m_interfaces = nullptr; // raw collected array
    uint32_t m_interfaceCount = 0;
    ValueSlot m_primitive;
    Instance* m_instance = nullptr;
    PropertySlot m_inlineSlots[kInlineSlots];
};

} // namespace vexel::actions

// ScriptObject: slot storage, the hash index and accessor records.
#include "actions/script_object.h"

#include <new>

namespace vexel::actions {
namespace {

// Marks an index entry whose slot was removed: lookups probe past it and insertion may reuse it.
// Entries hold slot + 1 and slots stay below kMaxSlots, so no real entry equals this value.
constexpr uint32_t kTombstone = 0xFFFFFFFFu;
constexpr GcFlags kRawPointerFlags = kGcZeroed | kGcContainsPointers;

// Hash of a name for the index: the address of its folded twin, so that both case rules search
// the same probe sequence.
uint32_t indexHash(const ScriptName* name) {
    // The low three address bits are dropped before the multiply, and the XOR folds the high half
    // of the address into the 32-bit result.
    const auto address = reinterpret_cast<uintptr_t>(name->folded());
    return static_cast<uint32_t>((address >> 3) * 2654435761u) ^ static_cast<uint32_t>(address >> 35);
}

const GcObject* rawCell(const void* memory) {
    return reinterpret_cast<const GcObject*>(memory);
}

} // namespace

ScriptObject::~ScriptObject() = default;

// Inline slots live inside this cell and are reported one by one; an outside list is reported as a
// single raw cell.
void ScriptObject::visitReferences(GcVisitor& visitor) const {
    gcVisit(visitor, m_prototype);
    if (slotsInline()) {
        for (uint32_t i = 0; i < m_slotEnd; ++i) {
            gcVisit(visitor, m_inlineSlots[i].value);
            gcVisit(visitor, m_inlineSlots[i].name);
        }
    } else {
        visitor.visit(m_slots);
    }
    gcVisit(visitor, m_accessors);
    gcVisit(visitor, m_watchers);
    visitor.visit(m_interfaces);
    gcVisit(visitor, m_primitive);
}

// Mirrors the flags of the prototype-role slot so that prototypeFlags() stays in step with that
// property.
void ScriptObject::setFlagsAt(uint32_t index, uint16_t flags) {
    m_slots[index].flags = flags;
    ScriptName* name = m_slots[index].name.get();
    if (name != nullptr && name->role() == NameRole::Prototype) {
        m_prototypeFlags = flags;
    }
}

void ScriptObject::storeSlots(PropertySlot* slots) {
    Collector::writeBarrier(&m_slots, rawCell(slots));
    m_slots = slots;
}

// In the linear scan, an identical name pointer ends the search at once, while a case-insensitive
// match only records the earliest such slot. With "A" at slot 0 and "a" at slot 1, a
// case-insensitive lookup of "a" first records 0, then returns 1.
int32_t ScriptObject::findOwn(const ScriptName* name, NameCase nameCase) const {
    if (name == nullptr || m_liveCount == 0) {
        return -1;
    }
    // The last hit answers only an exact match: case-insensitively the exact spelling is preferred
    // and otherwise the earliest slot of any spelling, whatever was looked up before.
    if (m_lastHit < m_slotEnd && m_slots[m_lastHit].name.get() == name) {
        return static_cast<int32_t>(m_lastHit);
    }
    int32_t found = -1;
    if (!m_index.empty()) {
        found = indexFind(name, nameCase);
    } else {
        for (uint32_t i = 0; i < m_slotEnd; ++i) {
            const ScriptName* slotName = m_slots[i].name.get();
            if (slotName == name) {
                found = static_cast<int32_t>(i);
                break;
            }
            if (found < 0 && nameCase == NameCase::Insensitive && slotName != nullptr &&
                slotName->matches(name, nameCase)) {
                found = static_cast<int32_t>(i);
            }
        }
    }
    // Only hits move the cache, which is mutable so that const lookups can update it.
    if (found >= 0) {
        m_lastHit = static_cast<uint32_t>(found);
    }
    return found;
}

// This probe sequence is shared by insert, rebuild and removeAt. It starts at (hash >> 3) masked
// by the power-of-two capacity, then adds steps 7, 8, 9 and so on: with capacity 32 and start 5 it
// visits 5, 12, 20, 29, 7. An empty entry ends the search and tombstones are skipped. Every
// spelling of a name hashes through its folded twin, so all spellings lie on one sequence, and
// keeping the lowest slot matches the linear scan.
int32_t ScriptObject::indexFind(const ScriptName* name, NameCase nameCase) const {
    const size_t capacity = m_index.size();
    size_t index = (indexHash(name) >> 3) & (capacity - 1);
    size_t step = 7;
    int32_t best = -1;
    for (size_t probes = 0; probes < 2 * capacity; ++probes) {
        const uint32_t entry = m_index[index];
        if (entry == 0) {
            break;
        }
        if (entry != kTombstone) {
            const uint32_t slot = entry - 1;
            const ScriptName* slotName = m_slots[slot].name.get();
            if (slotName == name) {
                return static_cast<int32_t>(slot);
            }
            if (nameCase == NameCase::Insensitive && slotName != nullptr &&
                slotName->matches(name, nameCase) && (best < 0 || slot < static_cast<uint32_t>(best))) {
                best = static_cast<int32_t>(slot);
            }
        }
        index = (index + step++) & (capacity - 1);
    }
    return best;
}

// Refills a fresh table with no tombstones, so m_indexUsed counts exactly the slots placed. If a
// name meets no free entry within 2 × capacity probes, the whole table is redone at double size.
void ScriptObject::rebuildIndex(uint32_t capacity) {
    for (;;) {
        m_index.assign(capacity, 0);
        m_indexUsed = 0;
        bool placed = true;
        for (uint32_t i = 0; i < m_slotEnd && placed; ++i) {
            if (m_slots[i].name.get() == nullptr) {
                continue;
            }
            size_t index = (indexHash(m_slots[i].name.get()) >> 3) & (capacity - 1);
            size_t step = 7;
            size_t probes = 0;
            while (m_index[index] != 0 && ++probes < 2 * size_t(capacity)) {
                index = (index + step++) & (capacity - 1);
            }
            if (m_index[index] != 0) {
                placed = false;
                break;
            }
            m_index[index] = i + 1;
            ++m_indexUsed;
        }
        if (placed) {
            return;
        }
        capacity *= 2; // a probe sequence missed every free entry
    }
}

// Tables are rebuilt at 80% use: with capacity 32, inserting when 25 entries are used gives 130 >=
// 128. The rebuild doubles only when live slots reach 40%: 12 live gives 65 >= 64 and 64 entries,
// while 10 live keeps 32 entries and just drops the tombstones.
void ScriptObject::indexInsert(uint32_t slot) {
    uint32_t capacity = static_cast<uint32_t>(m_index.size());
    // Tombstones count as used, so a table full of them is rebuilt too.
    if (5 * (m_indexUsed + 1) >= 4 * capacity) {
        rebuildIndex(5 * (m_liveCount + 1) >= 2 * capacity ? capacity * 2 : capacity);
        return; // the rebuild placed every live slot, the new one included
    }
    size_t index = (indexHash(m_slots[slot].name.get()) >> 3) & (capacity - 1);
    size_t step = 7;
    for (size_t probes = 0; probes < 2 * size_t(capacity); ++probes) {
        // Reusing a tombstone leaves m_indexUsed unchanged, since that entry was already counted.
        if (m_index[index] == 0 || m_index[index] == kTombstone) {
            if (m_index[index] == 0) {
                ++m_indexUsed;
            }
            m_index[index] = slot + 1;
            return;
        }
        index = (index + step++) & (capacity - 1);
    }
    // Reached only when the probe budget found neither an empty entry nor a tombstone.
    rebuildIndex(capacity * 2);
}

// Slides live slots down in order, so insertion order survives while slot numbers change. The
// cache is reset, and the index, which stores slot numbers, is rebuilt at its current size.
void ScriptObject::compact() {
    uint32_t out = 0;
    for (uint32_t i = 0; i < m_slotEnd; ++i) {
        if (m_slots[i].name.get() == nullptr) {
            continue;
        }
        if (out != i) {
            m_slots[out].value = m_slots[i].value.get();
            m_slots[out].name = m_slots[i].name.get();
            m_slots[out].flags = m_slots[i].flags;
        }
        ++out;
    }
    // Clears the vacated tail so the scanned storage keeps no old names or values.
    for (uint32_t i = out; i < m_slotEnd; ++i) {
        m_slots[i].value = ScriptValue::undefined();
        m_slots[i].name = nullptr;
        m_slots[i].flags = 0;
    }
    m_slotEnd = out;
    m_lastHit = 0;
    if (!m_index.empty()) {
        rebuildIndex(static_cast<uint32_t>(m_index.size()));
    }
}

// A full list is compacted instead of grown when less than three quarters of it is live. At
// capacity 4, 2 live slots gives 2 < 3 and compacts, which frees at least one slot; 3 live slots
// grows the list to 8.
bool ScriptObject::reserveSlot() {
    if (m_slotEnd < m_capacity) {
        return true;
    }
    if (m_liveCount < m_capacity / 4 * 3) {
        compact();
        return true;
    }
    return growSlots(m_capacity * 2);
}

// Doubles from the current capacity until it covers `count`: capacity 4 and count 20 gives 8, 16,
// then 32. The capacity starts at 4 and only grows, so the loop ends.
bool ScriptObject::reserveSlots(uint32_t count) {
    if (count <= m_capacity) {
        return true;
    }
    if (count > kMaxSlots) {
        return false;
    }
    uint32_t capacity = m_capacity * 2;
    while (capacity < count) {
        capacity *= 2;
    }
    return growSlots(capacity);
}

// Moves the live slots, in order, to a new array of `capacity` slots.
bool ScriptObject::growSlots(uint32_t capacity) {
    if (capacity > kMaxSlots) {
        return false;
    }
    Collector* collector = Collector::ownerOf(this);
    auto* slots = static_cast<PropertySlot*>(
        collector->allocateArray(capacity, sizeof(PropertySlot), kRawPointerFlags));
    if (slots == nullptr) {
        return false;
    }
    // The raw memory gets constructed slots before the member assignments below write into them.
    for (uint32_t i = 0; i < capacity; ++i) {
        new (&slots[i]) PropertySlot();
    }
    // Only live slots are copied, so growing also drops deleted ones.
    uint32_t out = 0;
    for (uint32_t i = 0; i < m_slotEnd; ++i) {
        if (m_slots[i].name.get() == nullptr) {
            continue;
        }
        slots[out].value = m_slots[i].value.get();
        slots[out].name = m_slots[i].name.get();
        slots[out].flags = m_slots[i].flags;
        ++out;
    }
    if (slotsInline()) {
        // Once the list lives outside, the inline slots are no longer reported to the collector;
        // clear them so nothing stale stays there.
        for (PropertySlot& slot : m_inlineSlots) {
            slot.value = ScriptValue::undefined();
            slot.name = nullptr;
            slot.flags = 0;
        }
    }
    storeSlots(slots);
    m_capacity = capacity;
    // Slot numbers change only when deleted slots were dropped; otherwise the cache and the index
    // stay valid as they are.
    const bool moved = out != m_slotEnd;
    m_slotEnd = out;
    if (moved) {
        m_lastHit = 0;
        if (!m_index.empty()) {
            rebuildIndex(static_cast<uint32_t>(m_index.size()));
        }
    }
    return true;
}

// reserveSlot may compact, so it runs before the slot number is taken. The index is first built,
// with 32 entries, when the live count passes kHashIndexThreshold; later appends insert into it.
// For a prototype-role name only the flags are mirrored, and the link itself is not set here.
int32_t ScriptObject::appendSlot(ScriptName* name, ScriptValue value, uint16_t flags) {
    if (name == nullptr || !reserveSlot()) {
        return -1;
    }
    const uint32_t slot = m_slotEnd++;
    m_slots[slot].value = value;
    m_slots[slot].name = name;
    m_slots[slot].flags = flags;
    ++m_liveCount;
    m_lastHit = slot;
    if (!m_index.empty()) {
        indexInsert(slot);
    } else if (m_liveCount > kHashIndexThreshold) {
        rebuildIndex(32);
    }
    if (name->role() == NameRole::Prototype) {
        m_prototypeFlags = flags;
    }
    return static_cast<int32_t>(slot);
}

// A slot that is already deleted is skipped, so the live count drops once per slot. The index
// entry is found along the name's probe sequence by its slot number and becomes a tombstone rather
// than 0. A 0 would cut the sequence for names placed after it. Removing the prototype-role slot
// also clears the link.
void ScriptObject::removeAt(uint32_t index) {
    ScriptName* name = m_slots[index].name.get();
    if (name == nullptr) {
        return;
    }
    if (!m_index.empty()) {
        const size_t capacity = m_index.size();
        size_t probe = (indexHash(name) >> 3) & (capacity - 1);
        size_t step = 7;
        for (size_t probes = 0; probes < 2 * capacity && m_index[probe] != 0; ++probes) {
            if (m_index[probe] == index + 1) {
                m_index[probe] = kTombstone;
                break;
            }
            probe = (probe + step++) & (capacity - 1);
        }
    }
    if (name->role() == NameRole::Prototype) {
        m_prototype = nullptr;
        m_prototypeFlags = 0;
    }
    m_slots[index].value = ScriptValue::undefined();
    m_slots[index].name = nullptr;
    m_slots[index].flags = 0;
    --m_liveCount;
}

// Records are searched newest first, since setAccessor prepends them.
Accessor* ScriptObject::findAccessor(const ScriptName* name, NameCase nameCase) const {
    for (Accessor* accessor = m_accessors.get(); accessor != nullptr; accessor = accessor->next.get()) {
        if (accessor->name.get()->matches(name, nameCase)) {
            return accessor;
        }
    }
    return nullptr;
}

bool ScriptObject::setAccessor(ScriptName* name, ScriptValue getter, ScriptValue setter) {
    // The lookup uses the exact case, so "a" and "A" get separate records. An existing record is
    // updated in place and keeps its depth.
    Accessor* accessor = findAccessor(name, NameCase::Sensitive);
    if (accessor == nullptr) {
        accessor = Collector::ownerOf(this)->make<Accessor>();
        if (accessor == nullptr) {
            return false;
        }
        accessor->name = name;
        accessor->next = m_accessors.get();
        m_accessors = accessor;
    }
    accessor->getter = getter;
    accessor->setter = setter;
    return true;
}

// Matches the name object by pointer only and unlinks the first such record; an unknown name does
// nothing.
void ScriptObject::removeAccessor(const ScriptName* name) {
    Accessor* previous = nullptr;
    for (Accessor* accessor = m_accessors.get(); accessor != nullptr; accessor = accessor->next.get()) {
        if (accessor->name.get() == name) {
            if (previous == nullptr) {
                m_accessors = accessor->next.get();
            } else {
                previous->next = accessor->next.get();
            }
            return;
        }
        previous = accessor;
    }
}

// Records are searched newest first, since setWatcher prepends them.
Watcher* ScriptObject::findWatcher(const ScriptName* name, NameCase nameCase) const {
    for (Watcher* watcher = m_watchers.get(); watcher != nullptr; watcher = watcher->next.get()) {
        if (watcher->name.get()->matches(name, nameCase)) {
            return watcher;
        }
    }
    return nullptr;
}

bool ScriptObject::setWatcher(ScriptName* name, ScriptValue callback, ScriptValue data) {
    Watcher* watcher = findWatcher(name, NameCase::Sensitive);
    if (watcher == nullptr) {
        watcher = Collector::ownerOf(this)->make<Watcher>();
        if (watcher == nullptr) {
            return false;
        }
        watcher->name = name;
        watcher->next = m_watchers.get();
        m_watchers = watcher;
    }
    watcher->callback = callback;
    watcher->data = data;
    // Only a slot that already exists is marked here.
    const int32_t slot = findOwn(name, NameCase::Sensitive);
    if (slot >= 0) {
        m_slots[slot].flags |= PropertyFlag::kWatched;
    }
    return true;
}

bool ScriptObject::removeWatcher(const ScriptName* name, NameCase nameCase) {
    Watcher* previous = nullptr;
    for (Watcher* watcher = m_watchers.get(); watcher != nullptr; watcher = watcher->next.get()) {
        if (watcher->name.get()->matches(name, nameCase)) {
            if (previous == nullptr) {
                m_watchers = watcher->next.get();
            } else {
                previous->next = watcher->next.get();
            }
            // The flag is cleared on the slot with the watcher's own spelling, which can differ
            // from the looked-up name under case-insensitive matching.
            const int32_t slot = findOwn(watcher->name.get(), NameCase::Sensitive);
            if (slot >= 0) {
                m_slots[slot].flags &= static_cast<uint16_t>(~PropertyFlag::kWatched);
            }
            return true;
        }
        previous = watcher;
    }
    return false;
}

// An empty span stores null with count 0. Once filled, the copy is barriered as a whole before the
// field barrier runs; on allocation failure the old list stays.
bool ScriptObject::setInterfaces(std::span<ScriptObject* const> interfaces) {
    ScriptObject** array = nullptr;
    if (!interfaces.empty()) {
        array = static_cast<ScriptObject**>(Collector::ownerOf(this)->allocateArray(
            interfaces.size(), sizeof(ScriptObject*), kRawPointerFlags));
        if (array == nullptr) {
            return false;
        }
        for (size_t i = 0; i < interfaces.size(); ++i) {
            array[i] = interfaces[i];
        }
        Collector::bulkWriteBarrier(array);
    }
    Collector::writeBarrier(&m_interfaces, rawCell(array));
    m_interfaces = array;
    m_interfaceCount = static_cast<uint32_t>(interfaces.size());
    return true;
}

} // namespace vexel::actions

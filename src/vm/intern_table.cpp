// The intern table: probing, growth, and dropping strings that the collector frees.
#include "vm/intern_table.h"

#include <cstdlib>

#include "vm/array_index.h"
#include "vm/string.h"

namespace vexel::vm {

namespace {

String* const kDeleted = reinterpret_cast<String*>(uintptr_t(1));

bool isString(const String* slot) {
    return slot != nullptr && slot != kDeleted;
}

// Compares from the last unit to the first, as names often share their beginnings.
bool sameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = a.size(); i > 0; --i) {
        if (a[i - 1] != b[i - 1])
            return false;
    }
    return true;
}

} // namespace

InternTable::InternTable(Collector& collector) : m_collector(collector) {
    m_slots = static_cast<String**>(std::calloc(kInitialCapacity, sizeof(String*)));
    if (m_slots)
        m_capacity = kInitialCapacity;
    collector.addHook(*this);
}

InternTable::~InternTable() {
    m_collector.removeHook(*this);
    std::free(m_slots);
}

uint32_t InternTable::hash(std::u16string_view text) {
    uint32_t h = 0;
    for (char16_t unit : text)
        h = (h << 4) ^ uint32_t(int32_t(h) >> 28) ^ unit;
    return h;
}

bool InternTable::probe(std::u16string_view text, uint32_t hash, size_t& slot, bool& found) const {
    found = false;
    if (!m_slots)
        return false;
    const size_t mask = m_capacity - 1;
    size_t index = firstSlot(hash, m_capacity);
    size_t step = 7;
    bool haveDeleted = false;
    size_t firstDeleted = 0;
    for (size_t visited = 0; visited < probeLimit(m_capacity); ++visited) {
        String* entry = m_slots[index];
        if (entry == nullptr) {
            slot = haveDeleted ? firstDeleted : index;
            return true;
        }
        if (entry == kDeleted) {
            if (!haveDeleted) {
                haveDeleted = true;
                firstDeleted = index;
            }
        } else if (entry->length() == text.size() && sameText(entry->contiguousUnits(), text)) {
            slot = index;
            found = true;
            return true;
        }
        index = (index + step++) & mask;
    }
    // Every slot was visited: the text is not there.
    slot = firstDeleted;
    return haveDeleted;
}

String* InternTable::find(std::u16string_view text) const {
    size_t slot = 0;
    bool found = false;
    if (!probe(text, hash(text), slot, found) || !found)
        return nullptr;
    return m_slots[slot];
}

bool InternTable::reserveOne() {
    if (!m_slots)
        return false;
    const size_t used = m_live + m_deleted + 1;
    if (4 * m_capacity >= 5 * used)
        return true;
    const size_t capacity = m_capacity < 2 * m_live ? 2 * m_capacity : m_capacity;
    if (rebuild(capacity))
        return true;
    // Without a new array the old one serves while it keeps an empty slot to end every probe.
    return used < m_capacity;
}

bool InternTable::rebuild(size_t capacity) {
    // The new array is complete before any entry moves, and it is native memory: a collected
    // array of pointers would be scanned and keep every interned string alive.
    auto* slots = static_cast<String**>(std::calloc(capacity, sizeof(String*)));
    if (!slots)
        return false;
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < m_capacity; ++i) {
        String* string = m_slots[i];
        if (!isString(string))
            continue;
        size_t index = firstSlot(hash(string->contiguousUnits()), capacity);
        for (size_t step = 7; slots[index] != nullptr; ++step)
            index = (index + step) & mask;
        slots[index] = string;
    }
    std::free(m_slots);
    m_slots = slots;
    m_capacity = capacity;
    m_deleted = 0;
    return true;
}

bool InternTable::insert(String* string) {
    if (!reserveOne())
        return false;
    std::u16string_view text = string->contiguousUnits();
    size_t slot = 0;
    bool found = false;
    if (!probe(text, hash(text), slot, found) || found)
        return false;
    if (m_slots[slot] == kDeleted)
        --m_deleted;
    m_slots[slot] = string;
    ++m_live;
    string->markInterned(arrayIndexOf(text));
    return true;
}

void InternTable::remove(String* string) {
    std::u16string_view text = string->contiguousUnits();
    const size_t mask = m_capacity - 1;
    size_t index = firstSlot(hash(text), m_capacity);
    size_t step = 7;
    for (size_t visited = 0; visited < probeLimit(m_capacity) && m_slots[index]; ++visited) {
        if (m_slots[index] == string) {
            m_slots[index] = kDeleted;
            --m_live;
            ++m_deleted;
            string->markNotInterned();
            return;
        }
        index = (index + step++) & mask;
    }
}

// Marking has ended: a string it did not reach is dead and is about to be swept.
void InternTable::beforeSweep() {
    for (size_t i = 0; i < m_capacity; ++i) {
        String* string = m_slots[i];
        if (isString(string) && !m_collector.isMarked(string)) {
            m_slots[i] = kDeleted;
            --m_live;
            ++m_deleted;
        }
    }
}

// A reap frees strings without marking; the string and its buffer are still intact here. The
// interned bit says whether the string is still in the table, so a second call does nothing.
void InternTable::objectReaped(GcObject* object) {
    auto* string = dynamic_cast<String*>(object);
    if (string && string->isInterned() && m_slots)
        remove(string);
}

} // namespace vexel::vm

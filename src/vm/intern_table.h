// InternTable: the engine-wide table that gives each text one interned String, so that names
// compare by pointer. Open addressing over a power-of-two array of string pointers; a slot is
// empty, deleted or a string. The table holds its strings weakly: its array is native memory
// that the collector does not scan, and it drops a string when a marking finds it unmarked
// (before the sweep) and when a reap frees it, so no slot ever points at a freed string.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gc/gc.h"

namespace vexel::vm {

class String;

class InternTable final : public GcHook {
public:
    static constexpr size_t kInitialCapacity = 1024;

    explicit InternTable(Collector& collector);
    ~InternTable();
    InternTable(const InternTable&) = delete;
    InternTable& operator=(const InternTable&) = delete;

    // False when the first array could not be allocated.
    bool isValid() const { return m_slots != nullptr; }

    // The interned string with this text, or null. Never allocates.
    String* find(std::u16string_view text) const;
    // Takes a string whose text is not in the table yet and which is own text: sets its interned
    // bit and, for an array index below 2^28, its cached index. False when the table is full and
    // cannot be rebuilt (native memory ran out).
    bool insert(String* string);

    size_t capacity() const { return m_capacity; }
    size_t liveCount() const { return m_live; }
    size_t deletedCount() const { return m_deleted; }

    // h = (h << 4) ^ (h >> 28, shifted arithmetically) ^ unit, in 32 bits, over every unit.
    static uint32_t hash(std::u16string_view text);
    // The probe starts at the top bits of the hash times 2^64 / phi (the hash's low bits alone
    // would put names that differ only in their last characters, such as "item1", "item2" or
    // array indexes, into one run of neighbouring slots, which every probe then has to cross),
    // and moves on by 7, 8, 9, ... slots. It reaches every slot of a power-of-two table within
    // 2 x capacity steps.
    static size_t firstSlot(uint32_t hash, size_t capacity) {
        const int bits = std::countr_zero(capacity);
        return bits == 0 ? 0 : size_t(((hash & 0x7FFFFFFFu) * 0x9E3779B97F4A7C15u) >> (64 - bits));
    }
    static size_t probeLimit(size_t capacity) { return 2 * capacity; }

    void beforeSweep() override;
    void objectReaped(GcObject* object) override;

private:
    // Finds the slot of `text`, or where it would be inserted (the first deleted slot passed,
    // else the empty slot that ended the probe). False when neither exists.
    bool probe(std::u16string_view text, uint32_t hash, size_t& slot, bool& found) const;
    // Makes room for one more string (the growth rule: rebuild above 80% use, at twice the
    // capacity when fewer than half the slots would be live, else at the same capacity).
    bool reserveOne();
    bool rebuild(size_t capacity);
    void remove(String* string);

    Collector& m_collector;
    String** m_slots = nullptr; // native memory: the collector does not see these references
    size_t m_capacity = 0;
    size_t m_live = 0;
    size_t m_deleted = 0;
};

} // namespace vexel::vm

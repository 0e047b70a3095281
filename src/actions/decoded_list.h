// DecodedList: an action list split into records once, for the interpreter's inner loop;
// DecodedListCache: the decoded lists of recently run code, bounded.
//
// A record is decoded the first time control arrives at its position, by the same ActionReader
// the raw path uses, so a branch into the middle of another record reads exactly what it would
// read there, and a bad record ends the list where it always did. A record keeps what every run
// would otherwise parse again: its header, the items of a PUSH, the register of STORE_REGISTER
// and whether a POP follows it, the target of JUMP and IF, and for comparisons the look-ahead
// over up to two NOTs and an IF. It also remembers the last two positions control went to after
// it, with their records, so the loop finds the next record without a lookup.
//
// The list decodes from bytes it owns or shares (a function's copied body, or a copy of a
// movie's list), never from movie memory that may be unloaded. Pushed strings are interned
// names, which the name table keeps alive for the player's lifetime; every other ready value is
// an integer or a special value, so nothing here needs rooting. Constant-pool items keep their
// index: the pool in force is only known when the PUSH runs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "actions/action_reader.h"
#include "actions/script_value.h"

namespace vexel::actions {

class NameTable;
class ScriptFunction;

enum class PushItemKind : uint8_t {
    Value,    // `bits` is a ready value word (integers, specials, interned names)
    Number,   // `bits` is a double that needs a box
    Register, // `reg`
    Constant, // `constant`, looked up in the pool in force
    Text,     // the bytes at offset `bits`, `textLength` long, when interning failed
};

struct PushItem {
    PushItemKind kind = PushItemKind::Value;
    uint8_t reg = 0;
    uint16_t constant = 0;
    uint32_t textLength = 0;
    uint64_t bits = 0;
};

struct DecodedAction {
    static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
    static constexpr uint8_t kHasOperand = 1;   // STORE_REGISTER, JUMP, IF: the operand was read
    static constexpr uint8_t kPopFollows = 2;   // STORE_REGISTER: a POP record follows
    static constexpr uint8_t kIfFollows = 4;    // comparisons: an IF (with its offset) follows
    static constexpr uint8_t kHasConstants = 8; // PUSH: some item is a constant-pool index
    static constexpr uint8_t kStoreFollows = 16; // PUSH with fused arithmetic: a STORE_REGISTER (`reg`) next
    static constexpr uint8_t kStorePops = 32;    // ... and a POP after it

    ActionRecord record;
    uint8_t flags = 0;
    uint8_t reg = 0;       // STORE_REGISTER, and PUSH with kStoreFollows
    uint8_t notCount = 0;  // comparisons (and PUSH with a comparison after): NOTs that follow (at most 2)
    // PUSH: the integer arithmetic or comparison record that follows it (0: none), which the
    // loop may run straight after the PUSH.
    uint8_t fusedCode = 0;
    uint16_t itemCount = 0; // PUSH
    uint32_t firstItem = 0; // PUSH
    // STORE_REGISTER with POP: the position after the POP. Comparisons: after the NOTs, or
    // after the IF when one follows. PUSH with a fused record: after that record (and, for a
    // comparison, its NOTs and IF; for arithmetic, a STORE_REGISTER and POP that follow).
    uint32_t after = 0;
    // JUMP and IF: the branch target; comparisons (or PUSH with a fused comparison) with an IF:
    // the IF's target.
    int64_t target = 0;
    // The last positions control went to after this record, and their record indices.
    uint32_t successorPosition[2] = {kNoPosition, kNoPosition};
    int32_t successorIndex[2] = {0, 0};
};

class DecodedList {
public:
    static constexpr int32_t kEnd = -1; // no record at the position: the list ends there

    // `bytes` is the list; `version` decides how pushed strings are interned.
    DecodedList(std::shared_ptr<const std::vector<uint8_t>> bytes, NameTable& names, int version);
    DecodedList(const DecodedList&) = delete;
    DecodedList& operator=(const DecodedList&) = delete;

    const std::shared_ptr<const std::vector<uint8_t>>& bytes() const { return m_bytes; }
    uint32_t size() const { return static_cast<uint32_t>(m_bytes->size()); }
    int version() const { return m_version; }

    // The record at `position`, decoded on first use, or kEnd.
    int32_t find(uint32_t position);
    // The record control reaches after record `index` at `position` (via the successor cache).
    int32_t successor(int32_t index, uint32_t position) {
        DecodedAction& action = m_actions[static_cast<size_t>(index)];
        if (action.successorPosition[0] == position) {
            return action.successorIndex[0];
        }
        if (action.successorPosition[1] == position) {
            return action.successorIndex[1];
        }
        return learnSuccessor(index, position);
    }
    // References stay valid until the next find() or successor() (which may decode more).
    const DecodedAction& action(int32_t index) const { return m_actions[static_cast<size_t>(index)]; }
    const PushItem& item(uint32_t index) const { return m_items[index]; }
    size_t actionCount() const { return m_actions.size(); }

private:
    int32_t decodeAt(uint32_t position);
    int32_t learnSuccessor(int32_t index, uint32_t position);
    void decodePush(DecodedAction& action, std::span<const uint8_t> payload, uint32_t payloadStart);
    void decodeLookAhead(const ActionReader& reader, DecodedAction& action);
    void decodeFusedRecord(const ActionReader& reader, DecodedAction& action);

    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    NameTable& m_names;
    int m_version;
    std::vector<DecodedAction> m_actions;
    std::vector<PushItem> m_items;
    // Record index + 1 by position (0: not decoded yet) for lists up to kDenseLimit bytes; a map
    // for longer ones.
    static constexpr uint32_t kDenseLimit = 1u << 16;
    std::vector<int32_t> m_dense;
    std::unordered_map<uint32_t, int32_t> m_sparse;
};

// Decoded lists by the code they were made from. A function's list is found by its body, which
// the entry shares (so the address is never reused while the entry exists); a movie's list by
// address, size and version, confirmed by comparing the bytes. Bounded by the bytes of code
// held: past the bound everything is dropped (frames keep the lists they run). A list's native
// memory grows only with the records that run (at most some 80 bytes per byte of code).
class DecodedListCache {
public:
    static constexpr size_t kMaxCodeBytes = 4u << 20;
    static constexpr size_t kMaxLists = 4096;

    explicit DecodedListCache(NameTable& names) : m_names(names) {}

    // The decoded form of `code`, which is `function`'s body when `function` is not null.
    std::shared_ptr<DecodedList> lookup(std::span<const uint8_t> code, const ScriptFunction* function, int version);
    void clear();
    size_t listCount() const { return m_lists.size(); }

private:
    struct Key {
        const uint8_t* data;
        size_t size;
        int version;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            const auto address = reinterpret_cast<uintptr_t>(key.data);
            return std::hash<uintptr_t>()(address ^ (key.size << 20) ^ (static_cast<size_t>(key.version) << 48));
        }
    };

    NameTable& m_names;
    std::unordered_map<Key, std::shared_ptr<DecodedList>, KeyHash> m_lists;
    size_t m_codeBytes = 0;
    // The last list handed out, checked first (a function called in a loop).
    Key m_lastKey{nullptr, 0, 0};
    std::shared_ptr<DecodedList> m_last;
};

} // namespace vexel::actions

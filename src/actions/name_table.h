// ScriptName and NameTable: interned names. One ScriptName per distinct text (compared exactly),
// each pointing at its case-folded twin, the interned lower-case form (itself when the text is
// already folded). Two names are equal case-sensitively when their pointers are equal and
// case-insensitively when their twins are.
//
// The table is an open-addressing hash over a power-of-two array: the start slot is
// (hash >> 3) & (capacity - 1) and the probe steps by 7, 8, 9, ... (modulo capacity); probing
// stops after 2 x capacity steps, since those steps do not visit every slot. It grows (doubling)
// when 5 x (used + 1) reaches 4 x capacity. Names are never removed: the table roots them for as
// long as it lives (the player's lifetime).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gc/gc.h"

namespace vexel::actions {

// Version >= 7 compares names case-sensitively, older versions case-insensitively.
enum class NameCase : uint8_t { Insensitive, Sensitive };
constexpr NameCase nameCaseFor(int version) {
    return version >= 7 ? NameCase::Sensitive : NameCase::Insensitive;
}

// What a name means to the object model when it is assigned (set once by ScriptRuntime for the
// exact texts "__proto__", "__resolve" and the clip event method names).
enum class NameRole : uint8_t { None, Prototype, Resolve, ClipEvent };

class ScriptName final : public GcObject {
public:
    ScriptName(std::u16string text, uint32_t hash) : m_text(std::move(text)), m_hash(hash) {}

    std::u16string_view text() const { return m_text; }
    uint32_t hash() const { return m_hash; }
    // The interned lower-case twin (this name when it is already folded).
    ScriptName* folded() const { return m_folded.get(); }
    bool isFolded() const { return m_folded.get() == this; }
    bool matches(const ScriptName* other, NameCase nameCase) const {
        return nameCase == NameCase::Sensitive ? other == this
                                               : other != nullptr && other->m_folded.get() == m_folded.get();
    }
    // The role of exactly this text.
    NameRole role() const { return m_role; }
    // The event-mask bit of a ClipEvent name (-1: a listed event name that sets no bit).
    int8_t eventBit() const { return m_eventBit; }
    void setRole(NameRole role, int8_t eventBit = -1) {
        m_role = role;
        m_eventBit = eventBit;
    }
    // The role under a case rule: case-insensitively, any spelling of a role's text has it
    // (ScriptRuntime gives the folded twin a copy in m_foldedRole).
    NameRole role(NameCase nameCase) const {
        return nameCase == NameCase::Sensitive ? m_role : m_folded.get()->m_foldedRole;
    }
    int8_t eventBit(NameCase nameCase) const {
        return nameCase == NameCase::Sensitive ? m_eventBit : m_folded.get()->m_foldedEventBit;
    }
    void setFoldedRole(NameRole role, int8_t eventBit) {
        m_foldedRole = role;
        m_foldedEventBit = eventBit;
    }
    // Decimal array index the text spells ("0", "17"; no sign, no leading zero), or -1.
    int64_t arrayIndex() const;

    void visitReferences(GcVisitor& visitor) const override { gcVisit(visitor, m_folded); }

private:
    friend class NameTable;
    std::u16string m_text;
    uint32_t m_hash;
    NameRole m_role = NameRole::None;
    int8_t m_eventBit = -1;
    NameRole m_foldedRole = NameRole::None;
    int8_t m_foldedEventBit = -1;
    GcMember<ScriptName> m_folded;
};

// Case folding used for names: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters.
char16_t foldCase(char16_t c);
std::u16string foldCase(std::u16string_view text);
uint32_t hashText(std::u16string_view text);

class NameTable {
public:
    explicit NameTable(Collector& collector);
    ~NameTable();
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // The one name of this text; null when memory runs out (or the text is over kMaxStringLength).
    ScriptName* intern(std::u16string_view text);
    // Movie bytes: the legacy code page before version 6, UTF-8 from 6.
    ScriptName* intern(std::string_view movieBytes, int version);
    ScriptName* internAscii(std::string_view text);
    // The shared empty name.
    ScriptName* empty() const { return m_empty; }
    // A name already interned with exactly this text, or null.
    ScriptName* find(std::u16string_view text) const;
    size_t size() const { return m_used; }

private:
    ScriptName* insertNew(std::u16string text, uint32_t hash);
    bool grow();

    Collector& m_collector;
    std::vector<ScriptName*> m_slots;
    size_t m_used = 0;
    std::unique_ptr<GcRootArea> m_root;
    ScriptName* m_empty = nullptr;
};

} // namespace vexel::actions

// ScopeEntry: one link of a scope chain (innermost first). Top-level lists start with
// [frame's local object when it has one, target clip's object, global object]; function calls,
// WITH and catch clauses push entries, the last two with a code range: the interpreter pops a
// ranged entry once execution leaves its range. Entries are collected, so function objects can
// keep the chain they were defined in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "actions/script_object.h"
#include "gc/gc.h"

namespace vexel::actions {

struct ExecutionContext;

// At most this many entries take part in one lookup.
inline constexpr size_t kMaxScopeLookup = 16;

class ScopeEntry final : public GcObject {
public:
    // Ranges are opaque positions of the interpreter ([start, end)).
    struct Range {
        uintptr_t start = 0;
        uintptr_t end = 0;
    };

    ScopeEntry(ScriptObject* object, ScopeEntry* next) {
        m_object = object;
        m_next = next;
    }
    ScopeEntry(ScriptObject* object, ScopeEntry* next, Range range) : ScopeEntry(object, next) {
        m_range = range;
        m_hasRange = true;
    }

    ScriptObject* object() const { return m_object.get(); }
    ScopeEntry* next() const { return m_next.get(); }
    bool hasRange() const { return m_hasRange; }
    Range range() const { return m_range; }
    bool contains(uintptr_t position) const {
        return !m_hasRange || (position >= m_range.start && position < m_range.end);
    }

    void visitReferences(GcVisitor& visitor) const override {
        gcVisit(visitor, m_object);
        gcVisit(visitor, m_next);
    }

private:
    GcMember<ScriptObject> m_object;
    GcMember<ScopeEntry> m_next;
    Range m_range;
    bool m_hasRange = false;
};

// Pushes an entry (null when memory runs out; the chain is unchanged then).
ScopeEntry* pushScope(Collector& collector, ScopeEntry* chain, ScriptObject* object);
ScopeEntry* pushRangedScope(Collector& collector, ScopeEntry* chain, ScriptObject* object,
                            ScopeEntry::Range range);
size_t scopeLength(const ScopeEntry* chain);

// The objects a variable lookup or assignment searches, innermost first.
struct SearchList {
    std::array<ScriptObject*, kMaxScopeLookup> objects{};
    size_t count = 0;
};

// In version-4 mode only the target clip's object; otherwise the first 16 objects of the scope
// chain, with the clip-level entry (the next-to-last) replaced by the current target's object
// when SET_TARGET changed the target; without a chain, [target's object, global object].
// Entries whose object is null (a target that has gone) are left out.
SearchList buildSearchList(ExecutionContext& context);

} // namespace vexel::actions

// Scope chains and the search list of variable lookups.
#include "actions/scope_chain.h"

#include "actions/clip_object.h"
#include "actions/execution_context.h"
#include "actions/script_runtime.h"

namespace vexel::actions {

// The new entry links to the old chain, which itself is not changed.
ScopeEntry* pushScope(Collector& collector, ScopeEntry* chain, ScriptObject* object) {
    return collector.make<ScopeEntry>(object, chain);
}

ScopeEntry* pushRangedScope(Collector& collector, ScopeEntry* chain, ScriptObject* object,
                            ScopeEntry::Range range) {
    return collector.make<ScopeEntry>(object, chain, range);
}

// Counts every link, with no cap at kMaxScopeLookup.
size_t scopeLength(const ScopeEntry* chain) {
    size_t length = 0;
    for (; chain != nullptr; chain = chain->next()) {
        ++length;
    }
    return length;
}

SearchList buildSearchList(ExecutionContext& context) {
    SearchList list;
    // The target's object is looked up only where the list uses it.
    auto targetObject = [&context]() -> ScriptObject* {
        // With no target or no runtime this gives null, and add then leaves it out.
        return context.target != nullptr && context.runtime != nullptr ? clipObjectFor(*context.runtime, *context.target)
                                                                       : nullptr;
    };
    auto add = [&list](ScriptObject* object) {
        // A null object takes no place in the list, and objects beyond 16 are dropped.
        if (object != nullptr && list.count < kMaxScopeLookup) {
            list.objects[list.count++] = object;
        }
    };
    if (context.version4Mode) {
        add(targetObject());
        return list;
    }
    if (context.scope == nullptr) {
        add(targetObject());
        add(context.global);
        return list;
    }
    // Without SET_TARGET the chain's objects are used as they are.
    if (!context.targetOverridden) {
        size_t position = 0;
        for (const ScopeEntry* entry = context.scope; entry != nullptr && position < kMaxScopeLookup;
             entry = entry->next(), ++position) {
            add(entry->object());
        }
        return list;
    }
    // The chain's own length decides which entry is the clip level (the next-to-last).
    const size_t length = scopeLength(context.scope);
    size_t position = 0;
    for (const ScopeEntry* entry = context.scope; entry != nullptr && position < kMaxScopeLookup;
         entry = entry->next(), ++position) {
        // For a chain [local, clip, global] of length 3, position 1 takes the target's object. A
        // chain of one entry has no clip level, and in a chain longer than 17 the clip level lies
        // past the 16 entries that are read.
        if (length >= 2 && position == length - 2) {
            add(targetObject());
        } else {
            add(entry->object());
        }
    }
    return list;
}

} // namespace vexel::actions

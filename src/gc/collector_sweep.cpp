// The collector's sweep: finalizers, weak references, lazy sweeping and block lists.
#include <cstdlib>
#include <cstring>

#include "gc/collector.h"
#include "gc/collector_internal.h"
#include "gc/gc_weak.h"

namespace vexel {

// Pushes the block onto the head of its allocator's doubly linked list of blocks with free items;
// the onHasFree byte makes a second call a no-op, so a block is never linked twice.
void Collector::linkHasFree(SmallBlock* block) {
    if (block->onHasFree)
        return;
    Allocator& allocator = *block->allocator;
    block->prevFree = nullptr;
    block->nextFree = allocator.hasFree;
    if (block->nextFree)
        block->nextFree->prevFree = block;
    allocator.hasFree = block;
    block->onHasFree = 1;
}

// Leaves the block off the has-free list; a head block is unlinked by moving the allocator's
// hasFree pointer.
void Collector::unlinkHasFree(SmallBlock* block) {
    if (!block->onHasFree)
        return;
    if (block->prevFree)
        block->prevFree->nextFree = block->nextFree;
    else
        block->allocator->hasFree = block->nextFree;
    if (block->nextFree)
        block->nextFree->prevFree = block->prevFree;
    block->nextFree = block->prevFree = nullptr;
    block->onHasFree = 0;
}

// Takes the block out of both of its allocator's lists. If a lazy sweep was about to visit this
// block, its cursor moves to the next one, so the sweep never follows a released block.
void Collector::unlinkBlock(SmallBlock* block) {
    unlinkHasFree(block);
    Allocator& allocator = *block->allocator;
    if (allocator.sweepCursor == block)
        allocator.sweepCursor = block->next;
    if (block->prev)
        block->prev->next = block->next;
    else
        allocator.blocks = block->next;
    if (block->next)
        block->next->prev = block->prev;
}

// The order matters. The object leaves the zero count table first, so a reap cannot destroy it a
// second time. Its weak reference reads null before the destructor runs. The finalize flag is
// cleared before the destructor runs, so no later pass runs it again.
void Collector::finalizeDead(char* object, uint8_t& flags, bool counted) {
    auto* collected = reinterpret_cast<GcObject*>(object);
    if (counted && (flags & kItemPrecise) && (collected->m_countWord & kInZct))
        zctRemove(collected);
    if (flags & kItemWeak) {
        clearWeakReference(object);
        flags &= uint8_t(~kItemWeak);
    }
    if (flags & kItemFinalize) {
        flags &= uint8_t(~kItemFinalize);
        collected->~GcObject();
    }
}

// Only small-block objects can be in this state. A block whose colour differs from the collector's
// has not been swept since marking ended, so an unmarked item in it is already garbage. Large
// objects are swept at once and never qualify.
bool Collector::isDeadAwaitingSweep(const ObjectRef& ref) const {
    return ref.block && ref.block->colour != m_colour && !(*ref.flags & kItemMark);
}

// Sweeps one block after a marking: finalizes and frees its unmarked items, clears the marks of
// the others, and releases the block when nothing in it survived.
void Collector::sweepBlock(SmallBlock* block) {
    // The colour is set first, so sweepBlocksUntil treats this block as done even if a finalizer
    // allocates and starts another sweep.
    block->colour = m_colour;
    uint8_t* bits = block->bits();
    size_t used = block->usedSlots();
    bool counted = block->allocator->counted;
    // In a counted block, a precise item may sit in the zero count table, so it also needs
    // finalizeDead.
    uint8_t needsWork = kItemFinalize | kItemWeak | (counted ? kItemPrecise : 0);
    // The caller's value is restored rather than cleared, so a sweep nested inside sweep() keeps
    // counting suspended.
    bool wasSweeping = m_sweeping;
    m_sweeping = true; // finalizers must not change counts
    for (size_t i = 0; i < used; ++i) {
        uint8_t flags = bits[i];
        if (flags & kItemFree)
            continue;
        if (flags & kItemMark) {
            bits[i] = uint8_t(flags & ~kItemMark);
            continue;
        }
        char* item = block->itemsStart + i * block->itemSize;
        if (flags & needsWork)
            finalizeDead(item, bits[i], counted);
        // The flags byte becomes exactly kItemFree, dropping every other bit. The item's first
        // word becomes the free-list link.
        bits[i] = kItemFree;
        *reinterpret_cast<void**>(item) = block->freeList;
        block->freeList = item;
        --block->liveCount;
    }
    m_sweeping = wasSweeping;
    // A block with no survivors goes back to the page heap. Otherwise it is made available to
    // allocation when it has free items.
    if (block->liveCount == 0) {
        unlinkBlock(block);
        releaseBlocks(block, 1);
    } else if (block->freeList) {
        linkHasFree(block);
    }
}

bool Collector::sweepBlocksUntil(std::chrono::nanoseconds deadline) {
    size_t swept = 0;
    for (size_t a = 0; a < 3 * kSizeClassCount; ++a) {
        Allocator& allocator = m_allocators[a];
        while (SmallBlock* block = allocator.sweepCursor) {
            if (block->colour == m_colour) {
                allocator.sweepCursor = block->next;
                continue;
            }
            // The clock is read once every 64 swept blocks; blocks already of the current colour
            // are not counted. When time runs out, the cursor still points at this block, so the
            // next call sweeps it first.
            if (++swept % 64 == 0 && now() >= deadline)
                return false;
            // The cursor moves on before sweepBlock runs, because sweepBlock may release this
            // block.
            allocator.sweepCursor = block->next;
            sweepBlock(block);
        }
    }
    // True only when every allocator's cursor has reached the end of its list.
    return true;
}

void Collector::sweepAllBlocks() {
    sweepBlocksUntil(std::chrono::nanoseconds::max());
}

// Ends a collection. Small blocks are swept later, one at a time, when allocation needs them or
// in slices before the next marking; until then their unmarked objects are dead (weak references
// read null for them, and they leave the zero count table here). Large objects are few and are
// swept at once.
void Collector::sweep() {
    m_sweeping = true;
    // Flipping the colour makes every small block's colour differ from the collector's, so each
    // block counts as unswept until sweepBlock gives it the new colour.
    m_colour ^= 1;
    for (size_t a = 0; a < 3 * kSizeClassCount; ++a)
        m_allocators[a].sweepCursor = m_allocators[a].blocks;
    notifyHooks(&GcHook::beforeSweep);
    // Entries that isLive rejects leave the table now, so a reap never destroys an object that
    // this sweep or a later lazy sweep finalizes.
    for (size_t i = 0; i < m_zctSize; ++i) {
        GcObject* object = m_zct[i];
        if (object && !isLive(object))
            zctRemove(object);
    }
    LargeObject* deadLarge = nullptr;
    LargeObject* next = nullptr;
    for (LargeObject* large = m_largeObjects; large; large = next) {
        next = large->next;
        if (large->colour == m_colour)
            continue; // allocated by a hook during this sweep
        large->colour = m_colour;
        if (large->flags & kItemMark) {
            large->flags &= uint8_t(~kItemMark);
            continue;
        }
        // Dead objects are finalized and unlinked during the walk, but their blocks are released
        // only after the whole list has been walked.
        finalizeDead(large->object(), large->flags, large->flags & kLargeCounted);
        if (large->prev)
            large->prev->next = large->next;
        else
            m_largeObjects = large->next;
        if (large->next)
            large->next->prev = large->prev;
        large->next = deadLarge;
        deadLarge = large;
    }
    while (deadLarge) {
        LargeObject* large = deadLarge;
        deadLarge = large->next;
        releaseBlocks(large, large->blocks);
    }
    // Leftover mark-stack entries and the overflow flag are dropped, so the next marking starts
    // from an empty stack.
    m_markStackOverflowed = false;
    m_markStackSize = 0;
    m_markingDrained = false;
    setMarking(false);
    notifyHooks(&GcHook::afterSweep);
    m_sweeping = false;
    m_blocksSinceCollection = 0;
    m_blocksAtLastCollection = m_blocks;
    m_lastCollectionEnd = now();
    m_collectedOnce = true;
}

// Runs every pending finalizer and releases every block. Weak references and the zero count table
// are not touched.
void Collector::destroyAll() {
    // Destructors run with counting suspended (their referents may already be gone).
    m_sweeping = true;
    for (size_t a = 0; a < 3 * kSizeClassCount; ++a) {
        // The head is re-read on each pass, because unlinkBlock advances it.
        while (SmallBlock* block = m_allocators[a].blocks) {
            uint8_t* bits = block->bits();
            size_t used = block->usedSlots();
            for (size_t i = 0; i < used; ++i) {
                if (!(bits[i] & kItemFree) && (bits[i] & kItemFinalize)) {
                    bits[i] &= uint8_t(~kItemFinalize);
                    reinterpret_cast<GcObject*>(block->itemsStart + i * block->itemSize)->~GcObject();
                }
            }
            unlinkBlock(block);
            releaseBlocks(block, 1);
        }
    }
    while (LargeObject* large = m_largeObjects) {
        if (large->flags & kItemFinalize) {
            large->flags &= uint8_t(~kItemFinalize);
            reinterpret_cast<GcObject*>(large->object())->~GcObject();
        }
        m_largeObjects = large->next;
        releaseBlocks(large, large->blocks);
    }
    m_sweeping = false;
}

// Weak references. The table maps a target to its one weak reference object; a target is in the
// table exactly while its has-weak flag is set.

namespace {
// An erased slot. Probe chains continue past it, and insert may reuse it.
const void* const kTombstone = reinterpret_cast<const void*>(1);

// The low three bits are dropped, since targets are 8-aligned. Callers mask the product to a
// power-of-two capacity.
size_t hashAddress(const void* address) {
    return size_t((reinterpret_cast<uintptr_t>(address) >> 3) * 0x9E3779B97F4A7C15ull);
}
} // namespace

// A linear probe that stops at the target or at an empty slot. It ends because insert never lets
// the used slots fill the table.
GcWeakRef* Collector::weakTableFind(const void* target) const {
    if (!m_weakCapacity)
        return nullptr;
    size_t mask = m_weakCapacity - 1;
    for (size_t i = hashAddress(target) & mask;; i = (i + 1) & mask) {
        const WeakEntry& entry = m_weakTable[i];
        if (entry.target == target)
            return entry.ref;
        if (!entry.target)
            return nullptr;
    }
}

bool Collector::weakTableInsert(const void* target, GcWeakRef* ref) {
    // The table is rebuilt once used slots, tombstones included, reach 3/4. For example, at
    // capacity 64 with 20 live entries and 27 tombstones: (47+1)*4 = 192 ≥ 192 triggers a rebuild,
    // and 21*2 = 42 < 64 keeps the capacity at 64, so the rebuild only purges tombstones. The
    // capacity stays a power of two.
    if ((m_weakUsed + 1) * 4 >= m_weakCapacity * 3) {
        size_t capacity = m_weakCapacity ? m_weakCapacity : 64;
        while ((m_weakCount + 1) * 2 >= capacity)
            capacity *= 2;
        auto* table = static_cast<WeakEntry*>(std::calloc(capacity, sizeof(WeakEntry)));
        if (!table)
            return false;
        for (size_t i = 0; i < m_weakCapacity; ++i) {
            const WeakEntry& entry = m_weakTable[i];
            if (!entry.target || entry.target == kTombstone)
                continue;
            size_t j = hashAddress(entry.target) & (capacity - 1);
            while (table[j].target)
                j = (j + 1) & (capacity - 1);
            table[j] = entry;
        }
        std::free(m_weakTable);
        m_weakTable = table;
        m_weakCapacity = capacity;
        // The rebuild copied only live entries, so no tombstones remain.
        m_weakUsed = m_weakCount;
    }
    size_t mask = m_weakCapacity - 1;
    size_t i = hashAddress(target) & mask;
    // The new entry takes the first tombstone or empty slot. Duplicates are not checked here;
    // weakReference looks the target up first.
    while (m_weakTable[i].target && m_weakTable[i].target != kTombstone)
        i = (i + 1) & mask;
    if (!m_weakTable[i].target)
        ++m_weakUsed;
    m_weakTable[i] = {target, ref};
    ++m_weakCount;
    return true;
}

void Collector::weakTableErase(const void* target) {
    if (!m_weakCapacity)
        return;
    size_t mask = m_weakCapacity - 1;
    // The slot becomes a tombstone rather than empty, so entries further along the same chain stay
    // reachable.
    for (size_t i = hashAddress(target) & mask; m_weakTable[i].target; i = (i + 1) & mask) {
        if (m_weakTable[i].target == target) {
            m_weakTable[i] = {kTombstone, nullptr};
            --m_weakCount;
            return;
        }
    }
}

// Each target has at most one weak reference object, so an existing one is returned.
GcWeakRef* Collector::weakReference(GcObject* target) {
    ObjectRef ref;
    if (!target || !resolve(reinterpret_cast<uintptr_t>(target), Resolve::kExact, ref))
        return nullptr;
    if (GcWeakRef* existing = weakTableFind(target))
        return existing;
    GcWeakRef* weak = make<GcWeakRef>(target);
    if (!weak)
        return nullptr;
    // The allocation may have run a collection; the target is alive (the caller holds it), but
    // its flags byte is looked up again.
    if (!resolve(reinterpret_cast<uintptr_t>(target), Resolve::kExact, ref) ||
        !weakTableInsert(target, weak)) {
        // The new reference is detached, so its destructor leaves the table alone.
        weak->m_target = nullptr;
        return nullptr;
    }
    *ref.flags |= kItemWeak;
    return weak;
}

void Collector::clearWeakReference(const void* target) {
    if (GcWeakRef* weak = weakTableFind(target)) {
        weak->m_target = nullptr;
        weakTableErase(target);
    }
}

// The target is nulled first, so a second call or the destructor finds nothing left to do.
void Collector::forgetWeakReference(GcWeakRef* weak) {
    const void* target = weak->m_target;
    weak->m_target = nullptr;
    if (!target)
        return;
    weakTableErase(target);
    ObjectRef ref;
    if (resolve(reinterpret_cast<uintptr_t>(target), Resolve::kExact, ref))
        *ref.flags &= uint8_t(~kItemWeak);
}

GcObject* GcWeakRef::get() const {
    GcObject* target = m_target;
    if (!target)
        return nullptr;
    // The collector is found from the weak reference's own address.
    Collector* collector = Collector::ownerOf(this);
    // From the end of marking until its block is swept, an unmarked target is dead.
    return collector->isLive(target) ? target : nullptr;
}

// Only a reference that still has a target needs to leave the table.
GcWeakRef::~GcWeakRef() {
    if (m_target)
        Collector::ownerOf(this)->forgetWeakReference(this);
}

} // namespace vexel

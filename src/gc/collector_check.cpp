// Consistency checks over the whole heap (tests, and the every-allocation test mode).
#include "gc/collector.h"
#include "gc/collector_internal.h"

namespace vexel {

// Checks the references of one live object: precise references must lead to live objects, and
// while marking a black object must not reference a white one.
class Collector::CheckVisitor final : public GcVisitor {
public:
    // black tells the visitor that the object being visited counts as black during marking. When
    // it is false, the visitor only checks that precise references resolve to objects.
    CheckVisitor(const Collector& collector, bool black) : m_collector(collector), m_black(black) {}
    void visit(const void* object) override {
        if (!object || m_problem)
            return;
        ObjectRef ref;
        // A precise reference must resolve exactly. A pointer into the middle of an object, or one
        // that resolve cannot map to an object start, is reported at once.
        if (!m_collector.resolve(reinterpret_cast<uintptr_t>(object), Resolve::kExact, ref)) {
            m_problem = "a field references memory that is not a live object";
            return;
        }
        checkColour(ref);
    }
    // For conservatively scanned objects, this resolves the object that contains inside and treats
    // each whole word of it as a possible reference. Words that resolve to nothing are ignored,
    // because a conservative word may be plain data.
    void visitAllWords(const void* inside) override {
        ObjectRef self;
        if (m_problem || !m_collector.resolve(reinterpret_cast<uintptr_t>(inside), Resolve::kInterior, self))
            return;
        auto* words = reinterpret_cast<const uintptr_t*>(self.start);
        for (size_t i = 0; i < self.size / sizeof(uintptr_t) && !m_problem; ++i) {
            ObjectRef ref;
            // The low three bits are cleared because objects are 8-byte aligned. A word pointing
            // up to 7 bytes past an object start is checked as that object, so 0x1003 is checked
            // as 0x1000.
            if (m_collector.resolve(words[i] & ~uintptr_t(7), Resolve::kExact, ref))
                checkColour(ref);
        }
    }
    const char* problem() const { return m_problem; }

private:
    // A grey referent is acceptable. Only a referent with neither the mark flag nor the queued
    // flag is white and breaks invariant 3.
    void checkColour(const ObjectRef& ref) {
        if (m_black && !(*ref.flags & (kItemMark | kItemQueued)))
            m_problem = "a black object references a white object while marking";
    }
    const Collector& m_collector;
    bool m_black;
    const char* m_problem = nullptr;
};

// The flag checks apply to every allocated item, dead or alive. The reference checks apply only to
// live items, because a dead object's referents may already be gone.
const char* Collector::checkObject(char* start, uint8_t flags, bool counted, bool containsPointers, bool dead,
                                   size_t& weakItems) const {
    if ((flags & kItemMark) && (flags & kItemQueued))
        return "an object is both marked and queued";
    if (!m_marking && (flags & kItemQueued))
        return "an object is queued outside marking";
    // Weak flags are counted for dead items too, so that checkHeap can compare the total with the
    // weak table's entry count.
    if (flags & kItemWeak) {
        ++weakItems;
        if (weakTableFind(start) == nullptr)
            return "an object has the weak flag but no weak reference";
    }
    if (dead)
        return nullptr;
    // A conservative object is checked only when it is black and its allocator says it contains
    // pointers. Then each word is checked for colour alone.
    if (!(flags & kItemPrecise)) {
        if (!containsPointers || !m_marking || !(flags & kItemMark))
            return nullptr;
        CheckVisitor visitor(*this, true);
        visitor.visitAllWords(start);
        return visitor.problem();
    }
    auto* object = reinterpret_cast<const GcObject*>(start);
    if (counted) {
        uint32_t word = object->m_countWord;
        // Here and in the table check below, a count field of 1 is the no-references state. A
        // count word of 0 and sticky objects are exempt.
        if (word != 0 && !(word & kSticky) && (word & kCountMask) == 1 && !(word & kInZct))
            return "a counted object has no references but is not in the zero count table";
        if ((word & kPinned) && !m_reaping)
            return "an object is pinned outside a reap";
    }
    // Only a marked object counts as black while marking. For every other object, each precise
    // reference is still required to resolve.
    CheckVisitor visitor(*this, m_marking && (flags & kItemMark));
    object->visitReferences(visitor);
    return visitor.problem();
}

// Walks every allocator's block list, then the large objects, then the zero count table. Along the
// way it totals blocks and weak flags, which must equal m_blocks and m_weakCount.
const char* Collector::checkHeap() {
    if (!m_pageMap)
        return "the collector has no heap";
    size_t blocks = 0;
    size_t weakItems = 0;
    for (size_t a = 0; a < 3 * kSizeClassCount; ++a) {
        Allocator& allocator = m_allocators[a];
        size_t listedHasFree = 0;
        // Failing once the count exceeds the collector's block count means a cycle in the list
        // cannot loop forever.
        for (SmallBlock* block = allocator.hasFree; block; block = block->nextFree) {
            if (!block->onHasFree || block->allocator != &allocator || ++listedHasFree > m_blocks)
                return "the has-free list is inconsistent";
        }
        size_t onHasFree = 0;
        // An allocator without a sweep cursor has no blocks waiting for a sweep, so the cursor
        // counts as seen from the start.
        bool cursorSeen = allocator.sweepCursor == nullptr;
        for (SmallBlock* block = allocator.blocks; block; block = block->next) {
            if (++blocks > m_blocks)
                return "the block lists hold more blocks than the collector owns";
            if (block->owner != this || block->allocator != &allocator ||
                (block->next && block->next->prev != block))
                return "a block header is inconsistent";
            if (m_pageMap[m_pageHeap.blockIndex(block)] != kPageSmall)
                return "the page map does not record a small block";
            cursorSeen = cursorSeen || block == allocator.sweepCursor;
            bool swept = block->colour == m_colour;
            // Under invariant 4, an unswept block must lie at or after the sweep cursor. It cannot
            // exist at all while marking, because marking starts only after every block is swept.
            if (!swept && (m_marking || !cursorSeen))
                return "a block that needs a sweep is out of the sweep's reach";
            onHasFree += block->onHasFree;
            uint8_t* bits = block->bits();
            size_t used = block->usedSlots();
            size_t live = 0;
            for (size_t i = 0; i < block->itemCount; ++i) {
                uint8_t flags = bits[i];
                if (i >= used || (flags & kItemFree)) {
                    if (flags != kItemFree)
                        return "a free item carries flags";
                    continue;
                }
                ++live;
                if (!m_marking && swept && (flags & kItemMark))
                    return "an object is marked outside marking";
                // In an unswept block, an unmarked item was found dead by the last marking. It
                // gets flag checks only.
                bool dead = !swept && !(flags & kItemMark);
                if (const char* problem =
                        checkObject(block->itemsStart + i * block->itemSize, flags, allocator.counted,
                                    allocator.containsPointers, dead, weakItems))
                    return problem;
            }
            if (live != block->liveCount)
                return "a block's live count is wrong";
            size_t freeItems = 0;
            for (void* item = block->freeList; item; item = *static_cast<void**>(item)) {
                auto* p = static_cast<char*>(item);
                // Each free-list entry must lie between itemsStart and bump, sit on an item
                // boundary and carry only kItemFree. The count guard also stops on a cyclic list.
                if (p < block->itemsStart || p >= block->bump || ++freeItems > used ||
                    (p - block->itemsStart) % block->itemSize != 0 || bits[block->indexOf(p)] != kItemFree)
                    return "a block's free list is inconsistent";
            }
            // For example, a block with 10 used slots and 7 live items must have exactly 3
            // free-list entries.
            if (freeItems != used - live)
                return "a free item is missing from its block's free list";
            // Only swept blocks must be on the has-free list when they have a free slot.
            if (swept && live < block->itemCount && !block->onHasFree)
                return "a block with free items is not on the has-free list";
        }
        if (!cursorSeen)
            return "the sweep cursor is not in its allocator's block list";
        // Counting flagged blocks against the list's length catches a block marked onHasFree that
        // the list does not reach.
        if (onHasFree != listedHasFree)
            return "a block list misses blocks";
    }
    for (LargeObject* large = m_largeObjects; large; large = large->next) {
        size_t first = m_pageHeap.blockIndex(large);
        if (large->owner != this || m_pageMap[first] != kPageLarge ||
            (large->next && large->next->prev != large))
            return "a large object header is inconsistent";
        // For example, a large object of 3 blocks starting at page index 10 needs
        // kPageContinuation at indexes 11 and 12.
        for (size_t i = 1; i < large->blocks; ++i) {
            if (m_pageMap[first + i] != kPageContinuation)
                return "the page map does not record a large object's blocks";
        }
        blocks += large->blocks;
        // Large objects are swept when a collection ends, so none is dead here, and none may carry
        // a mark outside marking.
        if (!m_marking && (large->flags & kItemMark))
            return "a large object is marked outside marking";
        if (const char* problem = checkObject(large->object(), large->flags, large->flags & kLargeCounted,
                                              large->flags & kLargePointers, false, weakItems))
            return problem;
    }
    if (blocks != m_blocks)
        return "the block count is wrong";
    // Each non-null entry must hold its own index in the count word. For example, entry 5 needs
    // (word & kZctIndexMask) >> 8 to equal 5. The entry must also still be an object that
    // findBeginningOfObject finds.
    for (size_t i = 0; i < m_zctSize; ++i) {
        GcObject* object = m_zct[i];
        if (!object)
            continue;
        uint32_t word = object->m_countWord;
        if (!(word & kInZct) || ((word & kZctIndexMask) >> kZctIndexShift) != i || (word & kCountMask) != 1)
            return "a zero count table entry is inconsistent";
        if (!findBeginningOfObject(object))
            return "the zero count table holds a freed object";
    }
    if (weakItems != m_weakCount)
        return "the weak table and the weak flags disagree";
    return nullptr;
}

} // namespace vexel

// The collector: lifecycle, allocation, block management and the collection policy.
#include "gc/collector.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "gc/collector_internal.h"
#include "gc/gc_weak.h"

namespace vexel {

namespace {

// Starting capacity, in entries, of the mark stack that the constructor allocates.
constexpr size_t kInitialMarkStack = 512;

// Picks the multiplier and shift that turn an item offset into its index without a division,
// checked exhaustively over the offsets a block can hold.
void chooseIndexMultiplier(size_t itemSize, uint32_t& multiplier, uint8_t& shift) {
    // Tries the largest shift first, so the first pair found is the most precise one; a shift
    // whose multiplier would not fit in 32 bits is skipped. For example, itemSize 24 at s = 32
    // gives m = 178956971, and offset 48 maps to (48 * m) >> 32 = 2, which equals 48 / 24.
    for (unsigned s = 32; s >= 8; --s) {
        uint64_t m = (uint64_t(1) << s) / itemSize + 1;
        if (m > UINT32_MAX)
            continue;
        bool exact = true;
        // Every offset inside one block is checked, so indexOf never needs a division and is never
        // off by one.
        for (uint64_t offset = 0; offset < PageHeap::kBlockSize && exact; ++offset)
            exact = ((offset * m) >> s) == offset / itemSize;
        if (exact) {
            multiplier = uint32_t(m);
            shift = uint8_t(s);
            return;
        }
    }
    std::abort(); // unreachable: s = 32 is always exact for offsets below 4096
}

} // namespace

Collector::Collector(const GcSettings& settings, PageHeap& pageHeap)
    : m_settings(settings), m_pageHeap(pageHeap), m_ownerThread(pthread_self()) {
    // The root list is circular, with the collector's own node as its sentinel, so addRoot and
    // removeRoot never have to test for an empty list.
    m_rootList.prev = m_rootList.next = &m_rootList;
    // An invalid page heap leaves m_pageMap null. allocateItem then returns null, and the
    // destructor does nothing.
    if (!pageHeap.isValid())
        return;
    // Each size class has three allocators, stored at kind * kSizeClassCount + class. Kind 0 holds
    // pointers, kind 1 is ref-counted and also holds pointers, and kind 2 holds no pointers.
    m_allocators = static_cast<Allocator*>(std::calloc(3 * kSizeClassCount, sizeof(Allocator)));
    m_markStack = static_cast<void**>(std::malloc(kInitialMarkStack * sizeof(void*)));
    // The page map has one byte per reserved block of the page heap. MAP_NORESERVE keeps the
    // mapping from reserving swap for the whole reservation.
    void* map = mmap(nullptr, pageHeap.reservedBlocks(), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // Any failure here returns before m_pageMap is set, so the collector stays unusable in the
    // same way as with an invalid page heap.
    if (!m_allocators || !m_markStack || map == MAP_FAILED) {
        std::free(m_allocators);
        std::free(m_markStack);
        m_allocators = nullptr;
        m_markStack = nullptr;
        return;
    }
    m_pageMap = static_cast<uint8_t*>(map);
    m_pageMapBytes = pageHeap.reservedBlocks();
    m_markStackCapacity = kInitialMarkStack;
    for (size_t kind = 0; kind < 3; ++kind) {
        for (size_t cls = 0; cls < kSizeClassCount; ++cls) {
            Allocator& a = m_allocators[kind * kSizeClassCount + cls];
            a.itemSize = kSizeClasses[cls];
            a.itemCount = uint32_t(itemsPerBlock(a.itemSize));
            chooseIndexMultiplier(a.itemSize, a.indexMultiplier, a.indexShift);
            a.containsPointers = kind != 2;
            a.counted = kind == 1;
        }
    }
    // The top of the owning thread's stack is its lowest address plus its size. If either pthread
    // call fails, m_stackTop keeps its default value.
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* stackLow = nullptr;
        size_t stackSize = 0;
        if (pthread_attr_getstack(&attributes, &stackLow, &stackSize) == 0)
            m_stackTop = reinterpret_cast<uintptr_t>(stackLow) + stackSize;
        pthread_attr_destroy(&attributes);
    }
    m_deepestScanned = m_stackTop;
}

Collector::~Collector() {
    if (!m_pageMap)
        return;
    // Objects are destroyed while the page map is still mapped; the map is unmapped only after
    // marking has been switched off.
    destroyAll();
    setMarking(false);
    munmap(m_pageMap, m_pageMapBytes);
    std::free(m_allocators);
    std::free(m_markStack);
    // These tables are not allocated here, so they are released with free, the same way as the
    // constructor's buffers.
    std::free(m_zct);
    std::free(m_weakTable);
    std::free(m_pinned);
}

std::chrono::nanoseconds Collector::now() const {
    // An injected clock, when one is set, replaces the steady clock for pause and interval timing.
    if (m_settings.clock)
        return m_settings.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

// Adds the time elapsed since start to the total pause and raises the longest pause if this one
// exceeds it.
void Collector::recordPause(std::chrono::nanoseconds start) {
    auto pause = now() - start;
    if (pause > m_stats.longestPause)
        m_stats.longestPause = pause;
    m_stats.totalPause += pause;
}

void* Collector::allocate(size_t size, GcFlags flags) {
    uint8_t* itemFlags = nullptr;
    // The item-flags pointer is discarded. Callers that construct a GcObject need allocateItem so
    // they can pass that pointer to adopt.
    return allocateItem(size, flags, itemFlags);
}

void* Collector::allocateItem(size_t size, GcFlags flags, uint8_t*& itemFlags) {
    assert(pthread_equal(pthread_self(), m_ownerThread) && "a collector is used only by its own thread");
    // Returns null if construction failed or the size is at or above the allocation limit.
    if (!m_pageMap || size >= kMaxAllocation)
        return nullptr;
    // With heap checks on, each allocation first runs one checked step. m_inHeapCheckStep stops
    // any allocation inside that step from starting another step.
    if (m_settings.heapChecks != GcHeapChecks::kOff && !m_inHeapCheckStep)
        heapCheckStep();
    // Rounds up to a multiple of 8, with 0 treated as 8. For example, 13 becomes 16 and 16 stays
    // 16.
    size_t rounded = size == 0 ? 8 : (size + 7) & ~size_t(7);
    if (rounded > kMaxSmallSize)
        return allocateLarge(rounded, flags, itemFlags);
    // The ref-counted flag wins over contains-pointers. Without either flag, the item goes to a
    // pointer-free allocator (kind 2).
    size_t kind = (flags & kGcRefCounted) ? 1 : (flags & kGcContainsPointers) ? 0 : 2;
    return allocateSmall(m_allocators[kind * kSizeClassCount + sizeClassIndex(rounded)], flags, itemFlags);
}

void* Collector::allocateArray(size_t count, size_t elementSize, GcFlags flags) {
    size_t bytes = 0;
    // An overflowing count * elementSize returns null instead of making a short allocation.
    if (__builtin_mul_overflow(count, elementSize, &bytes))
        return nullptr;
    return allocate(bytes, flags);
}

void* Collector::allocateSmall(Allocator& allocator, GcFlags flags, uint8_t*& itemFlags) {
    SmallBlock* block = nullptr;
    bool retried = false;
    for (;;) {
        block = allocator.hasFree;
        // A block is swept (its dead items finalized and freed) before it takes new items.
        if (block && block->colour != m_colour) {
            // A block whose colour is not the current one has not been swept since the colours
            // flipped. The loop sweeps it, then re-reads hasFree, because sweeping can change that
            // list.
            sweepBlock(block);
            continue;
        }
        if (block)
            break;
        // Next, blocks are taken from the sweep cursor one by one. Any that are stale get swept,
        // which may refill hasFree for the next pass.
        if (SmallBlock* pending = allocator.sweepCursor) {
            allocator.sweepCursor = pending->next;
            if (pending->colour != m_colour)
                sweepBlock(pending);
            continue;
        }
        // newBlock can run the collection policy, or a full collection, before it fails.
        block = newBlock(allocator);
        if (block)
            break;
        // Out of blocks: the collection that failed allocation ran may have left free items.
        if (retried || !allocator.hasFree)
            return nullptr;
        // The failed allocation may have freed items onto hasFree, so the loop runs once more. A
        // second failure returns null.
        retried = true;
    }
    char* item;
    // A free-list item stores its next link in its first word.
    if (block->freeList) {
        item = static_cast<char*>(block->freeList);
        block->freeList = *reinterpret_cast<void**>(item);
        // kGcZeroed clears the whole item; otherwise only the first word is cleared, and the rest
        // keeps whatever it held before.
        if (flags & kGcZeroed)
            std::memset(item, 0, block->itemSize);
        else
            *reinterpret_cast<void**>(item) = nullptr; // no stale free-list link to trace
    } else {
        // Bump items are fresh, and newBlock asks for zeroed pages, so they need no clearing.
        item = block->bump;
        block->bump += block->itemSize;
    }
    // Objects allocated while marking are black: they hold no references yet, later stores into
    // them go through the barrier, and marking then never has to chase the new objects.
    itemFlags = block->bits() + block->indexOf(item);
    *itemFlags = m_marking && !m_sweeping ? kItemMark : 0;
    ++block->liveCount;
    // A block with no free-list items and no room left to bump is taken off hasFree. freeResolved
    // puts it back when an item is freed.
    if (!block->freeList && block->bump + block->itemSize > block->end())
        unlinkHasFree(block);
    return item;
}

Collector::SmallBlock* Collector::newBlock(Allocator& allocator) {
    // The page is zeroed, so bump-allocated items start out as all zeros.
    void* memory = allocateCollectorBlocks(1, kPageSmall, PageZeroing::kZeroed);
    if (!memory)
        return nullptr;
    auto* block = static_cast<SmallBlock*>(memory);
    block->owner = this;
    block->allocator = &allocator;
    block->itemSize = allocator.itemSize;
    block->itemCount = allocator.itemCount;
    block->indexMultiplier = allocator.indexMultiplier;
    block->indexShift = allocator.indexShift;
    // Items are packed against the block's end. Any slack lies between the header and the first
    // item, and the per-item flag bytes of bits() follow the header.
    block->itemsStart = block->end() - size_t(allocator.itemCount) * allocator.itemSize;
    block->bump = block->itemsStart;
    // The current colour marks the new block as already swept, so allocateSmall uses it without
    // sweeping.
    block->colour = m_colour;
    // Every flag byte starts as free, so resolve rejects addresses that have not been allocated.
    std::memset(block->bits(), kItemFree, allocator.itemCount);
    // The block is pushed onto the front of the allocator's doubly linked list of blocks.
    block->next = allocator.blocks;
    if (block->next)
        block->next->prev = block;
    allocator.blocks = block;
    linkHasFree(block);
    return block;
}

void* Collector::allocateLarge(size_t size, GcFlags flags, uint8_t*& itemFlags) {
    // Rounds the header plus the object up to whole blocks. For example, a header plus object of
    // kBlockSize + 1 bytes takes 2 blocks.
    size_t blocks = (size + kLargeHeaderSize + PageHeap::kBlockSize - 1) / PageHeap::kBlockSize;
    void* memory = allocateCollectorBlocks(blocks, kPageLarge,
                                           (flags & kGcZeroed) ? PageZeroing::kZeroed : PageZeroing::kAny);
    if (!memory)
        return nullptr;
    auto* large = static_cast<LargeObject*>(memory);
    // The header is cleared even when the pages may be unzeroed, because flags and prev must start
    // empty.
    std::memset(static_cast<void*>(large), 0, kLargeHeaderSize);
    large->owner = this;
    // The usable size is the whole span after the header, so it can be larger than the request.
    large->size = blocks * PageHeap::kBlockSize - kLargeHeaderSize;
    large->blocks = blocks;
    large->colour = m_colour;
    // Large objects are also allocated black while marking, for the same reason as small items.
    if (m_marking && !m_sweeping)
        large->flags |= kItemMark;
    // A ref-counted object is always treated as holding pointers.
    if (flags & (kGcContainsPointers | kGcRefCounted))
        large->flags |= kLargePointers;
    if (flags & kGcRefCounted)
        large->flags |= kLargeCounted;
    large->next = m_largeObjects;
    if (large->next)
        large->next->prev = large;
    m_largeObjects = large;
    itemFlags = &large->flags;
    return large->object();
}

void Collector::adopt(GcObject* object, GcFlags flags, uint8_t* itemFlags) {
    // Set only now that the object is constructed: until then it is traced conservatively and
    // has no destructor to run.
    *itemFlags |= kItemPrecise;
    if (flags & kGcFinalized)
        *itemFlags |= kItemFinalize;
    if (flags & kGcRefCounted) {
        // A ref-counted object starts with a count of 1 and is registered in the zct.
        object->m_countWord = 1;
        zctAdd(object);
    }
}

void* Collector::tryPageHeap(size_t count, PageZeroing zeroing) {
    // A maxBlocks of 0 means there is no limit. Otherwise the request fails if it would exceed the
    // limit.
    if (m_settings.maxBlocks && m_blocks + count > m_settings.maxBlocks)
        return nullptr;
    return m_pageHeap.allocateBlocks(count, zeroing, PageGrowth::kNoExpand);
}

void* Collector::growAndAllocate(size_t count, PageZeroing zeroing) {
    if (m_settings.maxBlocks && m_blocks + count > m_settings.maxBlocks)
        return nullptr;
    // The heap grows by the request plus a quarter of the current heap, capped at 4096 blocks
    // unless the request alone is larger. For example, with 20000 blocks in use and a request of
    // 1, the growth is 4096 blocks.
    size_t growth = count + m_blocks / 4;
    if (growth > 4096)
        growth = count > 4096 ? count : 4096;
    // If the larger expansion fails, the heap is expanded by exactly the request.
    if (!m_pageHeap.expand(growth) && !m_pageHeap.expand(count))
        return nullptr;
    return tryPageHeap(count, zeroing);
}

void* Collector::allocateCollectorBlocks(size_t count, PageKind kind, PageZeroing zeroing) {
    // The automatic policy runs before every block allocation, unless collection is disabled.
    if (m_settings.trigger == GcTrigger::kAutomatic && !m_disabled)
        runPolicy();
    // The first attempt uses only reserved blocks, without growing the heap.
    void* memory = tryPageHeap(count, zeroing);
    // Without incremental marking, the heap grows only after a collection has failed to free
    // enough (once it holds the minimum and a quarter of it is new since the last collection).
    // Incremental marking lets the heap grow rather than finish marking at once, which would
    // make a pause as long as marking the whole heap.
    if (!memory && m_settings.mode == GcCollectionMode::kStopTheWorld && !m_disabled && !m_sweeping &&
        !m_reaping && m_blocks >= m_settings.minimumHeapBlocks && m_blocksSinceCollection * 4 >= m_blocks) {
        collect();
        memory = tryPageHeap(count, zeroing);
    }
    if (!memory)
        memory = growAndAllocate(count, zeroing);
    // The heap limit or the reservation is reached: finish the marking under way, or collect
    // everything, before giving up.
    if (!memory && !m_disabled && !m_sweeping && !m_reaping) {
        if (m_marking) {
            finishCollection();
            sweepAllBlocks(); // empty blocks are released only when swept
        } else {
            collect();
        }
        memory = tryPageHeap(count, zeroing);
        if (!memory)
            memory = growAndAllocate(count, zeroing);
    }
    if (!memory)
        return nullptr;
    // The first block records the page kind and the rest are marked as continuations, so resolve
    // can walk back from any block of a large object to its head.
    size_t first = m_pageHeap.blockIndex(memory);
    m_pageMap[first] = kind;
    for (size_t i = 1; i < count; ++i)
        m_pageMap[first + i] = kPageContinuation;
    m_blocks += count;
    m_blocksSinceCollection += count;
    return memory;
}

void Collector::releaseBlocks(void* first, size_t count) {
    size_t index = m_pageHeap.blockIndex(first);
    // The page-map entries are cleared before the blocks go back, so stale addresses no longer
    // resolve.
    std::memset(m_pageMap + index, kPageNone, count);
    m_blocks -= count;
    m_pageHeap.freeBlocks(first);
}

void Collector::runPolicy() {
    // The policy never starts work while a sweep or a reap is running.
    if (m_sweeping || m_reaping)
        return;
    auto time = now();
    // Before the first collection, the interval counts as passed.
    bool intervalPassed = !m_collectedOnce || time - m_lastCollectionEnd > m_settings.collectionInterval;
    bool incremental = m_settings.mode == GcCollectionMode::kIncremental;
    // Collection starts if the last collection ended with more than the minimum heap and the heap
    // has grown since then. Incremental mode only starts marking at this point.
    if (!m_marking && m_blocksAtLastCollection > m_settings.minimumHeapBlocks && intervalPassed &&
        m_blocks > m_blocksAtLastCollection) {
        if (incremental)
            startIncrementalMarking();
        else
            collect();
        return;
    }
    // Stop-the-world mode uses only the rule above.
    if (!incremental)
        return;
    if (m_marking) {
        // Each mark slice, and a pending start, waits until sliceInterval has passed since the
        // previous slice ended.
        if (time - m_lastSliceEnd > m_settings.sliceInterval)
            markSlice();
    } else if (m_markStartPending) {
        if (time - m_lastSliceEnd > m_settings.sliceInterval)
            startIncrementalMarking();
    } else if (m_settings.validation == GcValidation::kOn ||
               (m_blocks > m_settings.minimumHeapBlocks && m_blocksSinceCollection * 4 >= m_blocks &&
                intervalPassed)) {
        startIncrementalMarking();
    }
}

void Collector::heapCheckStep() {
    m_inHeapCheckStep = true;
    if (const char* problem = checkHeap()) {
        std::fprintf(stderr, "collector heap check failed before a step: %s\n", problem);
        std::abort();
    }
    // The strictest check level runs a full collection on every allocation. Otherwise each step
    // starts marking, or marks 8 units and finishes once markStep returns true.
    if (m_settings.heapChecks == GcHeapChecks::kCollectEveryAllocation) {
        collect();
    } else if (!m_disabled && !m_sweeping && !m_reaping) {
        if (!m_marking)
            beginMarking();
        else if (markStep(8))
            finishCollection();
    }
    if (const char* problem = checkHeap()) {
        std::fprintf(stderr, "collector heap check failed after a step: %s\n", problem);
        std::abort();
    }
    m_inHeapCheckStep = false;
}

bool Collector::resolve(uintptr_t address, Resolve mode, ObjectRef& out) const {
    // The subtraction is unsigned, so an address below the heap base wraps to a huge index and
    // fails the bound check.
    uintptr_t offset = address - reinterpret_cast<uintptr_t>(m_pageHeap.base());
    size_t index = offset >> PageHeap::kBlockShift;
    if (index >= m_pageMapBytes)
        return false;
    uint8_t kind = m_pageMap[index];
    if (kind == kPageSmall) {
        // Small blocks are block-aligned, so masking any interior address gives the block header.
        auto* block = reinterpret_cast<SmallBlock*>(address & ~uintptr_t(PageHeap::kBlockSize - 1));
        auto* p = reinterpret_cast<char*>(address);
        // Only the range up to the bump pointer has ever held items.
        if (p < block->itemsStart || p >= block->bump)
            return false;
        size_t item = block->indexOf(p);
        char* start = block->itemsStart + item * block->itemSize;
        // In exact mode only the start of an item resolves; in interior mode any address inside
        // the item maps to its start.
        if (mode == Resolve::kExact && start != p)
            return false;
        uint8_t* flags = block->bits() + item;
        // Freed items never resolve.
        if (*flags & kItemFree)
            return false;
        const Allocator* allocator = block->allocator;
        out = {
            start, flags, block->itemSize, block, nullptr, allocator->containsPointers, allocator->counted};
        return true;
    }
    if (kind == kPageContinuation) {
        // An object always starts in its first block, so in exact mode a continuation block never
        // resolves.
        if (mode == Resolve::kExact)
            return false;
        while (index > 0 && m_pageMap[index] == kPageContinuation)
            --index;
        // A walk that ends anywhere other than a large-object head fails.
        if (m_pageMap[index] != kPageLarge)
            return false;
    } else if (kind != kPageLarge) {
        return false;
    }
    auto* large = reinterpret_cast<LargeObject*>(m_pageHeap.base() + (index << PageHeap::kBlockShift));
    char* start = large->object();
    auto* p = reinterpret_cast<char*>(address);
    // Exact mode needs the object start. Interior mode accepts any address within the object's
    // usable size.
    if (mode == Resolve::kExact ? p != start : (p < start || p >= start + large->size))
        return false;
    out = {start,
           &large->flags,
           large->size,
           nullptr,
           large,
           bool(large->flags & kLargePointers),
           bool(large->flags & kLargeCounted)};
    return true;
}

bool Collector::isPointerIntoHeap(const void* address) const {
    ObjectRef ref;
    return resolve(reinterpret_cast<uintptr_t>(address), Resolve::kInterior, ref);
}

void* Collector::findBeginningOfObject(const void* address) const {
    ObjectRef ref;
    return resolve(reinterpret_cast<uintptr_t>(address), Resolve::kInterior, ref) ? ref.start : nullptr;
}

bool Collector::isMarked(const void* object) const {
    ObjectRef ref;
    return resolve(reinterpret_cast<uintptr_t>(object), Resolve::kExact, ref) && (*ref.flags & kItemMark);
}

bool Collector::isLive(const void* object) const {
    ObjectRef ref;
    // An object that was not marked but is still waiting for its sweep counts as dead.
    return resolve(reinterpret_cast<uintptr_t>(object), Resolve::kExact, ref) && !isDeadAwaitingSweep(ref);
}

size_t Collector::allocationSize(const void* object) const {
    ObjectRef ref;
    // Returns the rounded item size or the large object's usable span, or 0 for an address that is
    // not an object start.
    return resolve(reinterpret_cast<uintptr_t>(object), Resolve::kExact, ref) ? ref.size : 0;
}

void Collector::free(void* object) {
    ObjectRef ref;
    // Null, and any address that is not an object start, is ignored.
    if (!object || !resolve(reinterpret_cast<uintptr_t>(object), Resolve::kExact, ref))
        return;
    // Only adopted (precise) counted objects have a valid count word to check for kInZct.
    if (ref.counted && (*ref.flags & kItemPrecise)) {
        auto* counted = static_cast<GcObject*>(object);
        if (counted->m_countWord & kInZct)
            zctRemove(counted);
    }
    if (*ref.flags & kItemWeak)
        clearWeakReference(object);
    freeResolved(ref);
}

// A small item goes back on its block's free list and the block is relinked to hasFree, since it
// may have been full. A large object is unlinked from the list and its blocks are released.
void Collector::freeResolved(ObjectRef& ref) {
    if (ref.block) {
        SmallBlock* block = ref.block;
        *ref.flags = kItemFree;
        *reinterpret_cast<void**>(ref.start) = block->freeList;
        block->freeList = ref.start;
        --block->liveCount;
        linkHasFree(block);
        return;
    }
    LargeObject* large = ref.large;
    if (large->prev)
        large->prev->next = large->next;
    else
        m_largeObjects = large->next;
    if (large->next)
        large->next->prev = large->prev;
    releaseBlocks(large, large->blocks);
}

void Collector::addRoot(GcRootRange& range) {
    SpinLockGuard guard(m_rootLock);
    // Links the range right after the sentinel, under the root lock.
    range.next = m_rootList.next;
    range.prev = &m_rootList;
    m_rootList.next->prev = &range;
    m_rootList.next = &range;
}

void Collector::removeRoot(GcRootRange& range) {
    SpinLockGuard guard(m_rootLock);
    // A null prev means the range is not linked. Both links are cleared afterwards, so removing it
    // twice does nothing.
    if (!range.prev)
        return;
    range.prev->next = range.next;
    range.next->prev = range.prev;
    range.prev = range.next = nullptr;
}

void Collector::addHook(GcHook& hook) {
    SpinLockGuard guard(m_hookLock);
    // Pushes the hook onto the front of a singly linked list.
    hook.m_nextHook = m_hooks;
    m_hooks = &hook;
}

void Collector::removeHook(GcHook& hook) {
    SpinLockGuard guard(m_hookLock);
    // Walking pointer-to-link lets the head be removed without a special case. A hook that is not
    // in the list is ignored.
    for (GcHook** link = &m_hooks; *link; link = &(*link)->m_nextHook) {
        if (*link == &hook) {
            *link = hook.m_nextHook;
            return;
        }
    }
}

} // namespace vexel

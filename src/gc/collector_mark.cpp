// The collector's marking: roots, the owner thread's stack, the mark stack, incremental slices
// and the write barrier.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gc/collector.h"
#include "gc/collector_internal.h"

namespace vexel {

// Greys every object a precisely traced object reports. References are buffered a few at a time
// with their block headers prefetched, since on a large heap nearly every one misses the cache.
class Collector::MarkVisitor final : public GcVisitor {
public:
    explicit MarkVisitor(Collector& collector) : m_collector(collector) {}
    ~MarkVisitor() { flush(); }
    void visit(const void* object) override {
        if (!object)
            return;
        auto address = reinterpret_cast<uintptr_t>(object);
        auto* block = reinterpret_cast<const char*>(address & ~uintptr_t(PageHeap::kBlockSize - 1));
        __builtin_prefetch(block + 64);
        __builtin_prefetch(block + 128);
        m_pending[m_count++] = address;
        if (m_count == kBatch)
            flush();
    }
    void visitAllWords(const void* inside) override {
        ObjectRef ref;
        if (m_collector.resolve(reinterpret_cast<uintptr_t>(inside), Resolve::kInterior, ref))
            m_collector.scanWords(ref.start, ref.start + ref.size, WordUse::kMark);
    }
    void flush() {
        for (size_t i = 0; i < m_count; ++i) {
            ObjectRef ref;
            if (m_collector.resolve(m_pending[i], Resolve::kExact, ref))
                m_collector.greyIfWhite(ref);
        }
        m_count = 0;
    }

private:
    static constexpr size_t kBatch = 16;
    Collector& m_collector;
    uintptr_t m_pending[kBatch];
    size_t m_count = 0;
};

void Collector::setMarking(bool marking) {
    if (marking == m_marking)
        return;
    m_marking = marking;
    gc_detail::t_markingCollectors += marking ? 1 : -1;
}

bool Collector::push(void* object) {
    if (m_markStackSize == m_markStackCapacity) {
        size_t capacity = m_markStackCapacity * 2;
        if (m_settings.markStackLimit && capacity > m_settings.markStackLimit)
            capacity = m_settings.markStackLimit;
        void* grown =
            capacity > m_markStackCapacity ? std::realloc(m_markStack, capacity * sizeof(void*)) : nullptr;
        if (!grown) {
            // The object stays queued; rescanAfterOverflow finds it once the stack has drained.
            if (!m_markStackOverflowed)
                ++m_stats.markStackOverflows;
            m_markStackOverflowed = true;
            return false;
        }
        m_markStack = static_cast<void**>(grown);
        m_markStackCapacity = capacity;
    }
    m_markStack[m_markStackSize++] = object;
    return true;
}

void Collector::greyIfWhite(ObjectRef& ref) {
    uint8_t flags = *ref.flags;
    if (flags & (kItemMark | kItemQueued))
        return;
    if (!ref.containsPointers) {
        *ref.flags = flags | kItemMark;
        return;
    }
    *ref.flags = flags | kItemQueued;
    push(ref.start);
}

void Collector::scanObject(ObjectRef& ref) {
    if (*ref.flags & kItemPrecise) {
        MarkVisitor visitor(*this);
        reinterpret_cast<const GcObject*>(ref.start)->visitReferences(visitor);
    } else {
        scanWords(ref.start, ref.start + ref.size, WordUse::kMark);
    }
}

// Each aligned word whose value, with the three tag bits cleared, is the start of a live object
// is taken as a reference. Reads of stack memory must not be instrumented by the address
// sanitizer (they cross other frames' red zones), hence the attribute.
__attribute__((no_sanitize_address)) void Collector::scanWords(const void* begin, const void* end,
                                                               WordUse use) {
    auto p = (reinterpret_cast<uintptr_t>(begin) + 7) & ~uintptr_t(7);
    auto last = reinterpret_cast<uintptr_t>(end);
    auto heapBase = reinterpret_cast<uintptr_t>(m_pageHeap.base());
    size_t heapBytes = m_pageMapBytes << PageHeap::kBlockShift;
    for (; p + sizeof(uintptr_t) <= last; p += sizeof(uintptr_t)) {
        uintptr_t word = *reinterpret_cast<const uintptr_t*>(p);
        if (word - heapBase >= heapBytes)
            continue;
        ObjectRef ref;
        if (use == WordUse::kMark) {
            if (resolve(word & ~uintptr_t(7), Resolve::kExact, ref))
                greyIfWhite(ref);
        } else if (use == WordUse::kMarkInterior) {
            if (resolve(word, Resolve::kInterior, ref))
                greyIfWhite(ref);
        } else if (use == WordUse::kPin) {
            if (resolve(word & ~uintptr_t(7), Resolve::kExact, ref))
                pin(ref);
        } else if (resolve(word, Resolve::kInterior, ref)) {
            pin(ref);
        }
    }
}

void Collector::pin(ObjectRef& ref) {
    if (!ref.counted || !(*ref.flags & kItemPrecise))
        return;
    auto* object = reinterpret_cast<GcObject*>(ref.start);
    if (object->m_countWord == 0 || (object->m_countWord & kPinned))
        return;
    if (m_pinnedSize == m_pinnedCapacity) {
        size_t capacity = m_pinnedCapacity ? m_pinnedCapacity * 2 : 256;
        void* grown = std::realloc(m_pinned, capacity * sizeof(GcObject*));
        if (!grown) {
            m_pinFailed = true;
            return;
        }
        m_pinned = static_cast<GcObject**>(grown);
        m_pinnedCapacity = capacity;
    }
    object->m_countWord |= kPinned;
    m_pinned[m_pinnedSize++] = object;
}

void Collector::drainMarkStack(size_t maxItems) {
    size_t done = 0;
    for (;;) {
        while (m_markStackSize > 0 && done < maxItems) {
            void* object = m_markStack[--m_markStackSize];
            if (m_markStackSize > 0) {
                // The next object's memory and flags are needed soon; fetch them meanwhile.
                auto* next = static_cast<const char*>(m_markStack[m_markStackSize - 1]);
                __builtin_prefetch(next);
                __builtin_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(next) &
                                                                 ~uintptr_t(PageHeap::kBlockSize - 1)) +
                                   64);
            }
            ObjectRef ref;
            // Entries can be stale: the object may have been freed by a reap since it was pushed.
            if (!resolve(reinterpret_cast<uintptr_t>(object), Resolve::kExact, ref) ||
                !(*ref.flags & kItemQueued))
                continue;
            *ref.flags = uint8_t((*ref.flags | kItemMark) & ~kItemQueued);
            scanObject(ref);
            done += 1 + ref.size / 512; // large objects count by their size
            ++m_stats.objectsMarked;
        }
        if (m_markStackSize == 0 && m_markStackOverflowed && done < maxItems && rescanAfterOverflow())
            continue;
        return;
    }
}

bool Collector::rescanAfterOverflow() {
    m_markStackOverflowed = false;
    bool pushed = false;
    for (size_t a = 0; a < 3 * kSizeClassCount; ++a) {
        for (SmallBlock* block = m_allocators[a].blocks; block; block = block->next) {
            uint8_t* bits = block->bits();
            size_t used = block->usedSlots();
            for (size_t i = 0; i < used; ++i) {
                if ((bits[i] & (kItemQueued | kItemFree)) == kItemQueued) {
                    if (!push(block->itemsStart + i * block->itemSize))
                        return true;
                    pushed = true;
                }
            }
        }
    }
    for (LargeObject* large = m_largeObjects; large; large = large->next) {
        if (large->flags & kItemQueued) {
            if (!push(large->object()))
                return true;
            pushed = true;
        }
    }
    return pushed;
}

bool Collector::markStackEmpty() const {
    return m_markStackSize == 0 && !m_markStackOverflowed;
}

void Collector::markRoots() {
    SpinLockGuard guard(m_rootLock);
    for (GcRootRange* range = m_rootList.next; range != &m_rootList; range = range->next) {
        auto* begin = static_cast<const char*>(range->begin);
        scanWords(begin, begin + range->bytes, WordUse::kMark);
    }
}

void Collector::pinRoots() {
    SpinLockGuard guard(m_rootLock);
    for (GcRootRange* range = m_rootList.next; range != &m_rootList; range = range->next) {
        auto* begin = static_cast<const char*>(range->begin);
        scanWords(begin, begin + range->bytes, WordUse::kPin);
    }
}

// Spills the callee-saved registers into this frame, so that the scan of the stack below sees
// references that live only in registers. (setjmp would not do: glibc mangles the saved stack and
// frame pointers.)
__attribute__((noinline)) void Collector::scanStack(WordUse use) {
    if (m_settings.stackScanning == GcStackScanning::kOff || !m_stackTop ||
        !pthread_equal(pthread_self(), m_ownerThread))
        return;
    __builtin_unwind_init();
    scanStackFrom(use);
    asm volatile("" ::: "memory");
}

__attribute__((noinline, no_sanitize_address)) void Collector::scanStackFrom(WordUse use) {
    auto low = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) & ~uintptr_t(7);
    if (low < m_deepestScanned)
        m_deepestScanned = low;
    scanWords(reinterpret_cast<const void*>(low), reinterpret_cast<const void*>(m_stackTop), use);
}

// Zeroes the dead stack between the deepest frame a scan has seen and a margin below this
// function's frame, so stale pointers there stop keeping objects alive.
__attribute__((noinline, no_sanitize_address)) void Collector::cleanStack() {
    if (!m_stackTop || !pthread_equal(pthread_self(), m_ownerThread))
        return;
    constexpr uintptr_t kMargin = 512;
    auto high = (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kMargin) & ~uintptr_t(7);
    for (uintptr_t p = m_deepestScanned; p < high; p += sizeof(uintptr_t))
        *reinterpret_cast<volatile uintptr_t*>(p) = 0;
    m_deepestScanned = high;
}

void Collector::beginMarking() {
    sweepAllBlocks();
    m_markStartPending = false;
    m_markingDrained = false;
    setMarking(true);
    markRoots();
}

void Collector::startIncrementalMarking() {
    if (m_marking || m_sweeping || m_disabled || !m_pageMap)
        return;
    // Marking needs every mark cleared, so blocks still waiting for a lazy sweep are swept
    // first; on a large heap that is spread over several slices before marking begins.
    auto start = now();
    if (!sweepBlocksUntil(start + sliceBudget())) {
        m_markStartPending = true;
        ++m_stats.markSlices;
        recordPause(start);
        m_lastSliceEnd = now();
        return;
    }
    m_markStartPending = false;
    beginMarking();
    markSliceFrom(start);
}

bool Collector::markStep(size_t maxItems) {
    if (!m_marking || m_sweeping)
        return true;
    drainMarkStack(maxItems);
    return markStackEmpty();
}

std::chrono::nanoseconds Collector::sliceBudget() const {
    return m_settings.validation == GcValidation::kOn ? m_settings.validationSliceBudget
                                                      : m_settings.sliceBudget;
}

void Collector::markSlice() {
    if (!m_marking || m_sweeping || m_disabled)
        return;
    if (m_markingDrained) {
        finishCollection();
        return;
    }
    markSliceFrom(now());
}

void Collector::markSliceFrom(std::chrono::nanoseconds start) {
    // Small batches between clock reads, no batch started that the last one suggests would
    // overrun, and a margin of 5% for a batch that meets a large object: even when every object
    // misses the cache the slice stays within its budget.
    auto budget = sliceBudget() - sliceBudget() / 20;
    auto elapsed = now() - start;
    std::chrono::nanoseconds lastBatch{0};
    while (!markStackEmpty() && elapsed + 2 * lastBatch < budget) {
        drainMarkStack(16);
        auto after = now() - start;
        lastBatch = after - elapsed;
        elapsed = after;
    }
    if (markStackEmpty())
        m_markingDrained = true;
    ++m_stats.markSlices;
    recordPause(start);
    m_lastSliceEnd = now();
}

void Collector::finishCollection() {
    if (!m_marking || m_sweeping || m_disabled)
        return;
    auto start = now();
    markRoots();
    scanStack(WordUse::kMarkInterior);
    drainMarkStack(SIZE_MAX);
    if (m_settings.heapChecks != GcHeapChecks::kOff) {
        // Marking is complete: every marked object's references must be marked too.
        if (const char* problem = checkHeap()) {
            std::fprintf(stderr, "collector heap check failed when marking ended: %s\n", problem);
            std::abort();
        }
    }
    sweep();
    ++m_stats.collections;
    recordPause(start);
}

void Collector::collect() {
    if (m_disabled || m_sweeping || m_reaping || !m_pageMap)
        return;
    reapZeroCounts();
    notifyHooks(&GcHook::beforeCollection);
    if (!m_marking)
        beginMarking();
    finishCollection();
    sweepAllBlocks(); // a full collection also runs the finalizers at once
    notifyHooks(&GcHook::afterCollection);
}

void Collector::writeBarrierSlow(const void* slot, const GcObject* value) {
    Collector* collector = ownerOf(value);
    if (!collector->m_marking || collector->m_sweeping)
        return;
    // The value first: objects allocated while marking are already black, so this is the
    // common early exit.
    ObjectRef target;
    if (!collector->resolve(reinterpret_cast<uintptr_t>(value), Resolve::kExact, target) ||
        (*target.flags & (kItemMark | kItemQueued)))
        return;
    ObjectRef container;
    if (collector->resolve(reinterpret_cast<uintptr_t>(slot), Resolve::kInterior, container) &&
        (*container.flags & kItemMark))
        collector->greyIfWhite(target);
}

void Collector::bulkWriteBarrier(const void* container) {
    if (gc_detail::t_markingCollectors == 0 || !container)
        return;
    Collector* collector = ownerOf(container);
    ObjectRef ref;
    if (!collector->m_marking || collector->m_sweeping ||
        !collector->resolve(reinterpret_cast<uintptr_t>(container), Resolve::kExact, ref) ||
        !(*ref.flags & kItemMark) || !ref.containsPointers)
        return;
    // Black again becomes grey: the container is scanned once more before marking ends.
    *ref.flags = uint8_t((*ref.flags & ~kItemMark) | kItemQueued);
    collector->push(ref.start);
}

void Collector::notifyHooks(void (GcHook::*method)()) {
    m_hookLock.lock();
    for (GcHook* hook = m_hooks; hook;) {
        GcHook* next = hook->m_nextHook;
        m_hookLock.unlock();
        (hook->*method)();
        m_hookLock.lock();
        hook = next;
    }
    m_hookLock.unlock();
}

} // namespace vexel

#if defined(VEXEL_SANITIZE)
// Conservative stack scanning cannot see locals that the address sanitizer moves to heap-allocated
// fake frames, so sanitized builds run without use-after-return detection. Weak, so that a
// program may still provide its own options.
extern "C" __attribute__((weak)) const char* __asan_default_options() {
    return "detect_stack_use_after_return=0";
}
#endif

// The collected heap shared by both script engines: an incremental, conservative mark-and-sweep
// collector with deferred reference counting for objects that opt in.
//
// Invariants (checkHeap() verifies them; a test build checks them after every allocation):
//  1. Ownership. A collector belongs to the thread that created it. Only that thread allocates,
//     stores references into collected objects, or holds collected pointers; its stack (and its
//     callee-saved registers) is the one scanned. Page heap, root list and hook list take locks.
//  2. Item state. Every item slot of a small-object block is either free (flag kFree, on the
//     block's free list or above its bump pointer) or allocated; a block's live count is the
//     number of allocated items. The first word of every small block and of every large object's
//     first block is the owning collector.
//  3. Colours while marking: an allocated object is white (no mark, no queued flag), grey
//     (queued: on the mark stack, or waiting for an overflow rescan) or black (marked, scanned).
//     Objects without pointers go straight from white to black. No black object holds a
//     reference to a white object: GcMember/GcCounted assignment runs the write barrier, which
//     greys the new value when its container is black. Roots and the owner's stack are not
//     barriered; they are scanned again when marking finishes.
//  4. Outside marking, objects carry marks only in blocks not yet swept since the last marking
//     (their colour differs from the collector's); unmarked objects there are dead. Every such
//     block is at or after its allocator's sweep cursor, and marking starts only once all are
//     swept, so it starts with every object white. Objects allocated while marking are black.
//  5. Sweeping is lazy: ending a collection flips the colour, sweeps the large objects and drops
//     dead objects from the zero count table; each small block is swept (finalizers, weak
//     references, freeing) before it next takes an allocation, or in slices before the next
//     marking. Destructors run by a sweep do not change reference counts (their referents may
//     be dead too).
//  6. Reference counts. A counted object's count counts GcCounted fields holding it (roots and
//     the stack are not counted). Count zero means it is in the zero count table (or sticky).
//     A reap frees every table entry that no stack word and no root points at, running its
//     destructor first (which releases its own counted references, possibly adding to the table).
//     Dead objects leave the table when marking ends, so a destructor never runs twice.
//  7. Weak references never keep their target alive; the target's has-weak flag is set exactly
//     while the weak table maps it; a dead target's weak reference reads null from the moment
//     marking has finished.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include <pthread.h>

#include "gc/gc_object.h"
#include "gc/page_heap.h"
#include "gc/spin_lock.h"

namespace vexel {

class GcWeakRef;

namespace gc_detail {
// Number of collectors of this thread that are marking; the write barrier's fast path tests it.
inline thread_local int t_markingCollectors = 0;
} // namespace gc_detail

enum class GcCollectionMode { kIncremental, kStopTheWorld };
enum class GcTrigger { kAutomatic, kManual }; // kManual: collections only when asked (tests)
enum class GcStackScanning { kOn, kOff };
// Test builds: check the heap before and after every allocation, advancing the collection by one
// small step (kEveryAllocation) or running a whole collection (kCollectEveryAllocation) between.
enum class GcHeapChecks { kOff, kEveryAllocation, kCollectEveryAllocation };
enum class GcValidation { kOff, kOn };

struct GcSettings {
    GcCollectionMode mode = GcCollectionMode::kIncremental;
    GcTrigger trigger = GcTrigger::kAutomatic;
    // Validation: 1 ms mark slices, and marking starts at every block allocation made while idle.
    GcValidation validation = GcValidation::kOff;
    GcHeapChecks heapChecks = GcHeapChecks::kOff;
    GcStackScanning stackScanning = GcStackScanning::kOn;
    size_t minimumHeapBlocks = 256; // the player raises it to 768 when the bytecode machine starts
    size_t maxBlocks = 0;           // heap limit in blocks (0: only the reservation limits it)
    size_t markStackLimit = 0;      // entries (0: grow while memory lasts); tests force overflow
    std::chrono::nanoseconds collectionInterval = std::chrono::milliseconds(423);
    std::chrono::nanoseconds sliceInterval = std::chrono::milliseconds(10);
    std::chrono::nanoseconds sliceBudget = std::chrono::milliseconds(5);
    std::chrono::nanoseconds validationSliceBudget = std::chrono::milliseconds(1);
    // Monotonic time source; null uses std::chrono::steady_clock.
    std::chrono::nanoseconds (*clock)() = nullptr;
};

struct GcStats {
    size_t collections = 0;
    size_t markSlices = 0;
    size_t reaps = 0;
    size_t objectsReaped = 0;
    size_t markStackOverflows = 0;
    size_t objectsMarked = 0;
    std::chrono::nanoseconds longestPause{0}; // longest single slice, finish or reap
    std::chrono::nanoseconds totalPause{0};
};

// Told about the collector's phases (registered with addHook; called on the owner thread).
class GcHook {
public:
    virtual void beforeSweep() {}
    virtual void afterSweep() {}
    virtual void beforeReap() {}
    virtual void objectReaped(GcObject*) {}
    virtual void afterReap() {}
    virtual void beforeCollection() {}
    virtual void afterCollection() {}

protected:
    ~GcHook() = default;

private:
    friend class Collector;
    GcHook* m_nextHook = nullptr;
};

// A range of native memory whose words are scanned as possible references (see GcRoot).
struct GcRootRange {
    const void* begin = nullptr;
    size_t bytes = 0;
    GcRootRange* prev = nullptr;
    GcRootRange* next = nullptr;
};

class Collector {
public:
    // Small objects up to this size share blocks; larger ones get runs of their own.
    static constexpr size_t kMaxSmallSize = 1968;
    static constexpr size_t kSizeClassCount = 40;
    static constexpr size_t kLargeHeaderSize = 48;
    static constexpr size_t kMaxAllocation = size_t(1) << 40;
    // Count word fields.
    static constexpr uint32_t kCountMask = 0xFF;
    static constexpr uint32_t kZctIndexShift = 8;
    static constexpr uint32_t kZctIndexMask = 0xFFFFF << kZctIndexShift;
    static constexpr uint32_t kMaxZctEntries = 0xFFFFF;
    static constexpr uint32_t kPinned = 0x20000000;
    static constexpr uint32_t kSticky = 0x40000000;
    static constexpr uint32_t kInZct = 0x80000000;

    explicit Collector(const GcSettings& settings = {}, PageHeap& pageHeap = PageHeap::process());
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    bool isValid() const { return m_pageMap != nullptr; }
    const GcSettings& settings() const { return m_settings; }
    void setMinimumHeapBlocks(size_t blocks) { m_settings.minimumHeapBlocks = blocks; }
    void setMaxBlocks(size_t blocks) { m_settings.maxBlocks = blocks; }

    // Raw allocation: null when size >= kMaxAllocation or memory runs out. kGcFinalized and
    // kGcRefCounted are only honoured through make<T> (they need a constructed GcObject).
    void* allocate(size_t size, GcFlags flags);
    // Null when count * elementSize overflows.
    void* allocateArray(size_t count, size_t elementSize, GcFlags flags);

    // Allocates and constructs a collected object with T::kGcFlags; null when memory runs out.
    template <class T, class... Args> T* make(Args&&... args) {
        static_assert(std::is_base_of_v<GcObject, T>, "collected types derive from GcObject");
        static_assert(alignof(T) <= 8, "the heap aligns objects to 8 bytes");
        uint8_t* itemFlags = nullptr;
        void* memory = allocateItem(sizeof(T), T::kGcFlags | kGcZeroed, itemFlags);
        if (!memory)
            return nullptr;
        T* object = new (memory) T(std::forward<Args>(args)...);
        adopt(object, T::kGcFlags, itemFlags);
        return object;
    }

    // Allocates and constructs a collected object followed by a trailing array of `count`
    // value-initialized elements of type E (reached with gcTrailingArray<E>). Null when the size
    // overflows or memory runs out. T keeps its own element count; its visitReferences reports
    // the elements that are references and its destructor destroys the elements that need it.
    template <class T, class E, class... Args> T* makeWithTrailing(size_t count, Args&&... args) {
        static_assert(std::is_base_of_v<GcObject, T>, "collected types derive from GcObject");
        static_assert(alignof(T) <= 8 && alignof(E) <= 8, "the heap aligns objects to 8 bytes");
        size_t bytes = 0;
        if (__builtin_mul_overflow(count, sizeof(E), &bytes) ||
            __builtin_add_overflow(bytes, gcTrailingOffset<T, E>(), &bytes))
            return nullptr;
        uint8_t* itemFlags = nullptr;
        void* memory = allocateItem(bytes, T::kGcFlags | kGcZeroed, itemFlags);
        if (!memory)
            return nullptr;
        // The memory is zeroed, which is the value-initialized state of trivial elements.
        if constexpr (!std::is_trivially_default_constructible_v<E>) {
            E* elements = reinterpret_cast<E*>(static_cast<char*>(memory) + gcTrailingOffset<T, E>());
            for (size_t i = 0; i < count; ++i)
                new (elements + i) E();
        }
        T* object = new (memory) T(std::forward<Args>(args)...);
        adopt(object, T::kGcFlags, itemFlags);
        return object;
    }

    // Frees at once, without running the destructor (the caller knows nothing refers to it).
    void free(void* object);

    // Collection control.
    // A reap, then a whole collection (finishing a marking in progress), then every block swept,
    // so all finalizers of unreachable objects have run when it returns.
    void collect();
    // Starts incremental marking (after sweeping, within one slice's budget, the blocks still
    // waiting for it; if that takes longer, later allocations continue). No-op while marking,
    // sweeping or disabled.
    void startIncrementalMarking();
    bool markStep(size_t maxItems); // marks up to maxItems objects; true when the stack is empty
    void markSlice();               // one time-budgeted slice; finishes when marking is drained
    // Rescans roots and the stack, completes marking and ends the collection; small blocks are
    // then swept lazily (see invariant 5).
    void finishCollection();
    void reapZeroCounts(); // frees counted objects with no references (see invariant 6)
    bool reapIfNeeded();   // reaps when the table has reached its threshold
    void cleanStack();     // zeroes dead stack below the deepest scanned frame
    void disableCollection() { ++m_disabled; }
    void enableCollection() { --m_disabled; }

    bool isMarking() const { return m_marking; }
    bool isSweeping() const { return m_sweeping; }
    bool isReaping() const { return m_reaping; }

    // Queries.
    bool isPointerIntoHeap(const void* address) const;
    // Start of the live object containing address, or null.
    void* findBeginningOfObject(const void* address) const;
    bool isMarked(const void* object) const;
    // False for freed memory and for objects found dead by the last marking but not swept yet.
    bool isLive(const void* object) const;
    size_t blocksInUse() const { return m_blocks; }
    size_t zeroCountTableSize() const { return m_zctSize; }
    const GcStats& stats() const { return m_stats; }
    void resetStats() { m_stats = {}; }
    // The size the allocation of `object` was rounded to.
    size_t allocationSize(const void* object) const;

    // The weak reference for target (one per target), or null when memory runs out.
    GcWeakRef* weakReference(GcObject* target);

    void addRoot(GcRootRange& range);
    void removeRoot(GcRootRange& range);
    void addHook(GcHook& hook);
    void removeHook(GcHook& hook);

    // Checks invariants 2-7 over the whole heap. Returns null when the heap is consistent,
    // otherwise a description of the first problem found.
    const char* checkHeap();

    // Write barrier for a slot inside a collected object (GcMember calls it before storing).
    static void writeBarrier(const void* slot, const GcObject* value) {
        if (gc_detail::t_markingCollectors != 0 && value)
            writeBarrierSlow(slot, value);
    }
    // For bulk copies into a container: makes the collector rescan the container.
    static void bulkWriteBarrier(const void* container);
    // Reference counting (no-ops on uncounted and sticky objects).
    static void incrementCount(const GcObject* object);
    static void decrementCount(const GcObject* object);
    // A counted field's destructor: decrements, except in destructors run by a sweep.
    static void releaseFieldReference(const GcObject* object);
    // The collector that owns a collected object.
    static Collector* ownerOf(const void* object) {
        return *reinterpret_cast<Collector* const*>(reinterpret_cast<uintptr_t>(object) &
                                                    ~uintptr_t(PageHeap::kBlockSize - 1));
    }

    // Implementation types, defined in collector_internal.h.
    struct SmallBlock;
    struct LargeObject;
    struct Allocator;
    struct ObjectRef;

private:
    class MarkVisitor;
    class CheckVisitor;
    enum class Resolve { kExact, kInterior };
    // What a scanned word is used for: marking (exact object starts, or any interior address on
    // the stack) or pinning counted objects before a reap.
    enum class WordUse { kMark, kMarkInterior, kPin, kPinInterior };
    enum PageKind : uint8_t { kPageNone = 0, kPageSmall = 1, kPageContinuation = 2, kPageLarge = 3 };

    // collector.cpp: blocks, allocation, policy.
    void* allocateItem(size_t size, GcFlags flags, uint8_t*& itemFlags);
    void adopt(GcObject* object, GcFlags flags, uint8_t* itemFlags);
    void* allocateSmall(Allocator& allocator, GcFlags flags, uint8_t*& itemFlags);
    void* allocateLarge(size_t size, GcFlags flags, uint8_t*& itemFlags);
    SmallBlock* newBlock(Allocator& allocator);
    void* allocateCollectorBlocks(size_t count, PageKind kind, PageZeroing zeroing);
    void* tryPageHeap(size_t count, PageZeroing zeroing);
    void* growAndAllocate(size_t count, PageZeroing zeroing);
    void releaseBlocks(void* first, size_t count);
    void runPolicy();
    void heapCheckStep();
    std::chrono::nanoseconds now() const;
    void recordPause(std::chrono::nanoseconds start);
    bool resolve(uintptr_t address, Resolve mode, ObjectRef& out) const;
    void freeResolved(ObjectRef& ref);

    // collector_mark.cpp: marking, roots, stack, barrier.
    void setMarking(bool marking);
    bool push(void* object);
    void greyIfWhite(ObjectRef& ref);
    void scanObject(ObjectRef& ref);
    void scanWords(const void* begin, const void* end, WordUse use);
    void pin(ObjectRef& ref);
    void drainMarkStack(size_t maxItems);
    bool rescanAfterOverflow();
    bool markStackEmpty() const;
    void markRoots();
    void pinRoots();
    void scanStack(WordUse use);
    void scanStackFrom(WordUse use);
    void beginMarking();
    void markSliceFrom(std::chrono::nanoseconds start);
    std::chrono::nanoseconds sliceBudget() const;
    static void writeBarrierSlow(const void* slot, const GcObject* value);
    void notifyHooks(void (GcHook::*method)());

    // collector_sweep.cpp: sweeping, finalizers, weak references.
    void linkHasFree(SmallBlock* block);
    void unlinkHasFree(SmallBlock* block);
    void unlinkBlock(SmallBlock* block);
    void finalizeDead(char* object, uint8_t& flags, bool counted);
    void sweepBlock(SmallBlock* block);
    void sweepAllBlocks();
    bool sweepBlocksUntil(std::chrono::nanoseconds deadline);
    bool isDeadAwaitingSweep(const ObjectRef& ref) const;
    void sweep();
    void destroyAll();
    GcWeakRef* weakTableFind(const void* target) const;
    bool weakTableInsert(const void* target, GcWeakRef* ref);
    void weakTableErase(const void* target);
    void clearWeakReference(const void* target);
    void forgetWeakReference(GcWeakRef* ref);

    // collector_counting.cpp: the zero count table.
    bool zctGrow();
    void zctAdd(GcObject* object);
    void zctRemove(GcObject* object);
    void destroyCounted(GcObject* object);
    void notifyObjectReaped(GcObject* object);

    // collector_check.cpp.
    const char* checkObject(char* start, uint8_t flags, bool counted, bool containsPointers, bool dead,
                            size_t& weakItems) const;

    friend class GcWeakRef;

    GcSettings m_settings;
    PageHeap& m_pageHeap;
    uint8_t* m_pageMap = nullptr;
    size_t m_pageMapBytes = 0;
    Allocator* m_allocators = nullptr; // 3 x kSizeClassCount: pointers, counted, no pointers
    LargeObject* m_largeObjects = nullptr;

    void** m_markStack = nullptr;
    size_t m_markStackSize = 0;
    size_t m_markStackCapacity = 0;
    bool m_markStackOverflowed = false;

    GcObject** m_zct = nullptr;
    size_t m_zctSize = 0;
    size_t m_zctCapacity = 0;
    size_t m_zctThreshold = 512;
    GcObject** m_pinned = nullptr; // objects pinned by the reap in progress
    size_t m_pinnedSize = 0;
    size_t m_pinnedCapacity = 0;
    bool m_pinFailed = false;

    struct WeakEntry {
        const void* target;
        GcWeakRef* ref;
    };
    WeakEntry* m_weakTable = nullptr;
    size_t m_weakCapacity = 0;
    size_t m_weakCount = 0;
    size_t m_weakUsed = 0; // live entries plus tombstones

    mutable SpinLock m_rootLock;
    GcRootRange m_rootList; // sentinel of a circular list
    mutable SpinLock m_hookLock;
    GcHook* m_hooks = nullptr;

    bool m_marking = false;
    bool m_sweeping = false;
    bool m_reaping = false;
    bool m_markingDrained = false;
    bool m_markStartPending = false; // sweeping blocks in slices before marking can start
    bool m_inHeapCheckStep = false;
    int m_disabled = 0;
    uint8_t m_colour = 0;
    size_t m_blocks = 0;
    size_t m_blocksAtLastCollection = 0;
    size_t m_blocksSinceCollection = 0;
    std::chrono::nanoseconds m_lastCollectionEnd{0};
    std::chrono::nanoseconds m_lastSliceEnd{0};
    bool m_collectedOnce = false;

    pthread_t m_ownerThread;
    uintptr_t m_stackTop = 0;
    uintptr_t m_deepestScanned = 0;
    GcStats m_stats;
};

// Suspends collection (not allocation) for the scope, e.g. while native code holds interior
// pointers that neither the stack nor a root keeps.
class GcNoCollectionScope {
public:
    explicit GcNoCollectionScope(Collector& collector) : m_collector(collector) {
        collector.disableCollection();
    }
    ~GcNoCollectionScope() { m_collector.enableCollection(); }
    GcNoCollectionScope(const GcNoCollectionScope&) = delete;
    GcNoCollectionScope& operator=(const GcNoCollectionScope&) = delete;

private:
    Collector& m_collector;
};

} // namespace vexel

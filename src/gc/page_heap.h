// The page heap: address space for the collected heap, handed out in runs of 4,096-byte blocks.
// One contiguous range is reserved up front (inaccessible), and blocks are committed from its
// start as the heap grows, so "is this address in the heap" is one compare and per-block tables
// are flat arrays. Free runs are coalesced and kept in 30 lists by length; unused committed
// blocks are given back to the system (their pages become zero) when the heap shrinks.
// Every operation takes the heap's spin lock, so any thread may allocate blocks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "gc/spin_lock.h"

namespace vexel {

// Whether the blocks handed out must read as zero.
enum class PageZeroing { kAny, kZeroed };
// Whether an allocation may grow the heap when no free run fits.
enum class PageGrowth { kExpand, kNoExpand };

class PageHeap {
public:
    static constexpr size_t kBlockSize = 4096;
    static constexpr size_t kBlockShift = 12;
    static constexpr size_t kDefaultReserveBytes = size_t(32) << 30;
    static constexpr size_t kMinimumReserveBytes = size_t(64) << 20;
    static constexpr size_t kInitialBlocks = 256;
    static constexpr size_t kFreeListCount = 30;
    // Unused committed blocks are only returned after the excess has lasted this long.
    static constexpr std::chrono::milliseconds kDecommitDelay{1000};

    // Reserves reserveBytes (halving down to kMinimumReserveBytes when the system refuses) and
    // commits initialBlocks. isValid() is false when nothing could be reserved.
    explicit PageHeap(size_t reserveBytes = kDefaultReserveBytes, size_t initialBlocks = kInitialBlocks);
    ~PageHeap();
    PageHeap(const PageHeap&) = delete;
    PageHeap& operator=(const PageHeap&) = delete;

    // The heap shared by every collector of the process (created on first use, never destroyed).
    static PageHeap& process();

    bool isValid() const { return m_base != nullptr; }

    // A run of count blocks, block-aligned, or nullptr. With kNoExpand a request that no free run
    // satisfies fails instead of growing the heap.
    void* allocateBlocks(size_t count, PageZeroing zeroing, PageGrowth growth = PageGrowth::kExpand);
    // Returns a run obtained from allocateBlocks (its length is remembered).
    void freeBlocks(void* address);
    // Commits at least count more blocks (rounded up to a multiple of 32). False when the
    // reservation is exhausted or the system refuses; the heap is then unchanged.
    bool expand(size_t count);
    // Gives unused committed blocks back to the system once more than a quarter of the committed
    // heap has been unused for `delay`. Returns the number of blocks decommitted.
    size_t decommitUnused(std::chrono::steady_clock::time_point now,
                          std::chrono::milliseconds delay = kDecommitDelay);

    size_t totalBlocks() const;       // blocks brought into the heap (committed or decommitted)
    size_t decommittedBlocks() const; // of those, blocks given back to the system
    size_t blocksInUse() const;       // blocks in allocated runs
    size_t reservedBlocks() const { return m_reservedBlocks; }

    char* base() const { return m_base; }
    bool contains(const void* address) const {
        auto p = reinterpret_cast<uintptr_t>(address);
        auto b = reinterpret_cast<uintptr_t>(m_base);
        return p - b < m_reservedBlocks * kBlockSize;
    }
    size_t blockIndex(const void* address) const {
        return (reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(m_base)) >> kBlockShift;
    }

    // The free list that holds runs of `length` blocks.
    static size_t freeListIndex(size_t length);
    // Checks the block records against each other (tests). False on the first inconsistency.
    bool validate() const;

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    enum : uint8_t { kFlagFree = 1, kFlagCommitted = 2, kFlagKnownZero = 4 };
    struct BlockRecord {
        uint32_t runLength; // on the head block of a run
        uint32_t headIndex; // on the last block of a run
        uint32_t prevFree;  // free-list links, on the head block of a free run
        uint32_t nextFree;
        uint8_t flags;
    };

    bool expandLocked(size_t count);
    uint32_t findFreeRunLocked(size_t count) const;
    void linkFree(uint32_t head, uint32_t length);
    void unlinkFree(uint32_t head);
    void setRun(uint32_t head, uint32_t length, uint8_t freeFlag);
    void commitRange(uint32_t first, uint32_t count, PageZeroing zeroing);
    void decommitRange(uint32_t first, uint32_t count);

    mutable SpinLock m_lock;
    char* m_base = nullptr;
    size_t m_reservedBlocks = 0;
    BlockRecord* m_records = nullptr;
    size_t m_recordBytes = 0;
    uint32_t m_freeHeads[kFreeListCount];
    size_t m_totalBlocks = 0;
    size_t m_decommittedBlocks = 0;
    size_t m_blocksInUse = 0;
    bool m_excessTimerRunning = false;
    std::chrono::steady_clock::time_point m_excessSince{};
};

} // namespace vexel

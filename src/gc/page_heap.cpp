// The page heap: reservation, block runs, free lists, decommit.
#include "gc/page_heap.h"

#include <cstring>
#include <new>

#include <sys/mman.h>

#if defined(VEXEL_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

namespace vexel {

namespace {

// Maps anonymous private memory with MAP_NORESERVE, so a large reservation is not charged against
// swap up front, and turns MAP_FAILED into nullptr so callers test a single value.
void* mapRange(size_t bytes, int protection) {
    void* p = mmap(nullptr, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

} // namespace

// Tries the requested size first and halves it on each refusal. For example, a refused 32 GiB
// becomes 16 GiB, then 8 GiB, and so on, until a size at or below kMinimumReserveBytes has been
// tried. If every size fails, m_base stays null and isValid() is false.
PageHeap::PageHeap(size_t reserveBytes, size_t initialBlocks) {
    for (auto& head : m_freeHeads)
        head = kNone;
    // Block indices are 32-bit; keep the reservation below that many blocks.
    size_t maxBytes = (size_t(UINT32_MAX) - 1) * kBlockSize;
    size_t bytes = reserveBytes < maxBytes ? reserveBytes : maxBytes;
    // Rounds down to whole blocks; for example, 10,000 bytes becomes 8,192.
    bytes &= ~(kBlockSize - 1);
    while (bytes >= kBlockSize) {
        void* base = mapRange(bytes, PROT_NONE);
        if (base) {
            // The record table needs one BlockRecord per reserved block and is mapped separately
            // as read-write. If it cannot be mapped, the address range is released and a smaller
            // size is tried.
            size_t recordBytes = bytes / kBlockSize * sizeof(BlockRecord);
            void* records = mapRange(recordBytes, PROT_READ | PROT_WRITE);
            if (records) {
                m_base = static_cast<char*>(base);
                m_reservedBlocks = bytes / kBlockSize;
                m_records = static_cast<BlockRecord*>(records);
                m_recordBytes = recordBytes;
                break;
            }
            munmap(base, bytes);
        }
        if (bytes <= kMinimumReserveBytes)
            break;
        bytes /= 2;
    }
#if defined(VEXEL_SANITIZE)
    // The leak checker scans the heap it knows, not mappings of ours; objects in this heap hold
    // the only pointers to what they own outside it (strings, tables), so it scans the heap too
    // (the parts in use, since only readable memory is scanned).
    if (m_base)
        __lsan_register_root_region(m_base, m_reservedBlocks * kBlockSize);
#endif
    // expand rounds up to a multiple of 32, so the default 256 initial blocks are committed
    // exactly.
    if (m_base && initialBlocks > 0)
        expand(initialBlocks);
}

PageHeap::~PageHeap() {
    if (m_base) {
#if defined(VEXEL_SANITIZE)
        __lsan_unregister_root_region(m_base, m_reservedBlocks * kBlockSize);
#endif
        munmap(m_base, m_reservedBlocks * kBlockSize);
        munmap(m_records, m_recordBytes);
    }
}

PageHeap& PageHeap::process() {
    // Deliberately never destroyed: collectors may outlive static destruction order.
    static PageHeap* heap = new (std::nothrow) PageHeap();
    return *heap;
}

// Lengths 1 to 15 each have their own list (0 to 14). Lengths 16 to 127 share lists in steps of 8:
// list 15 holds 16–23, list 16 holds 24–31, and list 28 holds 120–127. Every run of 128 blocks or
// more goes to list 29.
size_t PageHeap::freeListIndex(size_t length) {
    if (length <= 16)
        return length - 1;
    if (length < 128)
        return (length - 16) / 8 + 15;
    return kFreeListCount - 1;
}

size_t PageHeap::totalBlocks() const {
    SpinLockGuard guard(m_lock);
    return m_totalBlocks;
}

size_t PageHeap::decommittedBlocks() const {
    SpinLockGuard guard(m_lock);
    return m_decommittedBlocks;
}

size_t PageHeap::blocksInUse() const {
    SpinLockGuard guard(m_lock);
    return m_blocksInUse;
}

// Only the head record (length) and the last record (head index) describe a run. This lets
// freeBlocks find the start of a left neighbour from the block just before a run. The committed
// and known-zero bits are preserved; only the free bit changes.
void PageHeap::setRun(uint32_t head, uint32_t length, uint8_t freeFlag) {
    BlockRecord& first = m_records[head];
    BlockRecord& last = m_records[head + length - 1];
    first.runLength = length;
    last.headIndex = head;
    first.flags = uint8_t((first.flags & ~kFlagFree) | freeFlag);
    last.flags = uint8_t((last.flags & ~kFlagFree) | freeFlag);
}

void PageHeap::linkFree(uint32_t head, uint32_t length) {
    size_t list = freeListIndex(length);
    BlockRecord& record = m_records[head];
    record.prevFree = kNone;
    record.nextFree = m_freeHeads[list];
    if (record.nextFree != kNone)
        m_records[record.nextFree].prevFree = head;
    m_freeHeads[list] = head;
}

// Finds the list of a run at the front through its runLength, so a run must be unlinked before its
// runLength is changed.
void PageHeap::unlinkFree(uint32_t head) {
    BlockRecord& record = m_records[head];
    if (record.prevFree != kNone)
        m_records[record.prevFree].nextFree = record.nextFree;
    else
        m_freeHeads[freeListIndex(record.runLength)] = record.nextFree;
    if (record.nextFree != kNone)
        m_records[record.nextFree].prevFree = record.prevFree;
}

// Starts at the list for count but still compares lengths, because a shared list can hold shorter
// runs. For example, a request for 20 blocks starts at list 15, which may hold a run of 16.
uint32_t PageHeap::findFreeRunLocked(size_t count) const {
    for (size_t list = freeListIndex(count); list < kFreeListCount; ++list) {
        for (uint32_t head = m_freeHeads[list]; head != kNone; head = m_records[head].nextFree) {
            if (m_records[head].runLength >= count)
                return head;
        }
    }
    return kNone;
}

// A decommitted block becomes committed and known zero, so it is never cleared by memset. The
// known-zero bit is then dropped because the caller is about to write to the block.
void PageHeap::commitRange(uint32_t first, uint32_t count, PageZeroing zeroing) {
    // Decommitted pages were dropped with MADV_DONTNEED and read as zero again, so only blocks
    // that have been used since they were last known to be zero need clearing.
    for (uint32_t i = first; i < first + count; ++i) {
        uint8_t& flags = m_records[i].flags;
        if (!(flags & kFlagCommitted)) {
            flags |= kFlagCommitted | kFlagKnownZero;
            --m_decommittedBlocks;
        }
        if (zeroing == PageZeroing::kZeroed && !(flags & kFlagKnownZero))
            std::memset(m_base + size_t(i) * kBlockSize, 0, kBlockSize);
        flags &= uint8_t(~kFlagKnownZero);
    }
}

// Marks the blocks known zero, so a later commitRange with kZeroed skips clearing them.
void PageHeap::decommitRange(uint32_t first, uint32_t count) {
    // The pages stay mapped read-write, so no new mappings are created (the kernel limits their
    // number); their contents are dropped and read as zero when next touched.
    madvise(m_base + size_t(first) * kBlockSize, size_t(count) * kBlockSize, MADV_DONTNEED);
    for (uint32_t i = first; i < first + count; ++i)
        m_records[i].flags = uint8_t((m_records[i].flags & ~kFlagCommitted) | kFlagKnownZero);
    m_decommittedBlocks += count;
}

// Requests larger than the whole reservation are rejected before the lock is taken.
void* PageHeap::allocateBlocks(size_t count, PageZeroing zeroing, PageGrowth growth) {
    if (!m_base || count == 0 || count > m_reservedBlocks)
        return nullptr;
    SpinLockGuard guard(m_lock);
    uint32_t head = findFreeRunLocked(count);
    if (head == kNone) {
        if (growth == PageGrowth::kNoExpand || !expandLocked(count))
            return nullptr;
        // Searches again after growing, because expandLocked may have merged the new blocks into a
        // free run already at the end of the heap.
        head = findFreeRunLocked(count);
        if (head == kNone)
            return nullptr;
    }
    unlinkFree(head);
    uint32_t length = m_records[head].runLength;
    auto n = uint32_t(count);
    // Hands out the front of the run and keeps the rest free. For example, taking 8 blocks from a
    // 40-block run leaves 32 blocks at head + 8, which go into list 17.
    if (length > n) {
        setRun(head + n, length - n, kFlagFree);
        linkFree(head + n, length - n);
    }
    setRun(head, n, 0);
    commitRange(head, n, zeroing);
    m_blocksInUse += n;
    return m_base + size_t(head) * kBlockSize;
}

// Merges the freed run with free neighbours on both sides. For example, with [10,14) free, freeing
// [14,20) while [20,25) is free gives one run [10,25) of 15 blocks. Records inside a merged run
// keep stale values, but only the head and last records are ever read.
void PageHeap::freeBlocks(void* address) {
    if (!address)
        return;
    SpinLockGuard guard(m_lock);
    auto head = uint32_t(blockIndex(address));
    uint32_t length = m_records[head].runLength;
    m_blocksInUse -= length;
    if (head > 0 && (m_records[head - 1].flags & kFlagFree)) {
        uint32_t left = m_records[head - 1].headIndex;
        unlinkFree(left);
        length += m_records[left].runLength;
        head = left;
    }
    uint32_t right = head + length;
    // The bound check stops the code from reading records beyond the blocks brought into the heap.
    if (right < m_totalBlocks && (m_records[right].flags & kFlagFree)) {
        unlinkFree(right);
        length += m_records[right].runLength;
    }
    setRun(head, length, kFlagFree);
    linkFree(head, length);
}

bool PageHeap::expand(size_t count) {
    if (!m_base)
        return false;
    SpinLockGuard guard(m_lock);
    return expandLocked(count);
}

bool PageHeap::expandLocked(size_t count) {
    // Grows by at least 32 blocks, in multiples of 32: a count of 5 gives 32, and a count of 33
    // gives 64. The growth is capped by the reservation that remains, and the call fails if that
    // cap falls below count.
    size_t n = count < 32 ? 32 : (count + 31) & ~size_t(31);
    if (n > m_reservedBlocks - m_totalBlocks)
        n = m_reservedBlocks - m_totalBlocks;
    if (n < count || n == 0)
        return false;
    char* start = m_base + m_totalBlocks * kBlockSize;
    // Makes the next part of the PROT_NONE reservation accessible. Fresh pages read as zero, so
    // each new record starts committed and known zero.
    if (mprotect(start, n * kBlockSize, PROT_READ | PROT_WRITE) != 0)
        return false;
    auto head = uint32_t(m_totalBlocks);
    for (uint32_t i = head; i < head + n; ++i)
        m_records[i].flags = kFlagCommitted | kFlagKnownZero;
    m_totalBlocks += n;
    auto length = uint32_t(n);
    if (head > 0 && (m_records[head - 1].flags & kFlagFree)) {
        uint32_t left = m_records[head - 1].headIndex;
        unlinkFree(left);
        length += m_records[left].runLength;
        head = left;
    }
    setRun(head, length, kFlagFree);
    linkFree(head, length);
    return true;
}

// The excess is 75% of the committed blocks minus the blocks in use. For example, 1,000 committed
// and 600 in use gives (75,000 − 60,000) / 100 = 150 blocks.
size_t PageHeap::decommitUnused(std::chrono::steady_clock::time_point now, std::chrono::milliseconds delay) {
    SpinLockGuard guard(m_lock);
    auto committed = int64_t(m_totalBlocks - m_decommittedBlocks);
    int64_t excess = (75 * committed - 100 * int64_t(m_blocksInUse)) / 100;
    // Any moment with no excess resets the timer, so the delay measures an unbroken stretch of
    // excess.
    if (excess < 0) {
        m_excessTimerRunning = false;
        return 0;
    }
    if (!m_excessTimerRunning) {
        m_excessTimerRunning = true;
        m_excessSince = now;
    }
    // Nothing is released until the excess has lasted for delay and exceeds 31 blocks.
    if (now - m_excessSince < delay || excess <= 31)
        return 0;
    size_t released = 0;
    auto wanted = size_t(excess);
    // Long runs first: returning them costs the fewest system calls per block.
    for (size_t list = kFreeListCount - 1; list >= 17 && released < wanted; --list) {
        for (uint32_t head = m_freeHeads[list]; head != kNone && released < wanted;
             head = m_records[head].nextFree) {
            uint32_t end = head + m_records[head].runLength;
            uint32_t i = head;
            // Skips blocks that are already decommitted. Each contiguous committed stretch, capped
            // so that released never exceeds wanted, costs one madvise call.
            while (i < end && released < wanted) {
                if (!(m_records[i].flags & kFlagCommitted)) {
                    ++i;
                    continue;
                }
                uint32_t stretch = i;
                while (stretch < end && (m_records[stretch].flags & kFlagCommitted) &&
                       released + (stretch - i) < wanted)
                    ++stretch;
                decommitRange(i, stretch - i);
                released += stretch - i;
                i = stretch;
            }
        }
    }
    // Resets the timer after a release, so the next release waits a full delay again.
    m_excessTimerRunning = false;
    return released;
}

bool PageHeap::validate() const {
    SpinLockGuard guard(m_lock);
    size_t inUse = 0;
    size_t decommitted = 0;
    size_t freeRuns = 0;
    bool previousFree = false;
    // Walks the runs from block 0 using runLength. It checks that the head and last records agree,
    // that no two free runs are adjacent, and it counts in-use and decommitted blocks.
    for (size_t head = 0; head < m_totalBlocks;) {
        uint32_t length = m_records[head].runLength;
        if (length == 0 || head + length > m_totalBlocks)
            return false;
        const BlockRecord& last = m_records[head + length - 1];
        bool isFree = m_records[head].flags & kFlagFree;
        if (last.headIndex != head || bool(last.flags & kFlagFree) != isFree)
            return false;
        if (isFree) {
            if (previousFree)
                return false; // neighbours should have been coalesced
            ++freeRuns;
        } else {
            inUse += length;
        }
        for (size_t i = head; i < head + length; ++i)
            decommitted += (m_records[i].flags & kFlagCommitted) ? 0 : 1;
        previousFree = isFree;
        head += length;
    }
    size_t listed = 0;
    for (size_t list = 0; list < kFreeListCount; ++list) {
        uint32_t previous = kNone;
        for (uint32_t head = m_freeHeads[list]; head != kNone; head = m_records[head].nextFree) {
            // Counting listed runs against freeRuns also stops the walk on a cycle in a list.
            if (!(m_records[head].flags & kFlagFree) || freeListIndex(m_records[head].runLength) != list ||
                m_records[head].prevFree != previous || ++listed > freeRuns)
                return false;
            previous = head;
        }
    }
    return listed == freeRuns && inUse == m_blocksInUse && decommitted == m_decommittedBlocks;
}

} // namespace vexel

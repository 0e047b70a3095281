// Layouts private to the collector's implementation files: small-object blocks, large-object
// headers, per-size-class allocators and the size-class table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gc/collector.h"

namespace vexel {

// Per-item flag bits (one byte per item in small blocks; the flags byte of a large object).
inline constexpr uint8_t kItemMark = 0x01;
inline constexpr uint8_t kItemQueued = 0x02;
inline constexpr uint8_t kItemFinalize = 0x04;
inline constexpr uint8_t kItemWeak = 0x08;
inline constexpr uint8_t kItemPrecise = 0x10; // a constructed GcObject: trace with visitReferences
inline constexpr uint8_t kItemFree = 0x20;    // small items only
inline constexpr uint8_t kLargePointers = 0x40;
inline constexpr uint8_t kLargeCounted = 0x80;

// The size classes. Requests are rounded up to a multiple of 8 and take the smallest class that
// fits; the larger classes are spaced so that each gives a different number of items per block.
inline constexpr std::array<uint16_t, Collector::kSizeClassCount> kSizeClasses = {
    8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120, 128, 144, 160, 168,  176,
    184, 192, 200, 216, 224, 240, 256, 280, 296, 328, 352, 392, 432, 488, 560, 656, 784, 984, 1312, 1968};

struct SizeClassTable {
    std::array<uint8_t, Collector::kMaxSmallSize / 8 + 1> byEighths{};
    constexpr SizeClassTable() {
        size_t cls = 0;
        for (size_t eighths = 1; eighths < byEighths.size(); ++eighths) {
            while (kSizeClasses[cls] < eighths * 8)
                ++cls;
            byEighths[eighths] = uint8_t(cls);
        }
    }
};
inline constexpr SizeClassTable kSizeClassTable{};

// Size class of a request already rounded up to a multiple of 8 (8..kMaxSmallSize).
inline size_t sizeClassIndex(size_t rounded) {
    return rounded <= 128 ? rounded / 8 - 1 : kSizeClassTable.byEighths[rounded / 8];
}

struct Collector::SmallBlock {
    Collector* owner; // first word of every collector block
    SmallBlock* next; // all blocks of the allocator
    SmallBlock* prev;
    SmallBlock* nextFree; // blocks with free items
    SmallBlock* prevFree;
    Allocator* allocator;
    void* freeList;   // linked through the first word of each free item
    char* bump;       // next never-used item
    char* itemsStart; // items fill the end of the block
    uint32_t itemSize;
    uint32_t itemCount;
    uint32_t liveCount;
    uint32_t indexMultiplier;
    uint8_t indexShift;
    uint8_t colour; // equal to the collector's colour once swept after the last marking
    uint8_t onHasFree;
    uint8_t reserved[5];

    uint8_t* bits() { return reinterpret_cast<uint8_t*>(this + 1); }
    char* end() { return reinterpret_cast<char*>(this) + PageHeap::kBlockSize; }
    // Index of the item containing p (p >= itemsStart), by multiply and shift.
    size_t indexOf(const char* p) const { return (uint64_t(p - itemsStart) * indexMultiplier) >> indexShift; }
    size_t usedSlots() const { return size_t(bump - itemsStart) / itemSize; }
};
static_assert(sizeof(Collector::SmallBlock) == 96);

struct Collector::LargeObject {
    Collector* owner; // first word of every collector block
    LargeObject* next;
    LargeObject* prev;
    size_t size; // usable bytes
    size_t blocks;
    uint8_t flags;
    uint8_t colour;
    uint8_t reserved[6];

    char* object() { return reinterpret_cast<char*>(this) + kLargeHeaderSize; }
};
static_assert(sizeof(Collector::LargeObject) <= Collector::kLargeHeaderSize);

struct Collector::Allocator {
    uint32_t itemSize;
    uint32_t itemCount;
    uint32_t indexMultiplier;
    uint8_t indexShift;
    bool containsPointers;
    bool counted;
    SmallBlock* blocks;
    SmallBlock* hasFree;
    SmallBlock* sweepCursor; // next block of `blocks` that may still need its sweep
};

// A resolved reference: the object's start, size and flags byte.
struct Collector::ObjectRef {
    char* start;
    uint8_t* flags;
    size_t size;
    SmallBlock* block; // null for a large object
    LargeObject* large;
    bool containsPointers;
    bool counted;
};

// Items per block: the header, then one flags byte per item, then the items.
inline constexpr size_t itemsPerBlock(size_t itemSize) {
    return (PageHeap::kBlockSize - sizeof(Collector::SmallBlock)) / (itemSize + 1);
}
static_assert(itemsPerBlock(Collector::kMaxSmallSize) >= 2, "the largest class must fit twice");

} // namespace vexel

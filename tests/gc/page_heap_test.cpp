// Tests of the page heap: free-list placement, run splitting and coalescing, growth limits and
// decommit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gc/page_heap.h"

namespace vexel {
namespace {

TEST(PageHeapTest, FreeListIndexFollowsRunLength) {
    struct Case {
        size_t length;
        size_t list;
    };
    const Case cases[] = {{1, 0}, {16, 15}, {17, 15}, {23, 15}, {24, 16}, {127, 28}, {128, 29}, {100000, 29}};
    for (const Case& c : cases)
        EXPECT_EQ(PageHeap::freeListIndex(c.length), c.list) << c.length;
}

TEST(PageHeapTest, RunsSplitCoalesceAndKeepCounters) {
    PageHeap heap(size_t(64) << 20, 256);
    ASSERT_TRUE(heap.isValid());
    EXPECT_EQ(heap.totalBlocks(), 256u);
    std::vector<char*> runs;
    for (size_t n : {1, 3, 17, 40, 1, 130}) {
        auto* p = static_cast<char*>(heap.allocateBlocks(n, PageZeroing::kZeroed));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % PageHeap::kBlockSize, 0u);
        std::memset(p, 0xAB, n * PageHeap::kBlockSize); // all of it is writable
        runs.push_back(p);
    }
    EXPECT_EQ(heap.blocksInUse(), 192u);
    EXPECT_TRUE(heap.validate());
    // Free every other run, then the rest: neighbours must coalesce back into one run.
    for (size_t i = 0; i < runs.size(); i += 2)
        heap.freeBlocks(runs[i]);
    EXPECT_TRUE(heap.validate());
    for (size_t i = 1; i < runs.size(); i += 2)
        heap.freeBlocks(runs[i]);
    EXPECT_TRUE(heap.validate());
    EXPECT_EQ(heap.blocksInUse(), 0u);
    // One run covers the whole heap again, and reused memory is zeroed on request.
    auto* all = static_cast<unsigned char*>(heap.allocateBlocks(256, PageZeroing::kZeroed));
    ASSERT_EQ(all, reinterpret_cast<unsigned char*>(runs[0]));
    for (size_t i = 0; i < 256 * PageHeap::kBlockSize; i += 97)
        ASSERT_EQ(all[i], 0) << i;
    EXPECT_TRUE(heap.validate());
}

TEST(PageHeapTest, GrowthStopsAtTheReservation) {
    PageHeap heap(size_t(1) << 20, 32); // 256 blocks reserved
    ASSERT_TRUE(heap.isValid());
    EXPECT_EQ(heap.allocateBlocks(64, PageZeroing::kAny, PageGrowth::kNoExpand), nullptr);
    void* big = heap.allocateBlocks(200, PageZeroing::kAny);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.totalBlocks(), 256u);                            // 32 + 200 rounded up to a multiple of 32
    EXPECT_EQ(heap.allocateBlocks(57, PageZeroing::kAny), nullptr); // only 56 blocks left
    EXPECT_FALSE(heap.expand(1));
    EXPECT_NE(heap.allocateBlocks(56, PageZeroing::kAny), nullptr);
    EXPECT_EQ(heap.totalBlocks(), 256u);
    EXPECT_TRUE(heap.validate());
}

TEST(PageHeapTest, DecommitReturnsExcessAfterTheDelayAndMemoryReadsZero) {
    PageHeap heap(size_t(64) << 20, 512);
    ASSERT_TRUE(heap.isValid());
    auto* big = static_cast<char*>(heap.allocateBlocks(400, PageZeroing::kAny));
    ASSERT_NE(big, nullptr);
    std::memset(big, 0x5A, 400 * PageHeap::kBlockSize);
    void* small = heap.allocateBlocks(10, PageZeroing::kAny);
    heap.freeBlocks(big);
    auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(heap.decommitUnused(t0), 0u); // the excess must last a second first
    EXPECT_EQ(heap.decommitUnused(t0 + std::chrono::milliseconds(500)), 0u);
    size_t released = heap.decommitUnused(t0 + std::chrono::milliseconds(1001));
    // 512 committed, 10 in use: excess = (75 * 512 - 100 * 10) / 100 = 374.
    EXPECT_EQ(released, 374u);
    EXPECT_EQ(heap.decommittedBlocks(), 374u);
    EXPECT_TRUE(heap.validate());
    // Recommitted blocks read as zero, even when not asked to be zeroed.
    auto* again = static_cast<unsigned char*>(heap.allocateBlocks(400, PageZeroing::kAny));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(heap.decommittedBlocks(), 0u);
    size_t zeroBlocks = 0;
    for (size_t b = 0; b < 400; ++b)
        zeroBlocks += again[b * PageHeap::kBlockSize + 123] == 0 ? 1 : 0;
    EXPECT_GE(zeroBlocks, 374u);
    heap.freeBlocks(again);
    heap.freeBlocks(small);
    EXPECT_TRUE(heap.validate());
}

} // namespace
} // namespace vexel

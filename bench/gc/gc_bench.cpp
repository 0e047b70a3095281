// Collected heap against malloc/free on the same workloads, in one run:
//  1. churn: 2,000,000 short-lived 32-byte objects, 1,024 of them live at any time;
//  2. counted churn: the same through reference-counted fields, reaped every 16,384 allocations
//     (as the player reaps at frame ends);
//  3. a live heap of about 200 MB (3,000,000 64-byte leaves in 8 KB tables) mutated 8,000,000
//     times: each step allocates a leaf, reads a random one and replaces a random one (the
//     replaced leaf becomes garbage, so the live set stays the same).
// Prints times, throughput ratios (malloc time / collector time; above 1 means faster than
// malloc), the longest collector pause and the heap size. The collector runs with its default,
// allocation-driven incremental policy; its clock (slice budgets, intervals, pauses) is the
// thread's CPU time, so that preemption on a shared machine is not counted as a pause.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <time.h>
#include <vector>

#include "gc/gc.h"

namespace vexel {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}
double ms(std::chrono::nanoseconds d) {
    return double(d.count()) / 1e6;
}

// Benchmark objects are not finalized (like most script data, their memory is all they own).
class ChurnObject final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers;
    void visitReferences(GcVisitor& visitor) const override { gcVisit(visitor, next); }
    GcMember<ChurnObject> next;
    uint64_t payload = 0;
};
static_assert(sizeof(ChurnObject) == 32);

class CountedObject final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers | kGcRefCounted;
    void visitReferences(GcVisitor&) const override {}
    uint64_t payload = 0;
    uint64_t spare = 0;
};

class Ring final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers;
    static constexpr size_t kSize = 1024;
    void visitReferences(GcVisitor& visitor) const override {
        for (const auto& slot : slots)
            gcVisit(visitor, slot);
    }
    GcCounted<CountedObject> slots[kSize];
};

struct MallocObject {
    MallocObject* next;
    uint64_t payload;
    uint64_t spare[2];
};
static_assert(sizeof(MallocObject) == 32);

// Thread CPU time: pauses measured with it leave out the time the thread was preempted (the
// benchmark machine is shared), which a wall clock would add to whichever slice was running.
std::chrono::nanoseconds threadCpuClock() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

bool g_cpuClock = true;

// The collectors' settings: defaults, with the clock chosen for the run.
GcSettings benchSettings() {
    GcSettings settings;
    if (g_cpuClock)
        settings.clock = threadCpuClock;
    return settings;
}

constexpr size_t kChurnCount = 2000000;
constexpr size_t kWindow = 1024;

double churnMalloc() {
    std::vector<MallocObject*> window(kWindow, nullptr);
    auto start = Clock::now();
    for (size_t i = 0; i < kChurnCount; ++i) {
        auto* object = static_cast<MallocObject*>(std::calloc(1, sizeof(MallocObject)));
        object->payload = i;
        object->next = window[(i + 1) % kWindow];
        std::free(window[i % kWindow]);
        window[i % kWindow] = object;
    }
    double seconds = secondsSince(start);
    for (MallocObject* object : window)
        std::free(object);
    return seconds;
}

double churnCollected(GcStats& stats, size_t& peakBlocks) {
    Collector gc(benchSettings());
    std::vector<ChurnObject*> window(kWindow, nullptr);
    GcRootArea root(gc, window.data(), kWindow * sizeof(ChurnObject*));
    peakBlocks = 0;
    auto start = Clock::now();
    for (size_t i = 0; i < kChurnCount; ++i) {
        ChurnObject* object = gc.make<ChurnObject>();
        object->payload = i;
        object->next = window[(i + 1) % kWindow];
        window[i % kWindow] = object;
        if ((i & 4095) == 0)
            peakBlocks = std::max(peakBlocks, gc.blocksInUse());
    }
    double seconds = secondsSince(start);
    stats = gc.stats();
    return seconds;
}

double countedChurnCollected(GcStats& stats, size_t& peakBlocks) {
    Collector gc(benchSettings());
    GcRoot<Ring> ring(gc, gc.make<Ring>());
    peakBlocks = 0;
    auto start = Clock::now();
    for (size_t i = 0; i < kChurnCount; ++i) {
        CountedObject* object = gc.make<CountedObject>();
        object->payload = i;
        ring->slots[i % Ring::kSize] = object; // the replaced object's count drops to zero
        if ((i & 16383) == 16383) {
            gc.reapZeroCounts();
            peakBlocks = std::max(peakBlocks, gc.blocksInUse());
        }
    }
    double seconds = secondsSince(start);
    stats = gc.stats();
    return seconds;
}

// The live heap.
constexpr size_t kLeaves = 3000000;
constexpr size_t kTableSize = 1024;
constexpr size_t kTables = kLeaves / kTableSize + 1;
constexpr size_t kMutations = 8000000;

class Leaf final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers;
    void visitReferences(GcVisitor& visitor) const override { gcVisit(visitor, next); }
    GcMember<Leaf> next;
    uint64_t payload[5] = {};
};
static_assert(sizeof(Leaf) == 64);

class Table final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers;
    void visitReferences(GcVisitor& visitor) const override {
        for (const auto& leaf : leaves)
            gcVisit(visitor, leaf);
    }
    GcMember<Leaf> leaves[kTableSize];
};

struct MallocLeaf {
    MallocLeaf* next;
    uint64_t payload[7];
};

struct LiveResult {
    double buildSeconds;
    double mutateSeconds;
    double fullCollectionSeconds;
    uint64_t checksum;
};

LiveResult liveMalloc() {
    std::mt19937_64 random(99);
    LiveResult result{};
    auto start = Clock::now();
    std::vector<MallocLeaf**> tables(kTables);
    for (size_t t = 0; t < kTables; ++t) {
        tables[t] = static_cast<MallocLeaf**>(std::calloc(kTableSize, sizeof(MallocLeaf*)));
        for (size_t i = 0; i < kTableSize && t * kTableSize + i < kLeaves; ++i) {
            auto* leaf = static_cast<MallocLeaf*>(std::calloc(1, sizeof(MallocLeaf)));
            leaf->payload[0] = t + i;
            tables[t][i] = leaf;
        }
    }
    result.buildSeconds = secondsSince(start);
    start = Clock::now();
    for (size_t m = 0; m < kMutations; ++m) {
        uint64_t r = random();
        size_t t = (r >> 20) % (kTables - 1);
        size_t i = r % kTableSize;
        MallocLeaf* other = tables[(r >> 40) % (kTables - 1)][(r >> 8) % kTableSize];
        auto* leaf = static_cast<MallocLeaf*>(std::calloc(1, sizeof(MallocLeaf)));
        leaf->payload[0] = m;
        result.checksum += other->payload[0];
        std::free(tables[t][i]);
        tables[t][i] = leaf;
    }
    result.mutateSeconds = secondsSince(start);
    for (MallocLeaf** table : tables) {
        for (size_t i = 0; i < kTableSize; ++i)
            std::free(table[i]);
        std::free(table);
    }
    return result;
}

LiveResult liveCollected(GcStats& stats, size_t& blocks) {
    std::mt19937_64 random(99);
    LiveResult result{};
    Collector gc(benchSettings());
    std::vector<Table*> tables(kTables, nullptr);
    GcRootArea root(gc, tables.data(), kTables * sizeof(Table*));
    auto start = Clock::now();
    for (size_t t = 0; t < kTables; ++t) {
        tables[t] = gc.make<Table>();
        for (size_t i = 0; i < kTableSize && t * kTableSize + i < kLeaves; ++i) {
            Leaf* leaf = gc.make<Leaf>();
            leaf->payload[0] = t + i;
            tables[t]->leaves[i] = leaf;
        }
    }
    result.buildSeconds = secondsSince(start);
    gc.resetStats(); // pauses are reported for the steady state
    start = Clock::now();
    for (size_t m = 0; m < kMutations; ++m) {
        uint64_t r = random();
        size_t t = (r >> 20) % (kTables - 1);
        size_t i = r % kTableSize;
        Leaf* other = tables[(r >> 40) % (kTables - 1)]->leaves[(r >> 8) % kTableSize].get();
        Leaf* leaf = gc.make<Leaf>();
        leaf->payload[0] = m;
        result.checksum += other->payload[0];
        tables[t]->leaves[i] = leaf;
    }
    result.mutateSeconds = secondsSince(start);
    stats = gc.stats();
    blocks = gc.blocksInUse();
    gc.collect(); // ends the collection under way
    start = Clock::now();
    gc.collect();
    result.fullCollectionSeconds = secondsSince(start);
    return result;
}

void printPauses(const GcStats& stats) {
    std::printf(
        "    collections %zu, mark slices %zu, reaps %zu, longest pause %.2f ms, total pause %.1f ms\n",
        stats.collections, stats.markSlices, stats.reaps, ms(stats.longestPause), ms(stats.totalPause));
}

} // namespace
} // namespace vexel

int main(int argc, char** argv) {
    using namespace vexel;
    GcStats stats;
    size_t blocks = 0;
    // An optional argument runs one workload (churn, counted, live or all); a second argument
    // "wall" makes the collectors use the wall clock instead of thread CPU time.
    const char* only = argc > 1 && std::strcmp(argv[1], "all") != 0 ? argv[1] : "";
    g_cpuClock = !(argc > 2 && std::strcmp(argv[2], "wall") == 0);
    std::printf("collector clock: %s\n", g_cpuClock ? "thread CPU time" : "wall clock");
    auto runs = [only](const char* name) { return !*only || std::strcmp(only, name) == 0; };

    double mallocChurn = churnMalloc();
    if (runs("churn")) {
        double gcChurn = churnCollected(stats, blocks);
        std::printf("churn, 2M x 32 B, 1,024 live\n");
        std::printf("    malloc/free %.1f ms, collector %.1f ms, throughput ratio %.2f, peak heap %.1f MB\n",
                    mallocChurn * 1e3, gcChurn * 1e3, mallocChurn / gcChurn, blocks * 4096.0 / 1e6);
        printPauses(stats);
    }

    if (runs("counted")) {
        double countedChurn = countedChurnCollected(stats, blocks);
        std::printf("counted churn, 2M x 32 B through counted fields, reap every 16,384\n");
        std::printf("    malloc/free %.1f ms, collector %.1f ms, throughput ratio %.2f, peak heap %.1f MB\n",
                    mallocChurn * 1e3, countedChurn * 1e3, mallocChurn / countedChurn, blocks * 4096.0 / 1e6);
        printPauses(stats);
    }

    if (!runs("live"))
        return 0;
    LiveResult m = liveMalloc();
    LiveResult g = liveCollected(stats, blocks);
    std::printf("live heap, 3M x 64 B leaves in 8 KB tables (about 215 MB), %zuM mutations\n",
                kMutations / 1000000);
    std::printf("    build: malloc %.0f ms, collector %.0f ms, ratio %.2f\n", m.buildSeconds * 1e3,
                g.buildSeconds * 1e3, m.buildSeconds / g.buildSeconds);
    std::printf("    mutate: malloc %.0f ms, collector %.0f ms, throughput ratio %.2f, heap %.0f MB\n",
                m.mutateSeconds * 1e3, g.mutateSeconds * 1e3, m.mutateSeconds / g.mutateSeconds,
                blocks * 4096.0 / 1e6);
    printPauses(stats);
    std::printf("    for comparison, one stop-the-world collection of that heap: %.0f ms\n",
                g.fullCollectionSeconds * 1e3);
    if (m.checksum != g.checksum)
        std::printf("    (checksums differ: %llu vs %llu)\n", (unsigned long long)m.checksum,
                    (unsigned long long)g.checksum);
    return 0;
}

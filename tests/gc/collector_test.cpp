// Tests of tracing: size classes, reachability through roots, objects and the stack, cycles,
// finalizers, weak references, incremental marking with the write barrier, mark-stack overflow
// and allocation failure. Most tests turn stack scanning off, so that "was freed" is exact;
// the stack test only asserts that what the stack holds is kept.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "gc/collector_internal.h"
#include "gc/gc.h"
#include "gc_test_types.h"

namespace vexel {
namespace {

using gc_test::CountedNode;
using gc_test::destroyedCount;
using gc_test::Node;
using gc_test::PlainNode;

GcSettings preciseSettings() {
    GcSettings settings;
    settings.trigger = GcTrigger::kManual;
    settings.stackScanning = GcStackScanning::kOff;
    return settings;
}

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override { gc_test::resetDestructions(10000); }
    void TearDown() override { EXPECT_EQ(gc.checkHeap(), nullptr); }
    Collector gc{preciseSettings()};
};

TEST_F(CollectorTest, SizesRoundToTheirClassAndLargeObjectsTakeWholeBlocks) {
    struct Case {
        size_t request;
        size_t size;
    };
    const size_t largeOne = PageHeap::kBlockSize - Collector::kLargeHeaderSize;
    const Case cases[] = {{0, 8},
                          {1, 8},
                          {8, 8},
                          {129, 144},
                          {1000, 1312},
                          {1968, 1968},
                          {1969, largeOne},
                          {largeOne, largeOne},
                          {largeOne + 1, largeOne + PageHeap::kBlockSize}};
    for (const Case& c : cases) {
        void* p = gc.allocate(c.request, kGcZeroed);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gc.allocationSize(p), c.size) << c.request;
    }
    // Every rounded size takes the smallest class that fits.
    for (size_t size = 8; size <= Collector::kMaxSmallSize; size += 8) {
        size_t expected = 0;
        while (kSizeClasses[expected] < size)
            ++expected;
        ASSERT_EQ(sizeClassIndex(size), expected) << size;
    }
}

TEST_F(CollectorTest, EveryInteriorAddressFindsItsObjectStart) {
    // Exercises the multiply-and-shift item index for every class.
    for (size_t cls = 0; cls < Collector::kSizeClassCount; ++cls) {
        size_t size = kSizeClasses[cls];
        for (int i = 0; i < 3; ++i) {
            auto* p = static_cast<char*>(gc.allocate(size, kGcZeroed));
            ASSERT_NE(p, nullptr);
            for (size_t offset = 0; offset < size; offset += 4)
                ASSERT_EQ(gc.findBeginningOfObject(p + offset), p) << size << " " << offset;
        }
    }
    auto* large = static_cast<char*>(gc.allocate(20000, kGcZeroed));
    EXPECT_EQ(gc.findBeginningOfObject(large + 19999), large);
    EXPECT_EQ(gc.findBeginningOfObject(large + 9000), large); // in a continuation block
    int local = 0;
    EXPECT_EQ(gc.findBeginningOfObject(&local), nullptr);
}

TEST_F(CollectorTest, RootsAndFieldsKeepObjectsAliveAndGarbageIncludingCyclesDies) {
    GcRoot<Node> root(gc, gc.make<Node>(0));
    Node* tail = root.get();
    for (int id = 1; id < 1000; ++id) { // a chain hanging off the root
        tail->left = gc.make<Node>(id);
        tail = tail->left.get();
    }
    Node* a = gc.make<Node>(2000); // an unreachable cycle of three
    a->left = gc.make<Node>(2001);
    a->left->left = gc.make<Node>(2002);
    a->left->left->left = a;
    for (int id = 3000; id < 3100; ++id) // plain garbage
        gc.make<Node>(id);
    gc.collect();
    for (int id = 0; id < 1000; ++id)
        ASSERT_EQ(destroyedCount(id), 0) << id;
    for (int id : {2000, 2001, 2002, 3000, 3099})
        EXPECT_EQ(destroyedCount(id), 1) << id;
    // Cut the chain in the middle: the lower half dies, exactly once, on this collection.
    Node* middle = root.get();
    for (int i = 0; i < 499; ++i)
        middle = middle->left.get();
    middle->left = nullptr;
    gc.collect();
    gc.collect();
    EXPECT_EQ(destroyedCount(499), 0);
    for (int id = 500; id < 1000; ++id)
        ASSERT_EQ(destroyedCount(id), 1) << id;
    EXPECT_EQ(destroyedCount(2000), 1); // finalizers run once
}

TEST_F(CollectorTest, ConservativelyTracedObjectsAndRootAreasKeepReferents) {
    GcRoot<PlainNode> root(gc, gc.make<PlainNode>(1));
    root->next = gc.make<PlainNode>(2); // found by scanning PlainNode's words
    Node* viaArea[2] = {gc.make<Node>(3), nullptr};
    GcRootArea area(gc, viaArea, sizeof(viaArea));
    gc.make<Node>(4);
    gc.collect();
    EXPECT_EQ(destroyedCount(2), 0);
    EXPECT_EQ(destroyedCount(3), 0);
    EXPECT_EQ(destroyedCount(4), 1);
    EXPECT_EQ(root->next->id, 2);
}

TEST_F(CollectorTest, WeakReferencesClearWhenTheTargetDies) {
    GcRoot<Node> holder(gc, gc.make<Node>(1));
    GcRoot<GcWeakRef> weak(gc, gc.weakReference(holder.get()));
    ASSERT_NE(weak.get(), nullptr);
    EXPECT_EQ(gc.weakReference(holder.get()), weak.get()); // one per target
    gc.collect();
    EXPECT_EQ(weak->get(), holder.get()); // a weak reference keeps nothing alive, but reads live targets
    holder = nullptr;
    gc.collect();
    EXPECT_EQ(destroyedCount(1), 1);
    EXPECT_EQ(weak->get(), nullptr);
    // A weak reference that dies before its target leaves no table entry behind (checkHeap).
    GcRoot<Node> other(gc, gc.make<Node>(2));
    gc.weakReference(other.get());
    gc.collect();
    EXPECT_EQ(gc.checkHeap(), nullptr);
    EXPECT_NE(gc.weakReference(other.get()), nullptr);
}

// A hook that reads a weak reference during the sweep: a dead target must read null there.
class WeakReadingHook final : public GcHook {
public:
    GcWeakRef* weak = nullptr;
    bool sawTarget = true;
    void beforeSweep() override { sawTarget = weak->get() != nullptr; }
};

// A collected object holding a weak reference field.
class WeakHolder final : public GcObject {
public:
    GcWeak<Node> weak;
    void visitReferences(GcVisitor& visitor) const override { gcVisit(visitor, weak); }
};

TEST_F(CollectorTest, WeakFieldsKeepTheirReferenceObjectButNotTheTarget) {
    GcRoot<WeakHolder> holder(gc, gc.make<WeakHolder>());
    Node* target = gc.make<Node>(1);
    holder->weak = gc.weakReference(target);
    gc.collect();
    EXPECT_EQ(destroyedCount(1), 1);
    ASSERT_NE(holder->weak.ref(), nullptr); // the reference object itself is alive...
    EXPECT_EQ(holder->weak.get(), nullptr); // ...and reads null
}

// Counts the collector's notifications.
class CountingHook final : public GcHook {
public:
    int sweeps = 0, afterSweeps = 0, reaps = 0, afterReaps = 0, reaped = 0, collections = 0,
        afterCollections = 0;
    void beforeSweep() override { ++sweeps; }
    void afterSweep() override { ++afterSweeps; }
    void beforeReap() override { ++reaps; }
    void objectReaped(GcObject*) override { ++reaped; }
    void afterReap() override { ++afterReaps; }
    void beforeCollection() override { ++collections; }
    void afterCollection() override { ++afterCollections; }
};

TEST_F(CollectorTest, HooksAreToldAboutSweepsReapsAndCollections) {
    CountingHook hook;
    gc.addHook(hook);
    for (int id = 0; id < 3; ++id)
        gc.make<CountedNode>(id);
    gc.collect(); // reaps the three, then traces
    gc.startIncrementalMarking();
    gc.finishCollection(); // a sweep without a full collection
    gc.removeHook(hook);
    gc.collect();
    EXPECT_EQ(hook.reaps, 1);
    EXPECT_EQ(hook.afterReaps, 1);
    EXPECT_EQ(hook.reaped, 3);
    EXPECT_EQ(hook.collections, 1);
    EXPECT_EQ(hook.afterCollections, 1);
    EXPECT_EQ(hook.sweeps, 2);
    EXPECT_EQ(hook.afterSweeps, 2);
}

TEST_F(CollectorTest, NoCollectionScopeSuspendsCollectionsAndReaps) {
    gc.make<Node>(1);
    gc.make<CountedNode>(2);
    {
        GcNoCollectionScope scope(gc);
        gc.collect();
        gc.reapZeroCounts();
        EXPECT_EQ(destroyedCount(1) + destroyedCount(2), 0);
    }
    gc.collect();
    EXPECT_EQ(destroyedCount(1), 1);
    EXPECT_EQ(destroyedCount(2), 1);
}

TEST_F(CollectorTest, WeakReferenceReadsNullForADeadTargetDuringTheSweep) {
    Node* dead = gc.make<Node>(1);
    GcRoot<GcWeakRef> weak(gc, gc.weakReference(dead));
    WeakReadingHook hook;
    hook.weak = weak.get();
    gc.addHook(hook);
    gc.collect();
    gc.removeHook(hook);
    EXPECT_FALSE(hook.sawTarget);
    EXPECT_EQ(destroyedCount(1), 1);
}

TEST_F(CollectorTest, StoreIntoABlackObjectDuringMarkingKeepsTheNewObject) {
    GcRoot<Node> root(gc, gc.make<Node>(1));
    root->left = gc.make<Node>(2);
    gc.startIncrementalMarking();
    while (!gc.markStep(1)) {
    }
    ASSERT_TRUE(gc.isMarking());
    ASSERT_TRUE(gc.isMarked(root.get())); // black
    root->right = gc.make<Node>(3);       // white object into a black one: the barrier greys it
    root->left->left = gc.make<Node>(4);  // and into an already black child
    EXPECT_EQ(gc.checkHeap(), nullptr);
    gc.finishCollection();
    EXPECT_EQ(destroyedCount(3), 0);
    EXPECT_EQ(destroyedCount(4), 0);
    EXPECT_EQ(root->right->id, 3);
}

TEST_F(CollectorTest, HeapCheckCatchesAStoreThatBypassedTheBarrier) {
    // Raw pointer arrays are written directly; the bulk barrier must follow such writes.
    GcFlags flags = kGcZeroed | kGcContainsPointers;
    void** array = static_cast<void**>(gc.allocateArray(4, sizeof(void*), flags));
    GcRootArea area(gc, &array, sizeof(array));
    Node* white = gc.make<Node>(1); // no root: marking does not reach it (stack scanning is off)
    gc.startIncrementalMarking();
    while (!gc.markStep(1)) {
    }
    ASSERT_TRUE(gc.isMarked(array));
    ASSERT_FALSE(gc.isMarked(white));
    array[0] = white;
    EXPECT_NE(gc.checkHeap(), nullptr); // black array -> white node
    Collector::bulkWriteBarrier(array);
    EXPECT_EQ(gc.checkHeap(), nullptr);
    gc.finishCollection();
    EXPECT_EQ(destroyedCount(1), 0);
}

// Allocates from a hook that runs while the sweep is under way.
class AllocatingHook final : public GcHook {
public:
    Collector* gc = nullptr;
    GcRoot<Node>* root = nullptr;
    GcRoot<CountedNode>* counted = nullptr;
    void beforeSweep() override {
        *root = gc->make<Node>(7);
        *counted = gc->make<CountedNode>(8); // enters the zero count table during the sweep
    }
};

TEST_F(CollectorTest, ObjectAllocatedDuringASweepSurvivesIt) {
    // Fill some blocks with garbage and survivors so the sweep has work in the node's class.
    GcRoot<Node> keep(gc, gc.make<Node>(1));
    for (int id = 100; id < 400; ++id) {
        Node* n = gc.make<Node>(id);
        if (id % 3 == 0) {
            n->left = keep->left.get();
            keep->left = n;
        }
    }
    GcRoot<Node> root(gc);
    GcRoot<CountedNode> counted(gc);
    AllocatingHook hook;
    hook.gc = &gc;
    hook.root = &root;
    hook.counted = &counted;
    gc.addHook(hook);
    gc.collect();
    gc.removeHook(hook);
    ASSERT_NE(root.get(), nullptr);
    EXPECT_EQ(destroyedCount(7), 0);
    EXPECT_EQ(gc.checkHeap(), nullptr);
    gc.collect(); // still rooted: survives the next one too
    EXPECT_EQ(destroyedCount(7), 0);
    EXPECT_EQ(destroyedCount(8), 0);
    EXPECT_EQ(root->id, 7);
    counted = nullptr; // and the counted one is reaped like any other
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(8), 1);
}

TEST(CollectorOverflowTest, MarkStackOverflowIsRecoveredByRescanning) {
    gc_test::resetDestructions(10000);
    GcSettings settings = preciseSettings();
    settings.markStackLimit = 512; // cannot grow past its first size
    Collector gc(settings);
    constexpr size_t kCount = 5000;
    auto** array =
        static_cast<Node**>(gc.allocateArray(kCount, sizeof(Node*), kGcZeroed | kGcContainsPointers));
    ASSERT_NE(array, nullptr);
    GcRootArea area(gc, &array, sizeof(array));
    for (size_t i = 0; i < kCount; ++i) {
        array[i] = gc.make<Node>(int(i));
        array[i]->left = gc.make<Node>(int(kCount + i)); // one level deeper, also queued
    }
    gc.collect();
    EXPECT_GT(gc.stats().markStackOverflows, 0u);
    for (size_t i = 0; i < 2 * kCount; ++i)
        ASSERT_EQ(destroyedCount(int(i)), 0) << i;
    EXPECT_EQ(gc.checkHeap(), nullptr);
}

TEST(CollectorLimitTest, AllocationFailsWithNullAtTheHeapLimitAndRecoversAfterCollection) {
    gc_test::resetDestructions(100000);
    GcSettings settings = preciseSettings();
    settings.maxBlocks = 40;
    Collector gc(settings);
    EXPECT_EQ(gc.allocate(Collector::kMaxAllocation, kGcZeroed), nullptr);
    EXPECT_EQ(gc.allocateArray(SIZE_MAX / 2, 4, kGcZeroed), nullptr); // size overflows
    EXPECT_EQ(gc.allocate(41 * PageHeap::kBlockSize, kGcZeroed), nullptr);
    {
        GcRoot<Node> root(gc, gc.make<Node>(0));
        Node* tail = root.get();
        int id = 1;
        for (; id < 100000; ++id) {
            Node* next = gc.make<Node>(id);
            if (!next)
                break; // the caller's failure path: nothing was constructed
            tail->left = next;
            tail = next;
        }
        ASSERT_LT(id, 100000);
        EXPECT_LE(gc.blocksInUse(), 40u);
        EXPECT_EQ(destroyedCount(id - 1), 0);
        EXPECT_EQ(gc.checkHeap(), nullptr);
    }
    // With the root gone the failed allocation path collects and succeeds again.
    EXPECT_NE(gc.make<Node>(99999), nullptr);
    EXPECT_NE(gc.allocate(30 * PageHeap::kBlockSize, kGcZeroed), nullptr);
    EXPECT_EQ(gc.checkHeap(), nullptr);
}

TEST(CollectorLimitTest, ReachingTheLimitWhileMarkingFinishesAndReusesFreedItems) {
    gc_test::resetDestructions(20000);
    GcSettings settings = preciseSettings();
    settings.maxBlocks = 40;
    Collector gc(settings);
    GcRoot<Node> root(gc, gc.make<Node>(0));
    for (int id = 1; id < 2800; ++id) { // every other node is kept: no block empties
        Node* n = gc.make<Node>(id);
        ASSERT_NE(n, nullptr);
        if (id % 2 == 0) {
            n->left = root->left.get();
            root->left = n;
        }
    }
    gc.startIncrementalMarking();
    for (int id = 10000; id < 13000; ++id)
        ASSERT_NE(gc.make<Node>(id), nullptr) << id;
    EXPECT_LE(gc.blocksInUse(), 40u);
    int kept = 0;
    for (Node* n = root->left.get(); n; n = n->left.get()) {
        ASSERT_EQ(destroyedCount(n->id), 0);
        ++kept;
    }
    EXPECT_EQ(kept, 1399);
    EXPECT_EQ(gc.checkHeap(), nullptr);
}

TEST(CollectorSharingTest, CollectorsShareThePageHeapAcrossThreadsAndBarriersFindTheirOwner) {
    // Two collectors per thread (one marking while the other is written to), on two threads
    // that allocate from the process's page heap at the same time.
    auto work = [](int seed, bool* ok) {
        Collector a(preciseSettings());
        Collector b(preciseSettings());
        GcRoot<PlainNode> rootA(a, a.make<PlainNode>(-1));
        GcRoot<PlainNode> rootB(b, b.make<PlainNode>(-1));
        bool good = true;
        for (int round = 0; round < 20; ++round) {
            a.startIncrementalMarking();
            for (int i = 0; i < 2000; ++i) {
                PlainNode* na = a.make<PlainNode>(seed);
                na->next = rootA->next.get();
                rootA->next = i % 4 == 0 ? na : rootA->next.get();
                PlainNode* nb = b.make<PlainNode>(seed);
                nb->next = rootB->next.get();
                rootB->next = i % 4 == 0 ? nb : rootB->next.get();
                a.markStep(4);
            }
            a.finishCollection();
            b.collect();
            good = good && a.checkHeap() == nullptr && b.checkHeap() == nullptr;
        }
        int lengthA = 0;
        for (PlainNode* n = rootA->next.get(); n; n = n->next.get())
            ++lengthA;
        int lengthB = 0;
        for (PlainNode* n = rootB->next.get(); n; n = n->next.get())
            ++lengthB;
        *ok = good && lengthA == 20 * 500 && lengthB == 20 * 500;
    };
    bool ok1 = false;
    bool ok2 = false;
    std::thread first(work, 1, &ok1);
    std::thread second(work, 2, &ok2);
    first.join();
    second.join();
    EXPECT_TRUE(ok1);
    EXPECT_TRUE(ok2);
}

// Policy tests use a stepped clock.
std::chrono::nanoseconds g_fakeNow{0};
std::chrono::nanoseconds fakeClock() {
    return g_fakeNow;
}

TEST(CollectorPolicyTest, AllocationDrivesCollectionsInBothModes) {
    struct Case {
        GcCollectionMode mode;
        GcValidation validation;
    };
    for (Case c : {Case{GcCollectionMode::kIncremental, GcValidation::kOff},
                   Case{GcCollectionMode::kIncremental, GcValidation::kOn},
                   Case{GcCollectionMode::kStopTheWorld, GcValidation::kOff}}) {
        GcCollectionMode mode = c.mode;
        gc_test::resetDestructions(300000);
        GcSettings settings;
        settings.mode = mode;
        settings.validation = c.validation;
        settings.stackScanning = GcStackScanning::kOff;
        settings.minimumHeapBlocks = 64;
        settings.clock = fakeClock;
        Collector gc(settings);
        GcRoot<Node> live(gc, gc.make<Node>(0));
        for (int id = 1; id < 200000; ++id) {
            g_fakeNow += std::chrono::microseconds(20);
            Node* n = gc.make<Node>(id);
            ASSERT_NE(n, nullptr);
            if (id % 100 == 0) { // a slowly growing live list among garbage
                n->left = live->left.get();
                live->left = n;
            }
        }
        EXPECT_GT(gc.stats().collections, 2u);
        if (mode == GcCollectionMode::kIncremental) {
            EXPECT_GE(gc.stats().markSlices, gc.stats().collections);
        }
        // 200,000 objects of 48 bytes would need about 2,600 blocks without collection.
        EXPECT_LT(gc.blocksInUse(), 1000u);
        int liveCount = 0;
        for (Node* n = live->left.get(); n; n = n->left.get()) {
            ASSERT_EQ(destroyedCount(n->id), 0);
            ++liveCount;
        }
        EXPECT_EQ(liveCount, 1999);
        EXPECT_EQ(gc.checkHeap(), nullptr);
    }
}

// Stack scanning: objects only a local variable refers to are kept. (Whether garbage dies is
// not asserted here: stale copies of pointers may remain on the stack.)
__attribute__((noinline)) Node* makeChain(Collector& gc, int first, int count) {
    Node* head = gc.make<Node>(first);
    Node* tail = head;
    for (int id = first + 1; id < first + count; ++id) {
        tail->left = gc.make<Node>(id);
        tail = tail->left.get();
    }
    return head;
}

TEST(CollectorStackTest, ObjectsReferencedFromTheStackSurvive) {
    gc_test::resetDestructions(1000);
    GcSettings settings;
    settings.trigger = GcTrigger::kManual;
    Collector gc(settings);
    Node* volatile head = makeChain(gc, 0, 100);
    char* interior = reinterpret_cast<char*>(makeChain(gc, 200, 1)) + 12; // only an interior pointer
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1000; ++i)
            gc.make<Node>(900);
        gc.collect();
        gc.cleanStack();
    }
    int length = 0;
    for (Node* n = head; n; n = n->left.get()) {
        ASSERT_EQ(destroyedCount(n->id), 0);
        ++length;
    }
    EXPECT_EQ(length, 100);
    EXPECT_EQ(destroyedCount(200), 0);
    EXPECT_EQ(reinterpret_cast<Node*>(interior - 12)->id, 200);
    EXPECT_EQ(gc.checkHeap(), nullptr);
}

} // namespace
} // namespace vexel

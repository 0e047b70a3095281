// Tests of deferred reference counting: the zero count table, reaping, pinning by roots and the
// stack, sticky counts, and how counting meets tracing (cycles, sweeps, reaps while marking).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gc/gc.h"
#include "gc_test_types.h"

namespace vexel {
namespace {

using gc_test::CountedNode;
using gc_test::destroyedCount;
using gc_test::Node;

GcSettings preciseSettings() {
    GcSettings settings;
    settings.trigger = GcTrigger::kManual;
    settings.stackScanning = GcStackScanning::kOff;
    return settings;
}

class RefCountTest : public ::testing::Test {
protected:
    void SetUp() override { gc_test::resetDestructions(1000); }
    void TearDown() override { EXPECT_EQ(gc.checkHeap(), nullptr); }
    Collector gc{preciseSettings()};
};

uint32_t countOf(const GcObject* object) {
    return (object->countWord() & Collector::kCountMask) - 1;
}

TEST_F(RefCountTest, ObjectsAreFreedByTheFirstReapAfterTheLastReferenceGoes) {
    GcRoot<Node> holder(gc, gc.make<Node>(0));
    CountedNode* first = gc.make<CountedNode>(1); // a chain 1 -> 2 -> 3
    holder->counted = first;
    first->child = gc.make<CountedNode>(2);
    first->child->child = gc.make<CountedNode>(3);
    EXPECT_EQ(countOf(first), 1u);
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(1) + destroyedCount(2) + destroyedCount(3), 0);
    holder->counted = nullptr;
    EXPECT_EQ(gc.zeroCountTableSize(), 1u);
    gc.reapZeroCounts(); // the destructor of 1 releases 2, whose destructor releases 3
    EXPECT_EQ(destroyedCount(1), 1);
    EXPECT_EQ(destroyedCount(2), 1);
    EXPECT_EQ(destroyedCount(3), 1);
    EXPECT_EQ(gc.stats().collections, 0u); // no tracing was needed
    EXPECT_EQ(gc.zeroCountTableSize(), 0u);
}

TEST_F(RefCountTest, RootsPinZeroCountObjects) {
    GcRoot<CountedNode> root(gc, gc.make<CountedNode>(1));
    EXPECT_EQ(countOf(root.get()), 0u); // roots do not count
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(1), 0);
    EXPECT_EQ(gc.zeroCountTableSize(), 1u); // still waiting in the table
    root = nullptr;
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(1), 1);
}

TEST_F(RefCountTest, TaggedWordsInRootAreasPinToo) {
    uintptr_t operandStack[2] = {0, 0}; // an engine's value words, tags in the low bits
    GcRootArea area(gc, operandStack, sizeof(operandStack));
    operandStack[1] = reinterpret_cast<uintptr_t>(gc.make<CountedNode>(1)) | 1;
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(1), 0);
    operandStack[1] = 0;
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(1), 1);
}

TEST_F(RefCountTest, CountsSaturateAndStickyObjectsAreLeftToTracing) {
    struct Case {
        int references;
        bool sticky;
    };
    for (const Case& c : {Case{253, false}, Case{254, true}}) {
        gc_test::resetDestructions(1000);
        auto holders = std::make_unique<GcRootArea>(gc, nullptr, 0);
        auto** array = static_cast<Node**>(
            gc.allocateArray(size_t(c.references), sizeof(Node*), kGcZeroed | kGcContainsPointers));
        holders->setRange(&array, sizeof(array));
        CountedNode* target = gc.make<CountedNode>(999);
        for (int i = 0; i < c.references; ++i) {
            array[i] = gc.make<Node>(i);
            array[i]->counted = target;
        }
        EXPECT_EQ(bool(target->countWord() & Collector::kSticky), c.sticky) << c.references;
        for (int i = 0; i < c.references; ++i)
            array[i]->counted = nullptr;
        gc.reapZeroCounts();
        EXPECT_EQ(destroyedCount(999), c.sticky ? 0 : 1) << c.references;
        holders.reset();
        gc.collect();
        EXPECT_EQ(destroyedCount(999), 1) << c.references; // tracing reclaims the sticky one
    }
}

TEST_F(RefCountTest, CountedCyclesAreReclaimedByTracingOnce) {
    CountedNode* a = gc.make<CountedNode>(1);
    a->child = gc.make<CountedNode>(2);
    a->child->child = a;
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(1) + destroyedCount(2), 0);
    gc.collect();
    gc.reapZeroCounts();
    gc.collect();
    EXPECT_EQ(destroyedCount(1), 1);
    EXPECT_EQ(destroyedCount(2), 1);
}

TEST_F(RefCountTest, ADeadObjectLeavesTheTableWhenMarkingEndsAndIsFinalizedOnce) {
    gc.make<CountedNode>(1);      // count zero and unreachable
    gc.startIncrementalMarking(); // trace without reaping first
    gc.finishCollection();
    EXPECT_EQ(gc.checkHeap(), nullptr); // no table entry for it any more
    gc.reapZeroCounts();                // so the reap does not destroy it...
    EXPECT_EQ(destroyedCount(1), 0);
    gc.collect(); // ...its block's sweep does, exactly once
    EXPECT_EQ(destroyedCount(1), 1);
    gc.reapZeroCounts();
    gc.collect();
    EXPECT_EQ(destroyedCount(1), 1);
}

TEST_F(RefCountTest, ReapDuringMarkingFreesQueuedObjectsSafely) {
    GcRoot<Node> holder(gc, gc.make<Node>(0));
    for (int i = 1; i <= 200; ++i) { // a list of counted nodes, each hanging off a traced node
        Node* n = gc.make<Node>(i);
        n->left = holder->left.get();
        n->counted = gc.make<CountedNode>(500 + i);
        holder->left = n;
    }
    gc.startIncrementalMarking();
    gc.markStep(50); // some counted nodes are black, some grey, some white
    for (Node* n = holder->left.get(); n; n = n->left.get())
        n->counted = nullptr;
    gc.reapZeroCounts();
    for (int i = 1; i <= 200; ++i)
        ASSERT_EQ(destroyedCount(500 + i), 1) << i;
    EXPECT_EQ(gc.checkHeap(), nullptr);
    for (Node* n = holder->left.get(); n; n = n->left.get()) // reuse the freed memory while marking
        n->counted = gc.make<CountedNode>(800);
    gc.finishCollection();
    for (int i = 1; i <= 200; ++i)
        ASSERT_EQ(destroyedCount(i), 0) << i;
    EXPECT_EQ(destroyedCount(800), 0);
}

// A reference-counted object whose only reference is a stack word survives reaps.
__attribute__((noinline)) CountedNode* makeCounted(Collector& gc, int id) {
    CountedNode* node = gc.make<CountedNode>(id);
    node->child = gc.make<CountedNode>(id + 1);
    return node;
}

TEST(RefCountStackTest, ObjectsThatAStackWordPointsAtArePinned) {
    gc_test::resetDestructions(100);
    GcSettings settings;
    settings.trigger = GcTrigger::kManual;
    Collector gc(settings);
    CountedNode* volatile local = makeCounted(gc, 1);
    EXPECT_EQ(countOf(local), 0u);
    gc.reapZeroCounts();
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(1), 0);
    EXPECT_EQ(destroyedCount(2), 0);
    EXPECT_EQ(local->child->id, 2);
    EXPECT_EQ(gc.checkHeap(), nullptr);
}

// A toy value word: tag 1 is a counted object, tag 2 an uncounted one, tag 6 an integer.
struct ToyValue {
    using Word = uintptr_t;
    static const GcObject* object(Word word) {
        unsigned tag = word & 7;
        return (tag == 1 || tag == 2) ? reinterpret_cast<const GcObject*>(word & ~uintptr_t(7)) : nullptr;
    }
    static bool isCounted(Word word) { return (word & 7) == 1; }
};

class Holder final : public GcObject {
public:
    GcTaggedSlot<ToyValue> value;
    void visitReferences(GcVisitor& visitor) const override { gcVisit(visitor, value); }
};

TEST_F(RefCountTest, TaggedSlotsCountAndTraceByTag) {
    GcRoot<Holder> holder(gc, gc.make<Holder>());
    CountedNode* counted = gc.make<CountedNode>(1);
    holder->value.set(reinterpret_cast<uintptr_t>(counted) | 1);
    EXPECT_EQ(countOf(counted), 1u);
    gc.collect();
    EXPECT_EQ(destroyedCount(1), 0);
    holder->value.set((uintptr_t(12345) << 3) | 6); // an integer releases the object
    gc.reapZeroCounts();
    EXPECT_EQ(destroyedCount(1), 1);
    Node* node = gc.make<Node>(2);
    holder->value.set(reinterpret_cast<uintptr_t>(node) | 2); // traced, not counted
    gc.collect();
    EXPECT_EQ(destroyedCount(2), 0);
    holder->value.set(0);
    gc.collect();
    EXPECT_EQ(destroyedCount(2), 1);
}

} // namespace
} // namespace vexel

// Tests of objects with a trailing array (Collector::makeWithTrailing): the elements are traced
// through visitReferences in small and large objects, stores into them run the write barrier,
// counted elements are counted and released, and sizes that overflow are refused.
#include <gtest/gtest.h>

#include <cstdint>

#include "gc/gc.h"
#include "gc_test_types.h"

namespace vexel {
namespace {

using gc_test::CountedNode;
using gc_test::destroyedCount;
using gc_test::Node;

// A table whose slots follow the object: traced references to uncounted nodes.
class NodeTable final : public GcObject {
public:
    explicit NodeTable(size_t count) : m_count(count) {}
    ~NodeTable() override {
        for (size_t i = 0; i < m_count; ++i)
            slots()[i].~GcMember<Node>();
    }
    void visitReferences(GcVisitor& visitor) const override {
        for (size_t i = 0; i < m_count; ++i)
            gcVisit(visitor, slots()[i]);
    }
    GcMember<Node>* slots() { return gcTrailingArray<GcMember<Node>>(this); }
    const GcMember<Node>* slots() const { return gcTrailingArray<GcMember<Node>>(this); }
    size_t count() const { return m_count; }

private:
    size_t m_count;
};

// A counted table of counted references; its destructor releases them.
class CountedTable final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers | kGcFinalized | kGcRefCounted;
    explicit CountedTable(size_t count) : m_count(count) {}
    ~CountedTable() override {
        for (size_t i = 0; i < m_count; ++i)
            slots()[i].~GcCounted<CountedNode>();
    }
    void visitReferences(GcVisitor& visitor) const override {
        for (size_t i = 0; i < m_count; ++i)
            gcVisit(visitor, slots()[i]);
    }
    GcCounted<CountedNode>* slots() { return gcTrailingArray<GcCounted<CountedNode>>(this); }
    const GcCounted<CountedNode>* slots() const { return gcTrailingArray<GcCounted<CountedNode>>(this); }

private:
    size_t m_count;
};

// Code units after a header, as a text buffer holds them; no references.
class Bytes final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcFinalized;
    void visitReferences(GcVisitor&) const override {}
};

GcSettings settingsWith(GcHeapChecks checks) {
    GcSettings settings;
    settings.trigger = GcTrigger::kManual;
    settings.stackScanning = GcStackScanning::kOff;
    settings.heapChecks = checks;
    return settings;
}

class TrailingArrayTest : public ::testing::TestWithParam<GcHeapChecks> {
protected:
    void SetUp() override { gc_test::resetDestructions(10000); }
    void TearDown() override { EXPECT_EQ(gc.checkHeap(), nullptr); }
    Collector gc{settingsWith(GetParam())};
};

uint32_t countOf(const GcObject* object) {
    return (object->countWord() & Collector::kCountMask) - 1;
}

TEST_P(TrailingArrayTest, ElementsAreTracedInSmallAndLargeObjects) {
    struct Case {
        size_t count;
        bool large; // the object takes blocks of its own
    };
    const Case cases[] = {{1, false}, {30, false}, {240, false}, {600, true}, {2000, true}};
    int nextId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        GcRoot<NodeTable> table(gc, gc.makeWithTrailing<NodeTable, GcMember<Node>>(c.count, c.count));
        ASSERT_TRUE(table);
        EXPECT_EQ(gc.allocationSize(table.get()) > Collector::kMaxSmallSize, c.large);
        EXPECT_GE(gc.allocationSize(table.get()), sizeof(NodeTable) + c.count * sizeof(GcMember<Node>));
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(table->slots()[i].get(), nullptr) << i;
        // Fill every other slot; the others' nodes are garbage.
        const int firstId = nextId;
        for (size_t i = 0; i < c.count; ++i) {
            Node* node = gc.make<Node>(nextId++);
            ASSERT_NE(node, nullptr);
            if (i % 2 == 0)
                table->slots()[i] = node;
        }
        gc.collect();
        for (size_t i = 0; i < c.count; ++i) {
            const int id = firstId + int(i);
            EXPECT_EQ(destroyedCount(id), i % 2 == 0 ? 0 : 1) << id;
            if (i % 2 == 0) {
                ASSERT_TRUE(gc.isLive(table->slots()[i].get()));
                EXPECT_EQ(table->slots()[i]->id, id);
            }
        }
        table = nullptr;
        gc.collect();
        for (size_t i = 0; i < c.count; i += 2)
            EXPECT_EQ(destroyedCount(firstId + int(i)), 1);
    }
}

// Takes marking step by step, so it runs without the heap checks (they collect at every step).
TEST(TrailingArrayBarrierTest, StoresIntoAMarkedTableRunTheWriteBarrier) {
    gc_test::resetDestructions(10);
    Collector gc{settingsWith(GcHeapChecks::kOff)};
    GcRoot<NodeTable> table(gc, gc.makeWithTrailing<NodeTable, GcMember<Node>>(700, 700));
    ASSERT_TRUE(table);
    Node* white = gc.make<Node>(2); // no root: marking does not reach it (stack scanning is off)
    gc.startIncrementalMarking();
    while (!gc.markStep(1000)) {
    }
    ASSERT_TRUE(gc.isMarked(table.get()));
    ASSERT_FALSE(gc.isMarked(white));
    table->slots()[699] = white; // a black table now refers to a white node: the barrier greys it
    EXPECT_EQ(gc.checkHeap(), nullptr);
    gc.finishCollection();
    gc.collect();
    EXPECT_EQ(destroyedCount(2), 0);
    ASSERT_EQ(table->slots()[699].get(), white);
    EXPECT_EQ(white->id, 2);
}

TEST_P(TrailingArrayTest, CountedElementsAreCountedAndReleasedWhenTheTableIsReaped) {
    CountedTable* table = gc.makeWithTrailing<CountedTable, GcCounted<CountedNode>>(3, 3);
    ASSERT_NE(table, nullptr);
    {
        GcRoot<CountedTable> pin(gc, table);
        for (int i = 0; i < 3; ++i) {
            CountedNode* node = gc.make<CountedNode>(10 + i);
            ASSERT_NE(node, nullptr);
            pin->slots()[i] = node;
            EXPECT_EQ(countOf(node), 1u);
        }
        gc.reapZeroCounts();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(destroyedCount(10 + i), 0);
    }
    // The table had no counted reference: the reap frees it, its destructor releases the nodes,
    // and the same reap frees them.
    gc.reapZeroCounts();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(destroyedCount(10 + i), 1) << i;
}

TEST_P(TrailingArrayTest, SizesThatOverflowAreRefused) {
    struct Case {
        size_t count;
    };
    const Case cases[] = {{SIZE_MAX / sizeof(GcMember<Node>) + 1},
                          {SIZE_MAX / sizeof(GcMember<Node>)},
                          {(size_t(1) << 40) / sizeof(GcMember<Node>)}};
    for (const Case& c : cases)
        EXPECT_EQ((gc.makeWithTrailing<NodeTable, GcMember<Node>>(c.count, c.count)), nullptr) << c.count;
}

TEST_P(TrailingArrayTest, TrivialElementsStartZeroedAndFollowTheObject) {
    const size_t counts[] = {1, 7, 3000};
    for (size_t count : counts) {
        GcRoot<Bytes> bytes(gc, gc.makeWithTrailing<Bytes, char16_t>(count));
        ASSERT_TRUE(bytes);
        const char16_t* units = gcTrailingArray<char16_t>(bytes.get());
        EXPECT_EQ(reinterpret_cast<const char*>(units) - reinterpret_cast<const char*>(bytes.get()),
                  ptrdiff_t(sizeof(Bytes)));
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(units[i], 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(HeapChecks, TrailingArrayTest,
                         ::testing::Values(GcHeapChecks::kOff, GcHeapChecks::kCollectEveryAllocation));

} // namespace
} // namespace vexel

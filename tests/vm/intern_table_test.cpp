// Tests of interning under the collector: one string per text whatever it was made from, the
// cached array index, the hash and probe sequence, dropping strings that reaps and collections
// free, and growth of a table with many deleted slots. Every test also runs with a whole
// collection at every allocation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "string_test_support.h"

namespace vexel::vm {
namespace {

using test::narrow;
using test::StringFixture;

class InternTest : public StringFixture {
protected:
    static std::u16string numbered(const char16_t* stem, size_t i) {
        std::u16string text = stem;
        for (char c : std::to_string(i))
            text += char16_t(c);
        return text;
    }
};

TEST(InternHashTest, ShiftsTheSignedValueArithmetically) {
    struct Case {
        std::u16string text;
        uint32_t hash;
    };
    const Case cases[] = {
        {u"", 0},
        {u"a", 0x61},
        {u"ab", 0x672},
        {u"constructor", 0xBCACD814},
        {u"toLocaleString", 0xA767E620},
        {u"abcdefghijklmnop", 0x77777768},
        {u"zzzzzzzzz", 0x22222257},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InternTable::hash(c.text), c.hash) << narrow(c.text);
}

TEST(InternHashTest, TheProbeReachesEverySlotWithinItsLimit) {
    for (size_t capacity = 1; capacity <= (size_t(1) << 16); capacity *= 2) {
        std::vector<bool> seen(capacity, false);
        size_t index = InternTable::firstSlot(0x9E3779B9, capacity);
        size_t reached = 0;
        for (size_t step = 7, visited = 0; visited < InternTable::probeLimit(capacity); ++visited, ++step) {
            if (!seen[index]) {
                seen[index] = true;
                ++reached;
            }
            index = (index + step) & (capacity - 1);
        }
        EXPECT_EQ(reached, capacity) << capacity;
    }
}

TEST_P(InternTest, OnePointerForOneTextWhateverItWasMadeFrom) {
    const std::u16string text = u"h\u00E9llo";
    String* interned = pool.intern(text);
    ASSERT_NE(interned, nullptr);
    EXPECT_TRUE(interned->isInterned());
    const uint8_t utf8[] = {'h', 0xC3, 0xA9, 'l', 'l', 'o'};
    String* fromUtf8 = pool.internUtf8(utf8);
    String* chain = pool.concatenate(make(u"h\u00E9"), make(u"llo"));
    String* slice = pool.slice(make(u"<h\u00E9llo>"), 1, 5);
    String* own = make(text);
    struct Case {
        const char* name;
        String* result;
    };
    const Case cases[] = {
        {"UTF-8", fromUtf8},
        {"concatenation", pool.intern(chain)},
        {"slice", pool.intern(slice)},
        {"own text", pool.intern(own)},
        {"interned again", pool.intern(interned)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, interned) << c.name;
    // The strings made for the lookups stay what they were, and uninterned.
    EXPECT_FALSE(own->isInterned());
    EXPECT_EQ(pool.intern(std::u16string_view(u"x", 1)), pool.fromCodeUnit(u'x'));
    EXPECT_EQ(pool.intern(std::u16string_view()), pool.empty());
    EXPECT_EQ(pool.intern(u"null"), pool.kept(KeptString::kNull));
    EXPECT_EQ(pool.intern(u"*"), pool.fromCodeUnit(u'*'));
}

TEST_P(InternTest, AConcatenationBecomesTheEntryWhenItsTextIsNew) {
    String* chain = pool.concatenate(make(u"new"), make(u"-name"));
    String* interned = pool.intern(chain);
    EXPECT_EQ(interned, chain);
    EXPECT_TRUE(chain->isInterned());
    EXPECT_EQ(chain->shape(), StringShape::kOwnText);
    EXPECT_EQ(chain->prefix(), nullptr);
    EXPECT_EQ(pool.internTable().find(u"new-name"), chain);
}

TEST_P(InternTest, InternedArrayIndexesBelow2To28KeepTheirValue) {
    struct Case {
        std::u16string text;
        std::optional<uint32_t> cached;
        std::optional<uint32_t> index;
    };
    const Case cases[] = {
        {u"0", 0, 0},
        {u"42", 42, 42},
        {u"268435455", 268435455, 268435455},
        {u"268435456", std::nullopt, 268435456},
        {u"4294967294", std::nullopt, 4294967294u},
        {u"4294967295", std::nullopt, std::nullopt},
        {u"01", std::nullopt, std::nullopt},
        {u"", std::nullopt, std::nullopt},
        {u"length", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        String* string = pool.intern(c.text);
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(string->cachedIndex(), c.cached);
        EXPECT_EQ(string->shape(), c.cached ? StringShape::kArrayIndex : StringShape::kOwnText);
        EXPECT_EQ(string->arrayIndex(), c.index);
        // Not interned: the value is found by reading the text.
        String* plain = make(c.text);
        EXPECT_EQ(plain->cachedIndex(), std::nullopt);
        EXPECT_EQ(plain->arrayIndex(), c.index);
    }
}

// Interns texts that nothing keeps. Not inlined, so that its frame is dead once it returns.
[[gnu::noinline]] void internUnheld(StringPool& pool, const char16_t* stem, size_t first, size_t count,
                                    bool* ok) {
    for (size_t i = first; i < first + count; ++i) {
        std::u16string text = stem;
        for (char c : std::to_string(i))
            text += char16_t(c);
        if (!pool.intern(text))
            *ok = false;
    }
}

TEST_P(InternTest, AReapDropsTheStringsItFreesFromTheTable) {
    InternTable& table = pool.internTable();
    const size_t liveBefore = table.liveCount();
    const size_t deletedBefore = table.deletedCount();
    bool ok = true;
    internUnheld(pool, u"reaped-", 0, 100, &ok);
    ASSERT_TRUE(ok);
    gc.cleanStack();
    gc.reapZeroCounts();
    // No slot points at a freed string. Without stack scanning each string is gone from the
    // table, freed by the reap; with it (and a collection at every allocation) a stale stack word
    // may keep one, and collections free the others before the reap.
    for (size_t i = 0; i < 100; ++i) {
        String* found = table.find(numbered(u"reaped-", i));
        EXPECT_TRUE(found == nullptr || gc.isLive(found)) << i;
    }
    if (!stress()) {
        EXPECT_EQ(table.liveCount(), liveBefore);
        EXPECT_EQ(table.deletedCount(), deletedBefore + 100);
    }
    std::vector<String*> held(100, nullptr);
    GcRootArea area(gc, held.data(), held.size() * sizeof(String*));
    for (size_t i = 0; i < held.size(); ++i) {
        const std::u16string name = numbered(u"reaped-", i);
        if (!stress()) {
            ASSERT_EQ(table.find(name), nullptr) << i;
        }
        held[i] = pool.intern(name);
        ASSERT_NE(held[i], nullptr);
        EXPECT_TRUE(gc.isLive(held[i]));
        EXPECT_EQ(text(held[i]), name);
    }
    if (!stress()) {
        EXPECT_EQ(table.liveCount(), liveBefore + 100);
    }
}

// A counted object that refers to itself, so that only tracing can find it dead: the interned
// string it holds keeps a count of one and no reap frees it.
class NameHolder final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers | kGcFinalized | kGcRefCounted;
    void visitReferences(GcVisitor& visitor) const override {
        gcVisit(visitor, self);
        gcVisit(visitor, name);
    }
    GcCounted<NameHolder> self;
    GcCounted<String> name;
};

[[gnu::noinline]] void holdInCycle(Collector& gc, StringPool& pool, GcRoot<GcWeakRef>& weak, bool* ok) {
    NameHolder* holder = gc.make<NameHolder>();
    String* name = holder ? pool.intern(u"held-in-a-cycle") : nullptr;
    if (!name) {
        *ok = false;
        return;
    }
    holder->self = holder;
    holder->name = name;
    weak = gc.weakReference(name);
}

TEST_P(InternTest, ACollectionMovesUnmarkedStringsToDeletedSlots) {
    InternTable& table = pool.internTable();
    GcRoot<String> kept(gc, pool.intern(u"kept-by-a-root"));
    const size_t liveBefore = table.liveCount();
    const size_t deletedBefore = table.deletedCount();
    GcRoot<GcWeakRef> weak(gc);
    bool ok = true;
    holdInCycle(gc, pool, weak, &ok);
    ASSERT_TRUE(ok);
    internUnheld(pool, u"collected-", 0, 50, &ok);
    ASSERT_TRUE(ok);
    gc.cleanStack();
    gc.reapZeroCounts();
    // The reap cannot free the string held by the cycle: only marking finds it dead. (With a
    // collection at every allocation, marking may have found it already.)
    if (!stress()) {
        EXPECT_NE(table.find(u"held-in-a-cycle"), nullptr);
    }
    gc.cleanStack();
    gc.collect();
    // Exact only without stack scanning, as above.
    String* found = table.find(u"held-in-a-cycle");
    EXPECT_TRUE(found == nullptr || gc.isLive(found));
    if (!stress()) {
        EXPECT_EQ(weak->get(), nullptr);
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(table.liveCount(), liveBefore);
        EXPECT_EQ(table.deletedCount(), deletedBefore + 51);
    }
    EXPECT_EQ(table.find(u"kept-by-a-root"), kept.get());
    String* again = pool.intern(u"held-in-a-cycle");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(gc.isLive(again));
}

TEST_P(InternTest, GrowthWithManyDeletedSlotsRebuildsAtTheSameCapacity) {
    InternTable& table = pool.internTable();
    ASSERT_EQ(table.capacity(), InternTable::kInitialCapacity);
    const size_t live = table.liveCount();
    bool ok = true;
    internUnheld(pool, u"dropped-", 0, 600, &ok);
    ASSERT_TRUE(ok);
    gc.cleanStack();
    gc.reapZeroCounts();
    if (!stress()) {
        ASSERT_EQ(table.liveCount(), live);
    }
    // Collections during the insertions leave deleted slots that later insertions reuse.
    const size_t deleted = table.deletedCount();
    ASSERT_GE(deleted, stress() ? 300u : 600u);
    // Live, deleted and one more pass 80% of 1,024 slots within these insertions; fewer than
    // half the slots are live, so the rebuild keeps the capacity and forgets the deleted slots.
    std::vector<String*> held(200, nullptr);
    GcRootArea area(gc, held.data(), held.size() * sizeof(String*));
    for (size_t i = 0; i < held.size(); ++i) {
        held[i] = pool.intern(numbered(u"held-", i));
        ASSERT_NE(held[i], nullptr);
    }
    EXPECT_EQ(table.capacity(), InternTable::kInitialCapacity);
    EXPECT_LT(table.deletedCount(), deleted);
    if (!stress()) {
        EXPECT_EQ(table.liveCount(), live + held.size());
    }
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(table.find(numbered(u"held-", i)), held[i]);
}

TEST_P(InternTest, GrowthWithManyLiveStringsDoublesTheCapacity) {
    InternTable& table = pool.internTable();
    // With the kept names, 1,000 more pass 80% of 1,024 slots but not of 2,048.
    const size_t count = 1000;
    std::vector<String*> held(count, nullptr);
    GcRootArea area(gc, held.data(), held.size() * sizeof(String*));
    for (size_t i = 0; i < count; ++i) {
        held[i] = pool.intern(numbered(u"live-", i));
        ASSERT_NE(held[i], nullptr);
    }
    EXPECT_EQ(table.capacity(), 2 * InternTable::kInitialCapacity);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(table.find(numbered(u"live-", i)), held[i]) << i;
        ASSERT_EQ(pool.intern(numbered(u"live-", i)), held[i]) << i;
    }
    // Kept names survive every rebuild.
    EXPECT_EQ(table.find(u"toLocaleString"), pool.kept(KeptString::kToLocaleString));
    EXPECT_EQ(table.find(u"Vector.<"), pool.kept(KeptString::kVectorPrefix));
}

INSTANTIATE_TEST_SUITE_P(Collector, InternTest,
                         ::testing::Values(GcHeapChecks::kOff, GcHeapChecks::kCollectEveryAllocation));

} // namespace
} // namespace vexel::vm

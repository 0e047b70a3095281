// ScriptArray: element storage against a plain reference model (random operations, on heaps that
// check themselves and collect at every allocation), the array side of member access (index
// names, "length" by version, delete, enumeration) and the storage limit.
#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "actions/script_array.h"
#include "values_test_support.h"

namespace vexel::actions::test {
namespace {

// The reference: a vector of optional texts (nullopt: a hole) as long as the length.
using Model = std::vector<std::optional<std::string>>;

class ScriptArrayTest : public ValuesFixture {
protected:
    ScriptArray* makeArray() { return gc.make<ScriptArray>(); }

    void expectSame(const ScriptArray& array, const Model& model, int step) {
        ASSERT_EQ(array.length(), model.size()) << "step " << step;
        ASSERT_LE(array.storedCount(), array.length()) << "step " << step;
        for (uint32_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(array.hasElement(i), model[i].has_value()) << "step " << step << " index " << i;
            if (model[i]) {
                ASSERT_EQ(text(array.element(i)), *model[i]) << "step " << step << " index " << i;
            } else {
                ASSERT_TRUE(array.element(i).isUndefined());
            }
        }
    }
};

TEST_P(ScriptArrayTest, RandomOperationsMatchTheReferenceModel) {
    GcRoot<ScriptArray> array(gc, makeArray());
    ASSERT_TRUE(array);
    Model model;
    std::mt19937 random(7);
    const int steps = GetParam() == GcHeapChecks::kCollectEveryAllocation ? 150 : 2000;
    for (int step = 0; step < steps; ++step) {
        const auto length = static_cast<uint32_t>(model.size());
        const uint32_t at = random() % (length + 3);
        const uint32_t count = random() % 4;
        const std::string value = "v" + std::to_string(step);
        switch (random() % 7) {
        case 0: // store, possibly past the end
            ASSERT_TRUE(array->setElement(at, str(value)));
            if (at >= model.size()) {
                model.resize(at + 1);
            }
            model[at] = value;
            break;
        case 1:
            ASSERT_TRUE(array->push(str(value)));
            model.push_back(value);
            break;
        case 2: // length, shorter or longer
            array->setLength(at);
            model.resize(at);
            break;
        case 3: {
            const bool had = at < model.size() && model[at].has_value();
            ASSERT_EQ(array->removeElement(at), had);
            if (had) {
                model[at].reset();
            }
            break;
        }
        case 4: {
            const uint32_t where = std::min(at, length);
            ASSERT_TRUE(array->insertHoles(where, count));
            model.insert(model.begin() + where, count, std::nullopt);
            break;
        }
        case 5: {
            array->erase(at, count);
            if (at < model.size()) {
                model.erase(model.begin() + at, model.begin() + std::min<size_t>(model.size(), at + count));
            }
            break;
        }
        case 6:
            ASSERT_TRUE(array->reverse());
            std::reverse(model.begin(), model.end());
            break;
        }
        expectSame(*array, model, step);
    }
    gc.collect();
    expectSame(*array, model, steps);
    EXPECT_EQ(gc.checkHeap(), nullptr);
}

TEST_P(ScriptArrayTest, MemberAccessUsesIndexNamesAndLength) {
    GcRoot<ScriptArray> array(gc, makeArray());
    ASSERT_TRUE(setMember(context, array.get(), name("2"), str("two")));
    EXPECT_EQ(text(getMember(context, array.get(), name("length"))), "3");
    EXPECT_EQ(text(getMember(context, array.get(), name("2"))), "two");
    EXPECT_TRUE(getMember(context, array.get(), name("0")).isUndefined());
    // "02" and numbers past the largest index are ordinary properties.
    ASSERT_TRUE(setMember(context, array.get(), name("02"), str("other")));
    ASSERT_TRUE(setMember(context, array.get(), name("2147483647"), str("big")));
    EXPECT_EQ(array->length(), 3u);
    EXPECT_EQ(text(getMember(context, array.get(), name("2147483647"))), "big");

    // Enumeration: stored elements in index order, then the properties.
    std::vector<ScriptName*> names;
    enumerateNames(context, array.get(), names);
    std::vector<std::string> texts;
    for (ScriptName* listed : names) {
        texts.push_back(utf16ToUtf8(listed->text()));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"2", "02", "2147483647"}));

    // The name case of "length" follows the version.
    EXPECT_TRUE(getMember(context, array.get(), name("LENGTH")).isUndefined());
    setVersion(6);
    EXPECT_EQ(text(getMember(context, array.get(), name("LENGTH"))), "3");
    ASSERT_TRUE(setMember(context, array.get(), name("Length"), num(1)));
    EXPECT_EQ(array->length(), 1u);
    EXPECT_FALSE(array->hasElement(2));
    setVersion(8);

    // Lengths: NaN and negative values are ignored, fractions truncated.
    for (const double ignored : {std::nan(""), -1.0}) {
        EXPECT_FALSE(setMember(context, array.get(), name("length"), num(ignored)));
        EXPECT_EQ(array->length(), 1u);
    }
    ASSERT_TRUE(setMember(context, array.get(), name("length"), num(4.75)));
    EXPECT_EQ(array->length(), 4u);

    ASSERT_TRUE(setMember(context, array.get(), name("0"), str("zero")));
    EXPECT_TRUE(deleteMember(context, array.get(), name("0")));
    EXPECT_FALSE(deleteMember(context, array.get(), name("0")));
    EXPECT_FALSE(deleteMember(context, array.get(), name("length")));
    EXPECT_EQ(array->length(), 4u);

    // An array on the prototype chain answers for its elements too.
    GcRoot<ScriptObject> heir(gc, object());
    ASSERT_TRUE(setMember(context, array.get(), name("3"), str("three")));
    ASSERT_TRUE(
        setMember(context, heir.get(), runtime.known().proto, ScriptValue::fromRawObject(array.get())));
    EXPECT_EQ(text(getMember(context, heir.get(), name("3"))), "three");
}

TEST_P(ScriptArrayTest, StorageLimitRefusesWithoutChange) {
    GcRoot<ScriptArray> array(gc, makeArray());
    ASSERT_TRUE(array->setElement(1, str("one")));
    EXPECT_FALSE(array->setElement(ScriptArray::kMaxElements, str("far")));
    EXPECT_EQ(array->length(), 2u);
    // A long length allocates nothing; elements cannot follow it past the limit.
    array->setLength(ScriptArray::kMaxLength);
    EXPECT_EQ(array->storedCount(), 2u);
    EXPECT_FALSE(array->push(str("end")));
    EXPECT_FALSE(array->reverse());
    EXPECT_TRUE(array->insertHoles(5, 3)); // past the stored elements: the length is already the largest
    EXPECT_EQ(array->length(), ScriptArray::kMaxLength);
    EXPECT_FALSE(array->insertHoles(0, ScriptArray::kMaxElements));
    EXPECT_EQ(text(array->element(1)), "one");
    array->erase(0, 1);
    EXPECT_EQ(text(array->element(0)), "one");
    EXPECT_EQ(array->length(), ScriptArray::kMaxLength - 1);
}

VALUES_TEST_SUITE(ScriptArrayTest);

} // namespace
} // namespace vexel::actions::test

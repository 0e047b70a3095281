// ClassRegistry: registrations per security domain, replacement, removal, the name case rule,
// and constructors kept alive by the registry alone through collections.
#include <gtest/gtest.h>

#include "actions/class_registry.h"
#include "values_test_support.h"

namespace vexel::actions::test {
namespace {

class ClassRegistryTest : public ValuesFixture {
protected:
    // A constructor reachable only through the registry; its "tag" property says which it is.
    ScriptObject* makeConstructor(int tag) {
        ScriptObject* constructor = runtime.newObject(ObjectClass::Function);
        EXPECT_NE(constructor, nullptr);
        setMember(context, constructor, name("tag"), ScriptValue::integer(tag));
        return constructor;
    }
    int tagOf(ScriptObject* constructor) {
        if (constructor == nullptr) {
            return -1;
        }
        const ScriptValue tag = getMember(context, constructor, name("tag"));
        return tag.isInteger() ? tag.asInteger() : -2;
    }
};

TEST_P(ClassRegistryTest, RegistersReplacesAndRemovesPerDomain) {
    ClassRegistry registry(gc);
    ScriptName* widget = name("Widget");
    ASSERT_TRUE(registry.registerClass(0, widget, makeConstructor(1), NameCase::Sensitive));
    ASSERT_TRUE(registry.registerClass(1, widget, makeConstructor(2), NameCase::Sensitive));
    for (int i = 0; i < 50; ++i) {
        object(); // garbage between the registrations and the collection
    }
    gc.collect();
    EXPECT_EQ(tagOf(registry.find(0, widget, NameCase::Sensitive)), 1);
    EXPECT_EQ(tagOf(registry.find(1, widget, NameCase::Sensitive)), 2);
    EXPECT_EQ(registry.find(2, widget, NameCase::Sensitive), nullptr);

    // Registering again replaces; the case rule decides what "again" means.
    ASSERT_TRUE(registry.registerClass(0, name("widget"), makeConstructor(3), NameCase::Insensitive));
    gc.collect();
    EXPECT_EQ(tagOf(registry.find(0, widget, NameCase::Sensitive)), 3);
    EXPECT_EQ(registry.find(0, name("WIDGET"), NameCase::Sensitive), nullptr);
    EXPECT_EQ(tagOf(registry.find(0, name("WIDGET"), NameCase::Insensitive)), 3);
    EXPECT_EQ(registry.size(), 2u);

    // A null constructor removes the registration of that domain only.
    EXPECT_TRUE(registry.registerClass(0, widget, nullptr, NameCase::Sensitive));
    EXPECT_EQ(registry.find(0, widget, NameCase::Sensitive), nullptr);
    EXPECT_EQ(tagOf(registry.find(1, widget, NameCase::Sensitive)), 2);
    EXPECT_TRUE(registry.registerClass(0, name("Nothing"), nullptr, NameCase::Sensitive));
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_FALSE(registry.registerClass(0, nullptr, nullptr, NameCase::Sensitive));

    registry.clear();
    EXPECT_EQ(registry.find(1, widget, NameCase::Sensitive), nullptr);
}

TEST_P(ClassRegistryTest, ManyRegistrationsSurviveGrowth) {
    ClassRegistry registry(gc);
    const int count = GetParam() == GcHeapChecks::kCollectEveryAllocation ? 40 : 300;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(registry.registerClass(0, name("C" + std::to_string(i)), makeConstructor(i),
                                           NameCase::Sensitive));
    }
    gc.collect();
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(tagOf(registry.find(0, name("C" + std::to_string(i)), NameCase::Sensitive)), i);
    }
}

VALUES_TEST_SUITE(ClassRegistryTest);

} // namespace
} // namespace vexel::actions::test

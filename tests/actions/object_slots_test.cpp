// Property slot storage: the slots held inside the object cell keep their values alive, and move
// out, in order, when the list outgrows them; reserving room keeps the list as it was.
#include <string>
#include <vector>

#include "values_test_support.h"

namespace vexel::actions::test {
namespace {

class ObjectSlotsTest : public ValuesFixture {
protected:
    // The live names of `o` in slot order, with the text of their values.
    std::vector<std::string> contents(ScriptObject* o) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < o->slotEnd(); ++i) {
            if (o->nameAt(i) != nullptr) {
                out.push_back(utf16ToUtf8(o->nameAt(i)->text()) + "=" + text(o->valueAt(i)));
            }
        }
        return out;
    }
};

// Every value is a fresh string or object reachable only through its slot, so a slot the
// collector does not see loses its value (and the heap checks catch the dangling reference).
TEST_P(ObjectSlotsTest, ValuesOnlyTheSlotsHoldSurviveGrowthAndDeletion) {
    for (int count = 1; count <= 2 * int(ScriptObject::kInlineSlots) + 1; ++count) {
        GcRoot<ScriptObject> holder(gc, object());
        std::vector<std::string> expected;
        for (int i = 0; i < count; ++i) {
            const std::string key = "p" + std::to_string(i);
            const std::string value = "value " + std::to_string(i * 7);
            if (i % 3 == 2) {
                ScriptObject* inner = object();
                ASSERT_NE(inner, nullptr);
                ASSERT_TRUE(setMember(context, holder.get(), name(key), runtime.objectValue(inner)));
                ASSERT_TRUE(setMember(context, inner, name("v"), str(value)));
            } else {
                ASSERT_TRUE(setMember(context, holder.get(), name(key), str(value)));
            }
            expected.push_back(key);
            gc.collect();
        }
        // Deleting the second slot and adding one more compacts or grows, keeping order.
        if (count >= 2) {
            ASSERT_TRUE(deleteMember(context, holder.get(), name("p1")));
            expected.erase(expected.begin() + 1);
            ASSERT_TRUE(setMember(context, holder.get(), name("last"), str("final value")));
            expected.push_back("last");
        }
        gc.collect();
        std::vector<std::string> order;
        for (uint32_t i = 0; i < holder->slotEnd(); ++i) {
            if (holder->nameAt(i) != nullptr) {
                order.push_back(utf16ToUtf8(holder->nameAt(i)->text()));
            }
        }
        ASSERT_EQ(order, expected) << count;
        for (const std::string& key : expected) {
            const ScriptValue value = getMember(context, holder.get(), name(key));
            if (key == "last") {
                EXPECT_EQ(text(value), "final value");
                continue;
            }
            const int i = std::stoi(key.substr(1));
            ScriptObject* inner = ScriptRuntime::objectOf(value);
            EXPECT_EQ(i % 3 == 2 ? text(getMember(context, inner, name("v"))) : text(value),
                      "value " + std::to_string(i * 7))
                << count << " " << key;
        }
        EXPECT_EQ(gc.checkHeap(), nullptr);
    }
}

TEST_P(ObjectSlotsTest, ReservingRoomKeepsTheListAndRefusesTooMany) {
    GcRoot<ScriptObject> holder(gc, object());
    ScriptObject* o = holder.get();
    ASSERT_TRUE(setMember(context, o, name("a"), str("one")));
    ASSERT_TRUE(setMember(context, o, name("b"), str("two")));
    ASSERT_TRUE(setMember(context, o, name("c"), str("three")));
    ASSERT_TRUE(deleteMember(context, o, name("b")));
    const std::vector<std::string> before = contents(o);

    EXPECT_FALSE(o->reserveSlots(ScriptObject::kMaxSlots + 1));
    EXPECT_EQ(contents(o), before);
    EXPECT_TRUE(o->reserveSlots(2)); // already room
    EXPECT_EQ(contents(o), before);

    ASSERT_TRUE(o->reserveSlots(40));
    gc.collect();
    EXPECT_EQ(contents(o), before);
    for (int i = 0; i < 38; ++i) {
        ASSERT_TRUE(setMember(context, o, name("n" + std::to_string(i)), str(std::to_string(i))));
    }
    gc.collect();
    const std::vector<std::string> after = contents(o);
    ASSERT_EQ(after.size(), 40u);
    EXPECT_EQ(after[0], "a=one");
    EXPECT_EQ(after[1], "c=three");
    EXPECT_EQ(after[39], "n37=37");
    EXPECT_EQ(o->findOwn(name("n20"), NameCase::Sensitive), 22);
}

VALUES_TEST_SUITE(ObjectSlotsTest);

} // namespace
} // namespace vexel::actions::test

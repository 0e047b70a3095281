// The call path of the interpreter: frames reused from its pool start clean and keep nothing
// alive once popped, and native calls keep their arguments rooted however many there are. Runs
// on a collector that collects at every allocation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "actions/interpreter.h"
#include "actions/script_runtime.h"
#include "gc/gc.h"
#include "gc/gc_weak.h"
#include "interpreter_fixture.h"

namespace vexel::actions {
namespace {

using namespace test_support;

// What the natives below saw (one test at a time).
struct Seen {
    Collector* collector = nullptr;
    std::vector<std::unique_ptr<GcRoot<GcWeakRef>>> objects; // weak references, rooted
    size_t arguments = 0;
    bool allLive = true;
};
Seen g_seen;

// note(object): remembers the object through a weak reference.
ScriptValue noteObject(NativeCall& call) {
    if (ScriptObject* object = ScriptRuntime::objectOf(nativeArgument(call, 0))) {
        g_seen.objects.push_back(
            std::make_unique<GcRoot<GcWeakRef>>(*g_seen.collector, g_seen.collector->weakReference(object)));
    }
    return ScriptValue::undefined();
}

// count(...): allocates (a collection at every allocation) and then checks that every argument
// object is still alive; returns the argument count.
ScriptValue countLiveArguments(NativeCall& call) {
    g_seen.arguments = call.arguments.size();
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        call.interpreter.runtime().newObject();
        for (const ScriptValue argument : call.arguments) {
            ScriptObject* object = ScriptRuntime::objectOf(argument);
            g_seen.allLive = g_seen.allLive && object != nullptr && g_seen.collector->isLive(object);
        }
    }
    return ScriptValue::integer(static_cast<int32_t>(call.arguments.size()));
}

void defineNative(Fixture& fixture, const char* name, NativeFunction native) {
    ScriptFunction* function = fixture.interpreter->makeNativeFunction(native);
    ASSERT_NE(function, nullptr);
    fixture.interpreter->globalObject()->appendSlot(fixture.runtime.internAscii(name),
                                                    fixture.runtime.objectValue(function), 0);
}

// Overwrites the native stack below the caller, so that words left there by the finished run
// cannot look like references to the collector's stack scan.
[[gnu::noinline]] void clearStackBelow() {
    volatile char area[64 * 1024];
    std::memset(const_cast<char*>(area), 0, sizeof area);
}

TEST(CallPath, ReusedFramesStartClean) {
    Fixture fixture(8, GcHeapChecks::kCollectEveryAllocation);
    // The first call leaves a value in register 2, returns from inside a try block and sets a
    // target; the second call of the same function (on the reused frame) must see none of it.
    const std::vector<uint8_t> code = assembleActions(R"(
        push "f"
        function2 "" registers 3 suppress_this suppress_super reg 1 first
            push reg 2
            trace
            push reg 1
            store_register 2
            pop
            push "arguments"
            get_variable
            push "length"
            get_member
            trace
            try name "e"
                push "leaving"
                return
            catch
            end
        end
        set_variable
        push "kept" 1 "f"
        call_function
        trace
        push 0 "f"
        call_function
        trace
    )");
    EXPECT_EQ(fixture.run(code),
              (std::vector<std::string>{"undefined", "1", "leaving", "undefined", "0", "leaving"}));
    EXPECT_EQ(fixture.interpreter->frameCount(), 0u);
    EXPECT_EQ(fixture.interpreter->stackDepth(), 0u);
}

TEST(CallPath, PoppedFramesKeepNothingAlive) {
    Fixture fixture(8, GcHeapChecks::kOff);
    g_seen = Seen{&fixture.collector};
    defineNative(fixture, "note", noteObject);
    // Objects held by returned calls: an argument, a register, an activation's variable (with
    // the arguments object), and the object a constructor made as its `this`.
    const std::vector<uint8_t> code = assembleActions(R"(
        push "f"
        function2 "" registers 3 reg 1 a
            push reg 1 1 "note"
            call_function
            pop
            push 0
            init_object
            store_register 2
            push 1 "note"
            call_function
            pop
            push "local" 0
            init_object
            define_local
            push "local"
            get_variable
            push 1 "note"
            call_function
            pop
        end
        set_variable
        push "g"
        function ""
            push "this"
            get_variable
            push 1 "note"
            call_function
            pop
        end
        set_variable
        push 0
        init_object
        push 1 "f"
        call_function
        pop
        push 0 "g"
        new_object
        pop
    )");
    fixture.run(code);
    ASSERT_EQ(g_seen.objects.size(), 4u);
    clearStackBelow();
    fixture.collector.collect();
    for (size_t i = 0; i < g_seen.objects.size(); ++i) {
        EXPECT_EQ(g_seen.objects[i]->get()->get(), nullptr) << "object " << i << " is still alive";
    }
    g_seen.objects.clear(); // the roots go before their collector
}

TEST(CallPath, NativeArgumentsStayRootedAtAnyCount) {
    // Up to 8 arguments travel on the native stack, more in a registered area; both must survive
    // the collections the native's own allocations run.
    for (const int count : {1, 8, 9, 20}) {
        Fixture fixture(8, GcHeapChecks::kCollectEveryAllocation);
        g_seen = Seen{&fixture.collector};
        defineNative(fixture, "count", countLiveArguments);
        std::string source;
        for (int i = 0; i < count; ++i) {
            source += "push 0\ninit_object\n";
        }
        source += "push " + std::to_string(count) + " \"count\"\ncall_function\ntrace\n";
        EXPECT_EQ(fixture.run(assembleActions(source)), (std::vector<std::string>{std::to_string(count)}));
        EXPECT_EQ(g_seen.arguments, static_cast<size_t>(count));
        EXPECT_TRUE(g_seen.allLive) << count << " arguments";
        EXPECT_EQ(fixture.interpreter->stackDepth(), 0u);
    }
}

// A player reset forgets the classes that the old movie registered.
TEST(CallPath, ResetForgetsRegisteredClasses) {
    Fixture fixture(8, GcHeapChecks::kOff);
    ScriptName* name = fixture.runtime.internAscii("Ball");
    ScriptObject* constructor = fixture.runtime.newObject();
    ASSERT_NE(constructor, nullptr);
    ClassRegistry& registry = fixture.interpreter->classRegistry();
    ASSERT_TRUE(registry.registerClass(0, name, constructor, NameCase::Sensitive));
    EXPECT_EQ(registry.find(0, name, NameCase::Sensitive), constructor);
    fixture.interpreter->reset();
    EXPECT_EQ(registry.find(0, name, NameCase::Sensitive), nullptr);
}

} // namespace
} // namespace vexel::actions

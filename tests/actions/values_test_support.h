// Shared fixture of the value-model tests: a collector (optionally checking the heap and
// collecting at every allocation), a runtime, an execution context, test functions that run
// native lambdas, and a small display list of clips built by hand.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/execution_context.h"
#include "actions/member_access.h"
#include "actions/script_object.h"
#include "actions/script_runtime.h"
#include "display/display_list.h"
#include "display/instance.h"
#include "display/timeline_hooks.h"
#include "gc/gc.h"

namespace vexel::actions::test {

using Body =
    std::function<ScriptValue(ExecutionContext&, ScriptValue thisValue, std::span<const ScriptValue>)>;

// A function object whose body is a native lambda (stands in for script functions).
class TestFunction final : public ScriptObject {
public:
    // Tags the object as a Function so the runtime treats it as callable. The body is moved in and
    // kept for the object's whole life.
    explicit TestFunction(Body body) : ScriptObject(ObjectClass::Function), m_body(std::move(body)) {}
    ScriptValue call(ExecutionContext& context, ScriptValue thisValue,
                     std::span<const ScriptValue> arguments) {
        // Passes the caller's context, this value and arguments to the lambda unchanged, and
        // returns whatever the lambda returns.
        return m_body(context, thisValue, arguments);
    }

private:
    Body m_body;
};

// The ScriptCalls that the fixture installs as context.calls. It runs TestFunction bodies, counts
// every call attempt, and answers domain checks from a flag a test can set.
class TestCalls final : public ScriptCalls {
public:
    bool callFunction(ExecutionContext& caller, ScriptValue function, ScriptValue thisValue,
                      std::span<const ScriptValue> arguments, ScriptValue& result) override {
        // dynamic_cast gives null both when objectOf gives null and when the object is of another
        // class, so both cases take the failure branch.
        auto* body = dynamic_cast<TestFunction*>(ScriptRuntime::objectOf(function));
        // Counted before the class check, so failed attempts raise the count too.
        ++calls;
        if (body == nullptr) {
            // A value that is not a TestFunction yields undefined, and false reports that no call
            // was made.
            result = ScriptValue::undefined();
            return false;
        }
        result = body->call(caller, thisValue, arguments);
        return true;
    }
    bool domainAdmits(uint32_t targetDomain, uint32_t callerDomain) override {
        // Admits a call only when the test has set admitted and the two domains differ. Equal
        // domains give false even when admitted is true.
        return admitted && targetDomain != callerDomain;
    }
    // Number of callFunction attempts, successful or not.
    int calls = 0;
    // False by default, so cross-domain access is refused until a test turns it on.
    bool admitted = false;
};

// A manual trigger keeps the collector from choosing its own collection times. Only the heap-check
// mode varies, taken from the test parameter.
inline GcSettings testSettings(GcHeapChecks checks) {
    GcSettings settings;
    settings.trigger = GcTrigger::kManual;
    settings.heapChecks = checks;
    return settings;
}

// Members are declared so that the display list (whose instances root clip objects) goes
// before the runtime and the collector.
class ValuesFixture : public ::testing::TestWithParam<GcHeapChecks> {
protected:
    // Members are built in declaration order, not in the order of this list. Because hooks is
    // declared before displayList, it exists when the display list takes it. globalRoot keeps the
    // global object alive across collections, while context.global holds only a raw pointer to it.
    ValuesFixture() : gc(testSettings(GetParam())), runtime(gc), displayList(hooks) {
        runtime.setDisplayList(&displayList);
        context.runtime = &runtime;
        context.calls = &calls;
        context.version = 8;
        context.rootVersion = 8;
        globalRoot = runtime.newObject(ObjectClass::Global);
        context.global = globalRoot.get();
    }

    ScriptName* name(std::string_view text) { return runtime.internAscii(text); }
    ScriptValue str(std::string_view text) { return runtime.makeAsciiString(text); }
    ScriptValue num(double value) { return runtime.makeNumber(value); }
    std::string text(ScriptValue value) { return utf16ToUtf8(toText(context, value)); }
    ScriptObject* object() { return runtime.newObject(); }
    ScriptValue function(Body body) {
        return ScriptValue::fromRawObject(gc.make<TestFunction>(std::move(body)));
    }
    // Always clears version4Mode, so this helper never leaves version-4 mode on; setMode in the
    // tests sets both fields.
    void setVersion(int version) {
        context.version = version;
        context.version4Mode = false;
    }

    // A clip under `parent` (null: the stage root) at `depth`, named `clipName`.
    Instance& addClip(Instance* parent, int32_t depth, std::string_view clipName) {
        // A null parent means the stage root.
        Instance& owner = parent != nullptr ? *parent : displayList.root();
        size_t index = 0;
        // Stops at the first child whose depth is not less than the new one, so children stay
        // sorted by depth. With children at depths 1 and 2, a new clip at depth 2 gets index 1 and
        // goes before the existing depth-2 clip.
        while (index < owner.children().size() && owner.children()[index]->depth() < depth) {
            ++index;
        }
        // The owner keeps the new instance, and the returned reference stays valid as long as the
        // instance remains its child.
        Instance& clip = owner.insertChild(index, std::make_unique<Instance>(displayList, nullptr, depth));
        clip.setName(clipName);
        return clip;
    }

    Collector gc;
    ScriptRuntime runtime;
    TestCalls calls;
    ExecutionContext context;
    // Built from gc, which is declared earlier and so already exists; it roots the global object
    // that the constructor creates.
    GcRoot<ScriptObject> globalRoot{gc};
    TimelineHooks hooks;
    DisplayList displayList;
};

// Names each instantiated test after its heap-check mode. The return after the switch covers
// values outside the three enumerators.
inline std::string checksName(const ::testing::TestParamInfo<GcHeapChecks>& info) {
    switch (info.param) {
    case GcHeapChecks::kOff:
        return "Plain";
    case GcHeapChecks::kEveryAllocation:
        return "CheckEveryAllocation";
    case GcHeapChecks::kCollectEveryAllocation:
        return "CollectEveryAllocation";
    }
    return "Unknown";
}

// Runs the suite three times under the prefix Heap: plain, heap checked at every allocation, and a
// collection at every allocation.
#define VALUES_TEST_SUITE(Suite)                                                                             \
    INSTANTIATE_TEST_SUITE_P(Heap, Suite,                                                                    \
                             ::testing::Values(GcHeapChecks::kOff, GcHeapChecks::kEveryAllocation,           \
                                               GcHeapChecks::kCollectEveryAllocation),                       \
                             checksName)

} // namespace vexel::actions::test

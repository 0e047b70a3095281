// Interned names, property slots and the member rules: flags, version gates, accessors,
// prototype chains, "__resolve", event bits, enumeration and the instance test.
#include <algorithm>
#include <string>

#include "values_test_support.h"

namespace vexel::actions::test {
namespace {

// Adds no members of its own: each test uses the inherited runtime, collector, context and
// helpers, and reads GetParam() to learn the collector mode.
class ScriptObjectTest : public ValuesFixture {};

// Interning returns one pointer for each distinct text, so two names are equal exactly when their
// pointers are equal. Each name also links to its case-folded twin, which is interned as well.
TEST_P(ScriptObjectTest, NamesAreInternedWithCaseFoldedTwins) {
    ScriptName* mixed = name("onEnterFrame");
    EXPECT_EQ(mixed, name("onEnterFrame"));
    // folded() returns the interned lower-case twin, so "onEnterFrame" folds to the same pointer
    // that name("onenterframe") returns.
    EXPECT_EQ(mixed->folded(), name("onenterframe"));
    EXPECT_TRUE(name("abc")->isFolded());
    // An Insensitive match holds for any spelling with the same folded twin. A Sensitive match
    // needs the identical pointer.
    EXPECT_TRUE(mixed->matches(name("ONENTERFRAME"), NameCase::Insensitive));
    EXPECT_FALSE(mixed->matches(name("ONENTERFRAME"), NameCase::Sensitive));
    // Non-ASCII text is interned the same way, and folding covers it: É (U+00C9) folds to é
    // (U+00E9).
    EXPECT_EQ(runtime.intern(u"\u00C9T\u00C9"), runtime.intern(u"\u00C9T\u00C9"));
    EXPECT_EQ(runtime.intern(u"\u00C9T\u00C9")->folded(), runtime.intern(u"\u00E9t\u00E9"));
    // The empty text does not get a fresh entry; it interns to the runtime's known empty name.
    EXPECT_EQ(runtime.intern(u""), runtime.known().empty);

    struct IndexCase {
        const char* text;
        int64_t index;
    };
    // arrayIndex gives the decimal value of a canonical index name and -1 for anything else. The
    // expected rejects are a leading zero ("01"), a sign, empty text, trailing non-digits and the
    // 11-digit value above 4294967295. 4294967295 itself is accepted.
    const IndexCase cases[] = {{"0", 0}, {"17", 17}, {"4294967295", 4294967295}, {"01", -1}, {"-1", -1},
                               {"", -1}, {"1a", -1}, {"12345678901", -1}};
    for (const IndexCase& c : cases) {
        EXPECT_EQ(name(c.text)->arrayIndex(), c.index) << c.text;
    }
}

TEST_P(ScriptObjectTest, ManyNamesSurviveGrowthAndCollection) {
    // Collect-every-allocation mode runs a collection on each allocation, so it gets 600 names
    // instead of 5000 to keep the run short.
    const int count = GetParam() == GcHeapChecks::kCollectEveryAllocation ? 600 : 5000;
    std::vector<ScriptName*> names;
    for (int i = 0; i < count; ++i) {
        // Only this vector of raw pointers refers to the names, with no GcRoot. After growth and a
        // collection, the lookups below expect the very same pointers back.
        names.push_back(name("name" + std::to_string(i)));
        ASSERT_NE(names.back(), nullptr);
    }
    gc.collect();
    for (int i = 0; i < count; ++i) {
        // find looks up by UTF-16 text without interning. It must return the pointer that was
        // stored before the collection.
        EXPECT_EQ(runtime.names().find(utf8ToUtf16("name" + std::to_string(i))), names[size_t(i)]);
        EXPECT_EQ(utf16ToUtf8(names[size_t(i)]->text()), "name" + std::to_string(i));
    }
}

TEST_P(ScriptObjectTest, SlotsKeepInsertionOrderThroughIndexAndCompaction) {
    // The GcRoot keeps the object reachable across gc.collect(). o is only a raw alias to it.
    GcRoot<ScriptObject> holder(gc, object());
    ScriptObject* o = holder.get();
    const int count = 40;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(setMember(context, o, name("p" + std::to_string(i)), num(i + 0.5)));
    }
    // Deleting every even-numbered property leaves 20 holes among the first 40 slots.
    for (int i = 0; i < count; i += 2) {
        ASSERT_TRUE(deleteMember(context, o, name("p" + std::to_string(i))));
    }
    // The test expects compaction, if any, to happen in this collection and not to disturb the
    // order of the 20 surviving slots.
    gc.collect();
    // New slots reuse the space of deleted ones only by compaction: order stays insertion order.
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(setMember(context, o, name("q" + std::to_string(i)), str("v" + std::to_string(i))));
    }
    gc.collect();
    std::vector<std::string> order;
    // slotEnd also counts empty slots, and nameAt returns null for a deleted one. Skipping nulls
    // yields the live names in slot order.
    for (uint32_t i = 0; i < o->slotEnd(); ++i) {
        if (o->nameAt(i) != nullptr) {
            order.push_back(utf16ToUtf8(o->nameAt(i)->text()));
        }
    }
    // Expected order: p1, p3, … p39 in their original order, then q0 to q29 after them.
    std::vector<std::string> expected;
    for (int i = 1; i < count; i += 2) {
        expected.push_back("p" + std::to_string(i));
    }
    for (int i = 0; i < 30; ++i) {
        expected.push_back("q" + std::to_string(i));
    }
    EXPECT_EQ(order, expected);
    for (int i = 0; i < count; ++i) {
        bool found = false;
        // The found out-parameter tells an absent property apart from one that holds undefined.
        const ScriptValue value = getMember(context, o, name("p" + std::to_string(i)), &found);
        EXPECT_EQ(found, i % 2 == 1) << i;
        if (found) {
            EXPECT_EQ(value.asNumber(), i + 0.5);
        }
    }
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(text(getMember(context, o, name("q" + std::to_string(i)))), "v" + std::to_string(i));
    }
}

TEST_P(ScriptObjectTest, NameCaseOfLookupsAndAssignments) {
    GcRoot<ScriptObject> holder(gc, object());
    ScriptObject* o = holder.get();
    // Enough properties that the hash index is in use, so both paths are covered.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < (round == 0 ? 0 : 12); ++i) {
            setVersion(7);
            setMember(context, o, name("filler" + std::to_string(i)), ScriptValue::integer(i));
        }
        // At version 7 names are case-sensitive, so "a" and "A" become two slots, in that order.
        setVersion(7);
        ASSERT_TRUE(setMember(context, o, name("a"), ScriptValue::integer(1)));
        ASSERT_TRUE(setMember(context, o, name("A"), ScriptValue::integer(2)));
        EXPECT_EQ(getMember(context, o, name("a")), ScriptValue::integer(1));
        EXPECT_EQ(getMember(context, o, name("A")), ScriptValue::integer(2));
        // Case-insensitively the exact spelling wins, else the earliest slot of any spelling.
        setVersion(6);
        // At version 6 each exact spelling still finds its own slot: "A" gives 2 and "a" gives 1.
        EXPECT_EQ(getMember(context, o, name("A")), ScriptValue::integer(2));
        EXPECT_EQ(getMember(context, o, name("a")), ScriptValue::integer(1));
        // The version-6 write of "A" updates the exact-spelling slot, so "a" keeps 1 and version 7
        // then reads 3 from "A".
        ASSERT_TRUE(setMember(context, o, name("A"), ScriptValue::integer(3)));
        EXPECT_EQ(getMember(context, o, name("a")), ScriptValue::integer(1));
        setVersion(7);
        EXPECT_EQ(getMember(context, o, name("A")), ScriptValue::integer(3));
        // After "a" is deleted at version 7 only "A" remains. A version-6 read of "a" then falls
        // back to the earliest slot of any spelling, which is "A" holding 3.
        ASSERT_TRUE(deleteMember(context, o, name("a")));
        setVersion(6);
        EXPECT_EQ(getMember(context, o, name("a")), ScriptValue::integer(3));
        // This version-6 write of "a" lands in the "A" slot and creates no "a" slot. Version 7
        // therefore sees A == 4 while "a" is undefined.
        ASSERT_TRUE(setMember(context, o, name("a"), ScriptValue::integer(4)));
        setVersion(7);
        EXPECT_EQ(getMember(context, o, name("A")), ScriptValue::integer(4));
        EXPECT_TRUE(getMember(context, o, name("a")).isUndefined());
        // Clears both names so that round 1 starts empty. The results are not checked, because "a"
        // is already absent at version 7.
        deleteMember(context, o, name("a"));
        deleteMember(context, o, name("A"));
    }
}

TEST_P(ScriptObjectTest, VersionGatesHideProperties) {
    GcRoot<ScriptObject> holder(gc, object());
    ScriptObject* o = holder.get();
    struct Gate {
        uint16_t flag;
        int firstVersion;
    };
    // Each kVersionN flag hides the property from versions below N.
    const Gate gates[] = {{PropertyFlag::kVersion6, 6},
                          {PropertyFlag::kVersion7, 7},
                          {PropertyFlag::kVersion8, 8},
                          {PropertyFlag::kVersion9, 9},
                          {PropertyFlag::kVersion10, 10}};
    for (const Gate& gate : gates) {
        // The flag value is part of the name, so each gate gets its own property.
        ScriptName* n = name("gated" + std::to_string(gate.flag));
        ASSERT_TRUE(defineProperty(context, o, n, ScriptValue::integer(gate.firstVersion), gate.flag));
        // Only the boundary is probed: firstVersion - 1 must miss and firstVersion must find.
        for (int version = gate.firstVersion - 1; version <= gate.firstVersion; ++version) {
            setVersion(version);
            bool found = false;
            getMember(context, o, n, &found);
            EXPECT_EQ(found, version >= gate.firstVersion) << "gate " << gate.flag << " v" << version;
        }
    }
    // Flag 256 hides from exactly version 6.
    ScriptName* hidden = name("hiddenFrom6");
    // Unlike the kVersionN flags, kHiddenFromVersion6 hides the property only at version 6.
    // Versions 5 and 7 both see it.
    ASSERT_TRUE(
        defineProperty(context, o, hidden, ScriptValue::integer(1), PropertyFlag::kHiddenFromVersion6));
    for (int version = 5; version <= 7; ++version) {
        setVersion(version);
        bool found = false;
        getMember(context, o, hidden, &found);
        EXPECT_EQ(found, version != 6) << "v" << version;
    }
}

TEST_P(ScriptObjectTest, AssignmentClearsTheGatesTheWriterCannotKeep) {
    struct Case {
        uint16_t gate;
        int writer;
        bool visibleToWriterAfter;
    };
    // Each row gives the gate on the existing slot, the writer's version, and whether the writer
    // sees the property afterwards. For example, a v8 gate written at v7 becomes visible to v7. A
    // v7 gate written at v6 stays hidden even though its value changes.
    const Case cases[] = {
        {PropertyFlag::kVersion8, 7, true},   {PropertyFlag::kVersion7, 6, false},
        {PropertyFlag::kVersion7, 5, true},   {PropertyFlag::kVersion6, 5, true},
        {PropertyFlag::kVersion9, 8, true},   {PropertyFlag::kVersion10, 9, true},
        {PropertyFlag::kVersion10, 10, true}, {PropertyFlag::kVersion8, 8, true},
    };
    for (const Case& c : cases) {
        GcRoot<ScriptObject> holder(gc, object());
        ScriptName* n = name("p");
        ASSERT_TRUE(defineProperty(context, holder.get(), n, ScriptValue::integer(1), c.gate));
        setVersion(c.writer);
        // The write matches the hidden slot instead of making a second one.
        setMember(context, holder.get(), n, ScriptValue::integer(2));
        // A liveCount of 1 shows the write reused the gated slot instead of adding a second "p",
        // even in the row where the writer cannot see it.
        EXPECT_EQ(holder->liveCount(), 1u);
        bool found = false;
        const ScriptValue value = getMember(context, holder.get(), n, &found);
        EXPECT_EQ(found, c.visibleToWriterAfter) << "gate " << c.gate << " writer v" << c.writer;
        // valueAt(0) reads the slot directly. That confirms the stored 2 even in the row where the
        // lookup still misses.
        EXPECT_EQ(holder->valueAt(0), ScriptValue::integer(2));
        if (found) {
            EXPECT_EQ(value, ScriptValue::integer(2));
        }
    }
    // A gate passed by the write itself stays; plain writes drop flag 256.
    GcRoot<ScriptObject> holder(gc, object());
    // At version 5, writing with an explicit kVersion7 flag stores exactly that flag, so the
    // write's own gate is kept.
    setVersion(5);
    ASSERT_TRUE(
        setMember(context, holder.get(), name("kept"), ScriptValue::integer(1), PropertyFlag::kVersion7));
    EXPECT_EQ(holder->flagsAt(0), PropertyFlag::kVersion7);
    ASSERT_TRUE(defineProperty(context, holder.get(), name("c"), ScriptValue::integer(1),
                               PropertyFlag::kHiddenFromVersion6 | PropertyFlag::kDontEnum));
    // The plain write drops kHiddenFromVersion6 but keeps kDontEnum, so slot 1's flags end as
    // kDontEnum alone.
    setMember(context, holder.get(), name("c"), ScriptValue::integer(2));
    EXPECT_EQ(holder->flagsAt(1), PropertyFlag::kDontEnum);
}

TEST_P(ScriptObjectTest, ReadOnlyAndDontDelete) {
    GcRoot<ScriptObject> holder(gc, object());
    ScriptObject* o = holder.get();
    ASSERT_TRUE(defineProperty(context, o, name("ro"), ScriptValue::integer(1),
                               PropertyFlag::kReadOnly | PropertyFlag::kDontDelete));
    // A plain write to a read-only slot returns false and leaves the value at 1.
    EXPECT_FALSE(setMember(context, o, name("ro"), ScriptValue::integer(2)));
    EXPECT_EQ(getMember(context, o, name("ro")), ScriptValue::integer(1));
    // kSetForce overrides read-only; the 0 before it passes no extra flags.
    EXPECT_TRUE(setMember(context, o, name("ro"), ScriptValue::integer(3), 0, kSetForce));
    EXPECT_EQ(getMember(context, o, name("ro")), ScriptValue::integer(3));
    // kDontDelete blocks the delete. Deleting a name that is not there also returns false.
    EXPECT_FALSE(deleteMember(context, o, name("ro")));
    EXPECT_FALSE(deleteMember(context, o, name("missing")));
}

TEST_P(ScriptObjectTest, PrototypeChainsAreFollowedAndBounded) {
    GcRoot<ScriptObject> base(gc, object());
    GcRoot<ScriptObject> derived(gc, object());
    ASSERT_TRUE(setMember(context, base.get(), name("shared"), str("from base")));
    // Assigning "__proto__" sets the link that prototype() reports, and lookups follow it.
    ASSERT_TRUE(setMember(context, derived.get(), name("__proto__"), ScriptValue::fromRawObject(base.get())));
    EXPECT_EQ(derived->prototype(), base.get());
    EXPECT_EQ(text(getMember(context, derived.get(), name("shared"))), "from base");

    // A gated "__proto__" is not followed by older code.
    derived->setFlagsAt(static_cast<uint32_t>(derived->findOwn(name("__proto__"), NameCase::Sensitive)),
                        PropertyFlag::kVersion8);
    setVersion(7);
    EXPECT_TRUE(getMember(context, derived.get(), name("shared")).isUndefined());
    setVersion(8);
    EXPECT_EQ(text(getMember(context, derived.get(), name("shared"))), "from base");
    // None of the lookups above reached a walk limit, so no abort has been requested.
    EXPECT_FALSE(runtime.abortRequested());

    // A cycle, and a chain longer than 256: the walk stops and the player aborts.
    ASSERT_TRUE(setMember(context, base.get(), name("__proto__"), ScriptValue::fromRawObject(derived.get())));
    EXPECT_TRUE(getMember(context, derived.get(), name("nowhere")).isUndefined());
    EXPECT_TRUE(runtime.abortRequested());
    // Clearing the flag lets the next check see only what the next operation does.
    runtime.clearAbort();
    // A write also walks the chain. On the cycle it returns false and requests the abort again.
    EXPECT_FALSE(setMember(context, derived.get(), name("nowhere"), ScriptValue::integer(1)));
    EXPECT_TRUE(runtime.abortRequested());
    runtime.clearAbort();

    struct ChainCase {
        int length;
        bool aborts;
    };
    // Counting links beyond the head: with 255 links the lookup still reaches "deep" and returns
    // 7. With 256 links the walk exceeds the bound, so the result is undefined and an abort is
    // requested.
    for (const ChainCase c : {ChainCase{255, false}, ChainCase{256, true}}) {
        GcRoot<ScriptObject> head(gc, object());
        ScriptObject* tail = head.get();
        for (int i = 0; i < c.length; ++i) {
            // Only the "__proto__" links from the rooted head keep the chain objects reachable.
            ScriptObject* next = object();
            ASSERT_TRUE(setMember(context, tail, name("__proto__"), ScriptValue::fromRawObject(next)));
            tail = next;
        }
        ASSERT_TRUE(setMember(context, tail, name("deep"), ScriptValue::integer(7)));
        const ScriptValue value = getMember(context, head.get(), name("deep"));
        EXPECT_EQ(runtime.abortRequested(), c.aborts) << c.length;
        EXPECT_EQ(value, c.aborts ? ScriptValue::undefined() : ScriptValue::integer(7)) << c.length;
        runtime.clearAbort();
    }
}

TEST_P(ScriptObjectTest, AccessorsCallGettersAndSetters) {
    GcRoot<ScriptObject> proto(gc, object());
    GcRoot<ScriptObject> instance(gc, object());
    GcRoot<ScriptObject> log(gc, object());
    // The getter and setter read and write "_v" on whatever object arrives as this. Their state
    // therefore lives on the instance rather than on proto.
    ScriptValue getter =
        function([this](ExecutionContext& c, ScriptValue self, std::span<const ScriptValue>) {
            return getMember(c, ScriptRuntime::objectOf(self), name("_v"));
        });
    ScriptValue setter =
        function([this](ExecutionContext& c, ScriptValue self, std::span<const ScriptValue> args) {
            setMember(c, ScriptRuntime::objectOf(self), name("_v"), args.empty() ? ScriptValue() : args[0]);
            return ScriptValue();
        });
    ASSERT_TRUE(defineAccessor(context, proto.get(), name("value"), getter, setter));
    ASSERT_TRUE(
        setMember(context, instance.get(), name("__proto__"), ScriptValue::fromRawObject(proto.get())));

    // The setter runs with `this` = the object written; no own "value" is made.
    ASSERT_TRUE(setMember(context, instance.get(), name("value"), ScriptValue::integer(42)));
    // The negative index confirms the accessor write left no own "value" slot on the instance.
    EXPECT_LT(instance->findOwn(name("value"), NameCase::Sensitive), 0);
    EXPECT_EQ(getMember(context, instance.get(), name("_v")), ScriptValue::integer(42));
    EXPECT_EQ(getMember(context, instance.get(), name("value")), ScriptValue::integer(42));
    // Reading through proto runs the getter with this = proto, whose "_v" was never set.
    EXPECT_TRUE(getMember(context, proto.get(), name("value")).isUndefined());

    // A getter that reads itself recurses at most 64 deep, then gets the stored value.
    int depth = 0;
    // Each call increments depth and reads "loop" again, which re-enters the accessor. Past the
    // depth limit the read returns the stored slot value instead.
    ScriptValue selfReading =
        function([this, &depth](ExecutionContext& c, ScriptValue self, std::span<const ScriptValue>) {
            ++depth;
            const ScriptValue inner = getMember(c, ScriptRuntime::objectOf(self), name("loop"));
            return ScriptValue::integer(inner.isInteger() ? inner.asInteger() + 1 : -1000);
        });
    ASSERT_TRUE(defineAccessor(context, log.get(), name("loop"), selfReading, ScriptValue::undefined()));
    const int32_t slot = log->findOwn(name("loop"), NameCase::Sensitive);
    // setValueAt puts 0 straight into the accessor's slot, and the innermost read returns it.
    // Trace: call 64 sees 0 and returns 1, each outer call adds 1, and call 1 returns 64. A result
    // of -1000 would mean a non-integer came back.
    log->setValueAt(static_cast<uint32_t>(slot), ScriptValue::integer(0));
    EXPECT_EQ(getMember(context, log.get(), name("loop")), ScriptValue::integer(64));
    EXPECT_EQ(depth, 64);
}

TEST_P(ScriptObjectTest, WatchersFilterAssignments) {
    GcRoot<ScriptObject> o(gc, object());
    std::vector<std::string> seen;
    // The watcher receives the name, old value, new value and user data. Its return value is what
    // gets stored.
    ScriptValue watcher =
        function([this, &seen](ExecutionContext& c, ScriptValue self, std::span<const ScriptValue> args) {
            seen.push_back(utf16ToUtf8(textOf(args[0])) + " " + text(args[1]) + "->" + text(args[2]) + " " +
                           text(args[3]));
            // An assignment from inside the watcher is stored as it is.
            setMember(c, ScriptRuntime::objectOf(self), name("inside"), ScriptValue::integer(1));
            // This write of "p" from inside the watcher does not call the watcher again, since
            // seen holds one entry. The outer store of the returned 10 then overwrites the -1.
            setMember(c, ScriptRuntime::objectOf(self), name("p"), ScriptValue::integer(-1));
            return ScriptValue::integer(args[2].asInteger() * 2);
        });
    ASSERT_TRUE(setMember(context, o.get(), name("p"), ScriptValue::integer(1)));
    ASSERT_TRUE(o->setWatcher(name("p"), watcher, str("data")));
    EXPECT_TRUE(o->flagsAt(0) & PropertyFlag::kWatched);
    // Trace: old 1, new 5, and the watcher returns 5 * 2 = 10, which is what the read sees.
    ASSERT_TRUE(setMember(context, o.get(), name("p"), ScriptValue::integer(5)));
    EXPECT_EQ(getMember(context, o.get(), name("p")), ScriptValue::integer(10));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "p 1->5 data");
    // Flags a script may set never include the watch bit.
    EXPECT_FALSE(PropertyFlag::kSettableByScript & (PropertyFlag::kWatched | PropertyFlag::kAccessor));

    // Deleted and made again: the watcher still applies.
    ASSERT_TRUE(deleteMember(context, o.get(), name("p")));
    // The watcher outlives the slot's deletion. Re-creating "p" calls it with old value undefined
    // and new value 3, and it stores 6.
    ASSERT_TRUE(setMember(context, o.get(), name("p"), ScriptValue::integer(3)));
    EXPECT_EQ(getMember(context, o.get(), name("p")), ScriptValue::integer(6));
    EXPECT_EQ(seen.back(), "p undefined->3 data");

    // The second removeWatcher returns false. From then on, writes store the plain value and seen
    // does not grow.
    EXPECT_TRUE(o->removeWatcher(name("p"), NameCase::Sensitive));
    EXPECT_FALSE(o->removeWatcher(name("p"), NameCase::Sensitive));
    ASSERT_TRUE(setMember(context, o.get(), name("p"), ScriptValue::integer(4)));
    EXPECT_EQ(getMember(context, o.get(), name("p")), ScriptValue::integer(4));
    EXPECT_EQ(seen.size(), 2u);
}

TEST_P(ScriptObjectTest, ResolveHandlerAnswersMissingNames) {
    GcRoot<ScriptObject> proto(gc, object());
    GcRoot<ScriptObject> o(gc, object());
    ScriptValue resolver =
        function([this](ExecutionContext&, ScriptValue, std::span<const ScriptValue> args) {
            return str("resolved " + utf16ToUtf8(textOf(args[0])));
        });
    // Assigning "__resolve" marks the object as having a resolve handler, and deleting it clears
    // the mark.
    ASSERT_TRUE(setMember(context, proto.get(), name("__resolve"), resolver));
    EXPECT_TRUE(proto->hasResolveHandler());
    ASSERT_TRUE(setMember(context, o.get(), name("__proto__"), ScriptValue::fromRawObject(proto.get())));
    ASSERT_TRUE(setMember(context, o.get(), name("real"), ScriptValue::integer(1)));
    EXPECT_EQ(getMember(context, o.get(), name("real")), ScriptValue::integer(1));
    // A name found neither on o nor along its chain goes to the inherited handler as args[0], and
    // the handler's result becomes the lookup's value. A found name such as "real" never reaches
    // the handler.
    EXPECT_EQ(text(getMember(context, o.get(), name("ghost"))), "resolved ghost");
    ASSERT_TRUE(deleteMember(context, proto.get(), name("__resolve")));
    EXPECT_FALSE(proto->hasResolveHandler());
    EXPECT_TRUE(getMember(context, o.get(), name("ghost")).isUndefined());
}

TEST_P(ScriptObjectTest, EventMethodNamesSetEventBits) {
    struct Case {
        int version;
        const char* name;
        uint32_t mask;
    };
    // At version 6 names match case-insensitively, so "ONENTERFRAME" still sets bit 1; at version
    // 7 it sets nothing. At version 7 "onConstruct" sets bit 18, and at version 8 "onLoad" sets
    // bit 0 while "onChanged" sets none.
    const Case cases[] = {{6, "onEnterFrame", 1u << 1}, {6, "ONENTERFRAME", 1u << 1}, {7, "ONENTERFRAME", 0},
                          {7, "onConstruct", 1u << 18}, {8, "onChanged", 0},          {8, "onLoad", 1u}};
    for (const Case& c : cases) {
        GcRoot<ScriptObject> o(gc, object());
        // The changed flag is reset before each row, so it reflects only this write. It must be
        // set exactly when some event bit was set.
        runtime.setEventHandlersChanged(false);
        setVersion(c.version);
        ASSERT_TRUE(setMember(context, o.get(), name(c.name), ScriptValue::integer(1)));
        EXPECT_EQ(o->eventMask(), c.mask) << c.name << " v" << c.version;
        EXPECT_EQ(runtime.eventHandlersChanged(), c.mask != 0) << c.name;
    }
}

TEST_P(ScriptObjectTest, EnumerationOrderShadowingAndFlags) {
    GcRoot<ScriptObject> proto(gc, object());
    GcRoot<ScriptObject> o(gc, object());
    setVersion(6);
    ASSERT_TRUE(setMember(context, proto.get(), name("inherited"), ScriptValue::integer(1)));
    ASSERT_TRUE(setMember(context, proto.get(), name("B"), ScriptValue::integer(1)));
    ASSERT_TRUE(setMember(context, proto.get(), name("hiddenUp"), ScriptValue::integer(1)));
    // The "__proto__" link is DontEnum, so it never appears in the list.
    ASSERT_TRUE(defineProperty(context, o.get(), name("__proto__"), ScriptValue::fromRawObject(proto.get()),
                               PropertyFlag::kDontEnum));
    ASSERT_TRUE(setMember(context, o.get(), name("first"), ScriptValue::integer(1)));
    ASSERT_TRUE(setMember(context, o.get(), name("b"), ScriptValue::integer(1)));
    // The own DontEnum "hiddenUp" shadows the enumerable inherited one, so neither copy is listed.
    ASSERT_TRUE(
        defineProperty(context, o.get(), name("hiddenUp"), ScriptValue::integer(1), PropertyFlag::kDontEnum));
    ASSERT_TRUE(
        defineProperty(context, o.get(), name("gated"), ScriptValue::integer(1), PropertyFlag::kVersion8));

    auto names = [&](int version) {
        setVersion(version);
        std::vector<ScriptName*> out;
        enumerateNames(context, o.get(), out);
        std::vector<std::string> texts;
        for (ScriptName* n : out) {
            texts.push_back(utf16ToUtf8(n->text()));
        }
        return texts;
    };
    // Own names come before inherited ones. At version 6, own "b" shadows inherited "B"
    // case-insensitively; from version 7 both are listed. "gated" appears only from version 8.
    EXPECT_EQ(names(6), (std::vector<std::string>{"first", "b", "inherited"}));
    EXPECT_EQ(names(7), (std::vector<std::string>{"first", "b", "inherited", "B"}));
    EXPECT_EQ(names(8), (std::vector<std::string>{"first", "b", "gated", "inherited", "B"}));
}

TEST_P(ScriptObjectTest, InstanceTestSearchesPrototypesAndInterfaces) {
    // The constructor is made as ObjectClass::Function; the other objects come from the plain
    // object() helper.
    GcRoot<ScriptObject> constructor(gc, runtime.newObject(ObjectClass::Function));
    GcRoot<ScriptObject> prototype(gc, object());
    GcRoot<ScriptObject> instance(gc, object());
    GcRoot<ScriptObject> other(gc, object());
    ASSERT_TRUE(setMember(context, constructor.get(), name("prototype"),
                          ScriptValue::fromRawObject(prototype.get())));
    const ScriptValue ctor = ScriptValue::fromRawObject(constructor.get());
    // Before the link is set, the instance's chain does not contain the constructor's "prototype",
    // so the test answers false.
    EXPECT_FALSE(isInstanceOf(context, ScriptValue::fromRawObject(instance.get()), ctor));
    ASSERT_TRUE(
        setMember(context, instance.get(), name("__proto__"), ScriptValue::fromRawObject(prototype.get())));
    EXPECT_TRUE(isInstanceOf(context, ScriptValue::fromRawObject(instance.get()), ctor));
    // A non-object value is never an instance.
    EXPECT_FALSE(isInstanceOf(context, ScriptValue::integer(1), ctor));

    // Through an interface of an interface.
    GcRoot<ScriptObject> classProto(gc, object());
    GcRoot<ScriptObject> middle(gc, object());
    ScriptObject* middleList[] = {prototype.get()};
    // middle lists prototype as an interface, and classProto lists middle. Other's chain reaches
    // prototype only through these two lists.
    ASSERT_TRUE(middle->setInterfaces(middleList));
    ScriptObject* classList[] = {middle.get()};
    ASSERT_TRUE(classProto->setInterfaces(classList));
    ASSERT_TRUE(
        setMember(context, other.get(), name("__proto__"), ScriptValue::fromRawObject(classProto.get())));
    // The interface lists must survive a collection with their entries intact.
    gc.collect();
    EXPECT_TRUE(isInstanceOf(context, ScriptValue::fromRawObject(other.get()), ctor));

    // A cycle of interface lists is charged to the step budget and aborts.
    ScriptObject* cycle[] = {classProto.get()};
    // middle's list now points back to classProto, which forms a cycle with no path to prototype.
    // The search answers false and requests an abort.
    ASSERT_TRUE(middle->setInterfaces(cycle));
    EXPECT_FALSE(isInstanceOf(context, ScriptValue::fromRawObject(other.get()), ctor));
    EXPECT_TRUE(runtime.abortRequested());
}

TEST_P(ScriptObjectTest, ForeignDomainsAreRefusedUnlessAdmitted) {
    GcRoot<ScriptObject> foreign(gc, runtime.newObject(ObjectClass::Object, 2));
    ASSERT_TRUE(defineProperty(context, foreign.get(), name("secret"), ScriptValue::integer(1), 0));
    // Without admission, a read of this object gives undefined and a write fails, although
    // defineProperty above succeeded.
    EXPECT_TRUE(getMember(context, foreign.get(), name("secret")).isUndefined());
    EXPECT_FALSE(setMember(context, foreign.get(), name("secret"), ScriptValue::integer(2)));
    // Once the fixture's admitted switch is set, the same read returns the stored 1.
    calls.admitted = true;
    EXPECT_EQ(getMember(context, foreign.get(), name("secret")), ScriptValue::integer(1));
}

VALUES_TEST_SUITE(ScriptObjectTest);

} // namespace
} // namespace vexel::actions::test

namespace vexel::actions::test {
namespace {

// Random adds, writes and deletes against a reference list: the slot order, the hash index
// (with its tombstones and rebuilds) and compaction must always agree with it.
TEST_P(ScriptObjectTest, RandomOperationsMatchAReferenceModel) {
    GcRoot<ScriptObject> holder(gc, object());
    struct Entry {
        ScriptName* name;
        int32_t value;
    };
    // model holds the live names in insertion order with their values. A rewrite keeps its
    // position, a delete erases the entry, and a new name is appended, mirroring the slot order
    // the object is expected to keep.
    std::vector<Entry> model;
    std::vector<ScriptName*> names;
    for (int i = 0; i < 64; ++i) {
        names.push_back(name("k" + std::to_string(i)));
    }
    uint32_t seed = 12345;
    // A 32-bit linear congruential step with a fixed seed, so every run makes the same choices.
    // The shift drops the low 8 bits, which repeat with short periods in this kind of generator.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const int steps = GetParam() == GcHeapChecks::kCollectEveryAllocation ? 400 : 4000;
    setVersion(8);
    for (int step = 0; step < steps; ++step) {
        // Drawing from only 64 keys makes deletes of live names, rewrites and re-adds of deleted
        // names frequent.
        ScriptName* key = names[next() % names.size()];
        auto found =
            std::find_if(model.begin(), model.end(), [key](const Entry& e) { return e.name == key; });
        // About one step in three is a delete; the rest are writes.
        if (next() % 3 == 0) {
            // deleteMember must return true exactly when the key is live in the model.
            EXPECT_EQ(deleteMember(context, holder.get(), key), found != model.end());
            if (found != model.end()) {
                model.erase(found);
            }
        } else {
            const auto value = static_cast<int32_t>(next() % 1000);
            ASSERT_TRUE(setMember(context, holder.get(), key, ScriptValue::integer(value)));
            if (found != model.end()) {
                found->value = value;
            } else {
                model.push_back({key, value});
            }
        }
        // Every 97 steps, starting at step 0, the live slot order, each value and liveCount are
        // compared with the model.
        if (step % 97 == 0) {
            std::vector<ScriptName*> order;
            for (uint32_t i = 0; i < holder->slotEnd(); ++i) {
                if (holder->nameAt(i) != nullptr) {
                    order.push_back(holder->nameAt(i));
                }
            }
            ASSERT_EQ(order.size(), model.size());
            for (size_t i = 0; i < model.size(); ++i) {
                EXPECT_EQ(order[i], model[i].name);
                EXPECT_EQ(getMember(context, holder.get(), model[i].name),
                          ScriptValue::integer(model[i].value));
            }
            EXPECT_EQ(holder->liveCount(), model.size());
        }
    }
    // At the end, findOwn must find exactly the keys the model still holds.
    for (ScriptName* key : names) {
        const bool inModel =
            std::any_of(model.begin(), model.end(), [key](const Entry& e) { return e.name == key; });
        EXPECT_EQ(holder->findOwn(key, NameCase::Sensitive) >= 0, inModel);
    }
}

} // namespace
} // namespace vexel::actions::test

// Variables through scope chains, target paths against a small display list, and clip objects.
#include <string>

#include "actions/scope_chain.h"
#include "actions/target_path.h"
#include "actions/variables.h"
#include "values_test_support.h"

namespace vexel::actions::test {
namespace {

// _level0 { a { b, (unnamed) }, c }, _level5 { x }
class VariablesTest : public ValuesFixture {
protected:
    // The references are bound in member order (level0, a, b, unnamed, c, level5, x), and each
    // parent comes before its children. level0 sits at depth 0 and level5 at depth 5 under the
    // stage root. Every test starts with b as the target.
    VariablesTest()
        : level0(addClip(nullptr, 0, "")), a(addClip(&level0, 1, "a")), b(addClip(&a, 1, "b")),
          unnamed(addClip(&a, 2, "")), c(addClip(&level0, 2, "c")), level5(addClip(nullptr, 5, "")),
          x(addClip(&level5, 1, "x")) {
        context.target = &b;
    }

    // The tests rely on repeated calls for one instance giving the same object. For example,
    // setLocksRoot on clip(a) is still seen by later lookups, and clip(b) equals the object behind
    // b's reference value.
    ScriptObject* clip(Instance& instance) { return clipObjectFor(runtime, instance); }
    // Root locks are ignored unless a test asks for RootLock::Respect.
    std::string path(Instance& instance, PathForm form, RootLock lock = RootLock::Ignore) {
        return utf16ToUtf8(targetPath(instance, form, lock));
    }
    void setMode(int version, bool version4Mode) {
        context.version = version;
        context.version4Mode = version4Mode;
    }
    // Names go in as string values, so plain, dotted, slash and colon forms all pass through the
    // same variable resolver.
    ScriptValue get(std::string_view variable) { return getVariable(context, str(variable)); }
    void set(std::string_view variable, ScriptValue value) { setVariable(context, str(variable), value); }

    Instance& level0;
    Instance& a;
    Instance& b;
    Instance& unnamed;
    Instance& c;
    Instance& level5;
    Instance& x;
};

TEST_P(VariablesTest, TargetPathText) {
    struct Case {
        Instance* clip;
        const char* dotted;
        const char* slash;
    };
    // In slash form level 0 is written as a leading "/", as in "/a/b", while other levels keep
    // their name, as in "_level5/". An unnamed clip prints as "?".
    const Case cases[] = {
        {&b, "_level0.a.b", "/a/b"},      {&level0, "_level0", "/"},         {&x, "_level5.x", "_level5/x"},
        {&level5, "_level5", "_level5/"}, {&unnamed, "_level0.a.?", "/a/?"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(path(*test.clip, PathForm::Dotted), test.dotted);
        EXPECT_EQ(path(*test.clip, PathForm::Slash), test.slash);
    }
    // With a locking its root, Respect makes b's path begin at a: "_root.b". Ignore still gives
    // the full level path.
    clip(a)->setLocksRoot(true);
    EXPECT_EQ(path(b, PathForm::Dotted, RootLock::Respect), "_root.b");
    EXPECT_EQ(path(b, PathForm::Dotted, RootLock::Ignore), "_level0.a.b");
    // The global object's pseudo-clip level prints as "_global" and is not reachable as a level.
    Instance& pseudo = addClip(nullptr, kGlobalLevel, "");
    Instance& inGlobal = addClip(&pseudo, 1, "child");
    EXPECT_EQ(path(inGlobal, PathForm::Dotted), "_global.child");
    // Level names give null here, both for the bare level and for a child beneath it.
    EXPECT_EQ(resolveTargetClip(context, &b, u"_level15999"), nullptr);
    EXPECT_EQ(resolveTargetClip(context, &b, u"_level15999.child"), nullptr);
    // Renaming shows at once (nothing is cached).
    a.setName("renamed");
    EXPECT_EQ(path(b, PathForm::Slash), "/renamed/b");
}

TEST_P(VariablesTest, ResolveTargetBySyntaxAndVersion) {
    // Rooted because the objects are reachable only through the clip member set below. Holding
    // inner under holder, which is stored as "obj" on level0, lets "obj.inner" walk through plain
    // objects.
    GcRoot<ScriptObject> inner(gc, object());
    GcRoot<ScriptObject> holder(gc, object());
    ASSERT_TRUE(setMember(context, holder.get(), name("inner"), ScriptValue::fromRawObject(inner.get())));
    ASSERT_TRUE(setMember(context, clip(level0), name("obj"), ScriptValue::fromRawObject(holder.get())));
    struct Case {
        int version;
        bool version4Mode;
        Instance* start;
        const char* path;
        const void* expected; // an Instance* or a ScriptObject*
    };
    // A 128-character component; the table expects no target for it.
    const std::string longName(128, 'n');
    // Per the table: version-4 mode accepts only slash syntax, so dots, _parent and _root fail.
    // Names match case-insensitively at version 6 but not at 7. "_vexel5" reaches _level5. Text
    // after a colon is dropped. An empty path gives the start clip. "_global" resolves at version
    // 8 but not at 5.
    const Case cases[] = {
        {8, false, &b, "/a/b", &b},
        {4, true, &b, "/a/b", &b},
        {8, false, &c, "_level0.a.b", &b},
        {4, true, &c, "_level0.a.b", nullptr},
        {4, true, &c, "_level0/a/b", &b},
        {8, false, &b, "../..", &level0},
        {8, false, &a, "../c", &c},
        {8, false, &b, "_parent", &a},
        {4, true, &b, "_parent", nullptr},
        {8, false, &b, "_parent._parent.c", &c},
        {8, false, &b, "_root.a", &a},
        {4, true, &b, "_root", nullptr},
        {8, false, &b, "_level5.x", &x},
        {6, false, &b, "_LEVEL5.X", &x},
        {7, false, &b, "_LEVEL5.x", nullptr},
        {8, false, &b, "_vexel5/x", &x},
        {8, false, &b, "_level99", nullptr},
        {6, false, &level0, "A", &a},
        {7, false, &level0, "A", nullptr},
        {8, false, &level0, "a:ignored", &a},
        {8, false, &level0, "a/b.c", nullptr}, // after a slash a dot belongs to the name
        {8, false, &level0, longName.c_str(), nullptr},
        {8, false, &level0, "", &level0},
        {8, false, &level0, "obj.inner", inner.get()},
        {8, false, &b, "_global", context.global},
        {5, false, &b, "_global", nullptr},
        {8, false, &level0, "/", &level0},
    };
    for (const Case& test : cases) {
        setMode(test.version, test.version4Mode);
        ScriptObject* result = resolveTarget(context, clip(*test.start), utf8ToUtf16(test.path));
        // A clip object maps to its Instance and a plain object stays as itself, so one expected
        // pointer can be either kind.
        const void* got = result != nullptr && result->clipInstance() != nullptr
                              ? static_cast<const void*>(result->clipInstance())
                              : static_cast<const void*>(result);
        EXPECT_EQ(got, test.expected)
            << test.path << " v" << test.version << (test.version4Mode ? " (v4 mode)" : "");
    }
    // "_root" stops at a clip that locked its root, from version 7.
    clip(a)->setLocksRoot(true);
    // b's _root is a here because a locks its root.
    setMode(7, false);
    EXPECT_EQ(resolveTargetClip(context, &b, u"_root"), &a);
    setMode(6, false);
    // At version 6 the lock has no effect, so _root goes up to level0.
    EXPECT_EQ(resolveTargetClip(context, &b, u"_root"), &level0);
}

TEST_P(VariablesTest, SlashAndDotFormsReadTheSameVariable) {
    ASSERT_TRUE(setMember(context, clip(a), name("v"), ScriptValue::integer(5)));
    ASSERT_TRUE(setMember(context, clip(b), name("own"), ScriptValue::integer(1)));
    ASSERT_TRUE(setMember(context, context.global, name("g"), ScriptValue::integer(2)));
    struct Case {
        int version;
        bool version4Mode;
        const char* name;
        ScriptValue expected;
    };
    // A colon splits the path from the variable, and slash and dot forms may be mixed, as in
    // "_level0/a:v". In version-4 mode dotted paths and globals are not found. Case is ignored at
    // version 6 but not at 7. A missing clip gives undefined rather than an error.
    const Case cases[] = {
        {8, false, "own", ScriptValue::integer(1)},
        {8, false, "g", ScriptValue::integer(2)},
        {8, false, "/a:v", ScriptValue::integer(5)},
        {8, false, "_level0.a.v", ScriptValue::integer(5)},
        {8, false, "_level0/a:v", ScriptValue::integer(5)},
        {4, true, "/a:v", ScriptValue::integer(5)},
        {4, true, "_level0.a.v", ScriptValue::undefined()},
        {4, true, "g", ScriptValue::undefined()},
        {6, false, "OWN", ScriptValue::integer(1)},
        {7, false, "OWN", ScriptValue::undefined()},
        {8, false, "_parent.v", ScriptValue::integer(5)},
        {8, false, "/nothing:v", ScriptValue::undefined()},
    };
    for (const Case& test : cases) {
        setMode(test.version, test.version4Mode);
        EXPECT_EQ(get(test.name), test.expected) << test.name << " v" << test.version;
    }
    // A pure target path gives the clip.
    setMode(8, false);
    // A path with no variable part gives the clip itself, whose text is its dotted path.
    EXPECT_EQ(text(get("/a/b")), "_level0.a.b");
    EXPECT_EQ(text(get("_parent")), "_level0.a");
}

TEST_P(VariablesTest, LookupWalksTheScopeChain) {
    // Rooted so that the gc.collect() below cannot free them.
    GcRoot<ScriptObject> activation(gc, object());
    GcRoot<ScriptObject> withObject(gc, object());
    ASSERT_TRUE(setMember(context, withObject.get(), name("w"), ScriptValue::integer(1)));
    ASSERT_TRUE(setMember(context, activation.get(), name("local"), ScriptValue::integer(2)));
    // Also defined on the with object, which is nearer the head of the chain, so get("w") must
    // give 1, not -1.
    ASSERT_TRUE(setMember(context, activation.get(), name("w"), ScriptValue::integer(-1)));
    ASSERT_TRUE(setMember(context, clip(a), name("onA"), ScriptValue::integer(3)));
    ASSERT_TRUE(setMember(context, clip(b), name("onB"), ScriptValue::integer(4)));
    ASSERT_TRUE(setMember(context, context.global, name("g"), ScriptValue::integer(5)));

    // Pushed from outermost to innermost: global, clip a, activation, then the with object. Each
    // push returns the new head.
    GcRoot<ScopeEntry> chain(gc, pushScope(gc, nullptr, context.global));
    chain = pushScope(gc, chain.get(), clip(a));
    chain = pushScope(gc, chain.get(), activation.get());
    // The range works as half-open: 10 is inside and 20 is not.
    chain = pushRangedScope(gc, chain.get(), withObject.get(), ScopeEntry::Range{10, 20});
    ASSERT_NE(chain.get(), nullptr);
    EXPECT_TRUE(chain->contains(10));
    EXPECT_FALSE(chain->contains(20));
    context.scope = chain.get();
    context.target = &a;
    // Collects while the chain is held only through its GcRoot, so the lookups below check that
    // the entries survived.
    gc.collect();
    EXPECT_EQ(get("w"), ScriptValue::integer(1));
    EXPECT_EQ(get("local"), ScriptValue::integer(2));
    EXPECT_EQ(get("onA"), ScriptValue::integer(3));
    EXPECT_EQ(get("g"), ScriptValue::integer(5));
    // onB lives on b, which is neither the target nor in the chain.
    EXPECT_TRUE(get("onB").isUndefined());

    // SET_TARGET: the clip level of the chain gives way to the new target.
    context.target = &b;
    // The clip-level entry now stands for b, so onB is found and onA is not, while the activation
    // above it still answers.
    context.targetOverridden = true;
    EXPECT_EQ(get("onB"), ScriptValue::integer(4));
    EXPECT_TRUE(get("onA").isUndefined());
    EXPECT_EQ(get("local"), ScriptValue::integer(2));

    // Only 16 entries take part: a variable held only by the 17th entry is not found.
    context.targetOverridden = false;
    GcRoot<ScopeEntry> deep(gc, pushScope(gc, nullptr, context.global));
    for (int i = 0; i < 15; ++i) {
        deep = pushScope(gc, deep.get(), object());
    }
    context.scope = deep.get();
    // The global plus 15 objects gives 16 entries. One more push makes the global the 17th entry
    // from the head, so g disappears.
    EXPECT_EQ(scopeLength(deep.get()), 16u);
    EXPECT_EQ(get("g"), ScriptValue::integer(5));
    deep = pushScope(gc, deep.get(), object());
    context.scope = deep.get();
    EXPECT_TRUE(get("g").isUndefined());
}

TEST_P(VariablesTest, AssignmentGoesToTheClipLevelUnlessAnInnerScopeHasIt) {
    GcRoot<ScriptObject> activation(gc, object());
    GcRoot<ScriptObject> withObject(gc, object());
    GcRoot<ScopeEntry> chain(gc, pushScope(gc, nullptr, context.global));
    chain = pushScope(gc, chain.get(), clip(a));
    chain = pushScope(gc, chain.get(), activation.get());
    chain = pushScope(gc, chain.get(), withObject.get());
    context.scope = chain.get();
    context.target = &a;

    set("fresh", ScriptValue::integer(1));
    EXPECT_EQ(getMember(context, clip(a), name("fresh")), ScriptValue::integer(1));
    EXPECT_LT(withObject->findOwn(name("fresh"), NameCase::Sensitive), 0);
    EXPECT_LT(activation->findOwn(name("fresh"), NameCase::Sensitive), 0);

    ASSERT_TRUE(setMember(context, activation.get(), name("local"), ScriptValue::integer(0)));
    ASSERT_TRUE(setMember(context, withObject.get(), name("held"), ScriptValue::integer(0)));
    ASSERT_TRUE(setMember(context, context.global, name("global"), ScriptValue::integer(0)));
    set("local", ScriptValue::integer(2));
    set("held", ScriptValue::integer(3));
    set("global", ScriptValue::integer(4));
    EXPECT_EQ(getMember(context, activation.get(), name("local")), ScriptValue::integer(2));
    EXPECT_EQ(getMember(context, withObject.get(), name("held")), ScriptValue::integer(3));
    // The global keeps its 0 and clip a gets a new "global" set to 4: an existing variable on the
    // global, below the clip level, does not take the write.
    EXPECT_EQ(getMember(context, context.global, name("global")), ScriptValue::integer(0));
    EXPECT_EQ(getMember(context, clip(a), name("global")), ScriptValue::integer(4));

    // An inherited setter makes an inner scope take the write.
    GcRoot<ScriptObject> proto(gc, object());
    int setterCalls = 0;
    ScriptValue setter =
        function([&setterCalls](ExecutionContext&, ScriptValue, std::span<const ScriptValue>) {
            ++setterCalls;
            return ScriptValue();
        });
    // Only a setter is defined; the getter is undefined.
    ASSERT_TRUE(defineAccessor(context, proto.get(), name("prop"), ScriptValue::undefined(), setter));
    ASSERT_TRUE(
        setMember(context, withObject.get(), name("__proto__"), ScriptValue::fromRawObject(proto.get())));
    set("prop", ScriptValue::integer(5));
    // The with object inherits the setter from its prototype, so it takes the write, calls the
    // setter once, and clip a gets no own "prop".
    EXPECT_EQ(setterCalls, 1);
    EXPECT_LT(clip(a)->findOwn(name("prop"), NameCase::Sensitive), 0);

    // Paths resolve from each entry; only clips can take "/".
    set("/c:v", ScriptValue::integer(6));
    EXPECT_EQ(getMember(context, clip(c), name("v")), ScriptValue::integer(6));
    set("_level5.x.v", ScriptValue::integer(7));
    EXPECT_EQ(getMember(context, clip(x), name("v")), ScriptValue::integer(7));

    // Version-4 mode: only the target.
    context.scope = nullptr;
    context.target = &b;
    setMode(4, true);
    set("v4", ScriptValue::integer(8));
    EXPECT_EQ(getMember(context, clip(b), name("v4")), ScriptValue::integer(8));
}

TEST_P(VariablesTest, ClipMembersAndClipReferences) {
    setMode(8, false);
    // A clip value is a clip reference that compares equal to the value of the clip's object,
    // prints as its dotted path, and is true.
    const ScriptValue bValue = clipValue(runtime, b);
    EXPECT_TRUE(bValue.isClipReference());
    EXPECT_EQ(bValue, runtime.objectValue(clip(b)));
    EXPECT_EQ(text(bValue), "_level0.a.b");
    EXPECT_TRUE(equals(context, bValue, clipValue(runtime, b)));
    EXPECT_FALSE(equals(context, bValue, clipValue(runtime, c)));
    EXPECT_TRUE(toBoolean(context, bValue));

    struct Case {
        Instance* on;
        const char* name;
        const char* expected; // text of the result
    };
    // Clip members cover child names, _parent, _root and _levelN. The root level has no _parent,
    // and an unknown name gives undefined.
    const Case cases[] = {
        {&a, "b", "_level0.a.b"},          {&b, "_parent", "_level0.a"}, {&b, "_root", "_level0"},
        {&level0, "_parent", "undefined"}, {&b, "_level5", "_level5"},   {&a, "missing", "undefined"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(text(getMember(context, clip(*test.on), name(test.name))), test.expected) << test.name;
    }
    EXPECT_EQ(getMember(context, clip(b), name("_global")), ScriptValue::fromRawObject(context.global));

    // Clips inherit the MovieClip class; version 8 gives a child's object the class on access.
    GcRoot<ScriptObject> movieClipClass(gc, runtime.newObject(ObjectClass::Function));
    GcRoot<ScriptObject> movieClipPrototype(gc, object());
    ASSERT_TRUE(setMember(context, movieClipPrototype.get(), name("method"), ScriptValue::integer(9)));
    ASSERT_TRUE(setMember(context, movieClipClass.get(), name("prototype"),
                          ScriptValue::fromRawObject(movieClipPrototype.get())));
    ASSERT_TRUE(setMember(context, context.global, name("MovieClip"),
                          ScriptValue::fromRawObject(movieClipClass.get())));
    // c has no prototype yet but still finds "method", which is reached through the global
    // MovieClip class at lookup time.
    EXPECT_EQ(getMember(context, clip(c), name("method")), ScriptValue::integer(9));
    EXPECT_EQ(clip(c)->prototype(), nullptr);
    // Reading c as a member of level0 at version 8 gives c's object the MovieClip prototype.
    getMember(context, clip(level0), name("c"));
    EXPECT_EQ(clip(c)->prototype(), movieClipPrototype.get());

    // A clip that goes away: its references resolve to nothing, its object stays usable.
    ScriptObject* bObject = clip(b);
    ASSERT_TRUE(setMember(context, bObject, name("kept"), ScriptValue::integer(1)));
    // Moves the target off b before b is destroyed, so the context keeps no pointer to the freed
    // instance.
    context.target = &a;
    const int64_t index = a.indexOfChild(b);
    ASSERT_GE(index, 0);
    // takeChild hands b out of a, and reset destroys it.
    a.takeChild(static_cast<size_t>(index)).reset();
    gc.collect();
    // Once the instance is gone, the reference resolves to no object and prints as empty. The
    // object itself is detached but keeps its own members.
    EXPECT_EQ(ScriptRuntime::objectOf(bValue), nullptr);
    EXPECT_EQ(text(bValue), "");
    EXPECT_EQ(bObject->clipInstance(), nullptr);
    EXPECT_EQ(getMember(context, bObject, name("kept")), ScriptValue::integer(1));
    EXPECT_TRUE(getMember(context, clip(a), name("b")).isUndefined());
}

TEST_P(VariablesTest, SplitsAtTheLastSeparator) {
    struct Case {
        bool version4Mode;
        const char* name;
        const char* path;
        const char* variable;
    };
    // Outside version-4 mode the split falls at the last '.' or ':', so "a:b.c" splits into "a:b"
    // and "c". In version-4 mode only ':' splits, except for scroll and maxscroll after a dot.
    const Case cases[] = {
        {false, "a.b.c", "a.b", "c"},      {false, "/a/b:c", "/a/b", "c"},
        {true, "a.b.c", "", "a.b.c"},      {true, "/a:b", "/a", "b"},
        {true, "t.scroll", "t", "scroll"}, {true, "t.maxscroll", "t", "maxscroll"},
        {false, "plain", "", "plain"},     {false, "a:b.c", "a:b", "c"},
    };
    for (const Case& test : cases) {
        std::u16string_view path;
        std::u16string_view variable;
        const std::u16string text = utf8ToUtf16(test.name);
        splitVariablePath(text, test.version4Mode, path, variable);
        EXPECT_EQ(utf16ToUtf8(path), test.path) << test.name;
        EXPECT_EQ(utf16ToUtf8(variable), test.variable) << test.name;
    }
}

// Hostile names and paths built from every syntax piece: lookups end, never crash, and leave no
// abort behind.
TEST_P(VariablesTest, HostilePathsAreHandled) {
    // Pieces include invalid UTF-8 bytes, a level number too large to be real, an empty string,
    // case variants and doubled separators.
    const char* pieces[] = {"/",        ".",     ":",       "..", "_level0",   "_level5", "_level99999999999",
                            "_parent",  "_root", "_global", "a",  "b",         "x",       "_LEVEL0",
                            "\xC3\xA9", "\xFF",  "",        "_x", "__proto__", "0",       "_vexel5",
                            ":/",       "//"};
    const std::string longComponent(300, 'z');
    // A fixed-seed linear congruential generator, so every run builds the same names. Each call
    // returns 15 bits, 0 to 32767.
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // Ten times fewer rounds when every allocation triggers a collection, since each round
    // allocates.
    const int count = GetParam() == GcHeapChecks::kCollectEveryAllocation ? 150 : 1500;
    for (int i = 0; i < count; ++i) {
        std::string text;
        // 0 to 7 pieces per name; about 1 piece in 50 is the 300-character component.
        const int length = static_cast<int>(next() % 8);
        for (int j = 0; j < length; ++j) {
            text += next() % 50 == 0 ? longComponent : std::string(pieces[next() % std::size(pieces)]);
        }
        // Versions 4 to 10. Version-4 mode is drawn about one time in four but is cleared for any
        // version above 4.
        setMode(static_cast<int>(4 + next() % 7), next() % 4 == 0);
        if (context.version > 4) {
            context.version4Mode = false;
        }
        const ScriptValue nameValue = str(text);
        getVariable(context, nameValue);
        if (next() % 2 == 0) {
            setVariable(context, nameValue, ScriptValue::integer(i));
        }
        resolveTarget(context, clip(b), utf8ToUtf16(text));
        FrameTarget frame;
        EXPECT_FALSE(resolveFrame(context, nameValue, frame)); // no clip here has a timeline
        // No lookup may leave an abort request set.
        EXPECT_FALSE(runtime.abortRequested()) << text;
    }
}

VALUES_TEST_SUITE(VariablesTest);

} // namespace
} // namespace vexel::actions::test

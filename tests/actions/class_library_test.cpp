// The global object after its setup: the natively made part, the class library that the
// embedded bootstrap movie binds (checked against a golden table of names, native numbers, flags
// and version gates), gate visibility by version, the pseudo-clip, and a bootstrap movie that
// does not decode.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action_scheduler.h"
#include "actions/bootstrap_movie.h"
#include "actions/conversions.h"
#include "actions/global_setup.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/script_runtime.h"
#include "actions/target_path.h"
#include "base/text.h"
#include "display/display_list.h"
#include "display/timeline_hooks.h"

namespace vexel::actions {
namespace {

using namespace PropertyFlag;

// The rows' flags are compared as whole values, so every bit a slot carries, such as a version
// gate, has to be ORed onto these constants. The accessor bit is the one exception: the test adds
// it itself.
constexpr uint16_t kMethod = kDontEnum | kDontDelete;               // ASSetPropFlags(proto, null, 3)
constexpr uint16_t kConstant = kDontEnum | kDontDelete | kReadOnly; // flags 7
constexpr uint16_t kGlobal = kDontEnum;                             // every global property at the end

// Members in destruction order: the interpreter (and the pseudo-clips it owns) before the
// display list, the runtime and the collector.
struct Library {
    // Members are built in declaration order, so the collector exists before the runtime and the
    // hooks before the display list. The interpreter comes last, after the runtime knows the
    // display list. The global object with its class library is in place once it exists, because
    // the tests read it right after construction.
    explicit Library(const GcSettings& settings = {})
        : collector(settings), runtime(collector), displayList(hooks) {
        runtime.setDisplayList(&displayList);
        interpreter = std::make_unique<Interpreter>(runtime, scheduler, host);
    }
    // Releasing the interpreter in the body makes it go before every other member, whatever order
    // the members are declared in.
    ~Library() { interpreter.reset(); }

    // A context for code of one version: version and rootVersion get the same number, so a gate
    // sees that version whichever of the two it reads.
    ExecutionContext context(int version) {
        ExecutionContext made;
        made.runtime = &runtime;
        made.version = version;
        made.rootVersion = version;
        made.global = interpreter->globalObject();
        made.calls = interpreter.get();
        return made;
    }

    // Declared first so that it is destroyed last, after every member that allocates on it.
    Collector collector;
    ScriptRuntime runtime;
    TimelineHooks hooks;
    DisplayList displayList;
    ActionScheduler scheduler;
    InterpreterHost host;
    std::unique_ptr<Interpreter> interpreter;
};

// The result of findPath: the object searched last and the slot of the name in it. slot is -1 when
// the name is not an own property there, and holder is null when an earlier step did not lead to
// an object.
struct Found {
    ScriptObject* holder = nullptr;
    int32_t slot = -1;
};

// A dotted path of own properties from an object, gates ignored ("String.prototype.substr").
Found findPath(ScriptRuntime& runtime, ScriptObject* start, std::string_view path) {
    // Each pass interns the part before the first dot and looks it up among the current object's
    // own properties only, so prototypes are never searched. For "String.prototype.substr" the
    // passes look up "String" on the start object, "prototype" on its value and "substr" on that,
    // and return String.prototype with the slot of substr.
    ScriptObject* current = start;
    for (;;) {
        // On the last part find gives npos and substr(0, npos) takes the whole rest, so the last
        // name is still looked up before the walk returns.
        const size_t dot = path.find('.');
        ScriptName* name = runtime.internAscii(path.substr(0, dot));
        // A value along the path that is not an object makes current null, which ends the walk on
        // the next pass with slot -1.
        const int32_t slot = current != nullptr ? current->findOwn(name, NameCase::Sensitive) : -1;
        if (slot < 0 || dot == std::string_view::npos) {
            return {current, slot};
        }
        current = ScriptRuntime::objectOf(current->valueAt(static_cast<uint32_t>(slot)));
        // Drops the name and its dot, so the next pass starts at the following part.
        path.remove_prefix(dot + 1);
    }
}

// How a row is checked. Native is a native function, Accessor a getter and setter pair, Class a
// native constructor and ScriptClass a constructor written in script. Both class kinds must have a
// prototype whose constructor points back at them.
enum class Kind { Native, Accessor, Class, ScriptClass };

// table and index are the native numbers of the function, or of the getter for an accessor.
// ScriptClass rows carry 0, and their numbers are never compared.
struct NativeRow {
    const char* path;
    Kind kind;
    int32_t table;
    int32_t index;
    uint16_t flags;
};

// A representative set: every class constructor, the first and last name of every method table,
// the statics, the global functions.
const NativeRow kNatives[] = {
    {"ASSetPropFlags", Kind::Native, 1, 0, kGlobal},
    {"ASSetNative", Kind::Native, 4, 0, kGlobal},
    {"ASSetNativeAccessor", Kind::Native, 4, 1, kGlobal},
    {"escape", Kind::Native, 100, 0, kGlobal},
    {"trace", Kind::Native, 100, 4, kGlobal},
    {"updateAfterEvent", Kind::Native, 9, 0, kGlobal},
    {"isNaN", Kind::Native, 200, 18, kGlobal},
    {"isFinite", Kind::Native, 200, 19, kGlobal},
    {"setInterval", Kind::Native, 250, 0, kGlobal},
    {"clearInterval", Kind::Native, 250, 1, kGlobal},
    {"setTimeout", Kind::Native, 250, 2, kGlobal},
    {"clearTimeout", Kind::Native, 250, 1, kGlobal},
    // The 19 ASconstructor classes, and Object and Function made natively.
    {"Object", Kind::Class, 101, 9, kGlobal},
    {"Function", Kind::Class, 101, 9, kGlobal | kVersion6},
    {"Number", Kind::Class, 106, 2, kGlobal},
    {"Boolean", Kind::Class, 107, 2, kGlobal},
    {"Date", Kind::Class, 103, 256, kGlobal},
    {"String", Kind::Class, 251, 0, kGlobal},
    {"Array", Kind::Class, 252, 0, kGlobal},
    {"Sound", Kind::Class, 500, 17, kGlobal},
    {"XMLNode", Kind::Class, 253, 0, kGlobal},
    {"XML", Kind::Class, 253, 9, kGlobal},
    {"LoadVars", Kind::Class, 253, 13, kGlobal},
    {"Button", Kind::Class, 105, 0, kGlobal},
    {"TextField", Kind::Class, 104, 0, kGlobal},
    {"TextField.StyleSheet", Kind::Class, 113, 0, kMethod},
    {"TextFormat", Kind::Class, 110, 0, kGlobal},
    {"Video", Kind::Class, 667, 0, kGlobal},
    {"TextRenderer", Kind::Class, 2150, 0, kGlobal},
    {"LocalConnection", Kind::Class, 2200, 6, kGlobal},
    {"MovieClipLoader", Kind::Class, 112, 0, kGlobal},
    {"PrintJob", Kind::Class, 111, 0, kGlobal},
    {"TextSnapshot", Kind::Class, 1067, 0, kGlobal},
    {"vexel.display.BitmapData", Kind::Class, 1100, 0, 0},
    {"vexel.geom.ColorTransform", Kind::Class, 1105, 0, 0},
    // Script-function classes.
    {"MovieClip", Kind::ScriptClass, 0, 0, kGlobal},
    {"XMLSocket", Kind::ScriptClass, 0, 0, kGlobal},
    {"AsBroadcaster", Kind::ScriptClass, 0, 0, kGlobal},
    {"Color", Kind::ScriptClass, 0, 0, kGlobal},
    {"NetConnection", Kind::ScriptClass, 0, 0, kGlobal},
    {"NetStream", Kind::ScriptClass, 0, 0, kGlobal},
    {"Camera", Kind::ScriptClass, 0, 0, kGlobal},
    {"Microphone", Kind::ScriptClass, 0, 0, kGlobal},
    {"SharedObject", Kind::ScriptClass, 0, 0, kGlobal},
    {"ContextMenuItem", Kind::ScriptClass, 0, 0, kGlobal},
    {"ContextMenu", Kind::ScriptClass, 0, 0, kGlobal},
    // Statics.
    {"Object.registerClass", Kind::Native, 101, 8, kMethod},
    {"Date.UTC", Kind::Native, 103, 257, kMethod},
    {"String.fromCharCode", Kind::Native, 251, 14, kMethod},
    {"TextField.getFontList", Kind::Native, 104, 201, kMethod},
    {"AsBroadcaster.broadcastMessage", Kind::Native, 101, 12, kMethod},
    {"System.showSettings", Kind::Native, 2107, 0, kMethod},
    {"System.setClipboard", Kind::Native, 1066, 0, kMethod},
    {"SharedObject.getLocal", Kind::Native, 2106, 204, kMethod},
    {"SharedObject.getRemote", Kind::Native, 2106, 205, kMethod},
    {"SharedObject.deleteAll", Kind::Native, 2106, 206, kMethod},
    {"SharedObject.getDiskUsage", Kind::Native, 2106, 207, kMethod},
    // Method tables: first and last names.
    {"Object.prototype.watch", Kind::Native, 101, 0, kMethod | kVersion6},
    {"Object.prototype.valueOf", Kind::Native, 101, 3, kMethod},
    {"Object.prototype.isPropertyEnumerable", Kind::Native, 101, 7, kMethod | kVersion6},
    {"Function.prototype.call", Kind::Native, 101, 10, kMethod | kVersion6},
    {"Function.prototype.apply", Kind::Native, 101, 11, kMethod | kVersion6},
    {"Number.prototype.valueOf", Kind::Native, 106, 0, kMethod},
    {"Number.prototype.toString", Kind::Native, 106, 1, kMethod},
    {"Boolean.prototype.valueOf", Kind::Native, 107, 0, kMethod},
    {"Boolean.prototype.toString", Kind::Native, 107, 1, kMethod},
    {"Date.prototype.getFullYear", Kind::Native, 103, 0, kMethod},
    {"Date.prototype.setYear", Kind::Native, 103, 20, kMethod},
    {"Date.prototype.getUTCFullYear", Kind::Native, 103, 128, kMethod},
    {"Date.prototype.setUTCMilliseconds", Kind::Native, 103, 143, kMethod},
    {"Date.prototype.valueOf", Kind::Native, 103, 16, kMethod},
    {"String.prototype.valueOf", Kind::Native, 251, 1, kMethod},
    {"String.prototype.substr", Kind::Native, 251, 13, kMethod},
    {"Array.prototype.push", Kind::Native, 252, 1, kMethod},
    {"Array.prototype.sortOn", Kind::Native, 252, 12, kMethod},
    {"Math.abs", Kind::Native, 200, 0, kMethod},
    {"Math.random", Kind::Native, 200, 11, kMethod},
    {"Math.pow", Kind::Native, 200, 17, kMethod},
    {"Sound.prototype.getPan", Kind::Native, 500, 0, kMethod},
    {"Sound.prototype.areSoundsInaccessible", Kind::Native, 500, 16, kMethod | kVersion9},
    {"Sound.prototype.checkPolicyFile", Kind::Accessor, 500, 18, kMethod},
    {"MovieClip.prototype.attachMovie", Kind::Native, 900, 0, kMethod},
    {"MovieClip.prototype.getNextHighestDepth", Kind::Native, 900, 22, kMethod | kVersion7},
    {"MovieClip.prototype.getRect", Kind::Native, 900, 26, kMethod | kVersion8},
    {"MovieClip.prototype.createEmptyMovieClip", Kind::Native, 901, 0, kMethod | kVersion6},
    {"MovieClip.prototype.beginBitmapFill", Kind::Native, 901, 11, kMethod | kVersion8},
    {"MovieClip.prototype.createTextField", Kind::Native, 104, 200, kMethod},
    {"MovieClip.prototype.tabIndex", Kind::Accessor, 900, 200, kMethod},
    {"MovieClip.prototype._lockroot", Kind::Accessor, 900, 300, kMethod},
    {"MovieClip.prototype.scrollRect", Kind::Accessor, 900, 405, kMethod | kVersion8},
    {"MovieClip.prototype.transform", Kind::Accessor, 900, 419, kMethod | kVersion8},
    {"MovieClip.prototype.blendMode", Kind::Accessor, 900, 500, kMethod | kVersion8},
    {"MovieClip.prototype.forceSmoothing", Kind::Accessor, 900, 502, kMethod | kVersion8},
    {"MovieClip.prototype.scale9Grid", Kind::Accessor, 901, 12, kMethod | kVersion8},
    {"Button.prototype.getDepth", Kind::Native, 105, 3, kMethod},
    {"Button.prototype.scale9Grid", Kind::Accessor, 105, 4, kMethod | kVersion8},
    {"Button.prototype.blendMode", Kind::Accessor, 105, 10, kMethod | kVersion8},
    {"TextField.prototype.replaceSel", Kind::Native, 104, 100, kMethod | kVersion6},
    {"TextField.prototype.replaceText", Kind::Native, 104, 107, kMethod | kVersion7},
    {"TextField.prototype.gridFitType", Kind::Accessor, 104, 300, kMethod | kVersion8},
    {"TextField.prototype.filters", Kind::Accessor, 104, 308, kMethod | kVersion8},
    {"TextField.StyleSheet.prototype.update", Kind::Native, 113, 100, kMethod | kVersion7},
    {"TextField.StyleSheet.prototype.parseColor", Kind::Native, 113, 103, kMethod | kVersion7},
    {"XMLNode.prototype.cloneNode", Kind::Native, 253, 1, kMethod},
    {"XMLNode.prototype.getPrefixForNamespace", Kind::Native, 253, 8, kMethod},
    {"XML.prototype.createElement", Kind::Native, 253, 10, kMethod},
    {"XML.prototype.parseXML", Kind::Native, 253, 12, kMethod},
    {"LoadVars.prototype.load", Kind::Native, 301, 0, kMethod},
    {"LoadVars.prototype.decode", Kind::Native, 301, 3, kMethod},
    {"XMLSocket.prototype.connect", Kind::Native, 400, 0, kMethod},
    {"XMLSocket.prototype.close", Kind::Native, 400, 2, kMethod},
    {"Selection.getBeginIndex", Kind::Native, 600, 0, kMethod},
    {"Selection.setSelection", Kind::Native, 600, 5, kMethod},
    {"Color.prototype.setRGB", Kind::Native, 700, 0, kMethod},
    {"Color.prototype.getTransform", Kind::Native, 700, 3, kMethod},
    {"Mouse.show", Kind::Native, 5, 0, kMethod},
    {"Mouse.hide", Kind::Native, 5, 1, kMethod},
    {"Key.getAscii", Kind::Native, 800, 0, kMethod},
    {"Key.isAccessible", Kind::Native, 800, 4, kMethod},
    {"Stage.scaleMode", Kind::Accessor, 666, 1, kMethod},
    {"Stage.displayState", Kind::Accessor, 666, 11, kMethod},
    {"Stage.fullScreenSourceRect", Kind::Accessor, 666, 100, kMethod | kVersion9},
    {"Stage.wmodeGPU", Kind::Accessor, 666, 106, kMethod | kVersion10},
    {"Video.prototype.attachVideo", Kind::Native, 667, 1, kMethod | kVersion6},
    {"Video.prototype.clear", Kind::Native, 667, 2, kMethod | kVersion6},
    {"Accessibility.isActive", Kind::Native, 1999, 0, kMethod | kVersion6},
    {"Accessibility.updateProperties", Kind::Native, 1999, 2, kMethod | kVersion6},
    {"NetConnection.prototype.connect", Kind::Native, 2100, 0, kMethod | kVersion6},
    {"NetConnection.prototype.addHeader", Kind::Native, 2100, 3, kMethod | kVersion6},
    {"NetStream.prototype.close", Kind::Native, 2101, 0, kMethod | kVersion6},
    {"NetStream.prototype.setBufferTime", Kind::Native, 2101, 4, kMethod | kVersion6},
    {"NetStream.prototype.getInfo", Kind::Native, 2101, 343, kMethod | kVersion10},
    {"NetStream.prototype.checkPolicyFile", Kind::Accessor, 2101, 5, kMethod},
    {"NetStream.prototype.maxPauseBufferTime", Kind::Accessor, 2101, 400, kMethod | kVersion10},
    {"Camera.prototype.setMode", Kind::Native, 2102, 0, kMethod | kVersion6},
    {"Camera.prototype.setCursor", Kind::Native, 2102, 5, kMethod | kVersion6},
    {"Microphone.prototype.setSilenceLevel", Kind::Native, 2104, 0, kMethod | kVersion6},
    {"Microphone.prototype.setEncodeQuality", Kind::Native, 2104, 6, kMethod | kVersion10},
    {"SharedObject.prototype.connect", Kind::Native, 2106, 0, kMethod | kVersion6},
    {"SharedObject.prototype.clear", Kind::Native, 2106, 6, kMethod | kVersion6},
    {"System.exactSettings", Kind::Accessor, 2107, 1, kMethod},
    {"System.useCodepage", Kind::Accessor, 2107, 3, kMethod},
    {"LocalConnection.prototype.connect", Kind::Native, 2200, 0, kMethod | kVersion6},
    {"LocalConnection.prototype.domain", Kind::Native, 2200, 3, kMethod | kVersion6},
    {"LocalConnection.prototype.isPerUser", Kind::Accessor, 2200, 4, kMethod | kVersion10},
    {"MovieClipLoader.prototype.loadClip", Kind::Native, 112, 100, kMethod | kVersion7},
    {"MovieClipLoader.prototype.unloadClip", Kind::Native, 112, 102, kMethod | kVersion7},
    {"PrintJob.prototype.start", Kind::Native, 111, 100, kMethod | kVersion7},
    {"PrintJob.prototype.send", Kind::Native, 111, 102, kMethod | kVersion7},
    {"vexel.display.BitmapData.prototype.getPixel", Kind::Native, 1100, 1, kMethod | kVersion8},
    {"vexel.display.BitmapData.prototype.compare", Kind::Native, 1100, 24, kMethod | kVersion8},
    {"vexel.geom.ColorTransform.prototype.redMultiplier", Kind::Accessor, 1105, 101, kMethod | kVersion8},
    {"vexel.geom.ColorTransform.prototype.rgb", Kind::Accessor, 1105, 117, kMethod | kVersion8},
};

// Walks every row from the global object and checks its flags, the native numbers of its function
// and, for classes, the prototype link in both directions.
TEST(ClassLibrary, BindsEveryNameToItsNativeWithItsFlags) {
    Library library;
    ScriptObject* global = library.interpreter->globalObject();
    for (const NativeRow& row : kNatives) {
        SCOPED_TRACE(row.path);
        const Found found = findPath(library.runtime, global, row.path);
        // An ASSERT inside the loop ends the whole test at the first missing path, and
        // SCOPED_TRACE names the row in that failure.
        ASSERT_GE(found.slot, 0);
        const auto slot = static_cast<uint32_t>(found.slot);
        // The rows leave out the accessor bit, so it is added here for accessor rows only.
        const uint16_t expectedFlags = row.kind == Kind::Accessor ? row.flags | kAccessor : row.flags;
        EXPECT_EQ(found.holder->flagsAt(slot), expectedFlags);
        ScriptValue value = found.holder->valueAt(slot);
        if (row.kind == Kind::Accessor) {
            // The accessor is found by the name held in the slot. Its setter has the number after
            // the getter's: MovieClip.prototype.tabIndex is 900/200 to get and 900/201 to set.
            const Accessor* accessor =
                found.holder->findAccessor(found.holder->nameAt(slot), NameCase::Sensitive);
            ASSERT_NE(accessor, nullptr);
            const ScriptFunction* setter = functionOf(accessor->setter.get());
            ASSERT_NE(setter, nullptr);
            EXPECT_EQ(setter->nativeTable(), row.table);
            EXPECT_EQ(setter->nativeIndex(), row.index + 1);
            // From here on the getter takes the place of the slot's value, so the function checks
            // below apply to it.
            value = accessor->getter.get();
        }
        // A binding whose value is not a function fails here.
        ScriptFunction* function = functionOf(value);
        ASSERT_NE(function, nullptr);
        if (row.kind == Kind::ScriptClass) {
            EXPECT_FALSE(function->isNative());
        } else {
            EXPECT_EQ(function->nativeTable(), row.table);
            EXPECT_EQ(function->nativeIndex(), row.index);
        }
        if (row.kind == Kind::Class || row.kind == Kind::ScriptClass) {
            // The constructor itself is the start object, so prototype is looked up among the
            // function's own properties.
            const Found prototype = findPath(library.runtime, function, "prototype");
            ASSERT_GE(prototype.slot, 0);
            ScriptObject* prototypeObject =
                ScriptRuntime::objectOf(prototype.holder->valueAt(prototype.slot));
            ASSERT_NE(prototypeObject, nullptr);
            const Found constructor = findPath(library.runtime, prototypeObject, "constructor");
            ASSERT_GE(constructor.slot, 0);
            // The prototype's constructor must be the very function found for the row, compared by
            // identity.
            EXPECT_EQ(ScriptRuntime::objectOf(prototypeObject->valueAt(constructor.slot)), function);
        }
    }
}

struct ValueRow {
    const char* path;
    double number;
    uint16_t flags;
};

// Constants must carry kConstant, read-only included. The global NaN and Infinity carry only
// kDontEnum.
const ValueRow kConstants[] = {
    {"Number.MAX_VALUE", 1.7976931348623157e308, kConstant},
    {"Number.MIN_VALUE", 5e-324, kConstant},
    {"Number.POSITIVE_INFINITY", INFINITY, kConstant},
    {"Number.NEGATIVE_INFINITY", -INFINITY, kConstant},
    {"Number.NaN", NAN, kConstant},
    {"Array.CASEINSENSITIVE", 1, kConstant},
    {"Array.NUMERIC", 16, kConstant},
    {"Math.E", 2.718281828459045, kConstant},
    {"Math.PI", 3.141592653589793, kConstant},
    {"Math.SQRT1_2", 0.7071067811865476, kConstant},
    {"Math.SQRT2", 1.4142135623730951, kConstant},
    {"Key.BACKSPACE", 8, kConstant},
    {"Key.DELETEKEY", 46, kConstant},
    {"Key.LEFT", 37, kConstant},
    {"Key.UP", 38, kConstant},
    {"NaN", NAN, kGlobal},
    {"Infinity", INFINITY, kGlobal},
};

// Each constant is found by path with gates ignored, then compared by value and by flags.
TEST(ClassLibrary, ConstantsHaveTheirValuesAndFlags) {
    Library library;
    ExecutionContext context = library.context(8);
    for (const ValueRow& row : kConstants) {
        SCOPED_TRACE(row.path);
        const Found found = findPath(library.runtime, library.interpreter->globalObject(), row.path);
        ASSERT_GE(found.slot, 0);
        EXPECT_EQ(found.holder->flagsAt(found.slot), row.flags);
        // Values go through toNumber in a version-8 context, so a constant such as Key.LEFT
        // compares as the double 37 however it is stored.
        const double value = toNumber(context, found.holder->valueAt(found.slot));
        // NaN never equals itself, so a NaN row only checks that the value is NaN as well.
        if (std::isnan(row.number)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_EQ(value, row.number);
        }
    }
    // The odd global bound to a table this player does not have.
    const Found redraw = findPath(library.runtime, library.interpreter->globalObject(), "showRedrawRegions");
    ASSERT_GE(redraw.slot, 0);
    // The slot exists, so the name is bound, but its value reads undefined.
    EXPECT_TRUE(redraw.holder->valueAt(redraw.slot).isUndefined());
}

// Checks the prototype links. Object.prototype ends the chain and Function.prototype leads to it.
// Every function checked here, whether a constructor, a native such as Math.abs or the
// script-written MovieClip, links to Function.prototype. XML.prototype inherits from
// XMLNode.prototype.
TEST(ClassLibrary, PrototypeChainsOfTheNativeClasses) {
    Library library;
    ScriptObject* global = library.interpreter->globalObject();
    // Gives the object a path leads to, or null when a step is missing or the value found is not
    // an object.
    const auto object = [&](std::string_view path) {
        const Found found = findPath(library.runtime, global, path);
        return found.slot >= 0 ? ScriptRuntime::objectOf(found.holder->valueAt(found.slot)) : nullptr;
    };
    ScriptObject* objectPrototype = object("Object.prototype");
    ScriptObject* functionPrototype = object("Function.prototype");
    ASSERT_NE(objectPrototype, nullptr);
    ASSERT_NE(functionPrototype, nullptr);
    EXPECT_EQ(objectPrototype->prototype(), nullptr);
    EXPECT_EQ(functionPrototype->prototype(), objectPrototype);
    EXPECT_EQ(object("Object")->prototype(), functionPrototype);
    EXPECT_EQ(object("Function")->prototype(), functionPrototype);
    EXPECT_EQ(object("Array.prototype")->prototype(), objectPrototype);
    EXPECT_EQ(object("Math.abs")->prototype(), functionPrototype);
    EXPECT_EQ(object("XML.prototype")->prototype(), object("XMLNode.prototype"));
    EXPECT_EQ(object("MovieClip")->prototype(), functionPrototype);
    // Functions written in the library keep its version-8 rules whoever calls them.
    EXPECT_EQ(functionOf(library.runtime.objectValue(object("AsBroadcaster.addListener")))->version(), 8);
}

// getMember applies the version gates that findPath ignores. Each case names the last version for
// which the name must not give a function.
TEST(ClassLibrary, VersionGatesHideNamesFromOlderMovies) {
    Library library;
    ScriptObject* global = library.interpreter->globalObject();
    struct Case {
        const char* holder;
        const char* name;
        int hiddenUpTo; // visible from the next version on
    };
    const Case cases[] = {
        {"MovieClipLoader.prototype", "loadClip", 6}, {"Object.prototype", "watch", 5},
        {"MovieClip.prototype", "getRect", 7},        {"Sound.prototype", "areSoundsInaccessible", 8},
        {"NetStream.prototype", "getInfo", 9},        {"MovieClip.prototype", "play", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.holder) + "." + c.name);
        const Found holderSlot = findPath(library.runtime, global, c.holder);
        ASSERT_GE(holderSlot.slot, 0);
        ScriptObject* holder = ScriptRuntime::objectOf(holderSlot.holder->valueAt(holderSlot.slot));
        // Each case is asked at its last hidden version and at the one after. For getRect
        // (hiddenUpTo 7), version 7 must give no function and version 8 must give one. Versions
        // below 5 are not asked.
        for (int version : {c.hiddenUpTo, c.hiddenUpTo + 1}) {
            if (version < 5) {
                continue;
            }
            ExecutionContext context = library.context(version);
            const ScriptValue value = getMember(context, holder, library.runtime.internAscii(c.name));
            EXPECT_EQ(functionOf(value) != nullptr, version > c.hiddenUpTo) << "version " << version;
        }
    }
    // The Function class itself is gated to version 6 on the global object.
    ExecutionContext five = library.context(5);
    ExecutionContext six = library.context(6);
    // The gate sits on the global object's own slot for Function (kVersion6 in its row), so a
    // version-5 read gives undefined.
    EXPECT_TRUE(getMember(five, global, library.runtime.internAscii("Function")).isUndefined());
    EXPECT_NE(functionOf(getMember(six, global, library.runtime.internAscii("Function"))), nullptr);
}

// Manual triggering leaves the heap checks as the only source of collections. The whole setup runs
// while the Library is built, so every allocation there is followed by a collection and a heap
// check. The two lookups afterwards are spot checks that the result is complete.
TEST(ClassLibrary, SetUpSurvivesACollectionAtEveryAllocation) {
    // Everything the setup holds while it allocates (the pseudo-clip's object, natives not yet
    // stored, the bootstrap function) must be reachable; the collector checks its heap each time.
    Library library(
        GcSettings{.trigger = GcTrigger::kManual, .heapChecks = GcHeapChecks::kCollectEveryAllocation});
    const Found found = findPath(library.runtime, library.interpreter->globalObject(), "Key.LEFT");
    ASSERT_GE(found.slot, 0);
    EXPECT_EQ(found.holder->valueAt(found.slot).asInteger(), 37);
    const Found pow = findPath(library.runtime, library.interpreter->globalObject(), "Math.pow");
    ASSERT_GE(pow.slot, 0);
    // 17 is the number that Math.pow's row in kNatives gives.
    EXPECT_EQ(functionOf(pow.holder->valueAt(pow.slot))->nativeIndex(), 17);
}

// The global object is backed by a pseudo-clip at kGlobalLevel, which the display list does not
// hold as a level clip. _global reads back the global object itself and converts to the text
// "_global". Enumeration yields no names because the global properties are all DontEnum.
TEST(ClassLibrary, GlobalObjectIsALevel15999PseudoClipThatEnumeratesNothing) {
    Library library;
    ScriptObject* global = library.interpreter->globalObject();
    ASSERT_TRUE(global->isClipObject());
    Instance* pseudo = global->clipInstance();
    ASSERT_NE(pseudo, nullptr);
    // The interpreter's own global object has the pseudo-clip registered under 0.
    EXPECT_EQ(pseudo, library.interpreter->globalObjects().pseudoClip(0));
    EXPECT_EQ(levelNumberOf(*pseudo), kGlobalLevel);
    EXPECT_EQ(library.displayList.levelClip(kGlobalLevel), nullptr);
    ExecutionContext context = library.context(8);
    const ScriptValue globalValue = getMember(context, global, library.runtime.internAscii("_global"));
    EXPECT_EQ(ScriptRuntime::objectOf(globalValue), global);
    EXPECT_EQ(utf16ToUtf8(toText(context, globalValue)), "_global");
    std::vector<ScriptName*> names;
    enumerateNames(context, global, names);
    EXPECT_TRUE(names.empty());
}

// Cuts the bootstrap movie in half, which bootstrapActions rejects (see the truncation cases
// below), and sets up a fresh global object with it. Only the natively made names remain, all
// DontEnum, in their slot order.
TEST(ClassLibrary, BrokenBootstrapMovieLeavesTheNativelyMadePart) {
    Library library;
    GlobalObjects& globals = library.interpreter->globalObjects();
    std::vector<uint8_t> broken(classLibraryMovie().begin(), classLibraryMovie().end());
    broken.resize(broken.size() / 2);
    // Rooted so that the new global object survives any collection that setUp's allocations run.
    GcRoot<ScriptObject> global(library.collector, library.runtime.newObject(ObjectClass::Global, 7));
    globals.setUp(7, global.get(), broken);
    std::vector<std::string> names;
    // Slots without a name are skipped, so only bound properties are gathered.
    for (uint32_t slot = 0; slot < global->slotEnd(); ++slot) {
        if (global->nameAt(slot) != nullptr) {
            names.push_back(utf16ToUtf8(std::u16string(global->nameAt(slot)->text())));
            EXPECT_TRUE(global->flagsAt(slot) & kDontEnum) << names.back();
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"_global", "ASnative", "ASconstructor", "Object", "Function",
                                               "NaN", "Infinity"}));
    // The pseudo-clip that setUp attached to the object is the one registered under the number
    // passed to setUp.
    EXPECT_EQ(globals.pseudoClip(7), global->clipInstance());
}

// Calls a global binding function with the given arguments from version-8 code.
ScriptValue callGlobal(Library& library, const char* name, std::initializer_list<ScriptValue> arguments) {
    // Runs the global function with an undefined this from a version-8 context. A failed call is
    // reported through the EXPECT, and the default ScriptValue is returned.
    ExecutionContext context = library.context(8);
    const ScriptValue function = getMember(context, context.global, library.runtime.internAscii(name));
    const std::vector<ScriptValue> list(arguments);
    ScriptValue result;
    EXPECT_TRUE(library.interpreter->callFunction(context, function, ScriptValue::undefined(), list, result))
        << name;
    return result;
}

// Returns 0xFFFF when the name is not an own property, so absence shows up in the comparisons.
uint16_t flagsOf(Library& library, ScriptObject* object, const char* name) {
    const Found found = findPath(library.runtime, object, name);
    return found.slot >= 0 ? found.holder->flagsAt(found.slot) : uint16_t{0xFFFF};
}

// ASSetPropFlags(object, names, set, clear) clears first and then sets. b goes from kDontEnum |
// kReadOnly to kDontEnum | kDontDelete, a only gains kDontDelete, and d, which is not named, keeps
// 0.
TEST(BindingFunctions, SetPropFlagsClearsThenSetsAndNeverTouchesTheAccessorBit) {
    Library library;
    ExecutionContext context = library.context(8);
    GcRoot<ScriptObject> object(library.collector, library.runtime.newObject());
    // Each property is defined with the value 1 and exactly the given flags.
    const auto add = [&](const char* name, uint16_t flags) {
        defineProperty(context, object.get(), library.runtime.internAscii(name), ScriptValue::integer(1),
                       flags);
    };
    add("a", 0);
    add("b", kDontEnum | kReadOnly);
    add("c", 0);
    add("d", 0);
    const ScriptValue target = library.runtime.objectValue(object.get());
    // Clear 4, set 2 and the accessor bit (masked out); "7c" gates c to version 7; "e" is absent.
    callGlobal(library, "ASSetPropFlags",
               {target, library.runtime.makeAsciiString("a,b,7c,e"),
                ScriptValue::integer(kDontDelete | kAccessor), ScriptValue::integer(kReadOnly)});
    EXPECT_EQ(flagsOf(library, object.get(), "a"), kDontDelete);
    EXPECT_EQ(flagsOf(library, object.get(), "b"), kDontEnum | kDontDelete);
    // The digit prefix of "7c" adds the version-7 gate to c on top of kDontDelete.
    EXPECT_EQ(flagsOf(library, object.get(), "c"), kDontDelete | kVersion7);
    EXPECT_EQ(flagsOf(library, object.get(), "d"), 0);
    // A listed name that the object lacks is not created.
    EXPECT_EQ(flagsOf(library, object.get(), "e"), 0xFFFF);
    // Null names every property.
    callGlobal(library, "ASSetPropFlags", {target, ScriptValue::null(), ScriptValue::integer(kDontEnum)});
    // None of the properties gains the accessor bit here either.
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_TRUE(flagsOf(library, object.get(), name) & kDontEnum) << name;
        EXPECT_FALSE(flagsOf(library, object.get(), name) & kAccessor) << name;
    }
}

// ASSetNative(object, table, names, first index) counts indices from 3 in list order. The empty
// name between the commas binds nothing but still uses index 4, so min gets 5, pow 6 and max 7. A
// digit prefix gives a version gate: 6 gives kVersion6, 10 gives kVersion10, and 1 adds no flag to
// max.
TEST(BindingFunctions, SetNativeCountsIndicesAndTakesVersionPrefixes) {
    Library library;
    GcRoot<ScriptObject> object(library.collector, library.runtime.newObject());
    const ScriptValue target = library.runtime.objectValue(object.get());
    callGlobal(library, "ASSetNative",
               {target, ScriptValue::integer(200), library.runtime.makeAsciiString("abs,,6min,10pow,1max"),
                ScriptValue::integer(3)});
    struct Expected {
        const char* name;
        int32_t index;
        uint16_t flags;
    };
    for (const Expected& e : {Expected{"abs", 3, 0}, Expected{"min", 5, kVersion6},
                              Expected{"pow", 6, kVersion10}, Expected{"max", 7, 0}}) {
        SCOPED_TRACE(e.name);
        const Found found = findPath(library.runtime, object.get(), e.name);
        ASSERT_GE(found.slot, 0);
        EXPECT_EQ(found.holder->flagsAt(found.slot), e.flags);
        const ScriptFunction* function = functionOf(found.holder->valueAt(found.slot));
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->nativeTable(), 200);
        EXPECT_EQ(function->nativeIndex(), e.index);
    }
    // Four properties, because the empty name made none.
    EXPECT_EQ(object->liveCount(), 4u);
    // Accessors take two numbers per name; a table outside the registry binds nothing.
    callGlobal(library, "ASSetNativeAccessor",
               {target, ScriptValue::integer(666), library.runtime.makeAsciiString("x,8y"),
                ScriptValue::integer(10)});
    callGlobal(
        library, "ASSetNative",
        {target, ScriptValue::integer(1021), library.runtime.makeAsciiString("z"), ScriptValue::integer(0)});
    // ASSetNativeAccessor uses two indices per name from 10: x takes 10 and 11, and y takes 12 and
    // 13 along with the accessor bit and its version-8 gate.
    EXPECT_EQ(flagsOf(library, object.get(), "y"), kAccessor | kVersion8);
    // Table 1021 is not registered, so z is never defined, and ASnative(1021, 1) gives undefined
    // as well.
    EXPECT_EQ(flagsOf(library, object.get(), "z"), 0xFFFF);
    const Accessor* y = object->findAccessor(library.runtime.internAscii("y"), NameCase::Sensitive);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(functionOf(y->getter.get())->nativeIndex(), 12);
    EXPECT_EQ(functionOf(y->setter.get())->nativeIndex(), 13);
    EXPECT_TRUE(
        callGlobal(library, "ASnative", {ScriptValue::integer(1021), ScriptValue::integer(1)}).isUndefined());
}

// bootstrapActions must give actions for the embedded movie and nothing for any damaged copy of
// it.
TEST(BootstrapMovie, ActionsComeOnlyOutOfAWellFormedMovie) {
    const std::span<const uint8_t> movie = classLibraryMovie();
    ASSERT_GT(movie.size(), 8u);
    EXPECT_EQ(movie[0], 'Z');
    EXPECT_FALSE(bootstrapActions(movie).empty());
    std::vector<uint8_t> bytes(movie.begin(), movie.end());
    // Each change is applied to a fresh copy of the movie, and true means no actions came out.
    const auto broken = [&](auto change) {
        std::vector<uint8_t> copy = bytes;
        change(copy);
        return bootstrapActions(copy).empty();
    };
    // The damaged copies: too short for the first 8 bytes, a wrong first byte, one byte cut off
    // the end, and a changed byte in the middle.
    EXPECT_TRUE(broken([](std::vector<uint8_t>& b) { b.resize(7); }));
    EXPECT_TRUE(broken([](std::vector<uint8_t>& b) { b[0] = 'X'; }));
    EXPECT_TRUE(broken([](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }));
    EXPECT_TRUE(broken([](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x55; }));
    // A declared length past the cap, and one shorter than what inflates.
    EXPECT_TRUE(broken([](std::vector<uint8_t>& b) { b[7] = 0x10; }));
    // Bytes 7 and 4 lie in the declared length. Setting byte 7 to 0x10 pushes the length past the
    // cap, and lowering byte 4 by one makes it shorter than what the data inflates to.
    EXPECT_TRUE(broken([](std::vector<uint8_t>& b) { b[4] = static_cast<uint8_t>(b[4] - 1); }));
}

} // namespace
} // namespace vexel::actions

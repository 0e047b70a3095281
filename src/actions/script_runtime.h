// ScriptRuntime: what every rule of the action interpreter's value and object model shares for
// one player: the collector, the interned names (with the well-known ones), the shared empty
// string, the display list that clip paths walk, the clip property table, and the player-wide
// abort flag. The player makes one and keeps it for its lifetime (after its collector, before
// its display list's instances die, since clip objects are rooted by their instances).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "actions/name_table.h"
#include "actions/script_object.h"
#include "actions/script_string.h"
#include "actions/script_value.h"
#include "gc/gc.h"

namespace vexel {
class DisplayList;
}

namespace vexel::actions {

class ClipPropertyAccess;

// The clip event method names in bit order ("onLoad" 0 ... "onConstruct" 18; 17 has no name;
// 19..25 are listed but set no bit).
inline constexpr std::array<std::string_view, 26> kClipEventNames = {
    "onLoad",           "onEnterFrame", "onUnload",   "onMouseMove",  "onMouseDown",    "onMouseUp",
    "onKeyDown",        "onKeyUp",      "onData",     "onInitialize", "onPress",        "onRelease",
    "onReleaseOutside", "onRollOver",   "onRollOut",  "onDragOver",   "onDragOut",      "",
    "onConstruct",      "onChanged",    "onScroller", "onLoadStart",  "onLoadComplete", "onLoadError",
    "onLoadProgress",   "onLoadInit",
};

// Names the rules use, interned once.
struct KnownNames {
    ScriptName* empty = nullptr;
    ScriptName* proto = nullptr;               // "__proto__"
    ScriptName* resolve = nullptr;             // "__resolve"
    ScriptName* prototype = nullptr;           // "prototype"
    ScriptName* constructor = nullptr;         // "constructor"
    ScriptName* constructorInternal = nullptr; // "__constructor__"
    ScriptName* valueOf = nullptr;
    ScriptName* toString = nullptr;
    ScriptName* length = nullptr;
    ScriptName* thisName = nullptr;      // "this"
    ScriptName* global = nullptr;        // "_global"
    ScriptName* parent = nullptr;        // "_parent"
    ScriptName* root = nullptr;          // "_root"
    ScriptName* movieClip = nullptr;     // "MovieClip"
    ScriptName* button = nullptr;        // "Button"
    ScriptName* undefinedText = nullptr; // "undefined"
    ScriptName* nullText = nullptr;      // "null"
    ScriptName* trueText = nullptr;      // "true"
    ScriptName* falseText = nullptr;     // "false"
    ScriptName* arguments = nullptr;     // "arguments"
    ScriptName* callee = nullptr;        // "callee"
    ScriptName* superName = nullptr;     // "super"
};

class ScriptRuntime {
public:
    static constexpr int kMaxPrototypeSteps = 256;

    explicit ScriptRuntime(Collector& collector);
    ~ScriptRuntime();
    ScriptRuntime(const ScriptRuntime&) = delete;
    ScriptRuntime& operator=(const ScriptRuntime&) = delete;

    // False when the names or the empty string could not be made (memory ran out).
    bool isValid() const { return m_valid; }
    Collector& collector() const { return m_collector; }
    NameTable& names() { return m_names; }
    const KnownNames& known() const { return m_known; }

    // Value makers. Allocation failure gives undefined (the null pointer rule).
    // A double, canonical: integral and in [-2^31, 2^31) gives an integer word (-0 gives 0).
    ScriptValue makeNumber(double value);
    // Empty text gives the shared empty string; text over kMaxStringLength gives undefined.
    ScriptValue makeString(std::u16string text, StringOrigin origin = StringOrigin::Unicode);
    ScriptValue makeString(std::u16string_view text, StringOrigin origin = StringOrigin::Unicode);
    ScriptValue makeAsciiString(std::string_view text);
    ScriptValue emptyString() const { return ScriptValue::fromString(m_emptyString.get()); }
    ScriptName* intern(std::u16string_view text) { return m_names.intern(text); }
    // ASCII names the natives look up by literal ("Object", "push") are kept in a small cache.
    ScriptName* internAscii(std::string_view text);
    // The decimal name of an index ("0", "1", ...), the small ones kept after first use.
    ScriptName* indexName(size_t index);
    // A new object (null when memory runs out).
    ScriptObject* newObject(ObjectClass objectClass = ObjectClass::Object, uint32_t domain = 0);
    // An object as a value: a clip's object becomes a clip reference, null becomes undefined.
    ScriptValue objectValue(ScriptObject* object);
    // The object of an object value or of a clip reference whose clip still exists; null for
    // everything else.
    static ScriptObject* objectOf(ScriptValue value) {
        if (value.isObject()) {
            return value.asRawObject();
        }
        return value.isClipReference() ? liveClipObject(value) : nullptr;
    }

    // Display list that level paths ("_level5") search; set by the player.
    DisplayList* displayList() const { return m_displayList; }
    void setDisplayList(DisplayList* displayList) { m_displayList = displayList; }
    // The clip property table (GET_PROPERTY / SET_PROPERTY and "_x"-style names); may be null.
    ClipPropertyAccess* clipProperties() const { return m_clipProperties; }
    void setClipProperties(ClipPropertyAccess* access) { m_clipProperties = access; }

    // The player's abort flag: set by exceeded limits, it stops every running and queued list.
    bool abortRequested() const { return m_abort; }
    void requestAbort() { m_abort = true; }
    void clearAbort() { m_abort = false; }
    // Set when an assignment gave an object a clip event method: clips need a re-scan.
    bool eventHandlersChanged() const { return m_eventHandlersChanged; }
    void setEventHandlersChanged(bool value) { m_eventHandlersChanged = value; }

private:
    static constexpr size_t kCachedIndexNames = 64;
    static constexpr size_t kAsciiCacheSize = 256;
    static ScriptObject* liveClipObject(ScriptValue clipReference);

    Collector& m_collector;
    NameTable m_names;
    KnownNames m_known;
    // Interned names are kept alive by the name table, so these need no rooting.
    std::array<ScriptName*, kCachedIndexNames> m_indexNames{};
    std::array<ScriptName*, kAsciiCacheSize> m_asciiNames{};
    GcRoot<ScriptString> m_emptyString;
    DisplayList* m_displayList = nullptr;
    ClipPropertyAccess* m_clipProperties = nullptr;
    bool m_abort = false;
    bool m_eventHandlersChanged = false;
    bool m_valid = false;
};

} // namespace vexel::actions

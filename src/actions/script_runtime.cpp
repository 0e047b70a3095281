// ScriptRuntime: shared names, value makers and the clip-reference wrapping.
#include "actions/script_runtime.h"

#include <cmath>
#include <string>

namespace vexel::actions {

// The empty-string root is bound to the collector in the initializer list and only then assigned,
// so the string is rooted from the moment it exists. The known names below go through the ASCII
// cache of internAscii, so they also seed it.
ScriptRuntime::ScriptRuntime(Collector& collector)
    : m_collector(collector), m_names(collector), m_emptyString(collector) {
    m_emptyString = collector.make<ScriptString>(std::u16string(), StringOrigin::Unicode);
    KnownNames& k = m_known;
    k.empty = m_names.empty();
    k.proto = internAscii("__proto__");
    k.resolve = internAscii("__resolve");
    k.prototype = internAscii("prototype");
    k.constructor = internAscii("constructor");
    k.constructorInternal = internAscii("__constructor__");
    k.valueOf = internAscii("valueOf");
    k.toString = internAscii("toString");
    k.length = internAscii("length");
    k.thisName = internAscii("this");
    k.global = internAscii("_global");
    k.parent = internAscii("_parent");
    k.root = internAscii("_root");
    k.movieClip = internAscii("MovieClip");
    k.button = internAscii("Button");
    k.undefinedText = internAscii("undefined");
    k.nullText = internAscii("null");
    k.trueText = internAscii("true");
    k.falseText = internAscii("false");
    k.arguments = internAscii("arguments");
    k.callee = internAscii("callee");
    k.superName = internAscii("super");
    // m_valid starts as the null check of the empty string and the names listed here; the
    // event-name loop below can still clear it.
    m_valid = m_emptyString.get() != nullptr && k.empty != nullptr && k.proto != nullptr &&
              k.resolve != nullptr && k.prototype != nullptr && k.constructor != nullptr &&
              k.constructorInternal != nullptr && k.valueOf != nullptr && k.toString != nullptr &&
              k.length != nullptr && k.thisName != nullptr && k.global != nullptr && k.parent != nullptr &&
              k.root != nullptr && k.movieClip != nullptr && k.undefinedText != nullptr &&
              k.nullText != nullptr && k.trueText != nullptr && k.falseText != nullptr &&
              k.arguments != nullptr && k.callee != nullptr && k.superName != nullptr;
    // The role is set both on the name and on the name its folded() returns, with -1 as the event
    // bit, since neither is a clip event.
    if (k.proto != nullptr) {
        k.proto->setRole(NameRole::Prototype);
        k.proto->folded()->setFoldedRole(NameRole::Prototype, -1);
    }
    if (k.resolve != nullptr) {
        k.resolve->setRole(NameRole::Resolve);
        k.resolve->folded()->setFoldedRole(NameRole::Resolve, -1);
    }
    // The array index is the event bit. Entry 17 is empty and skipped. Indexes 19 to 25 still get
    // the ClipEvent role, but with bit -1. For example, "onConstruct" (18) gets bit 18 and
    // "onChanged" (19) gets -1. A name that cannot be interned clears m_valid, and the loop still
    // goes on with the rest.
    for (size_t bit = 0; bit < kClipEventNames.size(); ++bit) {
        if (kClipEventNames[bit].empty()) {
            continue;
        }
        ScriptName* name = internAscii(kClipEventNames[bit]);
        if (name == nullptr) {
            m_valid = false;
            continue;
        }
        const int8_t eventBit = bit <= 18 ? static_cast<int8_t>(bit) : int8_t(-1);
        name->setRole(NameRole::ClipEvent, eventBit);
        name->folded()->setFoldedRole(NameRole::ClipEvent, eventBit);
    }
}

ScriptRuntime::~ScriptRuntime() = default;

// The value == trunc(value) test rejects NaN and fractions. The range test rejects infinities. For
// example, 3.0 gives integer 3, -0.0 casts to 0, and 1.5 or 2147483648.0 are boxed. A box that
// cannot be made gives undefined through fromBox.
ScriptValue ScriptRuntime::makeNumber(double value) {
    // -0 becomes integer 0 too.
    if (value == std::trunc(value) && value >= -2147483648.0 && value < 2147483648.0) {
        return ScriptValue::integer(static_cast<int32_t>(value));
    }
    return ScriptValue::fromBox(m_collector.make<NumberBox>(value));
}

// All three outcomes share one rule: empty text reuses the rooted shared string, text that is too
// long gives undefined, and a failed allocation also gives undefined through fromString.
ScriptValue ScriptRuntime::makeString(std::u16string text, StringOrigin origin) {
    if (text.empty()) {
        return emptyString();
    }
    if (text.size() > kMaxStringLength) {
        return ScriptValue::undefined();
    }
    return ScriptValue::fromString(m_collector.make<ScriptString>(std::move(text), origin));
}

// The view is copied into an owned string so that the main overload can move it into the new cell.
ScriptValue ScriptRuntime::makeString(std::u16string_view text, StringOrigin origin) {
    return makeString(std::u16string(text), origin);
}

// Each byte becomes one UTF-16 unit, and the origin defaults to Unicode.
ScriptValue ScriptRuntime::makeAsciiString(std::string_view text) {
    return makeString(asciiToUtf16(text));
}

ScriptObject* ScriptRuntime::newObject(ObjectClass objectClass, uint32_t domain) {
    return m_collector.make<ScriptObject>(objectClass, domain);
}

// A clip's object is handed out only through a weak reference, so a value never keeps the clip
// alive. A null reference from weakReference gives undefined through fromClipReference.
ScriptValue ScriptRuntime::objectValue(ScriptObject* object) {
    if (object == nullptr) {
        return ScriptValue::undefined();
    }
    if (object->isClipObject()) {
        return ScriptValue::fromClipReference(m_collector.weakReference(object));
    }
    return ScriptValue::fromRawObject(object);
}

// Only called by objectOf for values of kind ClipReference. The result is null when the referent
// died or its clipInstance() is null.
ScriptObject* ScriptRuntime::liveClipObject(ScriptValue clipReference) {
    auto* object = static_cast<ScriptObject*>(clipReference.asClipReference()->get());
    return object != nullptr && object->clipInstance() != nullptr ? object : nullptr;
}

// For "push" the slot is 4*31 + 'p'*7 + 'h' + 's'*3 = 124 + 784 + 104 + 345 = 1357, which is 77
// modulo 256. Empty text uses slot 0. Colliding names overwrite each other's slot.
ScriptName* ScriptRuntime::internAscii(std::string_view text) {
    // Direct-mapped by length and the outer characters; a hit is confirmed by comparing the
    // name's text, and only plain ASCII text is ever confirmed (other bytes convert otherwise).
    size_t slot = text.size() * 31;
    if (!text.empty()) {
        slot += static_cast<unsigned char>(text.front()) * 7 + static_cast<unsigned char>(text.back()) +
                static_cast<unsigned char>(text[text.size() / 2]) * 3;
    }
    // The slot is taken by reference so that a miss can overwrite it in place.
    ScriptName*& cached = m_asciiNames[slot % kAsciiCacheSize];
    if (cached != nullptr) {
        const std::u16string_view known = cached->text();
        bool same = known.size() == text.size();
        for (size_t i = 0; same && i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            same = byte < 0x80 && known[i] == byte;
        }
        if (same) {
            return cached;
        }
    }
    ScriptName* name = m_names.internAscii(text);
    // A failed intern leaves the previous cache entry in place.
    if (name != nullptr) {
        cached = name;
    }
    return name;
}

// Indexes below 64 are filled lazily. A null result is stored too, but the non-null test above
// makes the next call try again. For example, indexName(7) interns "7" once, while indexName(100)
// interns on every call.
ScriptName* ScriptRuntime::indexName(size_t index) {
    if (index < kCachedIndexNames && m_indexNames[index] != nullptr) {
        return m_indexNames[index];
    }
    ScriptName* name = internAscii(std::to_string(index));
    if (index < kCachedIndexNames) {
        m_indexNames[index] = name;
    }
    return name;
}

} // namespace vexel::actions

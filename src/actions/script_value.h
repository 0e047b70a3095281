// ScriptValue: one value of the action interpreter, a tagged 64-bit word; NumberBox: the heap
// cell of a double that is not a small integer; ValueSlot: the barriered field that holds a
// value inside a collected object.
//
// Layout (the low 3 bits give the kind; pointers are 8-aligned heap addresses):
//   0 integer         the signed 32-bit value in bits 3..34 (word = int64(value) << 3)
//   1 number          NumberBox* | 1 (a boxed double)
//   2 special         the low 5 bits: 2 undefined, 10 null, 18 boolean; bit 5 is the boolean's
//                     value (false = 18, true = 50); the upper bits are 0
//   3 clip reference  GcWeakRef* | 3, the weak reference of a clip's ScriptObject; it resolves
//                     to nothing once the object died or its instance went away
//   4 string          ScriptString* | 4
//   5 name            ScriptName* | 5 (an interned name)
//   6 object          ScriptObject* | 6
//   7 indirect        never made by this player (the kind exists only in the encoding)
// A 64-bit word holds every signed 32-bit integer inline, so only doubles that are not integral
// or lie outside the 32-bit range are boxed. Numbers are canonical: a double that is integral
// and in [-2^31, 2^31) is always an integer word, -0 becoming 0 (makeNumber in
// script_runtime.h); boxed doubles are compared by value, never by word.
//
// Values never count references: every script cell is reclaimed by tracing. Words on the native
// stack are found by the collector's conservative stack scan (tag bits cleared); words kept in
// native memory elsewhere must be rooted (GcRootArea). Zeroed memory reads as integer 0, so
// slots are constructed (undefined) before use.
#pragma once

#include <cstdint>

#include "gc/gc.h"

namespace vexel::actions {

class NumberBox;
class ScriptName;
class ScriptObject;
class ScriptString;

enum class ValueKind : uint8_t {
    Integer = 0,
    Number = 1,
    Special = 2,
    ClipReference = 3,
    String = 4,
    Name = 5,
    Object = 6,
    Indirect = 7,
};

class ScriptValue {
public:
    using Word = uint64_t;
    static constexpr Word kTagMask = 7;
    static constexpr Word kUndefinedWord = 2;
    static constexpr Word kNullWord = 10;
    static constexpr Word kFalseWord = 18;
    static constexpr Word kTrueWord = 50;

    constexpr ScriptValue() = default;

    static constexpr ScriptValue undefined() { return fromWord(kUndefinedWord); }
    static constexpr ScriptValue null() { return fromWord(kNullWord); }
    static constexpr ScriptValue boolean(bool value) { return fromWord(value ? kTrueWord : kFalseWord); }
    static constexpr ScriptValue integer(int32_t value) {
        return fromWord(static_cast<Word>(static_cast<int64_t>(value)) << 3);
    }
    // Null pointers give undefined. A clip's object is never wrapped as kind Object: use
    // ScriptRuntime::objectValue, which wraps it as a clip reference.
    static ScriptValue fromBox(NumberBox* box) { return fromPointer(box, ValueKind::Number); }
    static ScriptValue fromString(ScriptString* string) { return fromPointer(string, ValueKind::String); }
    static ScriptValue fromName(ScriptName* name) { return fromPointer(name, ValueKind::Name); }
    static ScriptValue fromRawObject(ScriptObject* object) { return fromPointer(object, ValueKind::Object); }
    static ScriptValue fromClipReference(GcWeakRef* ref) {
        return fromPointer(ref, ValueKind::ClipReference);
    }
    static constexpr ScriptValue fromWord(Word word) {
        ScriptValue value;
        value.m_word = word;
        return value;
    }

    constexpr Word word() const { return m_word; }
    constexpr ValueKind kind() const { return static_cast<ValueKind>(m_word & kTagMask); }

    constexpr bool isUndefined() const { return m_word == kUndefinedWord; }
    constexpr bool isNull() const { return m_word == kNullWord; }
    constexpr bool isUndefinedOrNull() const { return isUndefined() || isNull(); }
    constexpr bool isBoolean() const { return (m_word & 31) == kFalseWord; }
    constexpr bool isInteger() const { return kind() == ValueKind::Integer; }
    constexpr bool isBoxedNumber() const { return kind() == ValueKind::Number; }
    constexpr bool isNumber() const { return isInteger() || isBoxedNumber(); }
    constexpr bool isString() const { return kind() == ValueKind::String; }
    constexpr bool isName() const { return kind() == ValueKind::Name; }
    // A string or a name: both are text to every rule.
    constexpr bool isText() const { return isString() || isName(); }
    constexpr bool isObject() const { return kind() == ValueKind::Object; }
    constexpr bool isClipReference() const { return kind() == ValueKind::ClipReference; }

    constexpr int32_t asInteger() const { return static_cast<int32_t>(static_cast<int64_t>(m_word) >> 3); }
    constexpr bool asBoolean() const { return m_word == kTrueWord; }
    // Integer or boxed number (other kinds: 0).
    double asNumber() const;
    NumberBox* asBox() const { return pointerAs<NumberBox>(); }
    ScriptString* asString() const { return pointerAs<ScriptString>(); }
    ScriptName* asName() const { return pointerAs<ScriptName>(); }
    ScriptObject* asRawObject() const { return pointerAs<ScriptObject>(); }
    GcWeakRef* asClipReference() const { return pointerAs<GcWeakRef>(); }

    // The collected cell the word refers to, or null (for the write barrier and the collector).
    const GcObject* referencedCell() const;

    // Identical words.
    friend constexpr bool operator==(ScriptValue a, ScriptValue b) { return a.m_word == b.m_word; }

private:
    static ScriptValue fromPointer(const void* pointer, ValueKind kind) {
        if (pointer == nullptr) {
            return undefined();
        }
        return fromWord(reinterpret_cast<Word>(pointer) | static_cast<Word>(kind));
    }
    template <class T> T* pointerAs() const { return reinterpret_cast<T*>(m_word & ~kTagMask); }

    Word m_word = kUndefinedWord;
};

static_assert(sizeof(ScriptValue) == sizeof(uintptr_t));

// The heap cell of a boxed double (no references).
class NumberBox final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed;
    explicit NumberBox(double value) : m_value(value) {}
    double value() const { return m_value; }
    void visitReferences(GcVisitor&) const override {}

private:
    double m_value;
};

inline double ScriptValue::asNumber() const {
    if (isInteger()) {
        return asInteger();
    }
    return isBoxedNumber() ? asBox()->value() : 0.0;
}

inline const GcObject* ScriptValue::referencedCell() const {
    switch (kind()) {
    case ValueKind::Number:
    case ValueKind::ClipReference:
    case ValueKind::String:
    case ValueKind::Name:
    case ValueKind::Object:
        return reinterpret_cast<const GcObject*>(m_word & ~kTagMask);
    default:
        return nullptr;
    }
}

struct ScriptValueTraits {
    using Word = ScriptValue;
    static const GcObject* object(ScriptValue value) { return value.referencedCell(); }
    static bool isCounted(ScriptValue) { return false; }
};

// A value field of a collected object: every store runs the write barrier.
class ValueSlot {
public:
    ValueSlot() = default;
    ValueSlot(const ValueSlot&) = delete;
    ValueSlot& operator=(const ValueSlot& other) {
        m_slot = other.m_slot;
        return *this;
    }
    ValueSlot& operator=(ScriptValue value) {
        m_slot.set(value);
        return *this;
    }
    ScriptValue get() const { return m_slot.get(); }
    friend void gcVisit(GcVisitor& visitor, const ValueSlot& slot) { gcVisit(visitor, slot.m_slot); }

private:
    GcTaggedSlot<ScriptValueTraits> m_slot;
};

} // namespace vexel::actions

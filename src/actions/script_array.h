// ScriptArray: the Array object of the action interpreter (class code 2). Elements live in a dense
// vector beside the ordinary property slots; member access (member_access.h) routes the index
// names ("0", "17") and "length" of an array here, so scripts see the classic behaviour: storing
// at or past the length raises it to index + 1, storing a smaller "length" drops the elements at
// and above it, and an index never stored (a hole) reads as undefined and is not enumerated.
//
// Storage. [0, storedCount()) is a raw collected array of value words (scanned conservatively);
// a hole is the word kHole (kind 7, never a value of its own), turned into undefined by every
// reader. Indices in [storedCount(), length()) are holes without storage, so `new Array(1e9)` or
// `a.length = 1e9` allocate nothing. At most kMaxElements elements are stored: a write past that
// index is refused (false), and natives that would have to store more give up.
//
// Index names are decimal texts below kMaxLength (so lengths stay int32); larger numbers and any
// other text are ordinary properties.
#pragma once

#include <cstdint>

#include "actions/execution_context.h"
#include "actions/script_object.h"

namespace vexel::actions {

class ScriptArray final : public ScriptObject {
public:
    static constexpr uint32_t kMaxLength = 0x7FFFFFFF;
    static constexpr uint32_t kMaxElements = 1u << 24;
    static constexpr ScriptValue kHole = ScriptValue::fromWord(7);

    explicit ScriptArray(uint32_t domain = 0) : ScriptObject(ObjectClass::Array, domain) {}

    uint32_t length() const { return m_length; }
    // Shrinking drops the elements at and above `length`; growing adds holes.
    void setLength(uint32_t length);

    // Elements with storage: indices below this; the rest up to the length are holes.
    uint32_t storedCount() const { return m_size; }
    // The stored word at index < storedCount() (may be kHole).
    ScriptValue storedAt(uint32_t index) const { return m_elements[index]; }
    bool hasElement(uint32_t index) const { return index < m_size && !(m_elements[index] == kHole); }
    // The element, undefined for holes and past the end.
    ScriptValue element(uint32_t index) const {
        return hasElement(index) ? m_elements[index] : ScriptValue::undefined();
    }
    // Stores (kHole makes a hole); raises the length past `index`. False when the index is not
    // below kMaxElements or memory ran out (nothing changes then).
    bool setElement(uint32_t index, ScriptValue value);
    // Makes a hole; true when an element was there.
    bool removeElement(uint32_t index);
    // Appends at the length (false: refused as setElement).
    bool push(ScriptValue value) { return m_length < kMaxLength && setElement(m_length, value); }

    // Moves the elements at and above `at` up by `count` (holes fill the gap; length + count,
    // capped at kMaxLength). False when that would store more than kMaxElements or memory ran out.
    bool insertHoles(uint32_t at, uint32_t count);
    // Removes [at, at + count): the elements above move down and the length shrinks.
    void erase(uint32_t at, uint32_t count);
    // Storage for `count` elements (no change to the length). False past kMaxElements or memory.
    bool reserve(uint32_t count);
    // Reverses the elements up to the length (holes included). False when that would store more
    // than kMaxElements or memory ran out (nothing changes then).
    bool reverse();

    // Set while join runs on this array, so an array that contains itself joins as "".
    bool isJoining() const { return m_joining; }
    void setJoining(bool joining) { m_joining = joining; }

    void visitReferences(GcVisitor& visitor) const override;

private:
    bool grow(uint32_t minimumCapacity);
    void store(uint32_t index, ScriptValue value);

    ScriptValue* m_elements = nullptr; // raw collected array of m_capacity words
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    bool m_joining = false;
};

// The array behind an object, or null when it is not one.
ScriptArray* asArray(ScriptObject* object);
ScriptArray* asArray(ScriptValue value);

// The index an array name spells (below kMaxLength), or -1.
int64_t arrayIndexOf(const ScriptName* name);

// A new empty array whose prototype is the global "Array" class's (none when the class is not
// defined); null when memory runs out.
ScriptArray* newArray(ExecutionContext& context);

// Member access of arrays, used by member_access.cpp: the index names and "length".
// Reading: true when the array answers the name (a stored element, or "length").
bool arrayGet(ExecutionContext& context, const ScriptArray& array, const ScriptName* name, ScriptValue& out);
// Writing: true when the name was an index or "length" (`stored` tells whether anything changed).
// "length" takes ToNumber of the value: NaN and negative values are ignored, others truncated
// (and capped at kMaxLength).
bool arraySet(ExecutionContext& context, ScriptArray& array, const ScriptName* name, ScriptValue value,
              bool& stored);
// Deleting: true when the name was an index or "length" (`deleted` as deleteMember's result).
bool arrayDelete(ExecutionContext& context, ScriptArray& array, const ScriptName* name, bool& deleted);

} // namespace vexel::actions

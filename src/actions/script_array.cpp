// ScriptArray: element storage and the array side of member access.
#include "actions/script_array.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "actions/conversions.h"
#include "actions/member_access.h"
#include "actions/script_runtime.h"

namespace vexel::actions {
namespace {

// The first allocation gets at least this many words: setElement(0) on an empty array calls
// grow(1), which allocates max(4, 1) = 4.
constexpr uint32_t kInitialCapacity = 4;

const GcObject* rawCell(const void* memory) {
    return reinterpret_cast<const GcObject*>(memory);
}

} // namespace

// The element buffer is reported as one raw cell, whose words are scanned conservatively rather
// than field by field.
void ScriptArray::visitReferences(GcVisitor& visitor) const {
    ScriptObject::visitReferences(visitor);
    visitor.visit(m_elements);
}

// Callers have already made index < m_size. The barrier is given the cell the value refers to
// before the word is overwritten.
void ScriptArray::store(uint32_t index, ScriptValue value) {
    Collector::writeBarrier(&m_elements[index], value.referencedCell());
    m_elements[index] = value;
}

// Keeps every word in [m_size, m_capacity) equal to kHole, which setElement and reverse rely on.
// Growth doubles the capacity (4 when there is none) but never goes below the request: capacity 4
// with grow(5) gives 8, and capacity 0 with grow(10) gives 10. The result is capped at
// kMaxElements. A refusal or a failed allocation leaves the array unchanged.
bool ScriptArray::grow(uint32_t minimumCapacity) {
    if (minimumCapacity <= m_capacity) {
        return true;
    }
    if (minimumCapacity > kMaxElements) {
        return false;
    }
    uint64_t capacity =
        std::max<uint64_t>(m_capacity == 0 ? kInitialCapacity : uint64_t{m_capacity} * 2, minimumCapacity);
    capacity = std::min<uint64_t>(capacity, kMaxElements);
    Collector* collector = Collector::ownerOf(this);
    auto* elements = static_cast<ScriptValue*>(
        collector->allocateArray(capacity, sizeof(ScriptValue), kGcZeroed | kGcContainsPointers));
    if (elements == nullptr) {
        return false;
    }
    // The stored words are copied raw and the tail is filled with kHole, so indices skipped by a
    // later setElement read as holes.
    if (m_size > 0) {
        std::memcpy(static_cast<void*>(elements), m_elements, size_t{m_size} * sizeof(ScriptValue));
    }
    for (uint64_t i = m_size; i < capacity; ++i) {
        elements[i] = kHole;
    }
    // The new array may already be marked (allocated black): make the collector rescan it.
    Collector::bulkWriteBarrier(elements);
    Collector::writeBarrier(&m_elements, rawCell(elements));
    m_elements = elements;
    m_capacity = static_cast<uint32_t>(capacity);
    return true;
}

bool ScriptArray::reserve(uint32_t count) {
    return grow(count);
}

// With nothing stored, every index is a hole and the reversed array is identical. Otherwise
// storage grows to the length, so trailing holes become stored kHole words that move to the front:
// length 5 with [a, b] stored becomes [H, H, H, b, a] with size 5.
bool ScriptArray::reverse() {
    if (m_size == 0) {
        return true; // holes only
    }
    if (m_length > kMaxElements || !grow(m_length)) {
        return false;
    }
    m_size = m_length;
    std::reverse(m_elements, m_elements + m_size);
    // std::reverse moved words without per-store barriers, so the whole buffer is rescanned.
    Collector::bulkWriteBarrier(m_elements);
    return true;
}

// Shrinking below the stored count writes kHole back into the dropped words, keeping grow's
// invariant. Growing only changes m_length and allocates nothing. Example: with size 5,
// setLength(2) turns words 2..4 into kHole and sets size 2.
void ScriptArray::setLength(uint32_t length) {
    length = std::min(length, kMaxLength);
    if (length < m_size) {
        for (uint32_t i = length; i < m_size; ++i) {
            m_elements[i] = kHole;
        }
        m_size = length;
    }
    m_length = length;
}

// A store past the stored count extends m_size to index + 1. The words between the old size and
// index already hold kHole, so they stay holes. Example: with length 3, setElement(7, x) gives
// size 8 and length 8. Storing kHole still raises both.
bool ScriptArray::setElement(uint32_t index, ScriptValue value) {
    if (index >= m_size) {
        if (index >= kMaxElements || !grow(index + 1)) {
            return false;
        }
        m_size = index + 1;
    }
    store(index, value);
    m_length = std::max(m_length, index + 1);
    return true;
}

// The word keeps its storage and the length is unchanged. A hole, or an index past the stored
// count, returns false.
bool ScriptArray::removeElement(uint32_t index) {
    if (!hasElement(index)) {
        return false;
    }
    m_elements[index] = kHole;
    return true;
}

// Example: stored [a, b, c] with insertHoles(1, 2) becomes [a, H, H, b, c], size 5, length 5. When
// `at` is at or past the stored count nothing moves and only the length grows: size 3, length 10,
// insertHoles(5, 2) gives length 12.
bool ScriptArray::insertHoles(uint32_t at, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (at < m_size) {
        const uint64_t size = uint64_t{m_size} + count;
        if (size > kMaxElements || !grow(static_cast<uint32_t>(size))) {
            return false;
        }
        std::memmove(static_cast<void*>(m_elements + at + count), m_elements + at,
                     size_t{m_size - at} * sizeof(ScriptValue));
        for (uint32_t i = at; i < at + count; ++i) {
            m_elements[i] = kHole;
        }
        m_size = static_cast<uint32_t>(size);
        Collector::bulkWriteBarrier(m_elements);
    }
    m_length =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{std::max(m_length, at)} + count, kMaxLength));
    return true;
}

// `count` is clamped to the indices below the length. Example: length 10, size 4, erase(2, 5): end
// = min(7, 4) = 4, nothing above moves, words 2 and 3 become kHole, and the result is size 2 and
// length 5.
void ScriptArray::erase(uint32_t at, uint32_t count) {
    if (count == 0 || at >= m_length) {
        return;
    }
    count = std::min(count, m_length - at);
    if (at < m_size) {
        const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + count, m_size));
        std::memmove(static_cast<void*>(m_elements + at), m_elements + end,
                     size_t{m_size - end} * sizeof(ScriptValue));
        const uint32_t size = m_size - (end - at);
        for (uint32_t i = size; i < m_size; ++i) {
            m_elements[i] = kHole;
        }
        m_size = size;
        Collector::bulkWriteBarrier(m_elements);
    }
    m_length -= count;
}

// Both tests are needed. setObjectClass can give any object the Array code, and only a real
// ScriptArray has the element fields that the static_cast exposes.
ScriptArray* asArray(ScriptObject* object) {
    if (object == nullptr || object->objectClass() != ObjectClass::Array ||
        typeid(*object) != typeid(ScriptArray)) {
        return nullptr;
    }
    return static_cast<ScriptArray*>(object);
}

ScriptArray* asArray(ScriptValue value) {
    return value.isObject() ? asArray(value.asRawObject()) : nullptr;
}

int64_t arrayIndexOf(const ScriptName* name) {
    const int64_t index = name->arrayIndex();
    return index < int64_t{ScriptArray::kMaxLength} ? index : -1;
}

ScriptArray* newArray(ExecutionContext& context) {
    ScriptRuntime& runtime = *context.runtime;
    auto* array = runtime.collector().make<ScriptArray>(context.domain);
    if (array == nullptr || context.global == nullptr) {
        return array;
    }
    // Roots the new array across the name interning and member lookups that follow, which may
    // allocate.
    GcRoot<ScriptArray> keep(runtime.collector(), array);
    ScriptName* className = runtime.internAscii("Array");
    ScriptObject* constructor = className != nullptr
                                    ? ScriptRuntime::objectOf(getMember(context, context.global, className))
                                    : nullptr;
    if (constructor != nullptr) {
        const ScriptValue prototype = getMember(context, constructor, runtime.known().prototype);
        if (ScriptRuntime::objectOf(prototype) != nullptr) {
            // The prototype is attached as a non-enumerable property under the known proto name,
            // and only when the class's prototype member is an object.
            defineProperty(context, array, runtime.known().proto, prototype, PropertyFlag::kDontEnum);
        }
    }
    return array;
}

// A hole answers false just like a non-index name. The length is returned as an integer, which
// fits because kMaxLength is the int32 maximum.
bool arrayGet(ExecutionContext& context, const ScriptArray& array, const ScriptName* name, ScriptValue& out) {
    const int64_t index = arrayIndexOf(name);
    if (index >= 0) {
        if (!array.hasElement(static_cast<uint32_t>(index))) {
            return false;
        }
        out = array.element(static_cast<uint32_t>(index));
        return true;
    }
    if (name->matches(context.runtime->known().length, context.nameCase())) {
        out = ScriptValue::integer(static_cast<int32_t>(array.length()));
        return true;
    }
    return false;
}

bool arraySet(ExecutionContext& context, ScriptArray& array, const ScriptName* name, ScriptValue value,
              bool& stored) {
    const int64_t index = arrayIndexOf(name);
    if (index >= 0) {
        // An index name is always answered here, even when setElement refuses it; the refusal
        // shows only as stored = false.
        stored = array.setElement(static_cast<uint32_t>(index), value);
        return true;
    }
    if (!name->matches(context.runtime->known().length, context.nameCase())) {
        return false;
    }
    // The conversion may run script (valueOf), which may change the array: convert first.
    const double length = toNumber(context, value);
    // Example: -1 or NaN leaves the length unchanged with stored false; 3.7 becomes 3; 1e10 or
    // infinity becomes kMaxLength.
    stored = !std::isnan(length) && length >= 0;
    if (stored) {
        array.setLength(length >= ScriptArray::kMaxLength ? ScriptArray::kMaxLength
                                                          : static_cast<uint32_t>(length));
    }
    return true;
}

bool arrayDelete(ExecutionContext& context, ScriptArray& array, const ScriptName* name, bool& deleted) {
    const int64_t index = arrayIndexOf(name);
    if (index >= 0) {
        deleted = array.removeElement(static_cast<uint32_t>(index));
        return true;
    }
    // "length" is claimed here but is never deleted.
    if (name->matches(context.runtime->known().length, context.nameCase())) {
        deleted = false;
        return true;
    }
    return false;
}

} // namespace vexel::actions

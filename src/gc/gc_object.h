// The base of every collected C++ type, the allocation flags, and the visitor through which a
// type reports its references to the collector.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexel {

class Collector;

// Allocation flags (they combine with |).
using GcFlags = uint32_t;
inline constexpr GcFlags kGcZeroed = 0x01;           // the memory starts zeroed
inline constexpr GcFlags kGcContainsPointers = 0x02; // the collector scans the object for references
inline constexpr GcFlags kGcFinalized = 0x04;        // the destructor runs when the object dies
inline constexpr GcFlags kGcRefCounted = 0x08;       // freed by deferred reference counting too

// Receives the references of one object while it is traced or checked.
class GcVisitor {
public:
    // `object` is the start of a collected object, or null (ignored).
    virtual void visit(const void* object) = 0;
    // Every aligned word in the object that contains `inside` is treated as a possible reference.
    virtual void visitAllWords(const void* inside) = 0;

protected:
    ~GcVisitor() = default;
};

// Base of collected types. Derived types:
//  - hold references only through GcMember / GcCounted / GcWeak fields (never raw pointers),
//  - override visitReferences to report those fields (otherwise the whole object is scanned
//    conservatively, which is correct but slower and may keep garbage alive),
//  - may override kGcFlags (kGcRefCounted opts in to reference counting; removing
//    kGcFinalized skips the destructor when the object is collected),
//  - are created only with Collector::make and never copied.
// Destructors run on the collector's thread during a sweep or a reap: they must not allocate,
// and must not touch other collected objects (those may already be dead).
class GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers | kGcFinalized;

    GcObject() = default;
    GcObject(const GcObject&) = delete;
    GcObject& operator=(const GcObject&) = delete;
    virtual ~GcObject() = default;

    virtual void visitReferences(GcVisitor& visitor) const { visitor.visitAllWords(this); }

    // The reference-count word (0 when the object is not counted); see Collector.
    uint32_t countWord() const { return m_countWord; }

private:
    friend class Collector;
    uint32_t m_countWord = 0;
};

// Where the trailing array of a T allocated with Collector::makeWithTrailing<T, E> begins: the
// first offset after the object that suits E's alignment.
template <class T, class E> constexpr size_t gcTrailingOffset() {
    return (sizeof(T) + alignof(E) - 1) / alignof(E) * alignof(E);
}

template <class E, class T> E* gcTrailingArray(T* object) {
    return reinterpret_cast<E*>(reinterpret_cast<char*>(object) + gcTrailingOffset<T, E>());
}
template <class E, class T> const E* gcTrailingArray(const T* object) {
    return reinterpret_cast<const E*>(reinterpret_cast<const char*>(object) + gcTrailingOffset<T, E>());
}

} // namespace vexel

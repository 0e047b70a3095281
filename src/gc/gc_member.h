// Reference fields of collected objects. Storage is private and every assignment goes through
// the write barrier, so a field cannot be updated without one. These types live only inside
// collected objects (native code holds references through GcRoot).
//  - GcMember<T>: a traced reference to an uncounted type.
//  - GcCounted<T>: a traced and counted reference to a type with kGcRefCounted.
//  - GcTaggedSlot<Traits>: a value word of a script engine; Traits says which words are
//    references and whether they are counted.
#pragma once

#include <cstdint>
#include <type_traits>

#include "gc/collector.h"
#include "gc/gc_object.h"

namespace vexel {

template <class T> class GcMember {
public:
    GcMember() = default;
    GcMember(const GcMember&) = delete;
    GcMember& operator=(const GcMember& other) { return *this = other.get(); }

    GcMember& operator=(T* value) {
        static_assert(!(T::kGcFlags & kGcRefCounted), "counted types are held through GcCounted");
        Collector::writeBarrier(this, asObject(value));
        m_pointer = value;
        return *this;
    }

    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    static const GcObject* asObject(T* value) { return value; }
    T* m_pointer = nullptr;
};

template <class T> class GcCounted {
public:
    GcCounted() = default;
    GcCounted(const GcCounted&) = delete;
    GcCounted& operator=(const GcCounted& other) { return *this = other.get(); }
    ~GcCounted() { Collector::releaseFieldReference(m_pointer); }

    GcCounted& operator=(T* value) {
        static_assert(T::kGcFlags & kGcRefCounted, "GcCounted holds reference-counted types");
        const GcObject* object = value;
        Collector::incrementCount(object);
        Collector::decrementCount(m_pointer);
        Collector::writeBarrier(this, object);
        m_pointer = value;
        return *this;
    }

    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

// Traits for GcTaggedSlot: a value word type and how to decode it.
//   using Word = ...;                                   (8 bytes)
//   static const GcObject* object(Word);                // the referenced object, or null
//   static bool isCounted(Word);                        // whether the slot counts the reference
template <class Traits> class GcTaggedSlot {
public:
    using Word = typename Traits::Word;
    static_assert(sizeof(Word) == sizeof(uintptr_t));

    GcTaggedSlot() = default;
    GcTaggedSlot(const GcTaggedSlot&) = delete;
    GcTaggedSlot& operator=(const GcTaggedSlot& other) {
        set(other.m_word);
        return *this;
    }
    ~GcTaggedSlot() {
        if (Traits::isCounted(m_word))
            Collector::releaseFieldReference(Traits::object(m_word));
    }

    void set(Word word) {
        const GcObject* object = Traits::object(word);
        if (Traits::isCounted(word))
            Collector::incrementCount(object);
        if (Traits::isCounted(m_word))
            Collector::decrementCount(Traits::object(m_word));
        Collector::writeBarrier(this, object);
        m_word = word;
    }
    Word get() const { return m_word; }

private:
    Word m_word{};
};

// Reports fields from visitReferences.
template <class T> void gcVisit(GcVisitor& visitor, const GcMember<T>& member) {
    visitor.visit(static_cast<const GcObject*>(member.get()));
}
template <class T> void gcVisit(GcVisitor& visitor, const GcCounted<T>& member) {
    visitor.visit(static_cast<const GcObject*>(member.get()));
}
template <class Traits> void gcVisit(GcVisitor& visitor, const GcTaggedSlot<Traits>& slot) {
    visitor.visit(Traits::object(slot.get()));
}

} // namespace vexel

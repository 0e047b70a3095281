// Weak references: one GcWeakRef object per target, shared by everyone who asks for it, that
// reads null once the target has died. GcWeak<T> is the field type that holds one.
#pragma once

#include "gc/gc_member.h"
#include "gc/gc_object.h"

namespace vexel {

class GcWeakRef final : public GcObject {
public:
    // No pointers: the collector never traces the target through it.
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcFinalized;

    explicit GcWeakRef(GcObject* target) : m_target(target) {}
    ~GcWeakRef() override;

    // The target, or null once it has died (or was found dead by the sweep in progress).
    GcObject* get() const;
    void visitReferences(GcVisitor&) const override {}

private:
    friend class Collector;
    GcObject* m_target;
};

// A weak reference field of a collected object.
template <class T> class GcWeak {
public:
    GcWeak() = default;
    GcWeak& operator=(GcWeakRef* ref) {
        m_ref = ref;
        return *this;
    }
    T* get() const { return m_ref ? static_cast<T*>(m_ref->get()) : nullptr; }
    GcWeakRef* ref() const { return m_ref.get(); }

private:
    GcMember<GcWeakRef> m_ref;
};

template <class T> void gcVisit(GcVisitor& visitor, const GcWeak<T>& weak) {
    visitor.visit(static_cast<const GcObject*>(weak.ref()));
}

} // namespace vexel

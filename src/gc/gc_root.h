// Native holders of collected objects. A GcRoot<T> is a pointer that keeps its object alive
// (and pinned against reaping) for as long as the root exists; GcRootArea registers a range of
// native memory, such as an interpreter's operand stack, whose words are scanned conservatively.
// Neither counts references and neither needs a barrier: roots are rescanned when marking ends.
#pragma once

#include "gc/collector.h"

namespace vexel {

template <class T> class GcRoot {
public:
    explicit GcRoot(Collector& collector, T* object = nullptr) : m_collector(collector), m_pointer(object) {
        m_range.begin = &m_pointer;
        m_range.bytes = sizeof(m_pointer);
        collector.addRoot(m_range);
    }
    ~GcRoot() { m_collector.removeRoot(m_range); }
    GcRoot(const GcRoot&) = delete;
    GcRoot& operator=(const GcRoot&) = delete;

    GcRoot& operator=(T* object) {
        m_pointer = object;
        return *this;
    }
    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    Collector& m_collector;
    T* m_pointer;
    GcRootRange m_range;
};

class GcRootArea {
public:
    GcRootArea(Collector& collector, const void* begin, size_t bytes) : m_collector(collector) {
        m_range.begin = begin;
        m_range.bytes = bytes;
        collector.addRoot(m_range);
    }
    ~GcRootArea() { m_collector.removeRoot(m_range); }
    GcRootArea(const GcRootArea&) = delete;
    GcRootArea& operator=(const GcRootArea&) = delete;

    // Moves the scanned range (the owner reallocated its memory). Call between allocations.
    void setRange(const void* begin, size_t bytes) {
        m_range.begin = begin;
        m_range.bytes = bytes;
    }

private:
    Collector& m_collector;
    GcRootRange m_range;
};

} // namespace vexel

// Collected types shared by the collector tests. Each object records its destruction in a
// per-test table indexed by its id, so tests see exactly which objects died and how often.
#pragma once

#include <cstddef>
#include <vector>

#include "gc/gc.h"

namespace vexel::gc_test {

// Destruction counts by object id (ids index into it; grown by the tests).
inline std::vector<int>& destructions() {
    static std::vector<int> counts;
    return counts;
}
inline void resetDestructions(size_t ids) {
    destructions().assign(ids, 0);
}
inline void noteDestroyed(int id) {
    if (id >= 0 && size_t(id) < destructions().size())
        ++destructions()[size_t(id)];
}
inline int destroyedCount(int id) {
    return destructions()[size_t(id)];
}

class CountedNode;

// An uncounted node with two traced fields and one counted field.
class Node final : public GcObject {
public:
    explicit Node(int id) : id(id) {}
    ~Node() override { noteDestroyed(id); }
    void visitReferences(GcVisitor& visitor) const override {
        gcVisit(visitor, left);
        gcVisit(visitor, right);
        gcVisit(visitor, counted);
    }
    int id;
    GcMember<Node> left;
    GcMember<Node> right;
    GcCounted<CountedNode> counted;
};

class CountedNode final : public GcObject {
public:
    static constexpr GcFlags kGcFlags = kGcZeroed | kGcContainsPointers | kGcFinalized | kGcRefCounted;
    explicit CountedNode(int id) : id(id) {}
    ~CountedNode() override { noteDestroyed(id); }
    void visitReferences(GcVisitor& visitor) const override {
        gcVisit(visitor, child);
        gcVisit(visitor, node);
    }
    int id;
    GcCounted<CountedNode> child;
    GcMember<Node> node;
};

// A node that relies on the default (conservative) tracing of its memory.
class PlainNode final : public GcObject {
public:
    explicit PlainNode(int id) : id(id) {}
    ~PlainNode() override { noteDestroyed(id); }
    int id;
    GcMember<PlainNode> next;
};

} // namespace vexel::gc_test

// Randomized stress test against a reference model: a program mutates a graph of traced and
// counted objects between incremental mark steps, reaps and collections, and after every step
// the test checks that nothing the model can reach was freed and that every field still holds
// what the model says. At checkpoints a full collection must have freed exactly the objects the
// model cannot reach (stack scanning is off there, so reachability is exact).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "gc/gc.h"
#include "gc_test_types.h"

namespace vexel {
namespace {

using gc_test::CountedNode;
using gc_test::destroyedCount;
using gc_test::Node;

// Which of the two test classes a model object stands for; it decides both the field layout and
// the cast used on the object's pointer.
enum class Kind { kNode, kCounted };

// Mirror of one allocated object, stored at the index equal to the id passed to its constructor,
// so an id is both the model key and the id the object reports.
struct ModelObject {
    Kind kind;
    // Entries are model ids, with -1 for null; a CountedNode uses only the first two.
    std::array<int, 3> fields{-1, -1, -1}; // Node: left, right, counted; CountedNode: child, node
    GcObject* pointer;
};

// The kind each field holds.
Kind fieldKind(Kind owner, int field) {
    // Node fields 0 and 1 hold Nodes and field 2 a CountedNode; CountedNode field 0 holds a
    // CountedNode and field 1 a Node. setField and checkReachable must keep this same order.
    if (owner == Kind::kNode)
        return field == 2 ? Kind::kCounted : Kind::kNode;
    return field == 0 ? Kind::kCounted : Kind::kNode;
}
int fieldCount(Kind owner) {
    return owner == Kind::kNode ? 3 : 2;
}

class StressProgram {
public:
    // Every root slot starts empty, and the parallel id arrays use -1 for empty so that the model
    // and the real roots agree from the start.
    StressProgram(const GcSettings& settings, uint32_t seed) : m_gc(settings), m_random(seed) {
        for (auto& root : m_nodeRoots)
            root = std::make_unique<GcRoot<Node>>(m_gc);
        for (auto& root : m_countedRoots)
            root = std::make_unique<GcRoot<CountedNode>>(m_gc);
        m_nodeRootIds.fill(-1);
        m_countedRootIds.fill(-1);
    }

    Collector& gc() { return m_gc; }

    // Checkpoints fall on the last step of each period: with checkpointEvery 2000 they run after
    // steps 1999, 3999 and so on, and 0 turns them off. m_mark from the last step's
    // computeReachable stays valid for the final check, because collectTwice does not change the
    // model.
    void run(int steps, int checkpointEvery, bool exact) {
        for (int step = 0; step < steps; ++step) {
            doOneStep();
            computeReachable();
            checkReachable();
            // An ASSERT failure inside a helper only returns from that helper, so the loop has to
            // test for it and stop here.
            if (::testing::Test::HasFatalFailure())
                return;
            if (checkpointEvery && step % checkpointEvery == checkpointEvery - 1) {
                collectTwice();
                checkCollectedExactly(exact);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
        collectTwice();
        checkCollectedExactly(exact);
        // destroyedCount above 1 means the same object was finalized by two paths, such as a reap
        // and a sweep.
        for (size_t id = 0; id < m_objects.size(); ++id)
            ASSERT_LE(destroyedCount(int(id)), 1) << "object " << id << " was finalized twice";
        ASSERT_EQ(m_gc.checkHeap(), nullptr);
    }

private:
    // n must be positive; the result lies in [0, n).
    int pick(int n) { return int(m_random() % uint32_t(n)); }

    // The id is taken before the push, so a failed allocation leaves the model unchanged and its
    // id is reused by the next allocation.
    GcObject* make(Kind kind) {
        int id = int(m_objects.size());
        GcObject* object = kind == Kind::kNode ? static_cast<GcObject*>(m_gc.make<Node>(id))
                                               : static_cast<GcObject*>(m_gc.make<CountedNode>(id));
        if (object)
            m_objects.push_back({kind, {-1, -1, -1}, object});
        return object;
    }

    // -1 maps to nullptr, so clearing a field or root goes through the same path as setting it.
    GcObject* pointerOf(int id) const { return id < 0 ? nullptr : m_objects[size_t(id)].pointer; }

    // The real store goes through the member types, so the write barrier and reference counting
    // run just as in engine code; targetId must be of the kind fieldKind gives, or the static_cast
    // is wrong.
    void setField(int ownerId, int field, int targetId) {
        ModelObject& owner = m_objects[size_t(ownerId)];
        GcObject* target = pointerOf(targetId);
        if (owner.kind == Kind::kNode) {
            auto* node = static_cast<Node*>(owner.pointer);
            if (field == 0)
                node->left = static_cast<Node*>(target);
            else if (field == 1)
                node->right = static_cast<Node*>(target);
            else
                node->counted = static_cast<CountedNode*>(target);
        } else {
            auto* counted = static_cast<CountedNode*>(owner.pointer);
            if (field == 0)
                counted->child = static_cast<CountedNode*>(target);
            else
                counted->node = static_cast<Node*>(target);
        }
        owner.fields[size_t(field)] = targetId;
    }

    void setRoot(Kind kind, int slot, int id) {
        if (kind == Kind::kNode) {
            *m_nodeRoots[size_t(slot)] = static_cast<Node*>(pointerOf(id));
            m_nodeRootIds[size_t(slot)] = id;
        } else {
            *m_countedRoots[size_t(slot)] = static_cast<CountedNode*>(pointerOf(id));
            m_countedRootIds[size_t(slot)] = id;
        }
    }

    // A reachable object of the kind, or -1.
    int reachableOf(Kind kind) {
        // The pools come from the last computeReachable, so the choice is among objects reachable
        // before this step's change.
        const std::vector<int>& pool = kind == Kind::kNode ? m_reachableNodes : m_reachableCounted;
        return pool.empty() ? -1 : pool[size_t(pick(int(pool.size())))];
    }

    // An empty root slot of the kind if there is one, else any.
    int emptyRootSlot(Kind kind) {
        // When every slot is taken, a random one is overwritten, which drops whatever that root
        // kept alive.
        int count = kind == Kind::kNode ? kNodeRoots : kCountedRoots;
        for (int slot = 0; slot < count; ++slot) {
            if ((kind == Kind::kNode ? m_nodeRootIds[size_t(slot)] : m_countedRootIds[size_t(slot)]) < 0)
                return slot;
        }
        return pick(count);
    }

    void doOneStep() {
        // Out of 100: 45 allocate, 15 relink, 8 move roots, 22 drive incremental marking, 6 reap,
        // 2 finish, 2 full collect.
        int op = pick(100);
        if (op < 45) { // allocate and store into a root or a reachable object's field
            Kind kind = pick(3) == 0 ? Kind::kCounted : Kind::kNode;
            if (!make(kind))
                return;
            int id = int(m_objects.size()) - 1;
            // A freshly allocated object is always stored in a root or a field before the step
            // ends, so it starts out reachable.
            int owner = m_reachable.empty() ? -1 : m_reachable[size_t(pick(int(m_reachable.size())))];
            if (owner < 0 || pick(8) == 0) {
                setRoot(kind, emptyRootSlot(kind), id);
                return;
            }
            // Prefer an empty field, so that the graph grows.
            const ModelObject& o = m_objects[size_t(owner)];
            int chosen = -1;
            for (int f = 0; f < fieldCount(o.kind); ++f) {
                // Both kinds own a field of each kind, so chosen is always set. It ends as the
                // last empty matching field, else the first match: a Node with left empty and
                // right set gets field 0.
                if (fieldKind(o.kind, f) == kind && (chosen < 0 || o.fields[size_t(f)] < 0))
                    chosen = f;
            }
            setField(owner, chosen, id);
        } else if (op < 60) { // relink a field of a reachable object
            if (m_reachable.empty())
                return;
            int owner = m_reachable[size_t(pick(int(m_reachable.size())))];
            Kind ownerKind = m_objects[size_t(owner)].kind;
            int field = pick(fieldCount(ownerKind));
            // The target is null one time in ten, and also when no object of that kind is
            // reachable.
            int target = pick(10) == 0 ? -1 : reachableOf(fieldKind(ownerKind, field));
            setField(owner, field, target);
        } else if (op < 68) { // move or clear a root
            Kind kind = pick(2) ? Kind::kNode : Kind::kCounted;
            int slot = pick(kind == Kind::kNode ? kNodeRoots : kCountedRoots);
            setRoot(kind, slot, pick(4) == 0 ? -1 : reachableOf(kind));
        } else if (op < 90) {
            // Marking advances by 1 to 4 units per step, and the cycle finishes once markStep
            // reports that it is done, so mutations fall between mark steps.
            if (!m_gc.isMarking())
                m_gc.startIncrementalMarking();
            else if (m_gc.markStep(size_t(1 + pick(4))))
                m_gc.finishCollection();
        } else if (op < 96) {
            m_gc.reapZeroCounts();
        } else if (op < 98) {
            m_gc.finishCollection();
        } else {
            m_gc.collect();
        }
        // Clearing one random root of each kind may not shrink the graph if other roots still
        // reach the same objects; the cap is checked again next step.
        if (m_reachable.size() > 600) { // keep the live graph small
            setRoot(Kind::kNode, pick(kNodeRoots), -1);
            setRoot(Kind::kCounted, pick(kCountedRoots), -1);
        }
    }

    // Depth-first walk from all roots over model fields only; -1 entries and objects already
    // marked are skipped, so cycles terminate.
    void computeReachable() {
        m_mark.assign(m_objects.size(), false);
        m_reachable.clear();
        m_reachableNodes.clear();
        m_reachableCounted.clear();
        std::vector<int> work;
        for (int id : m_nodeRootIds)
            work.push_back(id);
        for (int id : m_countedRootIds)
            work.push_back(id);
        while (!work.empty()) {
            int id = work.back();
            work.pop_back();
            if (id < 0 || m_mark[size_t(id)])
                continue;
            m_mark[size_t(id)] = true;
            m_reachable.push_back(id);
            const ModelObject& o = m_objects[size_t(id)];
            (o.kind == Kind::kNode ? m_reachableNodes : m_reachableCounted).push_back(id);
            for (int f = 0; f < fieldCount(o.kind); ++f)
                work.push_back(o.fields[size_t(f)]);
        }
    }

    // A reachable object that was finalized, or whose fields differ from the model, shows a
    // premature free or a lost store.
    void checkReachable() {
        for (int id : m_reachable) {
            ASSERT_EQ(destroyedCount(id), 0) << "reachable object " << id << " was freed";
            const ModelObject& o = m_objects[size_t(id)];
            if (o.kind == Kind::kNode) {
                auto* node = static_cast<Node*>(o.pointer);
                ASSERT_EQ(node->id, id);
                ASSERT_EQ(node->left.get(), pointerOf(o.fields[0]));
                ASSERT_EQ(node->right.get(), pointerOf(o.fields[1]));
                ASSERT_EQ(node->counted.get(), pointerOf(o.fields[2]));
            } else {
                auto* counted = static_cast<CountedNode*>(o.pointer);
                ASSERT_EQ(counted->id, id);
                ASSERT_EQ(counted->child.get(), pointerOf(o.fields[0]));
                ASSERT_EQ(counted->node.get(), pointerOf(o.fields[1]));
            }
        }
    }

    // A collection that finishes marking already under way keeps what was marked before it
    // became unreachable; the second one starts from scratch.
    void collectTwice() {
        // After the first call, objects marked before they became unreachable may survive; only
        // the second gives exact results.
        m_gc.collect();
        m_gc.collect();
    }

    // After a full collection: with exact reachability every unreachable object is dead.
    void checkCollectedExactly(bool exact) {
        // Only objects unreachable in the model may be dead; without exact reachability, survivors
        // are allowed.
        ASSERT_EQ(m_gc.checkHeap(), nullptr);
        for (size_t id = 0; id < m_objects.size(); ++id) {
            if (m_mark[id]) {
                ASSERT_EQ(destroyedCount(int(id)), 0) << id;
            } else if (exact) {
                ASSERT_EQ(destroyedCount(int(id)), 1) << "unreachable object " << id << " survived";
            }
        }
    }

    static constexpr int kNodeRoots = 8;
    static constexpr int kCountedRoots = 4;
    Collector m_gc;
    std::mt19937 m_random;
    std::vector<ModelObject> m_objects;
    std::array<std::unique_ptr<GcRoot<Node>>, kNodeRoots> m_nodeRoots;
    std::array<std::unique_ptr<GcRoot<CountedNode>>, kCountedRoots> m_countedRoots;
    std::array<int, kNodeRoots> m_nodeRootIds;
    std::array<int, kCountedRoots> m_countedRootIds;
    std::vector<bool> m_mark;
    std::vector<int> m_reachable;
    std::vector<int> m_reachableNodes;
    std::vector<int> m_reachableCounted;
};

// A manual trigger makes collections happen only where the program or the heap check setting asks
// for them.
GcSettings stressSettings(GcStackScanning stack, GcHeapChecks checks) {
    GcSettings settings;
    settings.trigger = GcTrigger::kManual;
    settings.stackScanning = stack;
    settings.heapChecks = checks;
    return settings;
}

TEST(GcStressTest, IncrementalMarkingNeverFreesReachableObjects) {
    // Each step allocates at most one object, so 30000 steps stay under 40000 ids.
    gc_test::resetDestructions(40000);
    StressProgram program(stressSettings(GcStackScanning::kOff, GcHeapChecks::kOff), 12345);
    program.run(30000, 2000, true);
    // These floors show that the random mix really exercised both tracing and reaping.
    EXPECT_GT(program.gc().stats().collections, 100u);
    EXPECT_GT(program.gc().stats().objectsReaped, 0u);
}

TEST(GcStressTest, CollectingAndCheckingAtEveryAllocation) {
    gc_test::resetDestructions(10000);
    // Heap checks at every allocation make each step much slower, hence the shorter run.
    StressProgram program(stressSettings(GcStackScanning::kOff, GcHeapChecks::kEveryAllocation), 777);
    program.run(6000, 1000, true);
}

TEST(GcStressTest, WholeCollectionAtEveryAllocation) {
    gc_test::resetDestructions(10000);
    StressProgram program(stressSettings(GcStackScanning::kOff, GcHeapChecks::kCollectEveryAllocation),
                          31337);
    program.run(3000, 500, true);
}

// Stack words are scanned conservatively, so stale words may keep unreachable objects alive; exact
// is false and only the survival of reachable objects is checked.
TEST(GcStressTest, WithStackScanningReachableObjectsSurvive) {
    gc_test::resetDestructions(20000);
    StressProgram program(stressSettings(GcStackScanning::kOn, GcHeapChecks::kOff), 4242);
    program.run(15000, 3000, false);
}

} // namespace
} // namespace vexel

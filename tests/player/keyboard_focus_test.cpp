// Tab order and focus navigation against fake rules: the walk (children entered or not, buttons
// never entered), tab indexes restarting the list, the position keys computed in 64 bits and
// sorted stably, Tab and Shift-Tab with and without a current object, and the arrow keys.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "display/display_list.h"
#include "display/instance.h"
#include "display/timeline_hooks.h"
#include "movie/character_entry.h"
#include "player/keyboard_focus.h"

namespace vexel {
namespace {

// The TabRules answers come from set and map lookups keyed by address. An unlisted instance is not
// tab-enabled, has its children entered, has no tab index and has an empty Rect. The instances are
// owned by the fixture's display list, so the pointers stay valid for the whole test.
struct FakeRules final : TabRules {
    std::set<const Instance*> enabled;
    std::set<const Instance*> closed; // children not entered
    std::map<const Instance*, int64_t> indexes;
    std::map<const Instance*, Rect> bounds;

    bool isTabEnabled(Instance& instance) override { return enabled.count(&instance) != 0; }
    bool entersChildren(Instance& instance) override { return closed.count(&instance) == 0; }
    // A missing entry gives nullopt, which is different from an index of 0.
    std::optional<int64_t> tabIndex(Instance& instance) override {
        const auto found = indexes.find(&instance);
        return found != indexes.end() ? std::optional<int64_t>(found->second) : std::nullopt;
    }
    Rect stageBounds(Instance& instance) override {
        const auto found = bounds.find(&instance);
        return found != bounds.end() ? found->second : Rect{};
    }
};

// Setting the entry's kind to Button makes any instance built with &button a button, and the walk
// never enters a button's children.
class TabOrderTest : public ::testing::Test {
protected:
    TabOrderTest() { button.kind = CharacterKind::Button; }

    // The child is inserted at the current child count, so it goes after its siblings and the walk
    // order follows the order of the calls. Its bounds are recorded even when they are the empty
    // default.
    Instance& add(Instance& parent, int32_t depth, CharacterEntry* character = nullptr, Rect at = Rect{}) {
        Instance& child =
            parent.insertChild(parent.children().size(), std::make_unique<Instance>(list, character, depth));
        rules.bounds[&child] = at;
        return child;
    }
    // This places a 100-unit square at (x, y) and enables the instance, so it becomes a tab
    // candidate.
    Instance& candidate(Instance& parent, int32_t depth, int32_t x, int32_t y, CharacterEntry* character = nullptr) {
        Instance& child = add(parent, depth, character, Rect::fromEdges(x, x + 100, y, y + 100));
        rules.enabled.insert(&child);
        return child;
    }
    // Only the instances are kept, so each test compares the order without the keys.
    std::vector<Instance*> order() {
        std::vector<Instance*> out;
        for (const TabCandidate& c : tabOrder(list.root(), rules)) {
            out.push_back(c.instance);
        }
        return out;
    }

    CharacterEntry button;
    TimelineHooks hooks;
    // Members are built in declaration order, so hooks exists before list takes it.
    DisplayList list{hooks};
    FakeRules rules;
};

// clip and closed are not enabled, so they are absent from the result, yet clip's children are
// still walked. The child of closed and the child of the button never appear.
TEST_F(TabOrderTest, PositionsOrderTheWalkAndClosedOrButtonChildrenAreSkipped) {
    Instance& root = list.root();
    Instance& right = candidate(root, 1, 3000, 0);
    Instance& clip = add(root, 2);
    Instance& left = candidate(clip, 1, 0, 0);
    Instance& lower = candidate(clip, 2, 0, 100);
    Instance& closed = add(root, 3);
    rules.closed.insert(&closed);
    candidate(closed, 1, 0, 0);
    Instance& buttonInstance = candidate(root, 4, 6000, 0, &button);
    candidate(buttonInstance, 5, 0, 0); // inside a button: never walked
    // left/3 + top*2: (0,0) 0, (0,100) 200, (3000,0) 1000, (6000,0) 2000.
    EXPECT_EQ(order(), (std::vector<Instance*>{&left, &lower, &right, &buttonInstance}));
}

// far is walked first but sorts last. first and second have equal keys (300/3 = 100), and they
// must keep their walk order, so the sort has to be stable.
TEST_F(TabOrderTest, KeysAre64BitAndEqualKeysKeepTheWalkOrder) {
    Instance& root = list.root();
    // Far down the plane: top * 2 would overflow 32 bits.
    Instance& far = candidate(root, 1, 0, Rect::kPlaneMax - 200);
    Instance& first = candidate(root, 2, 300, 0);
    Instance& second = candidate(root, 3, 300, 0);
    EXPECT_EQ(order(), (std::vector<Instance*>{&first, &second, &far}));
    // The last key is the full 64-bit product of top and 2. Computed in 32 bits, it would have
    // wrapped.
    EXPECT_EQ(tabOrder(root, rules).back().key, static_cast<int64_t>(Rect::kPlaneMax - 200) * 2);
}

// Once any candidate has an index, only indexed candidates remain, in ascending index order: one
// (1) before three (3), although three is walked first. The unindexed candidate before them and
// none are both dropped. Forward Tab with no current object starts at the first candidate and
// wraps from the last back to the first.
TEST_F(TabOrderTest, TabIndexesRestartTheListAndOrderIt) {
    Instance& root = list.root();
    candidate(root, 1, 0, 0); // before any index: dropped when the first index appears
    Instance& three = candidate(root, 2, 0, 0);
    Instance& none = candidate(root, 3, 0, 0);
    Instance& one = candidate(root, 4, 900, 900);
    rules.indexes[&three] = 3;
    rules.indexes[&one] = 1;
    EXPECT_EQ(order(), (std::vector<Instance*>{&one, &three}));
    const std::vector<TabCandidate> candidates = tabOrder(root, rules);
    EXPECT_EQ(nextTabObject(candidates, nullptr, TabDirection::Forward), &one);
    EXPECT_EQ(nextTabObject(candidates, &one, TabDirection::Forward), &three);
    EXPECT_EQ(nextTabObject(candidates, &three, TabDirection::Forward), &one);
    // Not a candidate: start again from the ends.
    EXPECT_EQ(nextTabObject(candidates, &none, TabDirection::Forward), &one);
    EXPECT_EQ(nextTabObject(candidates, &none, TabDirection::Backward), &three);
}

// Backward with no current object gives the last candidate, and backward from the first wraps to
// the last. An empty candidate list gives nullptr in either direction.
TEST_F(TabOrderTest, ShiftTabGoesBackAndWraps) {
    Instance& root = list.root();
    Instance& a = candidate(root, 1, 0, 0);
    Instance& b = candidate(root, 2, 3000, 0);
    Instance& c = candidate(root, 3, 6000, 0);
    const std::vector<TabCandidate> candidates = tabOrder(root, rules);
    EXPECT_EQ(nextTabObject(candidates, nullptr, TabDirection::Backward), &c);
    EXPECT_EQ(nextTabObject(candidates, &c, TabDirection::Backward), &b);
    EXPECT_EQ(nextTabObject(candidates, &a, TabDirection::Backward), &c);
    EXPECT_EQ(nextTabObject({}, nullptr, TabDirection::Forward), nullptr);
}

// From centre, right (1000 away) wins over farRight (3000 away), and nothing above centre gives
// nullptr. diagonal is a candidate in every query but is never the nearest in these checks. The
// cast to void only silences the unused-variable warning.
TEST_F(TabOrderTest, ArrowsPickTheNearestObjectInTheirDirection) {
    Instance& root = list.root();
    Instance& centre = candidate(root, 1, 1000, 1000);
    Instance& right = candidate(root, 2, 2000, 1000);
    Instance& farRight = candidate(root, 3, 4000, 1000);
    Instance& below = candidate(root, 4, 1000, 2000);
    Instance& diagonal = candidate(root, 5, 1900, 1900);
    const std::vector<TabCandidate> candidates = tabOrder(root, rules);
    EXPECT_EQ(nextArrowObject(candidates, &centre, ArrowDirection::Right), &right);
    EXPECT_EQ(nextArrowObject(candidates, &centre, ArrowDirection::Down), &below);
    EXPECT_EQ(nextArrowObject(candidates, &centre, ArrowDirection::Up), nullptr);
    EXPECT_EQ(nextArrowObject(candidates, &farRight, ArrowDirection::Left), &right);
    EXPECT_EQ(nextArrowObject(candidates, &below, ArrowDirection::Up), &centre);
    (void)diagonal;
}

} // namespace
} // namespace vexel

// Tab order and focus navigation.
#include "player/keyboard_focus.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "display/display_list.h"
#include "display/instance.h"

namespace vexel {

namespace {

// Deeper trees are refused by the display list; this only bounds the walk.
constexpr int kMaxTreeDepth = DisplayList::kMaxNestingDepth + 16;

// State shared by the recursive walk: the candidates gathered so far, an optional list of every
// visited instance (set only by keyWalk), and whether an indexed candidate has been seen yet.
struct Walk {
    TabRules& rules;
    std::vector<TabCandidate>& candidates;
    std::vector<Instance*>* visited;
    bool indexed = false;
};

// Masks (nonzero clipDepth) and parked instances are skipped along with their subtrees. Every
// other child is recorded as visited before the tab test, so keyWalk also returns non-candidates.
// Buttons are never entered, even when entersChildren would allow it.
void walk(Instance& instance, Walk& state, int depth) {
    if (depth > kMaxTreeDepth) {
        return;
    }
    for (const std::unique_ptr<Instance>& owned : instance.children()) {
        Instance& child = *owned;
        if (child.clipDepth() != 0 || child.hasFlag(Instance::kFlagParked)) {
            continue;
        }
        if (state.visited != nullptr) {
            state.visited->push_back(&child);
        }
        if (state.rules.isTabEnabled(child)) {
            const std::optional<int64_t> index = state.rules.tabIndex(child);
            if (index && !state.indexed) {
                // From the first indexed candidate on, only indexed ones count.
                state.indexed = true;
                // Unindexed candidates found before the first indexed one are dropped here, and
                // the check below drops those found after it.
                state.candidates.clear();
            }
            if (index || !state.indexed) {
                // While nothing is indexed the key is 0 here; tabOrder then replaces it with the
                // position key.
                state.candidates.push_back(TabCandidate{&child, index.value_or(0), state.rules.stageBounds(child)});
            }
        }
        if (child.kind() != CharacterKind::Button && state.rules.entersChildren(child)) {
            walk(child, state, depth + 1);
        }
    }
}

double centerX(const Rect& r) { return (static_cast<double>(r.xmin) + r.xmax) / 2.0; }
double centerY(const Rect& r) { return (static_cast<double>(r.ymin) + r.ymax) / 2.0; }

} // namespace

// Unindexed keys weigh top far above left. Bounds at xmin 300, ymin 100 give 300 / 3 + 100 * 2 =
// 300, and empty bounds count as (0, 0). Integer division truncates toward zero, so left -2 gives
// 0.
std::vector<TabCandidate> tabOrder(Instance& root, TabRules& rules) {
    std::vector<TabCandidate> candidates;
    Walk state{rules, candidates, nullptr};
    walk(root, state, 0);
    if (!state.indexed) {
        for (TabCandidate& candidate : candidates) {
            const Rect& b = candidate.bounds;
            const int64_t left = b.isEmpty() ? 0 : b.xmin;
            const int64_t top = b.isEmpty() ? 0 : b.ymin;
            candidate.key = left / 3 + top * 2;
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const TabCandidate& a, const TabCandidate& b) { return a.key < b.key; });
    return candidates;
}

std::vector<Instance*> keyWalk(Instance& root, TabRules& rules) {
    std::vector<TabCandidate> candidates;
    std::vector<Instance*> visited;
    Walk state{rules, candidates, &visited};
    walk(root, state, 0);
    return visited;
}

// Wraps at both ends: Forward from the last candidate returns the first, and Backward from the
// first returns the last. With a single candidate, both directions return it.
Instance* nextTabObject(const std::vector<TabCandidate>& order, const Instance* current, TabDirection direction) {
    if (order.empty()) {
        return nullptr;
    }
    const auto found = std::find_if(order.begin(), order.end(),
                                    [current](const TabCandidate& candidate) { return candidate.instance == current; });
    if (current == nullptr || found == order.end()) {
        return direction == TabDirection::Forward ? order.front().instance : order.back().instance;
    }
    const size_t position = static_cast<size_t>(found - order.begin());
    if (direction == TabDirection::Forward) {
        return order[(position + 1) % order.size()].instance;
    }
    return order[(position + order.size() - 1) % order.size()].instance;
}

// Unlike Tab there is no wrap and no fallback: an unknown current object, or one with empty
// bounds, gives null. Each other non-empty candidate strictly ahead scores along + 2 * |across|;
// for Right with dx 100 and dy 30 that is 160. On equal scores the earlier candidate wins.
Instance* nextArrowObject(const std::vector<TabCandidate>& order, const Instance* current, ArrowDirection direction) {
    const auto found = std::find_if(order.begin(), order.end(),
                                    [current](const TabCandidate& candidate) { return candidate.instance == current; });
    if (found == order.end() || found->bounds.isEmpty()) {
        return nullptr;
    }
    const double x = centerX(found->bounds);
    const double y = centerY(found->bounds);
    Instance* best = nullptr;
    double bestScore = std::numeric_limits<double>::infinity();
    for (const TabCandidate& candidate : order) {
        if (candidate.instance == current || candidate.bounds.isEmpty()) {
            continue;
        }
        const double dx = centerX(candidate.bounds) - x;
        const double dy = centerY(candidate.bounds) - y;
        double along = 0;
        double across = 0;
        switch (direction) {
        case ArrowDirection::Up: along = -dy; across = dx; break;
        case ArrowDirection::Down: along = dy; across = dx; break;
        case ArrowDirection::Left: along = -dx; across = dy; break;
        case ArrowDirection::Right: along = dx; across = dy; break;
        }
        if (along <= 0) {
            continue;
        }
        const double score = along + 2.0 * std::fabs(across);
        if (score < bestScore) {
            bestScore = score;
            best = candidate.instance;
        }
    }
    return best;
}

} // namespace vexel

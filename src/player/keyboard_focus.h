// Keyboard focus navigation: the tab order of the stage and the choice of the next object for
// Tab, Shift-Tab and the arrow keys.
//
// The tab order walks the display tree from the stage root, depth first, children in list
// order. Candidates are the instances the rules call tab-enabled (by default buttons, sprites
// acting as buttons and input text fields). The walk enters sprites and main timelines whose
// children are tab-enabled, and every other kind except buttons. As soon as one candidate has a
// tab index only candidates with a tab index are kept. Each candidate's key is its tab index, or
// (when none has one) left / 3 + top * 2 of its stage bounds in twips, computed in 64 bits; the
// candidates are sorted by key, stably, so candidates with equal keys keep the walk's order.
//
// Tab moves to the candidate after the current one in that order and Shift-Tab to the one
// before, wrapping around; with no current object (or one that is no longer a candidate) Tab
// goes to the first candidate and Shift-Tab to the last.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/rect.h"

namespace vexel {

class Instance;

class TabRules {
public:
    virtual ~TabRules() = default;
    virtual bool isTabEnabled(Instance& instance) = 0;
    // Whether the walk enters the instance's children.
    virtual bool entersChildren(Instance& instance) = 0;
    virtual std::optional<int64_t> tabIndex(Instance& instance) = 0;
    // Stage bounds in twips (empty when the instance shows nothing).
    virtual Rect stageBounds(Instance& instance) = 0;
};

struct TabCandidate {
    Instance* instance = nullptr;
    int64_t key = 0;
    Rect bounds;
};

// The candidates in tab order.
std::vector<TabCandidate> tabOrder(Instance& root, TabRules& rules);

// Every instance the same walk visits (candidates or not), in walk order: the objects that may
// take keys.
std::vector<Instance*> keyWalk(Instance& root, TabRules& rules);

enum class TabDirection { Forward, Backward };
enum class ArrowDirection { Up, Down, Left, Right };

// The object Tab or Shift-Tab moves to from `current` (null: none), or null when there are no
// candidates.
Instance* nextTabObject(const std::vector<TabCandidate>& order, const Instance* current, TabDirection direction);

// The candidate nearest to `current` in the direction of an arrow key (by the centres of their
// bounds, the distance across the direction counting double), or null when none lies that way.
Instance* nextArrowObject(const std::vector<TabCandidate>& order, const Instance* current, ArrowDirection direction);

} // namespace vexel

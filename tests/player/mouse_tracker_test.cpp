// The mouse tracker's state machine against a recording target: the transitions of each path
// through the states, menu tracking across two instances, a move from one instance straight onto
// another, disabled instances, and the weak reference (removal and backward-goto transfer).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "display/display_list.h"
#include "display/instance.h"
#include "display/timeline_hooks.h"
#include "player/mouse_tracker.h"

namespace vexel {
namespace {

// Every applyTransition call is recorded with its instance, in call order, and every showUp call
// is recorded too. An instance is enabled and not a menu unless it has been put into one of the
// sets.
struct FakeTarget final : TrackerTarget {
    std::set<const Instance*> menu;
    std::set<const Instance*> disabled;
    std::vector<std::pair<const Instance*, int>> applied;
    std::vector<const Instance*> shownUp;

    bool isEnabled(Instance& instance) override { return disabled.count(&instance) == 0; }
    bool tracksAsMenu(Instance& instance) override { return menu.count(&instance) != 0; }
    void showUp(Instance& instance) override { shownUp.push_back(&instance); }
    void applyTransition(Instance& instance, int transition) override { applied.emplace_back(&instance, transition); }
};

// Two instances that the tracker holds by address.
TimelineHooks hooks;
// These namespace-scope objects are shared by all the tests in this file and are built in
// definition order, so hooks exists before displayList takes it. The instances are built directly
// and are never inserted as children of the list.
DisplayList displayList(hooks);
Instance instanceA(displayList, nullptr, 1);
Instance instanceB(displayList, nullptr, 2);
Instance* const kA = &instanceA;
Instance* const kB = &instanceB;

// hit is whatever lies under the pointer for this update, and nullptr means nothing.
struct Step {
    Instance* hit;
    MouseButton button;
};

// One path: the menu flags for A and B, the steps fed to update in order, the full list of
// transitions expected, and the tracker's final state and tracked instance.
struct PathCase {
    const char* name;
    bool aIsMenu;
    bool bIsMenu;
    std::vector<Step> steps;
    std::vector<std::pair<const Instance*, int>> transitions;
    TrackerState finalState;
    Instance* finalTracked;
};

// Pressing outside and then dragging onto A gives nothing, and releasing over A yields only a roll
// over. A move from A straight to B applies A's roll out before B's roll over, within one update.
// When both are menus, dragging from A to B gives MenuDragOut on A and MenuDragOver on B, and the
// release lands on B. When they are not menus, releasing over B first ends A with DragOut and
// ReleaseOutside, then rolls over B. With only A a menu, leaving and returning gives the menu
// variants, and the state stays Down.
TEST(MouseTracker, PathsGiveTheirTransitionsInOrder) {
    using enum MouseButton;
    const PathCase cases[] = {
        {"over, press, release, out", false, false,
         {{kA, Up}, {kA, Down}, {kA, Up}, {nullptr, Up}},
         {{kA, Transition::kRollOver}, {kA, Transition::kPress}, {kA, Transition::kRelease}, {kA, Transition::kRollOut}},
         TrackerState::Idle, nullptr},
        {"press, drag out, drag over, drag out, release outside", false, false,
         {{kA, Up}, {kA, Down}, {nullptr, Down}, {kA, Down}, {nullptr, Down}, {nullptr, Up}},
         {{kA, Transition::kRollOver}, {kA, Transition::kPress}, {kA, Transition::kDragOut},
          {kA, Transition::kDragOver}, {kA, Transition::kDragOut}, {kA, Transition::kReleaseOutside}},
         TrackerState::Idle, nullptr},
        {"press outside, drag in: nothing until released over it", false, false,
         {{nullptr, Down}, {kA, Down}, {kA, Up}},
         {{kA, Transition::kRollOver}},
         TrackerState::Over, kA},
        {"A to B in one move: A's roll out, then B's roll over", false, false,
         {{kA, Up}, {kB, Up}},
         {{kA, Transition::kRollOver}, {kA, Transition::kRollOut}, {kB, Transition::kRollOver}},
         TrackerState::Over, kB},
        {"menu: press A, drag to B, release on B", true, true,
         {{kA, Up}, {kA, Down}, {kB, Down}, {kB, Up}},
         {{kA, Transition::kRollOver}, {kA, Transition::kPress}, {kA, Transition::kMenuDragOut},
          {kB, Transition::kMenuDragOver}, {kB, Transition::kRelease}},
         TrackerState::Over, kB},
        {"not menu: drag from A onto B releases outside A, then rolls over B", false, false,
         {{kA, Up}, {kA, Down}, {kB, Down}, {kB, Up}},
         {{kA, Transition::kRollOver}, {kA, Transition::kPress}, {kA, Transition::kDragOut},
          {kA, Transition::kReleaseOutside}, {kB, Transition::kRollOver}},
         TrackerState::Over, kB},
        {"menu drag out onto nothing, then back", true, false,
         {{kA, Up}, {kA, Down}, {nullptr, Down}, {kA, Down}},
         {{kA, Transition::kRollOver}, {kA, Transition::kPress}, {kA, Transition::kMenuDragOut},
          {kA, Transition::kMenuDragOver}},
         TrackerState::Down, kA},
    };
    // A fresh target and tracker for each case keep state from leaking between paths. SCOPED_TRACE
    // labels any failure with the case name.
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTarget target;
        if (c.aIsMenu) {
            target.menu.insert(kA);
        }
        if (c.bIsMenu) {
            target.menu.insert(kB);
        }
        MouseTracker tracker;
        for (const Step& step : c.steps) {
            tracker.update(step.hit, step.button, target);
        }
        EXPECT_EQ(target.applied, c.transitions);
        EXPECT_EQ(tracker.state(), c.finalState);
        EXPECT_EQ(tracker.tracked(), c.finalTracked);
    }
}

// update returns true only when it applied a transition. Hitting nothing gives false, the first
// hover over A gives true, and hovering A again changes nothing, so it gives false.
TEST(MouseTracker, UpdateReportsWhetherATransitionHappened) {
    FakeTarget target;
    MouseTracker tracker;
    EXPECT_FALSE(tracker.update(nullptr, MouseButton::Up, target));
    EXPECT_TRUE(tracker.update(kA, MouseButton::Up, target));
    EXPECT_FALSE(tracker.update(kA, MouseButton::Up, target));
}

// lastWasMenuVariant is read from inside applyTransition. Although the instance tracks as a menu,
// roll over and press are not menu variants, and only the drag out is.
TEST(MouseTracker, MenuVariantIsReportedWhileTheTransitionIsApplied) {
    struct Probe final : TrackerTarget {
        MouseTracker* tracker = nullptr;
        std::vector<bool> seen;
        bool isEnabled(Instance&) override { return true; }
        bool tracksAsMenu(Instance&) override { return true; }
        void showUp(Instance&) override {}
        void applyTransition(Instance&, int) override { seen.push_back(tracker->lastWasMenuVariant()); }
    } probe;
    MouseTracker tracker;
    probe.tracker = &tracker;
    tracker.update(kA, MouseButton::Up, probe);       // roll over
    tracker.update(kA, MouseButton::Down, probe);     // press
    tracker.update(nullptr, MouseButton::Down, probe); // menu drag out
    EXPECT_EQ(probe.seen, (std::vector<bool>{false, false, true}));
}

// Each update on a disabled instance calls showUp instead of applying a transition, three in all,
// and the tracker never leaves Idle. In the second part, B receives roll over and press (two
// transitions) and is then disabled. Its release applies nothing more, and the tracker drops B and
// goes back to Idle.
TEST(MouseTracker, DisabledInstancesStayUpWithoutTransitions) {
    FakeTarget target;
    target.disabled.insert(kA);
    MouseTracker tracker;
    tracker.update(kA, MouseButton::Up, target);
    tracker.update(kA, MouseButton::Down, target);
    tracker.update(kA, MouseButton::Up, target);
    EXPECT_TRUE(target.applied.empty());
    EXPECT_EQ(target.shownUp.size(), 3u);
    EXPECT_EQ(tracker.state(), TrackerState::Idle);

    // Disabled while pressed: back to up, and the tracker lets go of it.
    FakeTarget second;
    MouseTracker pressed;
    pressed.update(kB, MouseButton::Up, second);
    pressed.update(kB, MouseButton::Down, second);
    second.disabled.insert(kB);
    pressed.update(kB, MouseButton::Up, second);
    EXPECT_EQ(second.applied.size(), 2u);
    EXPECT_EQ(pressed.state(), TrackerState::Idle);
    EXPECT_EQ(pressed.tracked(), nullptr);
}

// Forgetting an instance that is not tracked leaves the tracking as it was. transfer moves the
// tracked reference from A to B and keeps the Down state, so the release is applied to B.
// Forgetting the tracked instance clears it and returns the tracker to Idle.
TEST(MouseTracker, RemovalClearsAndTransferFollowsTheKeptInstance) {
    FakeTarget target;
    MouseTracker tracker;
    tracker.update(kA, MouseButton::Up, target);
    tracker.update(kA, MouseButton::Down, target);
    tracker.forget(*kB);
    EXPECT_EQ(tracker.tracked(), kA);
    tracker.transfer(*kA, *kB);
    EXPECT_EQ(tracker.tracked(), kB);
    EXPECT_EQ(tracker.state(), TrackerState::Down);
    // The release goes to the instance that replaced it.
    tracker.update(kB, MouseButton::Up, target);
    EXPECT_EQ(target.applied.back(), std::make_pair(static_cast<const Instance*>(kB), Transition::kRelease));
    tracker.forget(*kB);
    EXPECT_EQ(tracker.tracked(), nullptr);
    EXPECT_EQ(tracker.state(), TrackerState::Idle);
}

} // namespace
} // namespace vexel

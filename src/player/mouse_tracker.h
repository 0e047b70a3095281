// MouseTracker: the state machine that turns where the mouse is and whether its button is down
// into button transitions. It tracks one instance (the button or button-like sprite the mouse
// last entered or pressed) with a tracker state, and on each update compares it with the
// instance the mouse is over now:
//
//   idle      : over H with the button down and H tracks as menu -> 7 (menu drag over) on H;
//               over H with the button up -> 0 (roll over) on H
//   over T    : not over T -> 1 (roll out); over T with the button down -> 2 (press)
//   down T    : not over T -> 8 (menu drag out) when T tracks as menu, else 4 (drag out);
//               over T with the button up -> 3 (release)
//   out-down T: not over T with the button up -> 6 (release outside); over T -> 5 (drag over)
//
// A transition that leaves the tracker idle is followed by another pass for H, so leaving one
// button for another in one move gives both transitions. A disabled instance is shown up and
// gets no transition. The tracked instance is a weak reference: the display layer reports its
// removal (forget) and its replacement by a backward goto (transfer).
#pragma once

#include <cstdint>

namespace vexel {

class Instance;

enum class TrackerState : uint8_t { Idle = 1, Over = 2, Down = 3, OutDown = 4 };

// Transition numbers (condition bit n of a button record is transition n).
namespace Transition {
constexpr int kRollOver = 0;
constexpr int kRollOut = 1;
constexpr int kPress = 2;
constexpr int kRelease = 3;
constexpr int kDragOut = 4;
constexpr int kDragOver = 5;
constexpr int kReleaseOutside = 6;
constexpr int kMenuDragOver = 7;
constexpr int kMenuDragOut = 8;
constexpr int kCount = 9;
} // namespace Transition

// What the tracker asks of the instances it tracks, and where transitions go.
class TrackerTarget {
public:
    virtual ~TrackerTarget() = default;
    virtual bool isEnabled(Instance& instance) = 0;
    virtual bool tracksAsMenu(Instance& instance) = 0;
    // Shows the up state of a disabled instance.
    virtual void showUp(Instance& instance) = 0;
    virtual void applyTransition(Instance& instance, int transition) = 0;
};

enum class MouseButton : uint8_t { Up, Down };

class MouseTracker {
public:
    // Updates with the instance under the mouse (null for none). Returns whether any transition
    // happened.
    bool update(Instance* hit, MouseButton button, TrackerTarget& target);

    Instance* tracked() const { return m_tracked; }
    TrackerState state() const { return m_state; }
    // Whether the last drag transition was a menu variant (7 or 8).
    bool lastWasMenuVariant() const { return m_menuVariant; }

    // The tracked instance goes away: the tracker becomes idle.
    void forget(const Instance& instance);
    // Tracks `instance` in `state` (an instance found again after a backward goto).
    void restore(Instance& instance, TrackerState state);
    // A backward goto keeps `to` in place of `from`.
    void transfer(const Instance& from, Instance& to);
    void reset();

private:
    // One pass; returns the transition applied, or -1.
    int step(Instance* hit, MouseButton button, TrackerTarget& target);
    void apply(Instance& instance, int transition, TrackerTarget& target);

    Instance* m_tracked = nullptr;
    TrackerState m_state = TrackerState::Idle;
    bool m_menuVariant = false;
};

} // namespace vexel

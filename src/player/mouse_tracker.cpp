// The mouse tracker's state machine.
#include "player/mouse_tracker.h"

namespace vexel {

namespace {

// Release and roll-over leave the pointer over the instance; press and both drag-overs leave it
// held down over the instance; drag-out leaves it held outside. Roll-out, menu drag-out,
// release-outside and any other value end tracking.
TrackerState stateAfter(int transition) {
    switch (transition) {
    case Transition::kRollOver:
    case Transition::kRelease:
        return TrackerState::Over;
    case Transition::kPress:
    case Transition::kDragOver:
    case Transition::kMenuDragOver:
        return TrackerState::Down;
    case Transition::kDragOut:
        return TrackerState::OutDown;
    default:
        return TrackerState::Idle;
    }
}

} // namespace

// A disabled hit is shown up and treated as no hit. Example: A is tracked in Over and the pointer
// moves to B with the button up. Pass one rolls out of A (Idle), and pass two rolls over B (Over).
// Returns whether any transition ran.
bool MouseTracker::update(Instance* hit, MouseButton button, TrackerTarget& target) {
    if (hit != nullptr && !target.isEnabled(*hit)) {
        target.showUp(*hit);
        hit = nullptr;
    }
    if (m_tracked != nullptr && !target.isEnabled(*m_tracked)) {
        // Disabled while tracked: it goes back to up without a transition.
        target.showUp(*m_tracked);
        reset();
    }
    bool any = false;
    // At most: leave the tracked instance, then enter the hit one.
    for (int pass = 0; pass < 2; ++pass) {
        const int transition = step(hit, button, target);
        if (transition < 0) {
            break;
        }
        any = true;
        // A second pass can only do something once tracking has ended and an instance is under the
        // pointer.
        if (m_state != TrackerState::Idle || hit == nullptr) {
            break;
        }
    }
    return any;
}

int MouseTracker::step(Instance* hit, MouseButton button, TrackerTarget& target) {
    const bool down = button == MouseButton::Down;
    switch (m_state) {
    case TrackerState::Idle:
        if (hit == nullptr) {
            return -1;
        }
        // A press that began elsewhere and then moves onto an ordinary clip gives no transition;
        // only clips tracking as menus take the drag over.
        if (down && target.tracksAsMenu(*hit)) {
            apply(*hit, Transition::kMenuDragOver, target);
            return Transition::kMenuDragOver;
        }
        if (!down) {
            apply(*hit, Transition::kRollOver, target);
            return Transition::kRollOver;
        }
        return -1;
    case TrackerState::Over:
        if (hit != m_tracked) {
            apply(*m_tracked, Transition::kRollOut, target);
            return Transition::kRollOut;
        }
        if (down) {
            apply(*m_tracked, Transition::kPress, target);
            return Transition::kPress;
        }
        return -1;
    case TrackerState::Down:
        if (hit != m_tracked) {
            // A menu clip goes to Idle on drag out, so the same update's second pass can start a
            // menu drag over on the new hit. Other clips move to OutDown and keep tracking.
            const int transition = target.tracksAsMenu(*m_tracked) ? Transition::kMenuDragOut : Transition::kDragOut;
            apply(*m_tracked, transition, target);
            return transition;
        }
        if (!down) {
            apply(*m_tracked, Transition::kRelease, target);
            return Transition::kRelease;
        }
        return -1;
    case TrackerState::OutDown:
        if (hit != m_tracked && !down) {
            apply(*m_tracked, Transition::kReleaseOutside, target);
            return Transition::kReleaseOutside;
        }
        if (hit == m_tracked && down) {
            apply(*m_tracked, Transition::kDragOver, target);
            return Transition::kDragOver;
        }
        return -1;
    }
    return -1;
}

void MouseTracker::apply(Instance& instance, int transition, TrackerTarget& target) {
    // The state changes first: a transition's actions run later, but the display layer asks
    // about the drag variant while the clip event moves a sprite to its frame.
    m_menuVariant = transition == Transition::kMenuDragOver || transition == Transition::kMenuDragOut;
    m_state = stateAfter(transition);
    m_tracked = m_state == TrackerState::Idle ? nullptr : &instance;
    target.applyTransition(instance, transition);
}

void MouseTracker::forget(const Instance& instance) {
    if (m_tracked == &instance) {
        reset();
    }
}

// Sets the state with no transition and no display change; an Idle state clears the tracked
// instance.
void MouseTracker::restore(Instance& instance, TrackerState state) {
    m_tracked = state == TrackerState::Idle ? nullptr : &instance;
    m_state = m_tracked != nullptr ? state : TrackerState::Idle;
}

// Keeps the current state and menu variant, and only moves tracking to the replacement instance.
void MouseTracker::transfer(const Instance& from, Instance& to) {
    if (m_tracked == &from) {
        m_tracked = &to;
    }
}

void MouseTracker::reset() {
    m_tracked = nullptr;
    m_state = TrackerState::Idle;
    m_menuVariant = false;
}

} // namespace vexel

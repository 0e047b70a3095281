// Visual states of a placed button: which of its character records it shows, kept in three bits
// of the instance flags, and the rebuild of its children when the state changes.
#pragma once

#include <cstdint>

namespace vexel {

class Instance;

enum class ButtonVisualState : uint8_t { Up = 1, Over = 2, Down = 3, OutDown = 4 };

// Instance flag bits 13..15 hold the visual state (0 = not yet shown).
constexpr uint32_t kButtonStateFlagShift = 13;
constexpr uint32_t kButtonStateFlagMask = 0x7u << kButtonStateFlagShift;

// From flag bits 13..15; Up when unset.
ButtonVisualState buttonVisualState(const Instance& button);

// Rebuilds the children for the new state in two passes (remove records in the old state and not
// in the new, then create records in the new and not in the old); child depth = record depth +
// the button's depth. Does nothing when the state is unchanged.
void setButtonVisualState(Instance& button, ButtonVisualState state);

// Shows the Up state of a newly placed button (its children are made from nothing).
void showInitialButtonState(Instance& button);

// The button now shows another definition (its character was replaced): its children are
// dropped and made again for its current state.
void rebuildButtonChildren(Instance& button);

// Transitions numbered 0..8 (roll over, roll out, press, release, drag out, drag over, release
// outside, menu drag over, menu drag out): the state each leads to. Up for numbers out of range.
ButtonVisualState stateAfterTransition(int transition);

// The record state bit shown in a visual state (the out-down state shows the over records).
uint8_t recordFlagOfState(ButtonVisualState state);

} // namespace vexel

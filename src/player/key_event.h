// KeyEvent: one key press, release or typed character as the host hands it to the player,
// in the player's key codes (see key_translation.h for how window-system keys become these).
#pragma once

#include <cstdint>

namespace vexel {

enum class KeyLocation : uint8_t { Standard = 0, Left = 1, Right = 2, NumericPad = 3 };

struct KeyEvent {
    // The player's key code for special keys, else the character the key types (0 when none).
    int32_t code = 0;
    // The Windows-numbered virtual key of a key press or release; -1 for a typed character.
    int32_t virtualKey = -1;
    // The key has a player code of its own (arrows, Enter, Escape, function keys, ...).
    bool special = false;
    bool shift = false;
    // Control is down and Alt is not.
    bool control = false;
    bool numericPad = false;
    // The key itself is down at the time of the event (true for presses and repeats).
    bool keyDown = false;
    KeyLocation location = KeyLocation::Standard;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

} // namespace vexel

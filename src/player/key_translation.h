// Key translation: physical keys to the player's key events.
//
// Two steps. A physical key (a USB HID keyboard usage, which is what SDL's scancodes are) becomes
// a Windows-numbered virtual key with its side (left or right) and whether it sits on the numeric
// pad; keypad keys follow the num lock state as on Windows (with num lock off they are the
// navigation keys). Then the virtual key becomes the player's key code: special keys get codes
// of their own, every other key gives the character the keyboard layout puts on it.
//
// Typed characters follow their own rule: Tab, Enter, Backspace and Escape never arrive as
// characters (their keys are special keys), nor Delete (127) from content version 10; Ctrl+Z is
// the special key 20 unless every key is trapped for the movie.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "player/key_event.h"

namespace vexel {

// Windows virtual-key numbers used by the tables.
namespace vk {
constexpr int32_t kBackspace = 8;
constexpr int32_t kTab = 9;
constexpr int32_t kClear = 12;
constexpr int32_t kEnter = 13;
constexpr int32_t kShift = 16;
constexpr int32_t kControl = 17;
constexpr int32_t kAlt = 18;
constexpr int32_t kPause = 19;
constexpr int32_t kCapsLock = 20;
constexpr int32_t kEscape = 27;
constexpr int32_t kSpace = 32;
constexpr int32_t kPageUp = 33;
constexpr int32_t kPageDown = 34;
constexpr int32_t kEnd = 35;
constexpr int32_t kHome = 36;
constexpr int32_t kLeft = 37;
constexpr int32_t kUp = 38;
constexpr int32_t kRight = 39;
constexpr int32_t kDown = 40;
constexpr int32_t kPrintScreen = 44;
constexpr int32_t kInsert = 45;
constexpr int32_t kDelete = 46;
constexpr int32_t kDigit0 = 48;
constexpr int32_t kLetterA = 65;
constexpr int32_t kLeftSystem = 91;
constexpr int32_t kRightSystem = 92;
constexpr int32_t kApplication = 93;
constexpr int32_t kNumpad0 = 96;
constexpr int32_t kMultiply = 106;
constexpr int32_t kAdd = 107;
constexpr int32_t kSeparator = 108;
constexpr int32_t kSubtract = 109;
constexpr int32_t kDecimal = 110;
constexpr int32_t kDivide = 111;
constexpr int32_t kF1 = 112;
constexpr int32_t kNumLock = 144;
constexpr int32_t kScrollLock = 145;
} // namespace vk

// The modifier and lock state at the time of a key event.
struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool numLock = false;
    bool capsLock = false;
};

// A key as the window system reports it, in Windows numbering.
struct PhysicalKey {
    int32_t virtualKey = 0; // 0: a key the player does not know
    KeyLocation side = KeyLocation::Standard; // Left or Right for the doubled modifier keys
    bool numericPad = false;
};

// The virtual key of a USB HID keyboard usage (an SDL scancode); virtualKey 0 when unknown.
PhysicalKey physicalKeyFromUsage(int32_t usage, bool numLock);

// The player's code of a special virtual key, or nullopt for an ordinary key.
std::optional<int32_t> specialKeyCode(int32_t virtualKey);

// A key press (down = true) or release. `layoutCharacter` is the character the layout puts on
// the key unshifted (0 when none); letters are made upper case by Shift or Caps Lock.
KeyEvent translateKey(const PhysicalKey& key, char32_t layoutCharacter, const KeyModifiers& modifiers, bool down);

// Whether characters are being trapped for the movie, and the root movie's content version.
struct CharacterRules {
    bool trapAllKeys = false;
    int32_t contentVersion = 10;
};

// A typed character (one UTF-16 unit): the event to give the player, or nullopt when the
// character is dropped.
std::optional<KeyEvent> translateCharacter(uint16_t unit, const KeyModifiers& modifiers, const CharacterRules& rules);

// The UTF-16 units of UTF-8 text as the window system types it; malformed bytes become U+FFFD.
std::vector<uint16_t> utf16UnitsOf(std::string_view utf8);

// The special key that Ctrl+Z becomes.
constexpr int32_t kUndoKeyCode = 20;

} // namespace vexel

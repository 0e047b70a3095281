/*
 * Turns host keyboard input into the player's KeyEvents in two stages. physicalKeyFromUsage maps a
 * USB HID usage to a Windows-numbered virtual key with its side and keypad flag, checking the
 * letter, digit, function-key and keypad runs by arithmetic before scanning the table of other
 * keys. translateKey then maps that virtual key to a player code through specialKeyCode, or falls
 * back to the layout's character. Typed text takes its own path: utf16UnitsOf splits UTF-8 into
 * UTF-16 units and translateCharacter filters or rewrites each one; no function keeps state.
 */
#include "player/key_translation.h"

#include <array>

namespace vexel {

namespace {

// USB HID keyboard usages (SDL's scancode numbers).
namespace usage {
constexpr int32_t kA = 4;
constexpr int32_t kZ = 29;
constexpr int32_t k1 = 30;
constexpr int32_t k0 = 39;
constexpr int32_t kF1 = 58;
constexpr int32_t kF12 = 69;
constexpr int32_t kKeypad1 = 89;
constexpr int32_t kKeypad9 = 97;
constexpr int32_t kKeypad0 = 98;
constexpr int32_t kKeypadPeriod = 99;
constexpr int32_t kF13 = 104;
constexpr int32_t kF24 = 115;
} // namespace usage

// One key outside the runs: its usage, the virtual key it becomes, the side it reports and whether
// it counts as a keypad key; the linear scan returns the first match.
struct UsageEntry {
    int32_t usage;
    int32_t virtualKey;
    KeyLocation side;
    bool numericPad;
};

// Keys outside the letter, digit, function-key and keypad-digit runs.
constexpr UsageEntry kUsageTable[] = {
    {40, vk::kEnter, KeyLocation::Standard, false},
    {41, vk::kEscape, KeyLocation::Standard, false},
    {42, vk::kBackspace, KeyLocation::Standard, false},
    {43, vk::kTab, KeyLocation::Standard, false},
    {44, vk::kSpace, KeyLocation::Standard, false},
    {45, 189, KeyLocation::Standard, false}, // - _
    {46, 187, KeyLocation::Standard, false}, // = +
    {47, 219, KeyLocation::Standard, false}, // [ {
    {48, 221, KeyLocation::Standard, false}, // ] }
    {49, 220, KeyLocation::Standard, false}, // \ |
    {50, 222, KeyLocation::Standard, false}, // the non-US # key
    {51, 186, KeyLocation::Standard, false}, // ; :
    {52, 222, KeyLocation::Standard, false}, // ' "
    {53, 192, KeyLocation::Standard, false}, // ` ~
    {54, 188, KeyLocation::Standard, false}, // , <
    {55, 190, KeyLocation::Standard, false}, // . >
    {56, 191, KeyLocation::Standard, false}, // / ?
    {57, vk::kCapsLock, KeyLocation::Standard, false},
    {70, vk::kPrintScreen, KeyLocation::Standard, false},
    {71, vk::kScrollLock, KeyLocation::Standard, false},
    {72, vk::kPause, KeyLocation::Standard, false},
    {73, vk::kInsert, KeyLocation::Standard, false},
    {74, vk::kHome, KeyLocation::Standard, false},
    {75, vk::kPageUp, KeyLocation::Standard, false},
    {76, vk::kDelete, KeyLocation::Standard, false},
    {77, vk::kEnd, KeyLocation::Standard, false},
    {78, vk::kPageDown, KeyLocation::Standard, false},
    {79, vk::kRight, KeyLocation::Standard, false},
    {80, vk::kLeft, KeyLocation::Standard, false},
    {81, vk::kDown, KeyLocation::Standard, false},
    {82, vk::kUp, KeyLocation::Standard, false},
    {83, vk::kNumLock, KeyLocation::Standard, false},
    {84, vk::kDivide, KeyLocation::Standard, true},
    {85, vk::kMultiply, KeyLocation::Standard, true},
    {86, vk::kSubtract, KeyLocation::Standard, true},
    {87, vk::kAdd, KeyLocation::Standard, true},
    {88, vk::kEnter, KeyLocation::Standard, true},
    {100, 226, KeyLocation::Standard, false}, // the extra key left of Z on ISO keyboards
    {101, vk::kApplication, KeyLocation::Standard, false},
    {133, vk::kSeparator, KeyLocation::Standard, true},
    {156, vk::kClear, KeyLocation::Standard, false},
    {224, vk::kControl, KeyLocation::Left, false},
    {225, vk::kShift, KeyLocation::Left, false},
    {226, vk::kAlt, KeyLocation::Left, false},
    {227, vk::kLeftSystem, KeyLocation::Left, false},
    {228, vk::kControl, KeyLocation::Right, false},
    {229, vk::kShift, KeyLocation::Right, false},
    {230, vk::kAlt, KeyLocation::Right, false},
    {231, vk::kRightSystem, KeyLocation::Right, false},
    {216, vk::kClear, KeyLocation::Standard, true}, // keypad Clear
};

// Keypad 1..9, 0 and the decimal point with num lock off: the navigation keys they carry.
constexpr std::array<int32_t, 11> kKeypadNavigation = {vk::kEnd,   vk::kDown, vk::kPageDown, vk::kLeft,
                                                       vk::kClear, vk::kRight, vk::kHome,    vk::kUp,
                                                       vk::kPageUp, vk::kInsert, vk::kDelete};

struct SpecialEntry {
    int32_t virtualKey;
    int32_t code;
};

constexpr SpecialEntry kSpecialTable[] = {
    {vk::kBackspace, 8},   {vk::kTab, 18},        {vk::kClear, 7},      {vk::kEnter, 13},
    {vk::kPause, 22},      {vk::kCapsLock, 23},   {vk::kEscape, 19},    {vk::kSpace, 32},
    {vk::kPageUp, 16},     {vk::kPageDown, 17},   {vk::kEnd, 4},        {vk::kHome, 3},
    {vk::kLeft, 1},        {vk::kUp, 14},         {vk::kRight, 2},      {vk::kDown, 15},
    {vk::kInsert, 5},      {vk::kDelete, 6},      {vk::kLeftSystem, 56}, {vk::kRightSystem, 57},
    {vk::kApplication, 58}, {vk::kNumLock, 24},   {vk::kScrollLock, 25}, {vk::kShift, 101},
    {vk::kControl, 102},
};

} // namespace

// The usage runs are handled by arithmetic first, and only then is kUsageTable scanned; a usage
// found in neither gives a default PhysicalKey with virtualKey 0. Usage 4 gives 65, usage 29 gives
// 90, and usage 30 (the 1 key) gives 48 + 1 + 0 = 49.
PhysicalKey physicalKeyFromUsage(int32_t code, bool numLock) {
    if (code >= usage::kA && code <= usage::kZ) {
        return {vk::kLetterA + (code - usage::kA), KeyLocation::Standard, false};
    }
    if (code >= usage::k1 && code <= usage::k0) {
        // Usages run 1..9 then 0.
        return {code == usage::k0 ? vk::kDigit0 : vk::kDigit0 + 1 + (code - usage::k1), KeyLocation::Standard, false};
    }
    if (code >= usage::kF1 && code <= usage::kF12) {
        return {vk::kF1 + (code - usage::kF1), KeyLocation::Standard, false};
    }
    // F13..F24 continue after F12, so usage 104 gives 112 + 12 = 124.
    if (code >= usage::kF13 && code <= usage::kF24) {
        return {vk::kF1 + 12 + (code - usage::kF13), KeyLocation::Standard, false};
    }
    if ((code >= usage::kKeypad1 && code <= usage::kKeypad9) || code == usage::kKeypad0 ||
        code == usage::kKeypadPeriod) {
        const int32_t index = code - usage::kKeypad1; // 0..8 digits 1..9, 9 is 0, 10 the point
        // With num lock off the key keeps its keypad flag but reports a navigation key: keypad 5
        // (usage 93, index 4) becomes kClear, and keypad 0 (index 9) becomes kInsert.
        if (!numLock) {
            return {kKeypadNavigation[static_cast<size_t>(index)], KeyLocation::Standard, true};
        }
        if (code == usage::kKeypadPeriod) {
            return {vk::kDecimal, KeyLocation::Standard, true};
        }
        // Keypad 1 (index 0) gives 96 + 1 + 0 = 97, keypad 9 gives 105, and keypad 0 gives
        // kNumpad0 itself.
        return {code == usage::kKeypad0 ? vk::kNumpad0 : vk::kNumpad0 + 1 + index, KeyLocation::Standard, true};
    }
    for (const UsageEntry& entry : kUsageTable) {
        if (entry.usage == code) {
            return {entry.virtualKey, entry.side, entry.numericPad};
        }
    }
    return {};
}

std::optional<int32_t> specialKeyCode(int32_t virtualKey) {
    // Zero is the unknown key and -1 marks a typed character, so neither can match a table entry.
    if (virtualKey <= 0) {
        return std::nullopt;
    }
    // F1..F15 (112..126) map by arithmetic: F1 gives 41 and F15 gives 55. Keys past F15 are not in
    // kSpecialTable, so they count as ordinary keys.
    if (virtualKey >= vk::kF1 && virtualKey <= vk::kF1 + 14) {
        return virtualKey - 71;
    }
    for (const SpecialEntry& entry : kSpecialTable) {
        if (entry.virtualKey == virtualKey) {
            return entry.code;
        }
    }
    return std::nullopt;
}

// The modifier, location and key-down fields are filled first. The code is then chosen in a fixed
// order: keypad digits, keypad operators, the special table, and last the layout character. The
// first two checks are needed because those virtual keys are not in kSpecialTable.
KeyEvent translateKey(const PhysicalKey& key, char32_t layoutCharacter, const KeyModifiers& modifiers, bool down) {
    KeyEvent event;
    event.virtualKey = key.virtualKey;
    event.shift = modifiers.shift;
    // Control is reported only while Alt is up; the event has no Alt field of its own.
    event.control = modifiers.control && !modifiers.alt;
    event.keyDown = down;
    event.numericPad = key.numericPad;
    if (key.side != KeyLocation::Standard) {
        event.location = key.side;
    } else if (key.numericPad) {
        event.location = KeyLocation::NumericPad;
    }

    const int32_t v = key.virtualKey;
    // kNumpad0..9 (96..105) become codes 48..57; for example keypad 7 (103) gives 55.
    if (v >= vk::kNumpad0 && v <= vk::kNumpad0 + 9) {
        // Keypad digits (num lock is on, or they would be navigation keys).
        event.code = v - 48;
        event.special = true;
        return event;
    }
    // The keypad operators 106..111 become codes 42..47; divide (111) gives 47.
    if (v >= vk::kMultiply && v <= vk::kDivide) {
        event.code = v - 64;
        event.special = true;
        return event;
    }
    if (const std::optional<int32_t> code = specialKeyCode(v)) {
        event.code = *code;
        event.special = true;
        return event;
    }
    char32_t character = layoutCharacter;
    // Only ASCII a..z are capitalised, and only when exactly one of Shift and Caps Lock is on;
    // with both on 'a' stays lower case.
    if (character >= U'a' && character <= U'z' && (modifiers.shift != modifiers.capsLock)) {
        character = character - U'a' + U'A';
    }
    event.code = character <= 0x10FFFF ? static_cast<int32_t>(character) : 0;
    return event;
}

// Works on single UTF-16 units, so a character above the BMP arrives as two calls, one per
// surrogate. Each event has keyDown set and keeps virtualKey at -1.
std::optional<KeyEvent> translateCharacter(uint16_t unit, const KeyModifiers& modifiers, const CharacterRules& rules) {
    // Tab, Enter, Backspace and Escape are dropped because their keys already arrive as special
    // presses through translateKey.
    if (unit == 9 || unit == 13 || unit == 8 || unit == 27) {
        return std::nullopt;
    }
    // Delete is dropped only from content version 10 on; older movies still receive it as a
    // character.
    if (unit == 127 && rules.contentVersion >= 10) {
        return std::nullopt;
    }
    KeyEvent event;
    event.shift = modifiers.shift;
    event.control = modifiers.control && !modifiers.alt;
    event.keyDown = true;
    // When every key is trapped, unit 26 passes through as a plain character. This check reads
    // modifiers.control directly, so a held Alt does not stop the undo code here.
    if (unit == 26 && modifiers.control && !rules.trapAllKeys) {
        event.code = kUndoKeyCode;
        event.special = true;
        return event;
    }
    event.code = unit;
    return event;
}

// Every malformed sequence becomes a single U+FFFD and decoding carries on with the next byte.
// Code points in the BMP give one unit; code points above it give a surrogate pair.
std::vector<uint16_t> utf16UnitsOf(std::string_view utf8) {
    std::vector<uint16_t> units;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto byte = [&](size_t at) { return static_cast<uint8_t>(utf8[at]); };
        const uint8_t lead = byte(i);
        uint32_t codePoint = 0xFFFD;
        size_t length = 1;
        size_t expected = 0;
        uint32_t minimum = 0;
        // Leads 0x80..0xC1 and 0xF5..0xFF match no branch, so expected stays 0 and the lone byte
        // becomes U+FFFD; 0xC0 and 0xC1 could only start overlong forms.
        if (lead < 0x80) {
            codePoint = lead;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            expected = 1;
            codePoint = lead & 0x1Fu;
            minimum = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            expected = 2;
            codePoint = lead & 0x0Fu;
            minimum = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            expected = 3;
            codePoint = lead & 0x07u;
            minimum = 0x10000;
        }
        if (expected > 0) {
            size_t taken = 0;
            // Only real continuation bytes (10xxxxxx) are taken, and the loop stops at the end of
            // the input. For E2 82 41, the first two bytes become one U+FFFD and 0x41 is decoded
            // next as 'A'.
            while (taken < expected && i + 1 + taken < utf8.size() && (byte(i + 1 + taken) & 0xC0) == 0x80) {
                codePoint = (codePoint << 6) | (byte(i + 1 + taken) & 0x3Fu);
                ++taken;
            }
            length = 1 + taken;
            // This rejects short sequences, overlong forms (E0 80 80 decodes to 0, which is below
            // 0x800), values past U+10FFFF, and surrogate code points.
            if (taken != expected || codePoint < minimum || codePoint > 0x10FFFF ||
                (codePoint >= 0xD800 && codePoint < 0xE000)) {
                codePoint = 0xFFFD;
            }
        } else if (lead >= 0x80) {
            codePoint = 0xFFFD;
        }
        // U+10000 leaves 0 after the subtraction and gives D800 DC00; U+10FFFF gives DBFF DFFF.
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (codePoint >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(codePoint));
        }
        i += length;
    }
    return units;
}

} // namespace vexel

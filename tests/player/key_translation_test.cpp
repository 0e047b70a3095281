// Key translation: physical keys to virtual keys, virtual keys to the player's codes and
// locations, and the character rules, one row per case.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "player/key_translation.h"

namespace vexel {
namespace {

struct UsageCase {
    const char* name;
    int32_t usage;
    bool numLock;
    int32_t virtualKey;
    KeyLocation side;
    bool numericPad;
};

// Each row runs one usage through physicalKeyFromUsage and checks all three fields, with the row's
// name streamed into every EXPECT so a failure points at its row. The keypad rows show Num Lock
// choosing the virtual key while numericPad stays true either way: usage 95 gives 103 with Num
// Lock on and 36 (Home) with it off. Shift, control and alt map each side to one virtual key (both
// shifts give 16) and only side tells them apart. Usages 0 and 100000 both come back as virtual
// key 0, Standard and not keypad, so unknown input is not an error.
TEST(KeyTranslation, PhysicalKeysBecomeWindowsVirtualKeys) {
    const UsageCase cases[] = {
        {"A", 4, false, 65, KeyLocation::Standard, false},
        {"Z", 29, false, 90, KeyLocation::Standard, false},
        {"1", 30, false, 49, KeyLocation::Standard, false},
        {"9", 38, false, 57, KeyLocation::Standard, false},
        {"0", 39, false, 48, KeyLocation::Standard, false},
        {"Enter", 40, false, 13, KeyLocation::Standard, false},
        {"Escape", 41, false, 27, KeyLocation::Standard, false},
        {"semicolon", 51, false, 186, KeyLocation::Standard, false},
        {"equals", 46, false, 187, KeyLocation::Standard, false},
        {"comma", 54, false, 188, KeyLocation::Standard, false},
        {"minus", 45, false, 189, KeyLocation::Standard, false},
        {"period", 55, false, 190, KeyLocation::Standard, false},
        {"slash", 56, false, 191, KeyLocation::Standard, false},
        {"grave", 53, false, 192, KeyLocation::Standard, false},
        {"left bracket", 47, false, 219, KeyLocation::Standard, false},
        {"backslash", 49, false, 220, KeyLocation::Standard, false},
        {"right bracket", 48, false, 221, KeyLocation::Standard, false},
        {"apostrophe", 52, false, 222, KeyLocation::Standard, false},
        {"F1", 58, false, 112, KeyLocation::Standard, false},
        {"F12", 69, false, 123, KeyLocation::Standard, false},
        {"F13", 104, false, 124, KeyLocation::Standard, false},
        {"F15", 106, false, 126, KeyLocation::Standard, false},
        {"left arrow", 80, false, 37, KeyLocation::Standard, false},
        {"page down", 78, false, 34, KeyLocation::Standard, false},
        {"left shift", 225, false, 16, KeyLocation::Left, false},
        {"right shift", 229, false, 16, KeyLocation::Right, false},
        {"left control", 224, false, 17, KeyLocation::Left, false},
        {"right control", 228, false, 17, KeyLocation::Right, false},
        {"right alt", 230, false, 18, KeyLocation::Right, false},
        {"left system key", 227, false, 91, KeyLocation::Left, false},
        {"application key", 101, false, 93, KeyLocation::Standard, false},
        {"num lock", 83, false, 144, KeyLocation::Standard, false},
        {"keypad 7, num lock on", 95, true, 103, KeyLocation::Standard, true},
        {"keypad 0, num lock on", 98, true, 96, KeyLocation::Standard, true},
        {"keypad point, num lock on", 99, true, 110, KeyLocation::Standard, true},
        {"keypad 7, num lock off is Home", 95, false, 36, KeyLocation::Standard, true},
        {"keypad 5, num lock off is Clear", 93, false, 12, KeyLocation::Standard, true},
        {"keypad 0, num lock off is Insert", 98, false, 45, KeyLocation::Standard, true},
        {"keypad point, num lock off is Delete", 99, false, 46, KeyLocation::Standard, true},
        {"keypad divide", 84, false, 111, KeyLocation::Standard, true},
        {"keypad enter", 88, true, 13, KeyLocation::Standard, true},
        {"unknown usage", 0, false, 0, KeyLocation::Standard, false},
        {"usage out of range", 100000, false, 0, KeyLocation::Standard, false},
    };
    // The cases are checked in table order, and a failing row does not stop the rows after it.
    for (const UsageCase& c : cases) {
        const PhysicalKey key = physicalKeyFromUsage(c.usage, c.numLock);
        EXPECT_EQ(key.virtualKey, c.virtualKey) << c.name;
        EXPECT_EQ(key.side, c.side) << c.name;
        EXPECT_EQ(key.numericPad, c.numericPad) << c.name;
    }
}

// The PhysicalKey is brace-initialised in the rows as {virtualKey}, {virtualKey, side} or
// {virtualKey, side, numericPad}, and any member left out takes its default.
struct KeyCase {
    const char* name;
    PhysicalKey key;
    char32_t layoutCharacter;
    KeyModifiers modifiers;
    int32_t code;
    bool special;
    KeyLocation location;
};

// The special keys map to the player's own codes rather than keeping their virtual key: tab 9
// becomes 18 and escape 27 becomes 19. F1 to F15 (112 to 126) become 41 to 55, while 127 is not
// special and gets code 0. Keypad keys report location NumericPad although their physical side is
// Standard. Character keys take their code from the layout character: letters are uppercased by
// shift or by caps lock, but shift leaves '1' as '1', and a non-ASCII character passes through as
// its own value 0xE4. Space is special with code 32 even though it has a layout character.
TEST(KeyTranslation, VirtualKeysBecomePlayerCodes) {
    // Each modifier set starts from a default KeyModifiers with at most one flag turned on.
    const KeyModifiers none;
    KeyModifiers shift;
    shift.shift = true;
    KeyModifiers caps;
    caps.capsLock = true;
    const KeyCase cases[] = {
        {"backspace", {8}, 0, none, 8, true, KeyLocation::Standard},
        {"tab", {9}, 0, none, 18, true, KeyLocation::Standard},
        {"clear", {12}, 0, none, 7, true, KeyLocation::Standard},
        {"enter", {13}, 0, none, 13, true, KeyLocation::Standard},
        {"keypad enter", {13, KeyLocation::Standard, true}, 0, none, 13, true, KeyLocation::NumericPad},
        {"pause", {19}, 0, none, 22, true, KeyLocation::Standard},
        {"caps lock", {20}, 0, none, 23, true, KeyLocation::Standard},
        {"escape", {27}, 0, none, 19, true, KeyLocation::Standard},
        {"space", {32}, U' ', none, 32, true, KeyLocation::Standard},
        {"page up", {33}, 0, none, 16, true, KeyLocation::Standard},
        {"page down", {34}, 0, none, 17, true, KeyLocation::Standard},
        {"end", {35}, 0, none, 4, true, KeyLocation::Standard},
        {"home", {36}, 0, none, 3, true, KeyLocation::Standard},
        {"left", {37}, 0, none, 1, true, KeyLocation::Standard},
        {"up", {38}, 0, none, 14, true, KeyLocation::Standard},
        {"right", {39}, 0, none, 2, true, KeyLocation::Standard},
        {"down", {40}, 0, none, 15, true, KeyLocation::Standard},
        {"insert", {45}, 0, none, 5, true, KeyLocation::Standard},
        {"delete", {46}, 0, none, 6, true, KeyLocation::Standard},
        {"left system key", {91, KeyLocation::Left}, 0, none, 56, true, KeyLocation::Left},
        {"right system key", {92, KeyLocation::Right}, 0, none, 57, true, KeyLocation::Right},
        {"application key", {93}, 0, none, 58, true, KeyLocation::Standard},
        {"num lock", {144}, 0, none, 24, true, KeyLocation::Standard},
        {"scroll lock", {145}, 0, none, 25, true, KeyLocation::Standard},
        {"left shift", {16, KeyLocation::Left}, 0, shift, 101, true, KeyLocation::Left},
        {"right shift", {16, KeyLocation::Right}, 0, shift, 101, true, KeyLocation::Right},
        {"left control", {17, KeyLocation::Left}, 0, none, 102, true, KeyLocation::Left},
        {"right control", {17, KeyLocation::Right}, 0, none, 102, true, KeyLocation::Right},
        {"F1", {112}, 0, none, 41, true, KeyLocation::Standard},
        {"F15", {126}, 0, none, 55, true, KeyLocation::Standard},
        {"F16 is no special key", {127}, 0, none, 0, false, KeyLocation::Standard},
        {"keypad 0", {96, KeyLocation::Standard, true}, 0, none, 48, true, KeyLocation::NumericPad},
        {"keypad 9", {105, KeyLocation::Standard, true}, 0, none, 57, true, KeyLocation::NumericPad},
        {"keypad multiply", {106, KeyLocation::Standard, true}, 0, none, 42, true, KeyLocation::NumericPad},
        {"keypad divide", {111, KeyLocation::Standard, true}, 0, none, 47, true, KeyLocation::NumericPad},
        {"letter", {65}, U'a', none, 'a', false, KeyLocation::Standard},
        {"shifted letter", {65}, U'a', shift, 'A', false, KeyLocation::Standard},
        {"letter with caps lock", {65}, U'a', caps, 'A', false, KeyLocation::Standard},
        {"digit", {49}, U'1', shift, '1', false, KeyLocation::Standard},
        {"punctuation", {186}, U';', none, ';', false, KeyLocation::Standard},
        {"non-ASCII layout character", {222}, U'\u00e4', none, 0xE4, false, KeyLocation::Standard},
        {"alt keeps its side", {18, KeyLocation::Right}, 0, none, 0, false, KeyLocation::Right},
    };
    // The last argument marks a key press, so every event must report keyDown. virtualKey and
    // numericPad must echo the input key unchanged, whatever code the key was given.
    for (const KeyCase& c : cases) {
        const KeyEvent event = translateKey(c.key, c.layoutCharacter, c.modifiers, true);
        EXPECT_EQ(event.code, c.code) << c.name;
        EXPECT_EQ(event.special, c.special) << c.name;
        EXPECT_EQ(event.location, c.location) << c.name;
        EXPECT_EQ(event.virtualKey, c.key.virtualKey) << c.name;
        EXPECT_TRUE(event.keyDown) << c.name;
        EXPECT_EQ(event.numericPad, c.key.numericPad) << c.name;
    }
}

// The event's control flag is set only when control is held without alt. The last check shows that
// passing false for the press flag gives an event with keyDown false.
TEST(KeyTranslation, ControlCountsOnlyWithoutAlt) {
    KeyModifiers modifiers;
    modifiers.control = true;
    EXPECT_TRUE(translateKey({65}, U'a', modifiers, true).control);
    modifiers.alt = true; // AltGr arrives as Control and Alt together
    EXPECT_FALSE(translateKey({65}, U'a', modifiers, true).control);
    EXPECT_FALSE(translateKey({65}, U'a', modifiers, false).keyDown);
}

// One UTF-16 unit with the control state and rules to apply. delivered says whether
// translateCharacter returns an event at all.
struct CharacterCase {
    const char* name;
    uint16_t unit;
    bool control;
    CharacterRules rules;
    bool delivered;
    int32_t code;
    bool special;
};

// plain drops delete (127) and version9 delivers it, so the version field decides that case. Tab,
// enter, backspace and escape give no character event, since they arrive as keys instead. Unit 26
// with control becomes the special undo code, unless the first rules field is true, in which case
// it stays plain character 26. Without control, unit 26 is an ordinary character. A lone surrogate
// unit is delivered as it is, with no pairing.
TEST(KeyTranslation, CharacterRules) {
    const CharacterRules plain;
    // Aggregate initialisation in member order: the first field is the flag that keeps Ctrl+Z a
    // character, and the second is the version.
    const CharacterRules trapping{true, 10};
    const CharacterRules version9{false, 9};
    const CharacterCase cases[] = {
        {"letter", 'a', false, plain, true, 'a', false},
        {"tab is a key, not a character", 9, false, plain, false, 0, false},
        {"enter", 13, false, plain, false, 0, false},
        {"backspace", 8, false, plain, false, 0, false},
        {"escape", 27, false, plain, false, 0, false},
        {"delete from version 10", 127, false, plain, false, 0, false},
        {"delete before version 10", 127, false, version9, true, 127, false},
        {"Ctrl+Z is the undo key", 26, true, plain, true, kUndoKeyCode, true},
        {"Ctrl+Z trapped stays a character", 26, true, trapping, true, 26, false},
        {"character 26 without control", 26, false, plain, true, 26, false},
        {"a UTF-16 surrogate unit", 0xD83D, false, plain, true, 0xD83D, false},
    };
    for (const CharacterCase& c : cases) {
        KeyModifiers modifiers;
        modifiers.control = c.control;
        const std::optional<KeyEvent> event = translateCharacter(c.unit, modifiers, c.rules);
        // ASSERT rather than EXPECT: on a mismatch the whole test returns, so later rows go
        // unchecked, and an empty optional is never dereferenced.
        ASSERT_EQ(event.has_value(), c.delivered) << c.name;
        if (event) {
            EXPECT_EQ(event->code, c.code) << c.name;
            EXPECT_EQ(event->special, c.special) << c.name;
            // Character events always carry virtual key -1, because no physical key produced them.
            EXPECT_EQ(event->virtualKey, -1) << c.name;
        }
    }
}

// Valid one- to three-byte sequences each give one unit, and a four-byte sequence gives a
// surrogate pair. Malformed input gives U+FFFD: the overlong pair gives one per byte (two), the
// truncated three-byte prefix gives one for both bytes, and the encoded surrogate gives one for
// all three bytes. A stray continuation byte costs one replacement, and decoding resumes at 'a'.
// Empty input gives no units.
TEST(KeyTranslation, TypedTextBecomesUtf16Units) {
    struct Case {
        const char* name;
        std::string_view utf8;
        std::vector<uint16_t> units;
    };
    const Case cases[] = {
        {"ASCII", "az", {'a', 'z'}},
        {"two-byte", "\xC3\xA4", {0xE4}},
        {"three-byte", "\xE2\x82\xAC", {0x20AC}},
        {"outside the basic plane: a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"overlong form", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"truncated sequence", "\xE2\x82", {0xFFFD}},
        {"encoded surrogate", "\xED\xA0\x80", {0xFFFD}},
        {"stray continuation", "\x80" "a", {0xFFFD, 'a'}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16UnitsOf(c.utf8), c.units) << c.name;
    }
}

} // namespace
} // namespace vexel

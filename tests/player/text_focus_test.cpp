// Text fields in the running player: a click focuses the field under the pointer and places the
// caret, keys and characters edit the focused field, the clipboard goes through the host, a
// click elsewhere takes the focus away, read-only and non-selectable fields keep their rules,
// and the wheel scrolls the field under the pointer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/display_list.h"
#include "display/edit_text_instance.h"
#include "movie/character_entry.h"
#include "movie/movie_writer.h"
#include "platform/headless/headless_host.h"
#include "player/key_translation.h"
#include "player/player.h"

// fontconfig keeps its configuration for the life of the process (device fonts are found
// through it); that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace vexel {
namespace {

constexpr int32_t kFieldWidth = 4000;
constexpr int32_t kFieldHeight = 800;

std::vector<uint8_t> editTextBody(uint16_t id, uint16_t flags, const char* text, int32_t height = kFieldHeight) {
    MovieWriter w;
    w.writeU16(id);
    w.writeRect(Rect::fromEdges(0, kFieldWidth, 0, height));
    w.writeU16(static_cast<uint16_t>(flags | EditTextDefinition::kHasText));
    w.writeString("");
    w.writeString(text);
    return w.takeBytes();
}

Matrix placement(double scale, int32_t x, int32_t y) { return Matrix::fromFloat(scale, 0, 0, scale, x, y); }

KeyEvent keyPress(int32_t virtualKey, bool shift = false, bool control = false) {
    KeyEvent event;
    event.virtualKey = virtualKey;
    event.code = virtualKey;
    event.shift = shift;
    event.control = control;
    event.keyDown = true;
    return event;
}

KeyEvent typed(int32_t unit) {
    KeyEvent event;
    event.code = unit;
    return event;
}

// The stage: an input field at (1000, 1000); a non-selectable field over its right half; a
// read-only field inside a clip at (20000, 0) drawn at twice the size; a multi-line field of
// many lines at (1000, 6000), one line high.
class TextFocusTest : public ::testing::Test {
protected:
    TextFocusTest() {
        bodies[0] = editTextBody(1, 0, "hello");
        bodies[1] = editTextBody(2, EditTextDefinition::kNoSelect, "cover");
        bodies[2] = editTextBody(3, EditTextDefinition::kReadOnly, "fixed");
        bodies[3] = editTextBody(4, EditTextDefinition::kMultiline, "1\r2\r3\r4\r5\r6\r7\r8", 400);
        for (uint16_t i = 0; i < 4; ++i) {
            entries[i] = entry(static_cast<uint16_t>(i + 1), bodies[i]);
        }
        DisplayList& list = player.stage().displayList();
        Instance& root = list.root();
        input = &place(root, entries[0], 1, placement(1, 1000, 1000));
        place(root, entries[1], 2, placement(1, 1000 + kFieldWidth / 2, 1000));
        Instance& clip = place(root, nullptr, 3, placement(2, 20000, 0));
        readOnly = &place(clip, entries[2], 1, placement(1, 0, 0));
        scrolling = &place(root, entries[3], 4, placement(1, 1000, 6000));
    }

    static CharacterEntry entry(uint16_t id, const std::vector<uint8_t>& body) {
        CharacterEntry made;
        made.id = id;
        made.kind = CharacterKind::EditText;
        made.tagCode = 37;
        made.data = body;
        return made;
    }

    Instance& place(Instance& parent, CharacterEntry* character, int32_t depth, const Matrix& matrix) {
        Instance& child = parent.insertChild(
            parent.children().size(), std::make_unique<Instance>(player.stage().displayList(), character, depth));
        child.setMatrix(matrix);
        return child;
    }
    Instance& place(Instance& parent, CharacterEntry& character, int32_t depth, const Matrix& matrix) {
        return place(parent, &character, depth, matrix);
    }

    TextField& field(const Instance* instance) { return *editTextFieldOf(*instance); }
    TextField& inputField() { return field(input); }

    void click(int32_t x, int32_t y) {
        player.mouseDown(x, y, ClickKind::Single);
        player.mouseUp(x, y);
    }
    void type(const std::string& text) {
        for (char c : text) {
            player.charInput(typed(static_cast<unsigned char>(c)));
        }
    }
    // Points inside the input field, left of its text and right of it (not under the cover).
    void clickInputStart() { click(1000 + 30, 1000 + 400); }
    void clickInputEnd() { click(1000 + kFieldWidth / 2 - 100, 1000 + 400); }

    // Declared before the player: its instances point at them.
    std::vector<uint8_t> bodies[4];
    CharacterEntry entries[4];
    HeadlessHost host;
    Player player{host};
    Instance* input = nullptr;
    Instance* readOnly = nullptr;
    Instance* scrolling = nullptr;
};

TEST_F(TextFocusTest, ClickFocusesAndKeysEditTheField) {
    EXPECT_FALSE(inputField().isFocused());
    clickInputEnd();
    ASSERT_TRUE(inputField().isFocused());
    EXPECT_EQ(inputField().caret(), 5u);
    EXPECT_GT(host.calls().repaintRequests, 0);
    // The caret blinks: each blink repaints.
    const int before = host.calls().repaintRequests;
    player.caretBlink();
    EXPECT_EQ(host.calls().repaintRequests, before + 1);

    type("abc");
    EXPECT_EQ(inputField().text(), "helloabc");
    EXPECT_EQ(inputField().caret(), 8u);
    player.keyDown(keyPress(vk::kBackspace));
    EXPECT_EQ(inputField().text(), "helloab");
    EXPECT_EQ(inputField().caret(), 7u);

    player.keyDown(keyPress(vk::kLeft, true));
    player.keyDown(keyPress(vk::kLeft, true));
    EXPECT_EQ(inputField().anchor(), 7u);
    EXPECT_EQ(inputField().caret(), 5u);
    EXPECT_EQ(inputField().selectionStart(), 5u);
    EXPECT_EQ(inputField().selectionEnd(), 7u);
    player.keyDown(keyPress('C', false, true));
    EXPECT_EQ(host.clipboardText(), "ab");

    player.keyDown(keyPress(vk::kHome));
    EXPECT_FALSE(inputField().hasSelection());
    EXPECT_EQ(inputField().caret(), 0u);
    player.keyDown(keyPress('V', false, true));
    EXPECT_EQ(inputField().text(), "abhelloab");
    EXPECT_EQ(inputField().caret(), 2u);
    // Control characters that follow Ctrl+letter presses are not typed.
    player.charInput(typed(22));
    EXPECT_EQ(inputField().text(), "abhelloab");

    // A character outside the basic plane arrives as two units.
    player.keyDown(keyPress(vk::kEnd));
    player.charInput(typed(0xD83D));
    player.charInput(typed(0xDE00));
    EXPECT_EQ(inputField().text(), "abhelloab\xF0\x9F\x98\x80");
    // A lone second half is dropped.
    player.charInput(typed(0xDE00));
    EXPECT_EQ(inputField().text(), "abhelloab\xF0\x9F\x98\x80");

    player.keyDown(keyPress('A', false, true));
    player.keyDown(keyPress('X', false, true));
    EXPECT_EQ(inputField().text(), "");
    EXPECT_EQ(host.clipboardText(), "abhelloab\xF0\x9F\x98\x80");
}

TEST_F(TextFocusTest, ShiftClickExtendsAndDragMovesTheSelectionEnd) {
    clickInputStart();
    EXPECT_EQ(inputField().caret(), 0u);
    player.keyDown(keyPress(vk::kShift, true));
    clickInputEnd();
    EXPECT_EQ(inputField().anchor(), 0u);
    EXPECT_EQ(inputField().caret(), 5u);
    KeyEvent release = keyPress(vk::kShift);
    release.keyDown = false;
    player.keyUp(release);

    // Press at the end, drag to the start: the selection follows the pointer while held.
    player.mouseDown(1000 + kFieldWidth / 2 - 100, 1400, ClickKind::Single);
    EXPECT_FALSE(inputField().hasSelection());
    player.mouseMove(1000 + 30, 1400);
    EXPECT_EQ(inputField().anchor(), 5u);
    EXPECT_EQ(inputField().caret(), 0u);
    player.mouseUp(1000 + 30, 1400);
    player.mouseMove(1000 + kFieldWidth / 2 - 100, 1400);
    EXPECT_EQ(inputField().caret(), 0u);
}

TEST_F(TextFocusTest, ClickElsewhereRemovesTheFocus) {
    clickInputEnd();
    ASSERT_TRUE(inputField().isFocused());
    click(500, 500);
    EXPECT_FALSE(inputField().isFocused());
    EXPECT_EQ(player.textFocus().focusedField(player.stage().displayList().root()), nullptr);
    type("x");
    player.keyDown(keyPress(vk::kBackspace));
    EXPECT_EQ(inputField().text(), "hello");
    // No caret shows, so blinks repaint nothing.
    const int before = host.calls().repaintRequests;
    player.caretBlink();
    EXPECT_EQ(host.calls().repaintRequests, before);
}

TEST_F(TextFocusTest, NonSelectableFieldsLetClicksThrough) {
    TextField& cover = field(player.stage().displayList().root().children()[1].get());
    // Under the cover's left part lies the input field's right half.
    click(1000 + kFieldWidth / 2 + 200, 1400);
    EXPECT_FALSE(cover.isFocused());
    EXPECT_TRUE(inputField().isFocused());
    EXPECT_EQ(inputField().caret(), 5u);
    // Right of the input field only the cover is there: nothing takes the focus.
    click(1000 + kFieldWidth + 1000, 1400);
    EXPECT_FALSE(cover.isFocused());
    EXPECT_FALSE(inputField().isFocused());
}

TEST_F(TextFocusTest, ReadOnlyFieldSelectsAndCopiesButTakesNoTyping) {
    TextField& fixed = field(readOnly);
    // The clip doubles its size: a point at twice the field's coordinates hits it.
    click(20000 + 2 * (kFieldWidth - 100), 2 * 400);
    ASSERT_TRUE(fixed.isFocused());
    EXPECT_EQ(fixed.caret(), 5u);
    type("x");
    player.keyDown(keyPress(vk::kBackspace));
    EXPECT_EQ(fixed.text(), "fixed");
    player.keyDown(keyPress(vk::kHome, true));
    EXPECT_EQ(fixed.selectionStart(), 0u);
    EXPECT_EQ(fixed.selectionEnd(), 5u);
    player.keyDown(keyPress('C', false, true));
    EXPECT_EQ(host.clipboardText(), "fixed");
    host.setClipboardText("other");
    player.keyDown(keyPress('V', false, true));
    player.keyDown(keyPress('X', false, true));
    EXPECT_EQ(fixed.text(), "fixed");
    EXPECT_EQ(host.clipboardText(), "fixed");
    // Beyond the unscaled field but inside the doubled one still hits it.
    click(20000 + kFieldWidth + 500, 400);
    EXPECT_TRUE(fixed.isFocused());
    EXPECT_FALSE(fixed.hasSelection());
    EXPECT_EQ(fixed.caret(), 5u);
}

TEST_F(TextFocusTest, FocusedFieldLeavingTheStageDropsTheFocus) {
    clickInputEnd();
    ASSERT_TRUE(inputField().isFocused());
    Instance& root = player.stage().displayList().root();
    std::unique_ptr<Instance> removed = root.takeChild(0);
    type("x");
    player.keyDown(keyPress(vk::kBackspace));
    EXPECT_EQ(player.textFocus().focusedField(root), nullptr);
    EXPECT_EQ(editTextFieldOf(*removed)->text(), "hello");
}

TEST_F(TextFocusTest, WheelScrollsTheFieldUnderThePointer) {
    TextField& lines = field(scrolling);
    ASSERT_GT(lines.maxScroll(), 2u);
    player.mouseWheel(-2, 1000 + 100, 6000 + 200);
    EXPECT_EQ(lines.scroll(), 2u);
    player.mouseWheel(1, 1000 + 100, 6000 + 200);
    EXPECT_EQ(lines.scroll(), 1u);
    // Outside the field nothing scrolls.
    player.mouseWheel(-1, 1000 + 100, 6000 + 1000);
    EXPECT_EQ(lines.scroll(), 1u);
}

} // namespace
} // namespace vexel

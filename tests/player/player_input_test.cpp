// The player's input entries: the state they record, the user-event flag, the focus rule, the
// caret repaint, and that a quit player takes no input.
#include <gtest/gtest.h>

#include "player/player.h"
#include "player/recording_host.h"

namespace vexel {
namespace {

KeyEvent key(int32_t virtualKey, int32_t code) {
    KeyEvent event;
    event.virtualKey = virtualKey;
    event.code = code;
    event.keyDown = true;
    return event;
}

TEST(PlayerInput, MouseEntriesRecordPositionButtonAndWheel) {
    RecordingHost host;
    Player player(host);
    player.mouseMove(200, 300);
    EXPECT_TRUE(player.inputState().mouseInside);
    EXPECT_EQ(player.inputState().mouseX, 200);
    player.mouseDown(220, 340, ClickKind::Double);
    EXPECT_TRUE(player.inputState().buttonDown);
    EXPECT_TRUE(player.inputState().doubleClick);
    EXPECT_EQ(player.inputState().mouseY, 340);
    player.mouseLeft();
    EXPECT_FALSE(player.inputState().mouseInside);
    // A release outside the window still arrives (the mouse is captured).
    player.mouseUp(-40, 9000);
    EXPECT_FALSE(player.inputState().buttonDown);
    EXPECT_EQ(player.inputState().mouseX, -40);
    player.mouseDown(0, 0, ClickKind::Single);
    EXPECT_FALSE(player.inputState().doubleClick);
    player.mouseCaptureLost();
    EXPECT_FALSE(player.inputState().buttonDown);
    player.mouseWheel(3, 10, 10);
    player.mouseWheel(0, 99, 99); // nothing to scroll: ignored
    EXPECT_EQ(player.inputState().lastWheelDelta, 3);
    EXPECT_EQ(player.inputState().mouseX, 10);
    EXPECT_FALSE(player.inputState().inUserEvent);
}

TEST(PlayerInput, KeysAreTrackedUntilReleasedOrTheFocusGoes) {
    RecordingHost host;
    Player player(host);
    player.focusChanged(true);
    player.keyDown(key(37, 1));
    player.keyDown(key(65, 'a'));
    EXPECT_TRUE(player.inputState().keysDown.test(37));
    EXPECT_TRUE(player.inputState().keysDown.test(65));
    KeyEvent release = key(37, 1);
    release.keyDown = false;
    player.keyUp(release);
    EXPECT_FALSE(player.inputState().keysDown.test(37));
    EXPECT_EQ(player.inputState().lastKey, release);
    // Keys out of the table's range are not tracked but do not harm.
    player.keyDown(key(-1, 0));
    player.keyDown(key(100000, 0));
    KeyEvent character;
    character.code = 'x';
    player.charInput(character);
    EXPECT_EQ(player.inputState().lastCharacter.code, 'x');
    player.focusChanged(false);
    EXPECT_FALSE(player.inputState().focused);
    EXPECT_TRUE(player.inputState().keysDown.none());
}

TEST(PlayerInput, CaretBlinkRepaintsOnlyWhileACaretShows) {
    RecordingHost host;
    Player player(host);
    player.caretBlink();
    EXPECT_EQ(host.repaints, 0);
    player.setCaretShown(true);
    player.caretBlink();
    player.caretBlink();
    EXPECT_EQ(host.repaints, 2);
    EXPECT_EQ(player.inputState().caretBlinks, 3u);
}

TEST(PlayerInput, AQuitPlayerTakesNoInput) {
    RecordingHost host;
    Player player(host);
    player.createOrResetLevel0();
    player.sendHostCommand("TKCommand:quit");
    player.mouseMove(5, 5);
    player.keyDown(key(65, 'a'));
    player.setCaretShown(true);
    player.caretBlink();
    EXPECT_FALSE(player.inputState().mouseInside);
    EXPECT_TRUE(player.inputState().keysDown.none());
    EXPECT_EQ(host.repaints, 0);
}

} // namespace
} // namespace vexel

// The player's input entries: the state they record, the user-event flag, the focus rule, the
// caret repaint, and that a quit player takes no input.
#include <gtest/gtest.h>

#include "display/button_states.h"
#include "display/instance.h"
#include "player/key_translation.h"
#include "player/button_movie.h"
#include "player/input_dispatch.h"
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

KeyEvent specialKey(int32_t virtualKey, int32_t code, bool down) {
    KeyEvent event;
    event.virtualKey = virtualKey;
    event.code = code;
    event.special = true;
    event.keyDown = down;
    return event;
}

// Enter on a tab-focused button: from version 9 its key down presses the button through the
// keyboard's own tracker and its key up releases it, while the mouse's tracker rolls over the same
// button undisturbed; before, the key down presses and releases at once. Losing the window focus
// lets go of a held press without a release.
TEST(PlayerInput, EnterPressesTheFocusedButtonWithATrackerOfItsOwnFromVersion9) {
    for (const uint8_t version : {uint8_t{8}, uint8_t{9}}) {
        SCOPED_TRACE(static_cast<int>(version));
        const bool held = version >= 9;
        RecordingHost host;
        Player player(host);
        testing::TemporaryMovieFile movie(testing::buttonMovie(version));
        ASSERT_EQ(player.openUrlInLevel0(movie.path()), OpenResult::Opened);
        player.focusChanged(true);
        player.keyDown(specialKey(vk::kTab, 18, true));
        player.keyUp(specialKey(vk::kTab, 18, false));
        Instance* button = player.inputDispatch().tabFocus();
        ASSERT_NE(button, nullptr);
        const MouseTracker& keys = player.inputDispatch().keyTracker();
        const MouseTracker& mouse = player.inputDispatch().tracker();

        player.keyDown(specialKey(vk::kEnter, 13, true));
        EXPECT_EQ(keys.state(), held ? TrackerState::Down : TrackerState::Idle);
        EXPECT_EQ(keys.tracked(), held ? button : nullptr);
        EXPECT_EQ(buttonVisualState(*button), held ? ButtonVisualState::Down : ButtonVisualState::Up);
        player.mouseMove(200, 200);
        EXPECT_EQ(mouse.state(), TrackerState::Over);
        EXPECT_EQ(keys.state(), held ? TrackerState::Down : TrackerState::Idle);
        player.keyUp(specialKey(vk::kEnter, 13, false));
        EXPECT_EQ(keys.state(), TrackerState::Idle);
        EXPECT_EQ(mouse.state(), TrackerState::Over);
        EXPECT_EQ(buttonVisualState(*button), ButtonVisualState::Over) << "the mouse is over it";

        player.mouseMove(2000, 1000);
        player.keyDown(specialKey(vk::kEnter, 13, true));
        player.focusChanged(false);
        EXPECT_EQ(keys.state(), TrackerState::Idle);
        EXPECT_EQ(buttonVisualState(*button), ButtonVisualState::Up);
    }
}

} // namespace
} // namespace vexel

// The player's input entries: what the host reports of the mouse, the keyboard and the focus.
// Buttons and keyboard dispatch arrive with the display layer's dispatcher; until then the
// entries keep the input state that it and the scripts will read, and hand the pointer, keys
// and characters to the text fields.
#include "player/player.h"

#include "platform/key_translation.h"

namespace vexel {

namespace {

// Marks an entry as user input for its duration.
class UserEventScope {
public:
    explicit UserEventScope(PlayerInputState& state) : m_state(state), m_previous(state.inUserEvent) {
        m_state.inUserEvent = true;
    }
    ~UserEventScope() { m_state.inUserEvent = m_previous; }
    UserEventScope(const UserEventScope&) = delete;
    UserEventScope& operator=(const UserEventScope&) = delete;

private:
    PlayerInputState& m_state;
    bool m_previous;
};

bool knownVirtualKey(int32_t virtualKey) { return virtualKey > 0 && virtualKey < 256; }

} // namespace

void Player::mouseMove(int32_t x, int32_t y) {
    if (!beginHostEntry()) {
        return;
    }
    m_input.mouseX = x;
    m_input.mouseY = y;
    m_input.mouseInside = true;
    if (m_input.buttonDown) {
        m_textFocus.mouseMove(m_stage->displayList().root(), x, y);
        setCaretShown(m_textFocus.caretShown(m_stage->displayList().root()));
    }
}

void Player::mouseDown(int32_t x, int32_t y, ClickKind kind) {
    if (!beginHostEntry()) {
        return;
    }
    UserEventScope scope(m_input);
    m_input.mouseX = x;
    m_input.mouseY = y;
    m_input.mouseInside = true;
    m_input.buttonDown = true;
    m_input.doubleClick = kind == ClickKind::Double;
    const Instance& root = m_stage->displayList().root();
    m_textFocus.mouseDown(root, x, y, m_input.keysDown.test(static_cast<size_t>(vk::kShift)));
    setCaretShown(m_textFocus.caretShown(root));
}

void Player::mouseUp(int32_t x, int32_t y) {
    if (!beginHostEntry()) {
        return;
    }
    UserEventScope scope(m_input);
    m_input.mouseX = x;
    m_input.mouseY = y;
    m_input.buttonDown = false;
    m_textFocus.mouseUp();
}

void Player::mouseWheel(int32_t lines, int32_t x, int32_t y) {
    if (lines == 0 || !beginHostEntry()) {
        return;
    }
    UserEventScope scope(m_input);
    m_input.mouseX = x;
    m_input.mouseY = y;
    m_input.lastWheelDelta = lines;
    m_textFocus.mouseWheel(m_stage->displayList().root(), lines, x, y);
}

void Player::mouseLeft() {
    if (!beginHostEntry()) {
        return;
    }
    m_input.mouseInside = false;
}

void Player::mouseCaptureLost() {
    if (!beginHostEntry()) {
        return;
    }
    m_input.buttonDown = false;
    m_textFocus.mouseUp();
}

void Player::keyDown(const KeyEvent& event) {
    if (!beginHostEntry()) {
        return;
    }
    UserEventScope scope(m_input);
    m_input.lastKey = event;
    if (knownVirtualKey(event.virtualKey)) {
        m_input.keysDown.set(static_cast<size_t>(event.virtualKey));
    }
    const Instance& root = m_stage->displayList().root();
    m_textFocus.keyDown(root, event);
    setCaretShown(m_textFocus.caretShown(root));
}

void Player::keyUp(const KeyEvent& event) {
    if (!beginHostEntry()) {
        return;
    }
    UserEventScope scope(m_input);
    m_input.lastKey = event;
    if (knownVirtualKey(event.virtualKey)) {
        m_input.keysDown.reset(static_cast<size_t>(event.virtualKey));
    }
}

void Player::charInput(const KeyEvent& event) {
    if (!beginHostEntry()) {
        return;
    }
    UserEventScope scope(m_input);
    m_input.lastCharacter = event;
    const Instance& root = m_stage->displayList().root();
    m_textFocus.charInput(root, event);
    setCaretShown(m_textFocus.caretShown(root));
}

void Player::focusChanged(bool focused) {
    if (!beginHostEntry()) {
        return;
    }
    m_input.focused = focused;
    if (!focused) {
        // Keys released while another window had the focus never reach us.
        m_input.keysDown.reset();
        m_input.buttonDown = false;
    }
}

void Player::caretBlink() {
    if (!beginHostEntry()) {
        return;
    }
    ++m_input.caretBlinks;
    if (m_caretShown) {
        m_host.requestRepaint();
    }
}

} // namespace vexel

// The player's input entries: what the host reports of the mouse, the keyboard and the focus.
// Each keeps the input state that scripts read, and then dispatches in a fixed order: clip
// events to the timelines, the "Mouse" or "Key" listeners, the text fields, and the button
// trackers or the key dispatch (input_dispatch.h). A press that nothing on the stage takes while
// the view is zoomed pans the view until the release (view_pan.h). Queued actions run before the
// entry returns.
#include "player/player.h"

#include "display/clip_event.h"
#include "player/input_dispatch.h"
#include "player/key_translation.h"
#include "player/script_engines.h"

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

// Special keys that also take the character path from their key down: the arrows, home, end,
// insert, delete, backspace, enter, page up and down, tab and escape.
bool takesCharacterPath(const KeyEvent& event) {
    const int32_t code = event.code;
    return event.special && ((code >= 1 && code <= 6) || code == 8 || code == 13 || (code >= 14 && code <= 19));
}

MouseButton buttonOf(const PlayerInputState& input) { return input.buttonDown ? MouseButton::Down : MouseButton::Up; }

} // namespace

void Player::createInputDispatch() {
    InputEnvironment environment;
    environment.runActions = [this] { runActions(); };
    environment.rootVersion = [this] { return static_cast<uint8_t>(contentVersion()); };
    environment.stageRect = [this] {
        const Movie* root = rootMovie();
        return root != nullptr && root->isHeaderParsed() ? root->frameRect() : Rect{};
    };
    m_inputDispatch = std::make_unique<InputDispatch>(m_host, m_stage->displayList(), m_hooks, *m_engines,
                                                      m_textFocus, std::move(environment));
}

std::optional<Rect> Player::focusRectangle() {
    return m_started ? m_inputDispatch->focusRectangle() : std::nullopt;
}

bool Player::acceptsDispatch() const { return m_started && !m_engines->isRunning(); }

void Player::mouseMove(int32_t x, int32_t y) {
    if (!beginHostEntry()) {
        return;
    }
    const bool moved = x != m_input.mouseX || y != m_input.mouseY || !m_input.mouseInside;
    m_input.mouseX = x;
    m_input.mouseY = y;
    m_input.mouseInside = true;
    if (!moved) {
        return;
    }
    UserEventScope scope(m_input);
    const bool dispatch = acceptsDispatch();
    if (dispatch) {
        m_inputDispatch->sendToTimelines(ClipEvent::kMouseMove);
        runActions();
        m_inputDispatch->callListeners("Mouse", "onMouseMove");
    }
    const Instance& root = m_stage->displayList().root();
    if (m_input.buttonDown && m_textFocus.focusedInstance(root) != nullptr) {
        // A text field that holds the mouse extends its selection.
        m_textFocus.mouseMove(root, x, y);
        setCaretShown(m_textFocus.caretShown(root));
    }
    if (m_viewPan.isActive()) {
        // Panning takes the move from the buttons. The view moved under the mouse, so the
        // pointer now stands over another stage point.
        const Movie* movie = rootMovie();
        const Rect frame = movie != nullptr && movie->isHeaderParsed() ? movie->frameRect() : Rect{};
        const ViewPan::StagePoint under = m_viewPan.move(m_host, frame, x, y);
        m_input.mouseX = under.x;
        m_input.mouseY = under.y;
        return;
    }
    if (dispatch) {
        m_inputDispatch->updateTrackers(x, y, true, buttonOf(m_input));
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
    const bool dispatch = acceptsDispatch();
    if (dispatch) {
        m_inputDispatch->sendToTimelines(ClipEvent::kMouseDown);
        runActions();
        m_inputDispatch->callListeners("Mouse", "onMouseDown");
    }
    // A click takes the focus from the keyboard's object.
    m_inputDispatch->clearTabFocus();
    const Instance& root = m_stage->displayList().root();
    bool taken = m_textFocus.mouseDown(root, x, y, m_input.keysDown.test(static_cast<size_t>(vk::kShift)));
    setCaretShown(m_textFocus.caretShown(root));
    if (dispatch) {
        // Asked before the press's actions run, which may remove what was pressed.
        taken = m_inputDispatch->takesPressAt(x, y) || taken;
        m_inputDispatch->updateTrackers(x, y, true, MouseButton::Down);
    }
    if (!taken) {
        m_viewPan.begin(m_host, x, y);
    }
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
    m_viewPan.end();
    if (!acceptsDispatch()) {
        return;
    }
    m_inputDispatch->sendToTimelines(ClipEvent::kMouseUp);
    runActions();
    m_inputDispatch->callListeners("Mouse", "onMouseUp");
    m_inputDispatch->updateTrackers(x, y, m_input.mouseInside, MouseButton::Up);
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
    if (!acceptsDispatch() || contentVersion() < 6) {
        return;
    }
    Instance* target = m_inputDispatch->targetAt(x, y);
    const ListenerArgument arguments[2] = {
        ListenerArgument{ListenerArgument::Kind::Number, static_cast<double>(lines), nullptr},
        ListenerArgument{ListenerArgument::Kind::Clip, 0, target != nullptr && target->timeline() != nullptr ? target : nullptr},
    };
    m_inputDispatch->callListeners("Mouse", "onMouseWheel", arguments);
}

void Player::mouseLeft() {
    if (!beginHostEntry()) {
        return;
    }
    m_input.mouseInside = false;
    if (!acceptsDispatch()) {
        return;
    }
    UserEventScope scope(m_input);
    // As a hit on nothing, with the button as it is.
    if (m_inputDispatch->updateTrackers(m_input.mouseX, m_input.mouseY, false, buttonOf(m_input))) {
        m_host.requestRepaint();
    }
}

void Player::mouseCaptureLost() {
    if (!beginHostEntry()) {
        return;
    }
    m_input.buttonDown = false;
    m_textFocus.mouseUp();
    m_viewPan.end();
}

void Player::keyDown(const KeyEvent& event) {
    if (!beginHostEntry()) {
        return;
    }
    UserEventScope scope(m_input);
    m_input.lastKey = event;
    if (knownVirtualKey(event.virtualKey)) {
        // A repeat of a held key is not counted again.
        if (!m_input.keysDown.test(static_cast<size_t>(event.virtualKey))) {
            m_inputDispatch->countKeyDown();
        }
        m_input.keysDown.set(static_cast<size_t>(event.virtualKey));
    } else {
        m_inputDispatch->countKeyDown();
    }
    const Instance& root = m_stage->displayList().root();
    if (acceptsDispatch()) {
        m_inputDispatch->sendToTimelines(ClipEvent::kKeyDown);
        runActions();
        m_inputDispatch->callListeners("Key", "onKeyDown");
        if (takesCharacterPath(event) && m_inputDispatch->dispatchCharacter(event.code, event.shift)) {
            setCaretShown(m_textFocus.caretShown(root));
            return;
        }
    }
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
    // A key up without a counted key down (its press went to another window) is ignored.
    if (!m_inputDispatch->countKeyUp() || !acceptsDispatch()) {
        return;
    }
    m_inputDispatch->sendToTimelines(ClipEvent::kKeyUp);
    runActions();
    m_inputDispatch->callListeners("Key", "onKeyUp");
    m_inputDispatch->keyReleased(event.code);
}

void Player::charInput(const KeyEvent& event) {
    if (!beginHostEntry()) {
        return;
    }
    UserEventScope scope(m_input);
    m_input.lastCharacter = event;
    const Instance& root = m_stage->displayList().root();
    if (acceptsDispatch() && m_inputDispatch->dispatchCharacter(event.code, event.shift)) {
        setCaretShown(m_textFocus.caretShown(root));
        return;
    }
    m_textFocus.charInput(root, event);
    setCaretShown(m_textFocus.caretShown(root));
}

void Player::focusChanged(bool focused) {
    if (!beginHostEntry()) {
        return;
    }
    m_input.focused = focused;
    if (!focused) {
        // Keys released while another window had the focus never reach us, and the keyboard
        // focus goes with the window's.
        m_input.keysDown.reset();
        m_input.buttonDown = false;
        m_viewPan.end();
        m_inputDispatch->resetKeyCount();
        m_inputDispatch->clearTabFocus();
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

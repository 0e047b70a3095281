// SdlHost: mouse, keyboard, text and drop events to the overlay, the shortcuts and the player.
#include <cstdio>

#include "platform/common/floating_point_scope.h"
#include "platform/sdl/sdl_host.h"
#include "player/player.h"

namespace vexel {

namespace {

// SDL's scancodes are the USB HID keyboard usages the key table is written in.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_0 == 39 && SDL_SCANCODE_F1 == 58 && SDL_SCANCODE_KP_1 == 89 &&
              SDL_SCANCODE_LCTRL == 224 && SDL_SCANCODE_RGUI == 231);

// Either side's Shift, Control or Alt sets the flag, because each KMOD_ mask covers both keys. Num
// Lock and Caps Lock are lock states, not held keys, and the GUI key is not carried over.
KeyModifiers modifiersOf(uint16_t mod) {
    KeyModifiers modifiers;
    modifiers.shift = (mod & KMOD_SHIFT) != 0;
    modifiers.control = (mod & KMOD_CTRL) != 0;
    modifiers.alt = (mod & KMOD_ALT) != 0;
    modifiers.numLock = (mod & KMOD_NUM) != 0;
    modifiers.capsLock = (mod & KMOD_CAPS) != 0;
    return modifiers;
}

// Only the navigation and confirming keys get their own value; every other key becomes Other, and
// the overlay gets its character separately through characterOf.
OverlayKey overlayKeyOf(SDL_Keycode key) {
    switch (key) {
    case SDLK_UP:
        return OverlayKey::Up;
    case SDLK_DOWN:
        return OverlayKey::Down;
    case SDLK_LEFT:
        return OverlayKey::Left;
    case SDLK_RIGHT:
        return OverlayKey::Right;
    case SDLK_HOME:
        return OverlayKey::Home;
    case SDLK_END:
        return OverlayKey::End;
    case SDLK_PAGEUP:
        return OverlayKey::PageUp;
    case SDLK_PAGEDOWN:
        return OverlayKey::PageDown;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return OverlayKey::Enter;
    case SDLK_SPACE:
        return OverlayKey::Space;
    case SDLK_ESCAPE:
        return OverlayKey::Escape;
    case SDLK_TAB:
        return OverlayKey::Tab;
    default:
        return OverlayKey::Other;
    }
}

// The character a keycode stands for (SDL keycodes of character keys are their code points).
char32_t characterOf(SDL_Keycode key) {
    // Keycodes with the scancode mask bit are keys without a character, such as F1 or the arrows.
    // Zero, negative and out-of-Unicode values also give 0, which means no character. For example,
    // SDLK_a is 0x61 and yields U'a'.
    if ((key & SDLK_SCANCODE_MASK) != 0 || key <= 0 || key > 0x10FFFF) {
        return 0;
    }
    return static_cast<char32_t>(key);
}

// Any button other than right or middle, the extra side buttons included, counts as Left for the
// overlay.
OverlayButton overlayButtonOf(uint8_t button) {
    return button == SDL_BUTTON_RIGHT ? OverlayButton::Right
           : button == SDL_BUTTON_MIDDLE ? OverlayButton::Middle
                                         : OverlayButton::Left;
}

} // namespace

void SdlHost::trace(const std::string& line) const {
    // The flush makes each line appear at once, even when stderr is buffered.
    if (m_traceInput) {
        std::fprintf(stderr, "vexelplayer: %s\n", line.c_str());
        std::fflush(stderr);
    }
}

// Converts window points to drawing pixels by the ratio of client pixels to window points. For
// example, with 800 points and 1600 pixels wide, point 300 becomes 300*1600/800 = 600. The 64-bit
// product keeps large coordinates from overflowing. When the sizes match, or the window reports
// zero points, the point passes through unchanged.
void SdlHost::windowPixel(int32_t pointX, int32_t pointY, int32_t& pixelX, int32_t& pixelY) const {
    // On a HiDPI display window points and drawing pixels differ.
    int pointsWide = 0;
    int pointsHigh = 0;
    SDL_GetWindowSize(m_window, &pointsWide, &pointsHigh);
    const WindowPixelRect area = clientArea();
    pixelX = pointsWide > 0 && area.width != pointsWide
                 ? static_cast<int32_t>(static_cast<int64_t>(pointX) * area.width / pointsWide)
                 : pointX;
    pixelY = pointsHigh > 0 && area.height != pointsHigh
                 ? static_cast<int32_t>(static_cast<int64_t>(pointY) * area.height / pointsHigh)
                 : pointY;
}

// The twips come from the inverse stage mapping as it stands, points outside the stage included.
// The result is true in every case, so callers ignore it.
bool SdlHost::stagePoint(int32_t pixelX, int32_t pixelY, int32_t& twipsX, int32_t& twipsY) const {
    const StageMapping::TwipsPoint point = m_mapping.windowToStage(pixelX, pixelY);
    twipsX = point.x;
    twipsY = point.y;
    return true;
}

// With an application set, every command goes to it unchanged, Exit and full screen included.
// Without one, only Exit and the two full-screen commands act, and Open and the rest are dropped.
void SdlHost::command(WindowCommand command) {
    if (m_commands != nullptr) {
        m_commands->windowCommand(command);
        return;
    }
    // Without an application the window still does what needs no application.
    switch (command) {
    case WindowCommand::Exit:
        requestQuit();
        break;
    case WindowCommand::ToggleFullScreen:
        setFullScreen(!isFullScreen());
        break;
    case WindowCommand::LeaveFullScreen:
        setFullScreen(false);
        break;
    default:
        break;
    }
}

// True means the key was used as a shortcut, and handleKeyDown then keeps it from the player.
// While all keys are trapped, nothing is taken.
bool SdlHost::handleShortcut(const SDL_KeyboardEvent& event) {
    if (m_trapAllKeys) {
        return false;
    }
    const SDL_Keycode key = event.keysym.sym;
    const uint16_t mod = event.keysym.mod;
    // control means Ctrl with no Alt, Shift or GUI, so Ctrl+Shift+O does not open. plain means no
    // modifier at all; the lock states do not count.
    const bool control = (mod & KMOD_CTRL) != 0 && (mod & (KMOD_ALT | KMOD_SHIFT | KMOD_GUI)) == 0;
    const bool plain = (mod & (KMOD_CTRL | KMOD_ALT | KMOD_SHIFT | KMOD_GUI)) == 0;
    if (key == SDLK_ESCAPE && plain) {
        // Leaves full screen and, unlike the other shortcuts, still reaches the movie.
        if (isFullScreen() && event.repeat == 0) {
            command(WindowCommand::LeaveFullScreen);
        }
        return false;
    }
    WindowCommand chosen;
    if (control && key == SDLK_o) {
        chosen = WindowCommand::Open;
    } else if (control && key == SDLK_q) {
        chosen = WindowCommand::Exit;
    } else if ((plain && key == SDLK_F11) || (control && key == SDLK_f)) {
        chosen = WindowCommand::ToggleFullScreen;
    } else {
        return false;
    }
    // Auto-repeats are still taken, so they never reach the movie, but they do not run the command
    // again. Holding F11 toggles once.
    if (event.repeat == 0) {
        command(chosen);
    }
    return true;
}

// The physical key comes from the scancode, a HID usage as the static_assert checks, and Num Lock
// chooses the keypad's meaning. The character comes from the layout's keycode for that scancode.
KeyEvent SdlHost::keyEventFor(const SDL_KeyboardEvent& event, bool down) const {
    const KeyModifiers modifiers = modifiersOf(event.keysym.mod);
    const PhysicalKey key = physicalKeyFromUsage(static_cast<int32_t>(event.keysym.scancode), modifiers.numLock);
    return translateKey(key, characterOf(SDL_GetKeyFromScancode(event.keysym.scancode)), modifiers, down);
}

// The order is overlay, then shortcuts, then player. A key the open overlay takes is neither a
// shortcut nor seen by the movie.
void SdlHost::handleKeyDown(const SDL_KeyboardEvent& event) {
    if (WindowOverlay* open = overlay()) {
        const SDL_Keycode key = event.keysym.sym;
        if (open->keyDown(overlayKeyOf(key), characterOf(key))) {
            return;
        }
    }
    if (handleShortcut(event) || m_player == nullptr) {
        return;
    }
    const KeyEvent keyEvent = keyEventFor(event, true);
    // Only virtual keys 1 to 255 fit the 256-bit set, so isKeyDown can only report those.
    if (keyEvent.virtualKey > 0 && keyEvent.virtualKey < 256) {
        m_keysDown.set(static_cast<size_t>(keyEvent.virtualKey));
    }
    // The scope stays open for the rest of the method, so the Control-character input below also
    // runs under the player's floating-point state.
    FloatingPointScope scope;
    // Repeats arrive as further presses.
    m_player->keyDown(keyEvent);
    trace("key down " + std::to_string(keyEvent.code) + " virtual key " + std::to_string(keyEvent.virtualKey) +
          " location " + std::to_string(static_cast<int>(keyEvent.location)));
    // SDL types no text while Control is held; the Control characters of the letters (Ctrl+Z is
    // 26) are made here, as the desktop the player comes from does.
    const KeyModifiers modifiers = modifiersOf(event.keysym.mod);
    const char32_t letter = characterOf(SDL_GetKeyFromScancode(event.keysym.scancode));
    // Shift may be held, Alt may not. For example, Ctrl+Z gives the letter 'z' (0x7A), and unit
    // 0x7A - 0x61 + 1 = 26.
    if (modifiers.control && !modifiers.alt && letter >= U'a' && letter <= U'z') {
        const uint16_t unit = static_cast<uint16_t>(letter - U'a' + 1);
        // translateCharacter may return nothing, depending on key trapping and the content
        // version, and then no character is sent.
        if (std::optional<KeyEvent> character =
                translateCharacter(unit, modifiers, CharacterRules{m_trapAllKeys, m_player->contentVersion()})) {
            m_player->charInput(*character);
            trace("character " + std::to_string(character->code) + (character->special ? " special" : ""));
        }
    }
}

// Releases skip the overlay and the shortcut check. The player sees every release, including those
// of keys whose press went elsewhere.
void SdlHost::handleKeyUp(const SDL_KeyboardEvent& event) {
    if (m_player == nullptr) {
        return;
    }
    const KeyEvent keyEvent = keyEventFor(event, false);
    if (keyEvent.virtualKey > 0 && keyEvent.virtualKey < 256) {
        m_keysDown.reset(static_cast<size_t>(keyEvent.virtualKey));
    }
    FloatingPointScope scope;
    m_player->keyUp(keyEvent);
    trace("key up " + std::to_string(keyEvent.code));
}

void SdlHost::handleTextInput(const SDL_TextInputEvent& event) {
    // Characters never reach the player while a menu is open.
    if (overlay() != nullptr || m_player == nullptr) {
        return;
    }
    // SDL's UTF-8 text becomes UTF-16 units. A character beyond the Basic Multilingual Plane gives
    // a surrogate pair, sent as two separate character events.
    const std::vector<uint16_t> units = utf16UnitsOf(event.text);
    // Text events carry no modifiers, so the current modifier state is read instead.
    const KeyModifiers modifiers = modifiersOf(static_cast<uint16_t>(SDL_GetModState()));
    FloatingPointScope scope;
    for (uint16_t unit : units) {
        // One event per UTF-16 unit, as the player's text fields expect.
        if (std::optional<KeyEvent> character =
                translateCharacter(unit, modifiers, CharacterRules{m_trapAllKeys, m_player->contentVersion()})) {
            m_player->charInput(*character);
            trace("character " + std::to_string(character->code));
        }
    }
}

void SdlHost::handleMouseMotion(const SDL_MouseMotionEvent& event) {
    int32_t x = 0;
    int32_t y = 0;
    windowPixel(event.x, event.y, x, y);
    // The overlay works in window pixels and sees the move first. A move it takes never reaches
    // the player.
    if (WindowOverlay* open = overlay(); open != nullptr && open->mouseMove(x, y)) {
        return;
    }
    if (m_player == nullptr) {
        return;
    }
    int32_t twipsX = 0;
    int32_t twipsY = 0;
    stagePoint(x, y, twipsX, twipsY);
    FloatingPointScope scope;
    m_player->mouseMove(twipsX, twipsY);
}

void SdlHost::handleMouseButton(const SDL_MouseButtonEvent& event, bool down) {
    int32_t x = 0;
    int32_t y = 0;
    windowPixel(event.x, event.y, x, y);
    if (WindowOverlay* open = overlay()) {
        const bool taken = down ? open->mouseButtonDown(x, y, overlayButtonOf(event.button))
                                : open->mouseButtonUp(x, y, overlayButtonOf(event.button));
        if (taken) {
            return;
        }
    }
    if (m_player == nullptr) {
        return;
    }
    int32_t twipsX = 0;
    int32_t twipsY = 0;
    stagePoint(x, y, twipsX, twipsY);
    // Only the left button reaches the player. A right press asks the application for the context
    // menu, and middle and other buttons are otherwise dropped.
    if (event.button == SDL_BUTTON_LEFT) {
        FloatingPointScope scope;
        if (down) {
            // Double clicks are judged on the pacer's clock and in window pixels, not twips.
            const bool isDouble = m_doubleClick.press(m_pacer.nowMilliseconds(), x, y);
            // Moves keep coming while the button is held, also outside the window.
            m_buttonHeld = true;
            SDL_CaptureMouse(SDL_TRUE);
            m_player->mouseDown(twipsX, twipsY, isDouble ? ClickKind::Double : ClickKind::Single);
            trace(std::string(isDouble ? "double click" : "mouse down") + " at " + std::to_string(x) + "," +
                  std::to_string(y) + " twips " + std::to_string(twipsX) + "," + std::to_string(twipsY));
        } else if (m_buttonHeld) {
            m_buttonHeld = false;
            SDL_CaptureMouse(SDL_FALSE);
            m_player->mouseUp(twipsX, twipsY);
            trace("mouse up at " + std::to_string(x) + "," + std::to_string(y));
        }
        return;
    }
    if (event.button == SDL_BUTTON_RIGHT && down) {
        trace("right button at " + std::to_string(x) + "," + std::to_string(y));
        if (m_commands != nullptr) {
            m_commands->contextMenuRequested(x, y);
            // A present is forced so the newly opened menu shows even when the stage picture did
            // not change.
            m_presentWanted = true;
        }
    }
}

void SdlHost::handleMouseWheel(const SDL_MouseWheelEvent& event) {
    // The wheel is ignored while an overlay is open.
    if (m_player == nullptr || overlay() != nullptr) {
        return;
    }
    // preciseY carries fractional notches. Negating flipped events makes the sign follow the
    // wheel's physical direction.
    double notches = event.preciseY;
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED) {
        notches = -notches;
    }
    // The accumulator keeps fractions and returns whole lines, three per notch, so small turns
    // give 0 until they add up.
    const int32_t lines = m_wheel.add(notches);
    if (lines == 0) {
        return;
    }
    int pointX = 0;
    int pointY = 0;
    // The position comes from the current mouse state in window points and is taken through pixels
    // to twips like a move.
    SDL_GetMouseState(&pointX, &pointY);
    int32_t x = 0;
    int32_t y = 0;
    windowPixel(pointX, pointY, x, y);
    int32_t twipsX = 0;
    int32_t twipsY = 0;
    stagePoint(x, y, twipsX, twipsY);
    FloatingPointScope scope;
    m_player->mouseWheel(lines, twipsX, twipsY);
    trace("wheel " + std::to_string(lines));
}

void SdlHost::handleDrop(const SDL_DropEvent& event) {
    if (event.file == nullptr) {
        return;
    }
    // SDL allocates the path, so it is copied and freed before any early return.
    const std::string path = event.file;
    SDL_free(event.file);
    // Only the first file of a drop opens.
    if (m_dropTaken) {
        return;
    }
    // m_dropTaken stays set until the drop ends, so further files of the same drop are ignored
    // even when no application takes the first one.
    m_dropTaken = true;
    trace("dropped " + path);
    if (m_commands != nullptr) {
        m_commands->fileDropped(path);
    }
}

} // namespace vexel

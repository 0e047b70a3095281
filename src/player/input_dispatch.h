// InputDispatch: turns the player's mouse and keyboard input into what movies see. It owns the
// two trackers (the mouse's, and from version 9 the one of the keyboard-driven press) and the
// keyboard focus of tab navigation, applies button transitions (to
// buttons: their visual state, condition actions, release actions and sounds; to sprites acting
// as buttons: the transition's clip event), sends the mouse and key clip events to every
// timeline, calls the "Mouse" and "Key" listeners, and dispatches keys to key-press handlers and
// button key conditions. The player's input entries (player_input.cpp) decide the order.
//
// Instances are held by address only: the display layer reports removals (forgetInstance) and
// the replacements of a backward goto (transferTracking) through its InputHooks side, which the
// player installs in the display list's hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "base/rect.h"
#include "display/timeline_hooks.h"
#include "player/hit_test.h"
#include "player/input_scripts.h"
#include "player/keyboard_focus.h"
#include "player/mouse_tracker.h"

namespace vexel {

class DisplayList;
class Host;
class Instance;
class TextFocus;
class TimelineHooks;
struct CharacterEntry;

// What the dispatch needs of the player besides the display list.
struct InputEnvironment {
    // Runs the queued action lists now.
    std::function<void()> runActions;
    // The root movie's version (10 when there is none) and its frame rectangle (the visible stage).
    std::function<uint8_t()> rootVersion;
    std::function<Rect()> stageRect;
};

// Host cursor types.
namespace Cursor {
constexpr int32_t kArrow = 1;
constexpr int32_t kHand = 2;
} // namespace Cursor

class InputDispatch final : public InputHooks, public TrackerTarget, public MouseTargetRules, public TabRules {
public:
    InputDispatch(Host& host, DisplayList& displayList, TimelineHooks& hooks, InputScripts& scripts,
                  TextFocus& textFocus, InputEnvironment environment);
    InputDispatch(const InputDispatch&) = delete;
    InputDispatch& operator=(const InputDispatch&) = delete;

    // Sends a clip event to every registered timeline, in register order.
    void sendToTimelines(uint32_t event, uint8_t keyCode = 0);
    void callListeners(std::string_view objectName, std::string_view method,
                       std::span<const ListenerArgument> arguments = {});

    // The topmost mouse target at a stage point (none outside the visible stage).
    Instance* targetAt(int32_t x, int32_t y);
    // Tracker update at the position (none when `inside` is false) with the button state; runs
    // the queued actions and sets the cursor when a transition happened. Returns whether one did.
    bool updateTrackers(int32_t x, int32_t y, bool inside, MouseButton button);
    // Whether a press at the point goes to something on the stage: an enabled button or sprite
    // acting as one, or a text field. A press that nothing takes may pan a zoomed view.
    bool takesPressAt(int32_t x, int32_t y);

    // Keys. The key counter: a key down counts when the key was not already held; a key up with
    // nothing counted is ignored (returns false).
    void countKeyDown() { ++m_keysHeld; }
    bool countKeyUp();
    void resetKeyCount() { m_keysHeld = 0; }
    // The character path: key-press handlers and key conditions, then focus navigation. Returns
    // whether the key was taken (a text field then does not get it).
    bool dispatchCharacter(int32_t code, bool shift);
    // A key went up: in version 9 and later it releases the object its key down pressed.
    void keyReleased(int32_t code);

    // Focus of tab navigation.
    Instance* tabFocus() const { return m_tabFocus; }
    void clearTabFocus();
    // The focus rectangle around a tab-focused object, in stage twips.
    std::optional<Rect> focusRectangle();

    // Hooks of the display layer.
    void forgetInstance(Instance& instance) override;
    // The stage is cleared: nothing is tracked, focused or indexed any more.
    void reset();
    void transferTracking(Instance& from, Instance& to) override;
    void setTabIndex(Instance& instance, uint16_t index) override { m_tabIndexes[&instance] = index; }
    bool hasKeyboardFocus(const Instance& instance) override { return m_tabFocus == &instance; }
    bool dragIsMenuVariant() override { return m_tracker.lastWasMenuVariant(); }
    const MouseTracker& tracker() const { return m_tracker; }
    const MouseTracker& keyTracker() const { return m_keyTracker; }

    // TrackerTarget
    bool isEnabled(Instance& instance) override;
    bool tracksAsMenu(Instance& instance) override;
    void showUp(Instance& instance) override;
    void applyTransition(Instance& instance, int transition) override;
    // MouseTargetRules
    bool isButtonLike(const Instance& instance) override;
    // TabRules
    bool isTabEnabled(Instance& instance) override;
    bool entersChildren(Instance& instance) override;
    std::optional<int64_t> tabIndex(Instance& instance) override;
    Rect stageBounds(Instance& instance) override;

private:
    // What identifies the tracked instance that a backward goto dropped, until it is found again.
    struct LostTracking {
        const Instance* parent = nullptr;
        const CharacterEntry* character = nullptr;
        int32_t depth = 0;
        uint16_t ratio = 0;
        TrackerState state = TrackerState::Idle;
    };

    void setCursorFor(Instance* hit);
    // After a backward goto dropped the tracked instance, the one at its place (same parent,
    // character, depth and ratio) is tracked in its stead.
    void findTrackedAgain(MouseTracker& tracker, std::optional<LostTracking>& lost);
    void focusObject(Instance* instance);
    // Before version 9: Enter and Space press and release the focused object at once.
    void pressAndRelease(Instance& instance);
    // From version 9: the key's down presses the focused object through the keyboard's tracker,
    // its up releases it (keyReleased).
    void keyboardPress(Instance& instance, int32_t code);
    // The keyboard's press is given up without transitions (the focus went elsewhere).
    void dropKeyboardPress();
    // Shows a button as the mouse's tracker has it: its state when it tracks the button, else up.
    void showMouseState(Instance& instance);
    bool keyConditionTaken(Instance& instance, int32_t code);

    Host& m_host;
    DisplayList& m_displayList;
    TimelineHooks& m_hooks;
    InputScripts& m_scripts;
    TextFocus& m_textFocus;
    InputEnvironment m_environment;
    MouseTracker m_tracker;
    std::optional<LostTracking> m_lost;
    // The keyboard-driven press of version 9 and later: a tracker of its own, so a press by key
    // and the mouse's roll over, press and drag never disturb each other, and the code of the
    // key (Enter 13, Space 32) whose up releases it.
    MouseTracker m_keyTracker;
    std::optional<LostTracking> m_keyLost;
    int32_t m_keyPressCode = 0;
    Instance* m_tabFocus = nullptr;
    std::unordered_map<const Instance*, uint16_t> m_tabIndexes;
    uint32_t m_keysHeld = 0;
    int32_t m_cursor = 0;
};

} // namespace vexel

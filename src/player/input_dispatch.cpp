// Mouse and keyboard dispatch: trackers, transitions, clip events, listeners, keys and focus.
#include "player/input_dispatch.h"

#include <memory>
#include <vector>

#include "display/button_definition.h"
#include "display/button_states.h"
#include "display/clip_event.h"
#include "display/display_list.h"
#include "display/edit_text_instance.h"
#include "display/instance.h"
#include "display/timeline.h"
#include "display/timeline_hooks.h"
#include "movie/character_dictionary.h"
#include "movie/movie.h"
#include "player/host.h"
#include "player/text_focus.h"

namespace vexel {

namespace {

// Player key codes of the keys that move and use the focus.
constexpr int32_t kKeyLeft = 1;
constexpr int32_t kKeyRight = 2;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyUp = 14;
constexpr int32_t kKeyDown = 15;
constexpr int32_t kKeyTab = 18;
constexpr int32_t kKeySpace = 32;
// From this root version on Enter and Space press on key down and release on key up.
constexpr uint8_t kKeyboardTrackerVersion = 9;
// Instances a removal looks at for held references (a bound on hostile trees).
constexpr size_t kMaxForgetWalk = size_t{1} << 22;
// Key conditions: codes 0 and 1 mean none.
constexpr int32_t kFirstKeyConditionCode = 2;

// The clip events 0x400 to 0x20000: a sprite whose handlers cover any of them acts as a button.
constexpr uint32_t kButtonEvents = ClipEvent::kButtonLike | ClipEvent::kKeyPress;

// The clip event of each transition index, used for sprites acting as buttons and as the event of
// queued button actions. Indexes 7 and 8 repeat the drag-over and drag-out events, so those pairs
// differ only by index: their condition bit (1 << transition) and their sound entry.
constexpr uint32_t kTransitionEvents[Transition::kCount] = {
    ClipEvent::kRollOver, ClipEvent::kRollOut,        ClipEvent::kPress,    ClipEvent::kRelease, ClipEvent::kDragOut,
    ClipEvent::kDragOver, ClipEvent::kReleaseOutside, ClipEvent::kDragOver, ClipEvent::kDragOut,
};

// The button sound entry of each transition, or -1.
constexpr int kTransitionSounds[Transition::kCount] = {
    static_cast<int>(ButtonDefinition::kSoundOver), static_cast<int>(ButtonDefinition::kSoundIdle),
    static_cast<int>(ButtonDefinition::kSoundDown), static_cast<int>(ButtonDefinition::kSoundRelease),
    -1,
    -1,
    static_cast<int>(ButtonDefinition::kSoundIdle), static_cast<int>(ButtonDefinition::kSoundOver),
    static_cast<int>(ButtonDefinition::kSoundIdle),
};

// An imported character is resolved first, so an instance placed from an imported button still
// counts as a button. Every other kind gives null, as does a resolution that yields null.
const CharacterEntry* buttonCharacter(const Instance& instance) {
    CharacterEntry* character = instance.character();
    if (character != nullptr && character->kind == CharacterKind::Imported) {
        character = CharacterDictionary::resolveImports(character);
    }
    return character != nullptr && character->kind == CharacterKind::Button ? character : nullptr;
}

// The timeline a button's actions run on: its parent's (the nearest ancestor that has one).
Timeline* parentTimeline(const Instance& instance) {
    // The walk starts at the parent, so a button's own timeline (its script object) is skipped:
    // condition and release actions run on the timeline holding the button, not on the button's
    // object.
    for (const Instance* at = instance.parent(); at != nullptr; at = at->parent()) {
        if (at->timeline() != nullptr) {
            return at->timeline();
        }
    }
    return nullptr;
}

// True when the target is the root itself or has the root among its ancestors; a null target gives
// false.
bool isInTree(const Instance& root, const Instance* target) {
    for (const Instance* at = target; at != nullptr; at = at->parent()) {
        if (at == &root) {
            return true;
        }
    }
    return false;
}

} // namespace

// The environment's callbacks are moved in. The other arguments are held as references, so they
// must outlive this object.
InputDispatch::InputDispatch(Host& host, DisplayList& displayList, TimelineHooks& hooks, InputScripts& scripts,
                             TextFocus& textFocus, InputEnvironment environment)
    : m_host(host), m_displayList(displayList), m_hooks(hooks), m_scripts(scripts), m_textFocus(textFocus),
      m_environment(std::move(environment)) {}

void InputDispatch::sendToTimelines(uint32_t event, uint8_t keyCode) {
    // Timelines registered while the events go out get none.
    const size_t count = m_displayList.registerSize();
    // The count is fixed before the loop, so newly registered timelines are left out. The live
    // size is checked again on each pass because an event's handling may shrink the register, and
    // indexing past its end would then fail.
    for (size_t i = 0; i < count && i < m_displayList.registerSize(); ++i) {
        if (Timeline* timeline = m_displayList.registeredAt(i)) {
            m_displayList.sendClipEvent(*timeline, event, keyCode);
        }
    }
}

void InputDispatch::callListeners(std::string_view objectName, std::string_view method,
                                  std::span<const ListenerArgument> arguments) {
    // Queued actions run only when at least one listener was called.
    if (m_scripts.callListeners(objectName, method, arguments) > 0) {
        m_environment.runActions();
    }
}

Instance* InputDispatch::targetAt(int32_t x, int32_t y) {
    const Rect stage = m_environment.stageRect();
    // The comparisons are inclusive, so points on the stage edge count as inside. Example: with
    // xmax 11000, x 11000 is tested and 11001 gives null. An empty stage rectangle takes no point
    // at all.
    if (stage.isEmpty() || x < stage.xmin || x > stage.xmax || y < stage.ymin || y > stage.ymax) {
        return nullptr;
    }
    return mouseTargetAt(m_displayList.root(), x, y, *this, m_environment.rootVersion());
}

void InputDispatch::findTrackedAgain(MouseTracker& tracker, std::optional<LostTracking>& found) {
    // The lost record is consumed before the search, so it is tried only once. If no child
    // matches, tracking stays dropped. If the tracker already tracks something, the record is
    // simply discarded.
    const LostTracking lost = *found;
    found.reset();
    if (tracker.tracked() != nullptr) {
        return;
    }
    for (const std::unique_ptr<Instance>& child : lost.parent->children()) {
        // The first non-parked child in child order with the same character, depth and ratio wins.
        if (child->character() == lost.character && child->depth() == lost.depth && child->ratio() == lost.ratio &&
            !child->hasFlag(Instance::kFlagParked)) {
            tracker.restore(*child, lost.state);
            // A button made again shows up: it takes the state it is tracked in.
            if (buttonCharacter(*child) != nullptr) {
                // A state other than Down or OutDown (Over, for example) shows the Over look.
                setButtonVisualState(*child, lost.state == TrackerState::Down      ? ButtonVisualState::Down
                                             : lost.state == TrackerState::OutDown ? ButtonVisualState::OutDown
                                                                                   : ButtonVisualState::Over);
            }
            return;
        }
    }
}

bool InputDispatch::updateTrackers(int32_t x, int32_t y, bool inside, MouseButton button) {
    if (m_lost) {
        // A pending lost tracking is resolved before the hit test, so a re-created instance takes
        // part in this update.
        findTrackedAgain(m_tracker, m_lost);
    }
    Instance* hit = inside ? targetAt(x, y) : nullptr;
    // Text fields take the mouse for selection and focus (the text layer has had the event);
    // for the buttons it is as if nothing were there.
    if (hit != nullptr && hit->kind() == CharacterKind::EditText) {
        hit = nullptr;
    }
    const bool transitions = m_tracker.update(hit, button, *this);
    if (transitions) {
        m_environment.runActions();
    }
    // The actions may have removed the instance: look again before choosing the cursor.
    setCursorFor(transitions && inside ? targetAt(x, y) : hit);
    return transitions;
}

bool InputDispatch::takesPressAt(int32_t x, int32_t y) {
    Instance* hit = targetAt(x, y);
    // Unlike the tracker path, a text field counts here. A target that isEnabled rejects takes no
    // press.
    return hit != nullptr && (hit->kind() == CharacterKind::EditText || isEnabled(*hit));
}

void InputDispatch::setCursorFor(Instance* hit) {
    int32_t cursor = Cursor::kArrow;
    // The hand appears only over an enabled target that is not a text field.
    if (hit != nullptr && hit->kind() != CharacterKind::EditText && isEnabled(*hit)) {
        cursor = Cursor::kHand;
    }
    // The host is called only on a change. m_cursor starts at 0, which is neither type, so the
    // first call always reaches the host.
    if (cursor != m_cursor) {
        m_cursor = cursor;
        m_host.setCursor(cursor);
    }
}

bool InputDispatch::countKeyUp() {
    // Keeps the unsigned counter from wrapping: an up with nothing held returns false and leaves
    // the counter at 0.
    if (m_keysHeld == 0) {
        return false;
    }
    --m_keysHeld;
    return true;
}

bool InputDispatch::isEnabled(Instance& instance) {
    // An instance without a timeline has no script object to disable it. Otherwise, when
    // booleanProperty gives no value, the instance counts as enabled.
    if (instance.timeline() == nullptr) {
        return true;
    }
    return m_scripts.booleanProperty(instance, "enabled").value_or(true);
}

bool InputDispatch::tracksAsMenu(Instance& instance) {
    if (const CharacterEntry* character = buttonCharacter(instance)) {
        // A button with a script object may have had its menu mode set by a script.
        const std::optional<bool> scripted =
            instance.timeline() != nullptr ? m_scripts.booleanProperty(instance, "trackAsMenu") : std::nullopt;
        // For a button, a value set on its object wins over the definition's flag. Anything else
        // uses only the script property, defaulting to false.
        return scripted.value_or(buttonDefinitionOf(*character).trackAsMenu);
    }
    return m_scripts.booleanProperty(instance, "trackAsMenu").value_or(false);
}

void InputDispatch::showUp(Instance& instance) {
    if (buttonCharacter(instance) != nullptr) {
        setButtonVisualState(instance, ButtonVisualState::Up);
    }
}

void InputDispatch::applyTransition(Instance& instance, int transition) {
    // An out-of-range index does nothing, which also keeps both tables and the condition bit shift
    // in bounds.
    if (transition < 0 || transition >= Transition::kCount) {
        return;
    }
    const CharacterEntry* character = buttonCharacter(instance);
    if (character == nullptr) {
        if (Timeline* timeline = instance.timeline()) {
            m_displayList.sendClipEvent(*timeline, kTransitionEvents[transition]);
        }
        return;
    }
    // For buttons the order is: visual state, then condition or release actions, then the handler
    // method, then the sound. Actions are only queued here; they run when the caller calls
    // runActions.
    setButtonVisualState(instance, stateAfterTransition(transition));
    const ButtonDefinition& definition = buttonDefinitionOf(*character);
    Timeline* timeline = parentTimeline(instance);
    if (timeline != nullptr) {
        const uint32_t event = kTransitionEvents[transition];
        if (definition.conditionForm) {
            for (const ButtonCondition& condition : definition.conditions) {
                // Each condition holds a bitmask over transitions. Example: release (3) tests bit
                // 1 << 3 = 8. Every matching condition queues its actions, in definition order.
                if ((condition.conditions & (1u << transition)) != 0 && !condition.actions.empty()) {
                    m_hooks.scripts().queueClipActions(*timeline, event, condition.actions, ActionQueue::Action);
                }
            }
        } else if (transition == Transition::kRelease && !definition.releaseActions.empty()) {
            m_hooks.scripts().queueClipActions(*timeline, event, definition.releaseActions, ActionQueue::Action);
        }
    }
    // A button with a script object (version 6 and later) also calls its handler method, after
    // its condition actions, with the button's object as `this`.
    if (Timeline* holder = instance.timeline(); holder != nullptr && holder->movie().version() >= 6) {
        const uint32_t event = kTransitionEvents[transition];
        const std::string_view handler = clipEventHandlerName(event);
        if (!handler.empty() && m_hooks.scripts().hasEventHandler(*holder, handler)) {
            m_hooks.scripts().queueEventHandlerCall(*holder, event, handler, ActionQueue::Action);
        }
    }
    const int sound = kTransitionSounds[transition];
    // Transitions without a sound entry (-1) skip this, and an entry whose sound id is 0 plays
    // nothing.
    if (sound >= 0 && definition.sounds[static_cast<size_t>(sound)].soundId != 0) {
        m_hooks.sound().startButtonSound(instance, definition.sounds[static_cast<size_t>(sound)]);
    }
}

bool InputDispatch::isButtonLike(const Instance& instance) {
    const Timeline* timeline = instance.timeline();
    if (timeline == nullptr) {
        return false;
    }
    // Clip action records that cover any button event make a sprite button-like, whatever its
    // version.
    if (const ClipActionBlock* block = timeline->clipActions()) {
        for (const ClipActionRecord& record : block->records) {
            if ((record.events & kButtonEvents) != 0) {
                return true;
            }
        }
    }
    if (timeline->movie().version() < 6) {
        return false;
    }
    // From version 6, a script method named after any single-bit event from kPress to kDragOut
    // also counts. Shifting the bit left visits each such event in turn.
    for (uint32_t event = ClipEvent::kPress; event <= ClipEvent::kDragOut; event <<= 1) {
        if (m_scripts.hasEventMethod(instance, clipEventHandlerName(event))) {
            return true;
        }
    }
    return false;
}

bool InputDispatch::isTabEnabled(Instance& instance) {
    // Buttons are tab-enabled unless their object says otherwise. Sprites use their tabEnabled
    // property when it is set, and otherwise whether they act as buttons. Text fields count only
    // when editable. Everything else is never tab-enabled.
    if (buttonCharacter(instance) != nullptr) {
        // Buttons take focus unless a script turned that off on their object.
        return instance.timeline() == nullptr || m_scripts.booleanProperty(instance, "tabEnabled").value_or(true);
    }
    if (instance.timeline() != nullptr) {
        if (std::optional<bool> enabled = m_scripts.booleanProperty(instance, "tabEnabled")) {
            return *enabled;
        }
        return isButtonLike(instance);
    }
    if (instance.kind() == CharacterKind::EditText) {
        TextField* field = editTextFieldOf(instance);
        return field != nullptr && field->isEditable();
    }
    return false;
}

bool InputDispatch::entersChildren(Instance& instance) {
    if (instance.timeline() != nullptr) {
        return m_scripts.booleanProperty(instance, "tabChildren").value_or(true);
    }
    return true;
}

std::optional<int64_t> InputDispatch::tabIndex(Instance& instance) {
    // An index set through setTabIndex overrides the script property.
    const auto found = m_tabIndexes.find(&instance);
    if (found != m_tabIndexes.end()) {
        return found->second;
    }
    if (instance.timeline() != nullptr) {
        const std::optional<double> index = m_scripts.numberProperty(instance, "tabIndex");
        // Indexes are whole numbers in the 32-bit range; others count as none.
        if (index && *index >= 0 && *index <= 2147483647.0) {
            return static_cast<int64_t>(*index);
        }
    }
    return std::nullopt;
}

Rect InputDispatch::stageBounds(Instance& instance) { return stageBoundsOf(instance); }

bool InputDispatch::keyConditionTaken(Instance& instance, int32_t code) {
    if (const CharacterEntry* character = buttonCharacter(instance)) {
        const ButtonDefinition& definition = buttonDefinitionOf(*character);
        Timeline* timeline = parentTimeline(instance);
        // Codes 0 and 1 never match a button. Every condition with the key's code queues its
        // actions, and the result is true if any did.
        if (!definition.conditionForm || timeline == nullptr || code < kFirstKeyConditionCode) {
            return false;
        }
        bool taken = false;
        for (const ButtonCondition& condition : definition.conditions) {
            if (condition.keyCode == code) {
                m_hooks.scripts().queueClipActions(*timeline, ClipEvent::kKeyPress, condition.actions, ActionQueue::Action);
                taken = true;
            }
        }
        return taken;
    }
    Timeline* timeline = instance.timeline();
    // Only codes 1 to 255 fit the uint8_t key code of a clip event.
    if (timeline == nullptr || code <= 0 || code > 0xFF) {
        return false;
    }
    const ClipActionBlock* block = timeline->clipActions();
    if (block == nullptr) {
        return false;
    }
    for (const ClipActionRecord& record : block->records) {
        if ((record.events & ClipEvent::kKeyPress) != 0 && record.keyCode == code) {
            // The key-press event is sent once, at the first matching record, however many records
            // match.
            m_displayList.sendClipEvent(*timeline, ClipEvent::kKeyPress, static_cast<uint8_t>(code));
            return true;
        }
    }
    return false;
}

bool InputDispatch::dispatchCharacter(int32_t code, bool shift) {
    Instance& root = m_displayList.root();
    // Key handlers and conditions come before focus navigation. The walk stops at the first
    // instance that takes the key, runs its actions and reports the key as taken.
    for (Instance* instance : keyWalk(root, *this)) {
        // Earlier handlers queued nothing that ran yet, so the walk's instances are all alive.
        if (keyConditionTaken(*instance, code)) {
            m_environment.runActions();
            return true;
        }
    }
    const bool textFocused = m_textFocus.focusedInstance(root) != nullptr;
    if (code == kKeyTab) {
        const std::vector<TabCandidate> order = tabOrder(root, *this);
        // Tab moves on from the tab focus, or from the focused text field when nothing has tab
        // focus. It reports the key taken only when there was a next object.
        const Instance* current = m_tabFocus != nullptr ? m_tabFocus : m_textFocus.focusedInstance(root);
        Instance* next = nextTabObject(order, current, shift ? TabDirection::Backward : TabDirection::Forward);
        if (next != nullptr) {
            focusObject(next);
        }
        return next != nullptr;
    }
    // Arrows, Enter and Space act only on a tab-focused object while no text field has focus.
    if (m_tabFocus == nullptr || textFocused) {
        return false;
    }
    switch (code) {
    case kKeyUp:
    case kKeyDown:
    case kKeyLeft:
    case kKeyRight: {
        const ArrowDirection direction = code == kKeyUp     ? ArrowDirection::Up
                                         : code == kKeyDown ? ArrowDirection::Down
                                         : code == kKeyLeft ? ArrowDirection::Left
                                                            : ArrowDirection::Right;
        if (Instance* next = nextArrowObject(tabOrder(root, *this), m_tabFocus, direction)) {
            focusObject(next);
        }
        // Arrows count as taken even when nothing lies in that direction.
        return true;
    }
    case kKeyEnter:
    case kKeySpace:
        if (m_environment.rootVersion() >= kKeyboardTrackerVersion) {
            keyboardPress(*m_tabFocus, code);
        } else {
            pressAndRelease(*m_tabFocus);
        }
        return true;
    default:
        return false;
    }
}

void InputDispatch::pressAndRelease(Instance& instance) {
    if (!isEnabled(instance)) {
        return;
    }
    // The press's actions run before the release is applied, so the release sees their effects.
    applyTransition(instance, Transition::kPress);
    m_environment.runActions();
    // The press's actions may have removed it.
    if (m_tabFocus != &instance) {
        return;
    }
    applyTransition(instance, Transition::kRelease);
    m_environment.runActions();
    // After the release the button is shown up, unless the mouse's tracker holds it, in which case
    // its mouse-driven look stays.
    if (m_tabFocus == &instance && m_tracker.tracked() != &instance) {
        showUp(instance);
    }
}

void InputDispatch::keyboardPress(Instance& instance, int32_t code) {
    if (m_keyLost) {
        // A keyboard tracking dropped by a backward goto is resolved before the focus is compared
        // with it.
        findTrackedAgain(m_keyTracker, m_keyLost);
    }
    if (!isEnabled(instance)) {
        return;
    }
    // Switching to another object first drops the earlier keyboard press, resetting that object's
    // look to the mouse's view, before the tracker is restored over the new one.
    if (m_keyTracker.tracked() != &instance) {
        // The keyboard's tracker starts over the focused object, so its update with the key down
        // is the press (2). A repeat of the held key finds it down already and does nothing.
        dropKeyboardPress();
        m_keyTracker.restore(instance, TrackerState::Over);
    }
    // The key code is recorded only when a transition happened, so an auto-repeat of the held key
    // leaves the recorded code as it is.
    if (m_keyTracker.update(&instance, MouseButton::Down, *this)) {
        m_keyPressCode = code;
        m_environment.runActions();
    }
}

void InputDispatch::keyReleased(int32_t code) {
    if (m_keyLost) {
        findTrackedAgain(m_keyTracker, m_keyLost);
    }
    Instance* pressed = m_keyTracker.tracked();
    // Only the key whose down made the press releases it. Another key's up, or a tracker that is
    // not in Down, leaves the press alone.
    if (pressed == nullptr || m_keyTracker.state() != TrackerState::Down || code != m_keyPressCode) {
        return;
    }
    // The release (3) leaves the tracker over the object; the keyboard hovers nothing, so it goes
    // idle again and the button shows what the mouse makes of it.
    m_keyTracker.update(pressed, MouseButton::Up, *this);
    m_environment.runActions();
    // The release's actions may have removed it.
    if (Instance* still = m_keyTracker.tracked()) {
        // Resetting before showMouseState lets the button take the mouse's view, not the keyboard
        // tracker's.
        m_keyTracker.reset();
        showMouseState(*still);
    }
    m_keyPressCode = 0;
}

void InputDispatch::dropKeyboardPress() {
    // The lost record is discarded too, so a re-created instance is not picked up for a press that
    // has been given up.
    m_keyLost.reset();
    m_keyPressCode = 0;
    if (Instance* pressed = m_keyTracker.tracked()) {
        m_keyTracker.reset();
        showMouseState(*pressed);
    }
}

void InputDispatch::showMouseState(Instance& instance) {
    if (buttonCharacter(instance) == nullptr) {
        return;
    }
    if (m_tracker.tracked() != &instance) {
        setButtonVisualState(instance, ButtonVisualState::Up);
        return;
    }
    switch (m_tracker.state()) {
    case TrackerState::Down:
        setButtonVisualState(instance, ButtonVisualState::Down);
        break;
    case TrackerState::OutDown:
        setButtonVisualState(instance, ButtonVisualState::OutDown);
        break;
    default:
        setButtonVisualState(instance, ButtonVisualState::Over);
        break;
    }
}

void InputDispatch::focusObject(Instance* instance) {
    // When the target is the object the keyboard is already pressing, the press is kept.
    if (m_keyTracker.tracked() != instance) {
        // Moving the focus lets go of a press by key on the object it leaves.
        dropKeyboardPress();
    }
    Instance& root = m_displayList.root();
    // A text field's focus goes to the text layer and clears tab focus. Any other object, or null,
    // clears text focus and becomes the tab focus. A repaint is requested either way.
    if (instance != nullptr && instance->kind() == CharacterKind::EditText) {
        m_tabFocus = nullptr;
        m_textFocus.focusField(root, *instance);
    } else {
        m_textFocus.clearFocus(root);
        m_tabFocus = instance;
    }
    m_host.requestRepaint();
}

void InputDispatch::clearTabFocus() {
    // The keyboard press is dropped even when nothing is tab-focused; a repaint is requested only
    // when a focus was cleared.
    dropKeyboardPress();
    if (m_tabFocus != nullptr) {
        m_tabFocus = nullptr;
        m_host.requestRepaint();
    }
}

std::optional<Rect> InputDispatch::focusRectangle() {
    // The focused object must still be under the root. An empty bound gives no rectangle.
    if (m_tabFocus == nullptr || !isInTree(m_displayList.root(), m_tabFocus)) {
        return std::nullopt;
    }
    const Rect bounds = stageBoundsOf(*m_tabFocus);
    if (bounds.isEmpty()) {
        return std::nullopt;
    }
    return bounds;
}

void InputDispatch::forgetInstance(Instance& instance) {
    // Its subtree goes with it, without reports of its own: compare addresses only, since
    // what is held may be any of them.
    std::vector<const Instance*> pending{&instance};
    size_t visited = 0;
    // Depth-first walk over the removed subtree with an explicit stack. It stops after
    // kMaxForgetWalk visits.
    while (!pending.empty() && visited < kMaxForgetWalk) {
        const Instance* at = pending.back();
        pending.pop_back();
        ++visited;
        // Both trackers get the same checks at each visited instance.
        for (auto [tracker, lost] : {std::pair{&m_tracker, &m_lost}, std::pair{&m_keyTracker, &m_keyLost}}) {
            // A lost record whose parent is being removed is dropped, since that parent can no
            // longer be searched.
            if (*lost && (*lost)->parent == at) {
                lost->reset();
            }
            // Only the removed instance itself is remembered, and only when it is tracked during a
            // clip rebuild and has a parent. Its descendants are just forgotten.
            if (at == tracker->tracked() && at == &instance && m_displayList.rebuildingClip() != nullptr &&
                at->parent() != nullptr) {
                // A backward goto replaces it: the instance at its place is tracked at the next
                // update.
                *lost = LostTracking{at->parent(), at->character(), at->depth(), at->ratio(), tracker->state()};
            }
            // Runs after the record is made, so the record captures the tracker's state before
            // forget is called.
            tracker->forget(*at);
        }
        if (m_tabFocus == at) {
            m_tabFocus = nullptr;
        }
        // The emptiness check skips a map lookup on each visited instance when no indexes were
        // ever set.
        if (!m_tabIndexes.empty()) {
            m_tabIndexes.erase(at);
        }
        for (const std::unique_ptr<Instance>& child : at->children()) {
            pending.push_back(child.get());
        }
    }
}

void InputDispatch::reset() {
    // m_cursor is kept, since it still matches what the host shows.
    m_tracker.reset();
    m_lost.reset();
    m_keyTracker.reset();
    m_keyLost.reset();
    m_keyPressCode = 0;
    m_tabFocus = nullptr;
    m_tabIndexes.clear();
    m_keysHeld = 0;
}

void InputDispatch::transferTracking(Instance& from, Instance& to) {
    // Both trackers, the tab focus and any tab index set on the old instance move to its
    // replacement.
    m_tracker.transfer(from, to);
    m_keyTracker.transfer(from, to);
    if (m_tabFocus == &from) {
        m_tabFocus = &to;
    }
    const auto found = m_tabIndexes.find(&from);
    if (found != m_tabIndexes.end()) {
        // The index is copied to the new key before the old key is erased.
        m_tabIndexes[&to] = found->second;
        m_tabIndexes.erase(&from);
    }
}

} // namespace vexel

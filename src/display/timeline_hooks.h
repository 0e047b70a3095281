// TimelineHooks: the calls the display list, the timelines and the tag dispatcher make into the
// engines that sit above them (the action interpreter, the bytecode machine, sound, video) and
// into the player (the fatal-data flag, mouse tracking, focus).
//
// It extends the hooks of the definition tags (bytecode blocks, class bindings, imports), so
// the player implements one object. Every hook has a default that does nothing, so the display layer runs on
// its own; the player overrides them as the engines arrive. RecordingTimelineHooks (recording_hooks.h) writes
// each call down for tests.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "movie/definition_tags.h"

namespace vexel {

class Instance;
class Timeline;
struct ButtonSound;

// Where queued actions go: the init queue, the action queue, or the second action queue (which
// runs before the first one on the next pass).
enum class ActionQueue : uint8_t { Init, Action, SecondAction };

class TimelineHooks : public DefinitionHooks {
public:
    virtual ~TimelineHooks() = default;

    // Player state.
    // Raises the player-wide fatal-data flag (the default asks the movie's client).
    virtual void raiseFatalData(Movie& movie);
    virtual bool fatalDataRaised() const { return m_fatalRaised; }
    // True while the player tears itself down: timelines refuse gotos then.
    virtual bool refusesTimelineWork() const { return false; }

    // Action interpreter (older script engine).
    // Frame actions (tag 12) of a frame entered outside catch-up.
    virtual void queueFrameActions(Timeline& timeline, std::span<const uint8_t> actions) {
        (void)timeline, (void)actions;
    }
    // Init actions (tag 59) of a sprite, once per sprite.
    virtual void queueInitActions(Timeline& timeline, uint16_t spriteId, std::span<const uint8_t> actions) {
        (void)timeline, (void)spriteId, (void)actions;
    }
    // The actions of a matching clip-action record.
    virtual void queueClipActions(Timeline& timeline, uint32_t event, std::span<const uint8_t> actions,
                                  ActionQueue queue) {
        (void)timeline, (void)event, (void)actions, (void)queue;
    }
    // Whether the sprite's script object defines a handler method of this name (version 6+).
    virtual bool hasEventHandler(Timeline& timeline, std::string_view handlerName) {
        (void)timeline, (void)handlerName;
        return false;
    }
    virtual void queueEventHandlerCall(Timeline& timeline, uint32_t event, std::string_view handlerName,
                                       ActionQueue queue) {
        (void)timeline, (void)event, (void)handlerName, (void)queue;
    }
    // Drops the actions still queued for a timeline that unloads or goes away.
    virtual void dropPendingActions(Timeline& timeline) { (void)timeline; }
    // Whether unload handlers of this timeline are waiting to run (its removal is then deferred).
    virtual bool hasPendingUnloadHandlers(Timeline& timeline) {
        (void)timeline;
        return false;
    }

    // Input tracking (buttons and focus).
    virtual bool hasKeyboardFocus(const Instance& instance) {
        (void)instance;
        return false;
    }
    // Whether the mouse tracking reports the current drag as a menu drag (drag-out then goes to
    // "_up" instead of "_over").
    virtual bool dragIsMenuVariant() { return false; }
    // An instance is going away: forget it in the pressed/over tracking and the focus.
    virtual void forgetInstance(Instance& instance) { (void)instance; }
    // A kept old instance replaces the new one of a backward goto: move tracking from one to the other.
    virtual void transferTracking(Instance& from, Instance& to) { (void)from, (void)to; }
    virtual void setTabIndex(Instance& instance, uint16_t index) { (void)instance, (void)index; }

    // Script objects.
    // A new instance outside a backward-goto rebuild (or a new one that the merge kept).
    virtual void makeScriptObject(Instance& instance) { (void)instance; }
    // The class bound to a name in the movie's script domain (bytecode movies).
    virtual CharacterEntry* resolveClassName(Movie& movie, std::string_view className) {
        (void)movie, (void)className;
        return nullptr;
    }

    // Bytecode machine.
    // The end of a frame entered outside catch-up: the clip's frame scripts are due.
    virtual void frameScriptsDue(Timeline& timeline) { (void)timeline; }

    // Sound.
    virtual bool eventSoundsSuspended(Timeline& timeline) {
        (void)timeline;
        return false;
    }
    virtual void startEventSound(Timeline& timeline, TagReader& body) { (void)timeline, (void)body; }
    virtual void startSoundByClass(Timeline& timeline, TagReader& body) { (void)timeline, (void)body; }
    virtual void streamingSoundHeader(Timeline& timeline, uint16_t code, TagReader& body) {
        (void)timeline, (void)code, (void)body;
    }
    virtual void streamingSoundBlock(Timeline& timeline, TagReader& body) { (void)timeline, (void)body; }
    virtual void stopStreamingSound(Timeline& timeline) { (void)timeline; }
    // A button transition with a sound entry (soundId not 0) was applied.
    virtual void startButtonSound(Instance& button, const ButtonSound& sound) { (void)button, (void)sound; }

    // Video: one frame of a stream with at least one frame.
    virtual void videoFrame(Timeline& timeline, CharacterEntry& stream, uint16_t frame,
                            std::span<const uint8_t> body) {
        (void)timeline, (void)stream, (void)frame, (void)body;
    }

protected:
    bool m_fatalRaised = false;
};

} // namespace vexel

// The calls the display list, the timelines and the tag dispatcher make upward, one small
// interface per concern: player state (the fatal-data flag, teardown), scripts (queued action
// lists, handler calls, script objects), sound, video and input tracking. Every call has a
// default that does nothing, so the display layer runs on its own.
//
// TimelineHooks bundles one implementation of each concern, with the definition tags' hooks
// (bytecode blocks, class bindings, imports). Each starts on its do-nothing default; the player
// installs its own implementations, and tests install recorders.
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

// The player's state as the timelines see it.
class PlayerStateHooks {
public:
    virtual ~PlayerStateHooks() = default;
    // Raises the player-wide fatal-data flag (the default asks the movie's client).
    virtual void raiseFatalData(Movie& movie);
    virtual bool fatalDataRaised() const { return m_fatalRaised; }
    // True while the player tears itself down: timelines refuse gotos then.
    virtual bool refusesTimelineWork() const { return false; }

private:
    bool m_fatalRaised = false;
};

// Scripts of either engine: action lists and handler calls queued by tags and clip events, the
// script objects of instances, the classes bound to names, frame scripts.
class ScriptHooks {
public:
    virtual ~ScriptHooks() = default;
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

    // A new instance outside a backward-goto rebuild (or a new one that the merge kept).
    virtual void makeScriptObject(Instance& instance) { (void)instance; }
    // The class bound to a name in the movie's script domain (bytecode movies).
    virtual CharacterEntry* resolveClassName(Movie& movie, std::string_view className) {
        (void)movie, (void)className;
        return nullptr;
    }

    // Bytecode scripts.
    // The end of a frame entered outside catch-up: the clip's frame scripts are due.
    virtual void frameScriptsDue(Timeline& timeline) { (void)timeline; }
};

// Sound started, streamed and stopped by timelines and button transitions.
class SoundHooks {
public:
    virtual ~SoundHooks() = default;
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
};

class VideoHooks {
public:
    virtual ~VideoHooks() = default;
    // One frame of a stream with at least one frame.
    virtual void videoFrame(Timeline& timeline, CharacterEntry& stream, uint16_t frame,
                            std::span<const uint8_t> body) {
        (void)timeline, (void)stream, (void)frame, (void)body;
    }
};

// The mouse and keyboard tracking, which holds instances by address.
class InputHooks {
public:
    virtual ~InputHooks() = default;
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
};

// One implementation of each concern. Not copyable: the defaults are its own members.
class TimelineHooks {
public:
    TimelineHooks() = default;
    TimelineHooks(const TimelineHooks&) = delete;
    TimelineHooks& operator=(const TimelineHooks&) = delete;

    PlayerStateHooks& state() const { return *m_state; }
    ScriptHooks& scripts() const { return *m_scripts; }
    SoundHooks& sound() const { return *m_sound; }
    VideoHooks& video() const { return *m_video; }
    InputHooks& input() const { return *m_input; }
    DefinitionHooks& definitions() const { return *m_definitions; }

    // Installs an implementation; null puts the concern back on its default.
    void setState(PlayerStateHooks* hooks) { m_state = hooks != nullptr ? hooks : &m_defaultState; }
    void setScripts(ScriptHooks* hooks) { m_scripts = hooks != nullptr ? hooks : &m_defaultScripts; }
    void setSound(SoundHooks* hooks) { m_sound = hooks != nullptr ? hooks : &m_defaultSound; }
    void setVideo(VideoHooks* hooks) { m_video = hooks != nullptr ? hooks : &m_defaultVideo; }
    void setInput(InputHooks* hooks) { m_input = hooks != nullptr ? hooks : &m_defaultInput; }
    void setDefinitions(DefinitionHooks* hooks) {
        m_definitions = hooks != nullptr ? hooks : &m_defaultDefinitions;
    }

private:
    PlayerStateHooks m_defaultState;
    ScriptHooks m_defaultScripts;
    SoundHooks m_defaultSound;
    VideoHooks m_defaultVideo;
    InputHooks m_defaultInput;
    DefinitionHooks m_defaultDefinitions;
    PlayerStateHooks* m_state = &m_defaultState;
    ScriptHooks* m_scripts = &m_defaultScripts;
    SoundHooks* m_sound = &m_defaultSound;
    VideoHooks* m_video = &m_defaultVideo;
    InputHooks* m_input = &m_defaultInput;
    DefinitionHooks* m_definitions = &m_defaultDefinitions;
};

} // namespace vexel

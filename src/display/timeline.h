// Timeline: the playhead of a main timeline (one per level) or of a placed sprite. It plays its
// frames by dispatching tags until the next end-of-frame tag, and implements play, stop and goto
// (forward by silent catch-up, backward by replaying from the first frame and merging the new
// children with the old ones). SpriteTimeline adds the clip-action block of its placement.
//
// A timeline is registered in its display list's timeline register while it lives; the tick
// advances every registered timeline once per due frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include <string_view>

#include "display/place_record.h"

namespace vexel {

class DisplayList;
class Instance;
class Movie;
struct SceneData;

// Movies that wrap a streamed audio file play even as definitions-only movies.
bool isWrappedAudioStream(const Movie& movie);

enum class SeekMode { Dispatch, Jump };
enum class LabelCase { Insensitive, Sensitive };

// Results of a dispatch, a seek or a goto.
namespace DispatchResult {
constexpr int kDone = 0;
constexpr int kWait = 1;
constexpr int kEnd = 2;
constexpr int kMalformedHeader = -1;
constexpr int kNoClip = -2;
constexpr int kRefused = -3; // the player is shutting down
constexpr int kFatalData = -5;
} // namespace DispatchResult

class Timeline {
public:
    static constexpr uint16_t kFlagLoop = 0x1;
    static constexpr uint16_t kFlagPlaying = 0x2;
    static constexpr uint16_t kFlagPlayingAlso = 0x4; // set and cleared with playing by play and stop
    static constexpr uint16_t kFlagLoadSent = 0x8;
    static constexpr uint16_t kFlagEndReached = 0x10;
    static constexpr uint16_t kFlagSkipNextAdvance = 0x20;
    static constexpr uint16_t kFlagSilentCatchUp = 0x40;
    static constexpr uint16_t kFlagGotoOrPlay = 0x80;
    static constexpr uint16_t kFlagUnloading = 0x200;
    static constexpr uint16_t kFlagHasClip = 0x800;

    static constexpr int32_t kNoRegisterIndex = -1;

    // The main timeline of `movie`, the movie in `level`.
    Timeline(Movie& movie, DisplayList& displayList, int32_t level);
    // A sprite's timeline: plays the sprite's body (tags after its id and frame count).
    Timeline(Movie& movie, DisplayList& displayList, CharacterEntry& sprite);
    // The script holder of a character that has no frames of its own (a button): it carries the
    // instance's script object and handler calls, and its body is empty, so it plays nothing.
    enum class ScriptHolder { kEmptyBody };
    Timeline(Movie& movie, DisplayList& displayList, CharacterEntry& character, ScriptHolder);
    virtual ~Timeline();
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;

    Movie& movie() const { return m_movie; }
    DisplayList& displayList() const { return m_displayList; }
    bool isMainTimeline() const { return m_sprite == nullptr; }
    int32_t level() const { return m_level; }
    CharacterEntry* spriteCharacter() const { return m_sprite; }
    Instance* clip() const { return m_clip; }
    void attachClip(Instance& clip);
    // The clip instance is being destroyed (level clips only; sprites own their timeline).
    void detachClip(Instance& clip);

    // The buffer this timeline reads (the movie image, in which a sprite's body is a range, so
    // tag offsets are offsets in the movie), how far into it bytes are held, and where the
    // reader stops (TagReader::kUnbounded for a main timeline, the body end for a sprite).
    std::span<const uint8_t> bytes() const;
    int32_t bytesHeld() const;
    int32_t readerLimit() const;
    bool allBytesHeld() const;
    bool hasBody() const { return m_sprite == nullptr || m_bodyEnd > m_bodyStart; }
    // Offset in the movie image of bytes()[0].
    int64_t offsetInMovie() const { return 0; }

    int32_t currentFrame() const { return m_currentFrame; }
    int32_t frameCount() const;
    int32_t position() const { return m_position; }
    void setPosition(int32_t position) { m_position = position; }
    int32_t firstTagOffset() const;
    std::string_view currentLabel() const { return m_currentLabel; }
    void setCurrentLabel(std::string_view label) { m_currentLabel = label; }
    void endFrame() { ++m_currentFrame; }

    uint16_t flags() const { return m_flags; }
    bool hasFlag(uint16_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(uint16_t flag) { m_flags |= flag; }
    void clearFlag(uint16_t flag) { m_flags &= static_cast<uint16_t>(~flag); }
    bool isPlaying() const { return hasFlag(kFlagPlaying); }
    bool isUnloading() const { return hasFlag(kFlagUnloading); }
    bool inSilentCatchUp() const { return hasFlag(kFlagSilentCatchUp); }

    int errorState() const { return m_errorState; }
    void setErrorState(int error) { m_errorState = error; }
    int32_t& firstDeferredBytecodeOffset() { return m_firstDeferredBytecodeOffset; }

    // One-shot clip events received since the last "onEnterFrame".
    uint32_t receivedOneShotEvents() const { return m_oneShotEvents; }
    void setReceivedOneShotEvents(uint32_t events) { m_oneShotEvents = events; }

    int32_t registerIndex() const { return m_registerIndex; }
    void setRegisterIndex(int32_t index) { m_registerIndex = index; }

    // The clip-action block of a sprite placed with clip actions; null otherwise.
    virtual const ClipActionBlock* clipActions() const { return nullptr; }

    // Back to a fresh timeline: playing, looping, before the first frame, no label, no error.
    void reset();

    // The per-tick advance by `count` frames.
    void advanceFrames(int32_t count = 1);
    // Dispatch until the current frame reaches `target`, or go to it.
    int seekFrame(int32_t target, SeekMode mode);
    int gotoAndStop(int32_t frame);
    void play();
    void stop();
    int nextFrame() { return gotoAndStop(m_currentFrame + 1); }
    int prevFrame() { return gotoAndStop(m_currentFrame - 1); }
    // The first frame at or after `firstFrame` labelled `name` among the tags held, or -1.
    int32_t findLabel(std::string_view name, int32_t firstFrame, LabelCase labelCase) const;

    // Scenes (from the scene-and-label tag of a main timeline); a timeline without one is a
    // single scene named "" from frame 0.
    const SceneData* sceneData() const;
    // The first frame of the scene named `name` (ASCII case folded), or -1.
    int32_t findScene(std::string_view name) const;
    // A frame by label: scene labels first, then label tags.
    int32_t findFrameByLabel(std::string_view name) const;

private:
    int dispatchUpTo(int32_t target);
    int jumpTo(int32_t target);
    int32_t clampToLoaded(int32_t target) const;
    bool ensureClip();
    void mergeAfterBackwardJump(Instance& clip, std::vector<std::unique_ptr<Instance>> oldChildren);

    Movie& m_movie;
    DisplayList& m_displayList;
    CharacterEntry* m_sprite = nullptr;
    // Sprites: the buffer holding the body and the body's range in it.
    std::span<const uint8_t> m_spriteBuffer;
    int32_t m_bodyStart = 0;
    int32_t m_bodyEnd = 0;
    int32_t m_level = 0;
    Instance* m_clip = nullptr;
    int32_t m_position = -1; // -1: at the first tag
    int32_t m_currentFrame = -1;
    std::string_view m_currentLabel;
    uint16_t m_flags = 0;
    int m_errorState = 0;
    int32_t m_firstDeferredBytecodeOffset = -1;
    uint32_t m_oneShotEvents = 0;
    int32_t m_registerIndex = kNoRegisterIndex;
};

class SpriteTimeline final : public Timeline {
public:
    SpriteTimeline(Movie& movie, DisplayList& displayList, CharacterEntry& sprite,
                   ClipActionBlock clipActions)
        : Timeline(movie, displayList, sprite), m_clipActions(std::move(clipActions)) {}
    const ClipActionBlock* clipActions() const override { return &m_clipActions; }

private:
    ClipActionBlock m_clipActions;
};

} // namespace vexel

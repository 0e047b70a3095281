/*
 * Keeps the playback state of one timeline, either the main timeline of a movie level or a
 * sprite's body, as flags, a read position, a current frame and a label. Frames are reached by
 * calling dispatchTag repeatedly until m_currentFrame reaches a target; advanceFrames does this on
 * each tick, while gotoAndStop and play go through jumpTo. A jump replays the frames before its
 * target silently, and a backward jump first rewinds to the first tag with the clip's children
 * taken away, then merges the rebuilt children with the old ones so that surviving instances keep
 * their identity. Label and scene lookups either scan the tags or read the movie's scene data.
 * Constructors register the timeline with the display list and the destructor unregisters it.
 */
#include "display/timeline.h"

#include <algorithm>

#include "display/clip_event.h"
#include "display/display_list.h"
#include "display/instance.h"
#include "display/tag_dispatcher.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// Folds ASCII letters only; every other byte, including non-ASCII ones, must match exactly.
char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lengths are compared first; an insensitive compare then folds byte by byte, so "Intro" matches
// "INTRO" but not "Intro2".
bool labelsMatch(std::string_view a, std::string_view b, LabelCase labelCase) {
    if (a.size() != b.size()) {
        return false;
    }
    if (labelCase == LabelCase::Sensitive) {
        return a == b;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Kinds that, in movies of version 6 and above, keep their old instance across a backward jump
// when only their values differ.
bool isButtonLikeKind(CharacterKind kind) {
    return kind == CharacterKind::Button || kind == CharacterKind::EditText ||
           kind == CharacterKind::VideoStream;
}

// Sets the skip flag on every timeline in the subtree; each of them then swallows its next
// advanceFrames call exactly once.
void setSkipNextAdvanceInSubtree(Instance& instance) {
    if (Timeline* timeline = instance.timeline()) {
        timeline->setFlag(Timeline::kFlagSkipNextAdvance);
    }
    for (const auto& child : instance.children()) {
        setSkipNextAdvanceInSubtree(*child);
    }
}

} // namespace

bool isWrappedAudioStream(const Movie& movie) {
    return movie.contentKind() == ContentKind::StreamingSound;
}

Timeline::Timeline(Movie& movie, DisplayList& displayList, int32_t level)
    : m_movie(movie), m_displayList(displayList), m_level(level) {
    reset();
    m_displayList.registerTimeline(*this);
}

Timeline::Timeline(Movie& movie, DisplayList& displayList, CharacterEntry& sprite)
    : m_movie(movie), m_displayList(displayList), m_sprite(&sprite), m_level(movie.level()) {
    // Read the body inside the movie image when it lies there, so that tag offsets are movie
    // offsets (the bytecode tags already handed over are remembered by offset).
    const std::span<const uint8_t> image = movie.imageBuffer();
    const std::span<const uint8_t> body = sprite.data;
    const auto bodySize = static_cast<int32_t>(std::min<size_t>(body.size(), TagReader::kUnbounded / 2));
    // The body is read in place only when it lies wholly inside the movie image and the image fits
    // the reader's bound; otherwise only the body is read, starting at offset 0.
    if (body.data() != nullptr && !image.empty() && body.data() >= image.data() &&
        body.data() + body.size() <= image.data() + image.size() && image.size() < TagReader::kUnbounded) {
        m_spriteBuffer = image;
        m_bodyStart = static_cast<int32_t>(body.data() - image.data());
    } else {
        m_spriteBuffer = body.first(static_cast<size_t>(bodySize));
        m_bodyStart = 0;
    }
    // For a sprite, m_bodyEnd serves as both the held byte count and the reader limit.
    m_bodyEnd = m_bodyStart + bodySize;
    reset();
    m_displayList.registerTimeline(*this);
}

Timeline::Timeline(Movie& movie, DisplayList& displayList, CharacterEntry& character, ScriptHolder)
    : m_movie(movie), m_displayList(displayList), m_sprite(&character), m_level(movie.level()) {
    // Not registered: it never advances and gets none of the events sent to every timeline.
    reset();
    // This timeline starts stopped, whereas reset leaves the other kinds playing.
    clearFlag(kFlagPlaying | kFlagPlayingAlso);
}

Timeline::~Timeline() {
    m_displayList.unregisterTimeline(*this);
    m_displayList.hooks().scripts().dropPendingActions(*this);
    // The clip's external timeline is cleared only if it still points at this timeline.
    if (m_clip != nullptr && m_clip->timeline() == this) {
        m_clip->setExternalTimeline(nullptr);
    }
}

void Timeline::attachClip(Instance& clip) {
    m_clip = &clip;
    setFlag(kFlagHasClip);
}

void Timeline::detachClip(Instance& clip) {
    if (m_clip == &clip) {
        m_clip = nullptr;
        clearFlag(kFlagHasClip);
    }
}

void Timeline::reset() {
    // A fresh timeline loops and plays; the has-clip flag survives only if a clip is attached.
    // Position and frame -1 mean before the first tag and before the first frame.
    m_flags = kFlagLoop | kFlagPlaying | kFlagPlayingAlso | (m_clip != nullptr ? kFlagHasClip : 0);
    m_position = -1;
    m_currentFrame = -1;
    m_currentLabel = {};
    m_errorState = 0;
    m_firstDeferredBytecodeOffset = -1;
    m_oneShotEvents = 0;
}

std::span<const uint8_t> Timeline::bytes() const {
    if (m_sprite == nullptr) {
        return m_movie.imageBuffer();
    }
    return m_spriteBuffer;
}

int32_t Timeline::bytesHeld() const {
    if (m_sprite == nullptr) {
        // The held byte count of the main timeline is clamped to the image size; a sprite body is
        // always held in full.
        return static_cast<int32_t>(std::min<size_t>(m_movie.bytesHeld(), m_movie.imageBuffer().size()));
    }
    return m_bodyEnd;
}

int32_t Timeline::readerLimit() const {
    return m_sprite == nullptr ? TagReader::kUnbounded : m_bodyEnd;
}

bool Timeline::allBytesHeld() const {
    return m_sprite != nullptr || m_movie.isImageComplete();
}

int32_t Timeline::frameCount() const {
    return m_sprite != nullptr ? m_sprite->frameCount : m_movie.frameCount();
}

int32_t Timeline::firstTagOffset() const {
    return m_sprite != nullptr ? m_bodyStart : m_movie.firstTagOffset();
}

// Only the main timeline of an incomplete image clamps: with 5 frames loaded, a target of 8
// becomes 5.
int32_t Timeline::clampToLoaded(int32_t target) const {
    if (m_sprite != nullptr || m_movie.isImageComplete()) {
        return target;
    }
    return std::min(target, m_movie.framesLoaded());
}

void Timeline::advanceFrames(int32_t count) {
    // The skip flag is consumed first, so a skipped tick sends no enterFrame either; enterFrame is
    // sent even to a stopped timeline.
    if (hasFlag(kFlagSkipNextAdvance)) {
        clearFlag(kFlagSkipNextAdvance);
        return;
    }
    if (isUnloading()) {
        return;
    }
    m_displayList.sendClipEvent(*this, ClipEvent::kEnterFrame);
    if (!isPlaying()) {
        return;
    }
    int32_t target = m_currentFrame + count;
    if (isMainTimeline()) {
        target = clampToLoaded(target);
    }
    const int result = seekFrame(target, SeekMode::Dispatch);
    if (result == DispatchResult::kWait) {
        return;
    }
    // At the end the streaming sound stops, and a looping timeline jumps back to frame 0; a
    // looping timeline already at frame 0 stops playing instead.
    if (result == DispatchResult::kEnd) {
        m_displayList.hooks().sound().stopStreamingSound(*this);
        if (hasFlag(kFlagLoop) && m_currentFrame != 0) {
            seekFrame(0, SeekMode::Jump);
        } else {
            clearFlag(kFlagPlaying);
        }
        return;
    }
    // Any negative result stops playback and its streaming sound.
    if (result < 0) {
        m_displayList.hooks().sound().stopStreamingSound(*this);
        clearFlag(kFlagPlaying);
    }
}

int Timeline::seekFrame(int32_t target, SeekMode mode) {
    return mode == SeekMode::Dispatch ? dispatchUpTo(target) : jumpTo(target);
}

int Timeline::dispatchUpTo(int32_t target) {
    int result = DispatchResult::kDone;
    // Dispatches tags while the current frame is below the target and each dispatch returns kDone,
    // and returns the first result that is not kDone.
    while (m_currentFrame < target && result == DispatchResult::kDone) {
        result = dispatchTag(*this);
    }
    return result;
}

bool Timeline::ensureClip() {
    if (m_clip != nullptr) {
        return true;
    }
    // A sprite timeline must already have its clip. The main timeline creates its level clip from
    // a local character with kMainTimelineCharacterId, defining one if absent; an existing entry
    // of another kind makes this fail.
    if (!isMainTimeline()) {
        return false;
    }
    CharacterDictionary& dictionary = m_movie.definitions().dictionary();
    CharacterEntry* character = dictionary.findLocal(kMainTimelineCharacterId);
    if (character == nullptr) {
        character = dictionary.definePlayerCharacter(kMainTimelineCharacterId, CharacterKind::MainTimeline);
    }
    if (character == nullptr || character->kind != CharacterKind::MainTimeline) {
        return false;
    }
    return m_displayList.createLevelClip(m_level, *this, *character) != nullptr;
}

int Timeline::jumpTo(int32_t target) {
    // The checks run in this order: a sticky error is returned as is, a refusal becomes a sticky
    // kRefused, an unparsed header waits, and a definitions-only main timeline (unless it is
    // wrapped audio) or an unloading one reports kDone without moving.
    if (m_errorState != 0) {
        return m_errorState;
    }
    if (m_displayList.hooks().state().refusesTimelineWork()) {
        m_errorState = DispatchResult::kRefused;
        return m_errorState;
    }
    if (!m_movie.isHeaderParsed()) {
        return DispatchResult::kWait;
    }
    if (isMainTimeline() && m_movie.definitions().definitionsOnly() == DefinitionsOnly::Yes &&
        !isWrappedAudioStream(m_movie)) {
        return DispatchResult::kDone;
    }
    if (isUnloading()) {
        return DispatchResult::kDone;
    }
    if (!ensureClip()) {
        return DispatchResult::kNoClip;
    }
    // A frame that has not arrived yet cannot be reached; stopping in the middle of the
    // catch-up would leave the timeline silent at some earlier frame.
    target = clampToLoaded(target);
    // A target that is still negative after clamping (no frame loaded yet) makes the caller wait.
    if (target < 0) {
        return DispatchResult::kWait;
    }
    // Forward jump: the frames before the target are replayed silently, then the target frame is
    // dispatched normally. From frame 2 to 5, frames 3 and 4 run without sounds or scripts and
    // frame 5 runs with them; a target equal to the current frame dispatches nothing.
    if (target >= m_currentFrame) {
        setFlag(kFlagSilentCatchUp | kFlagGotoOrPlay);
        dispatchUpTo(target - 1);
        clearFlag(kFlagSilentCatchUp);
        return dispatchUpTo(target);
    }

    // Backward jump: the read state is rewound to before the first tag and the clip's children are
    // taken away, so that the replay rebuilds the placements from empty before the old and new
    // children are merged.
    m_position = -1;
    clearFlag(kFlagEndReached);
    m_currentFrame = -1;
    m_currentLabel = {};
    m_firstDeferredBytecodeOffset = -1;
    Instance& clip = *m_clip;
    Instance::ChildList oldChildren = clip.takeAllChildren();
    m_displayList.beginRebuild(clip);
    setFlag(kFlagSilentCatchUp | kFlagGotoOrPlay);
    dispatchUpTo(target - 1);
    clearFlag(kFlagSilentCatchUp);
    const int result = dispatchUpTo(target);
    mergeAfterBackwardJump(clip, std::move(oldChildren));
    m_displayList.endRebuild();
    return result;
}

// Walks the old and new child lists as two depth-ordered sequences and decides, depth by depth,
// whether an old instance survives, is replaced, or is dropped; the merge relies on both lists
// being in ascending depth order.
void Timeline::mergeAfterBackwardJump(Instance& clip, Instance::ChildList oldChildren) {
    TimelineHooks& hooks = m_displayList.hooks();
    const uint8_t version = m_movie.version();
    Instance::ChildList newChildren = clip.takeAllChildren();
    // Children that scripts placed at the script depth, and parked ones, keep their places.
    std::vector<std::pair<size_t, std::unique_ptr<Instance>>> keptInPlace;
    Instance::ChildList oldTimelineChildren;
    for (size_t i = 0; i < oldChildren.size(); ++i) {
        Instance& child = *oldChildren[i];
        // Instances at the script depth, and parked ones, skip the merge and remember their index
        // in the old list.
        if (child.depth() == Instance::kScriptDepth || child.hasFlag(Instance::kFlagParked)) {
            keptInPlace.emplace_back(i, std::move(oldChildren[i]));
        } else {
            oldTimelineChildren.push_back(std::move(oldChildren[i]));
        }
    }
    auto discard = [&](std::unique_ptr<Instance> instance) {
        hooks.input().forgetInstance(*instance);
        instance.reset();
    };

    Instance::ChildList merged;
    merged.reserve(oldTimelineChildren.size() + newChildren.size() + keptInPlace.size());
    size_t o = 0;
    size_t n = 0;
    while (o < oldTimelineChildren.size() || n < newChildren.size()) {
        const bool oldFirst =
            n == newChildren.size() ||
            (o < oldTimelineChildren.size() && oldTimelineChildren[o]->depth() < newChildren[n]->depth());
        const bool newFirst = !oldFirst && (o == oldTimelineChildren.size() ||
                                            newChildren[n]->depth() < oldTimelineChildren[o]->depth());
        if (oldFirst) {
            std::unique_ptr<Instance> old = std::move(oldTimelineChildren[o++]);
            // An old instance that the replay did not place again is discarded if it lies in the
            // timeline depth range; instances outside that range survive.
            if (old->depth() >= Instance::kTimelineDepthMin && old->depth() <= Instance::kTimelineDepthMax) {
                discard(std::move(old));
            } else {
                merged.push_back(std::move(old)); // placed at a depth outside the timeline's range
            }
            continue;
        }
        if (newFirst) {
            std::unique_ptr<Instance> fresh = std::move(newChildren[n++]);
            // An instance that exists only after the replay gets its script object here.
            hooks.scripts().makeScriptObject(*fresh);
            merged.push_back(std::move(fresh));
            continue;
        }
        // Same depth (duplicates of older movies pair up in list order).
        std::unique_ptr<Instance> old = std::move(oldTimelineChildren[o++]);
        std::unique_ptr<Instance> fresh = std::move(newChildren[n++]);
        const bool scriptControlled = old->hasFlag(Instance::kFlagScriptControlled);
        const bool internalDiffers = old->hasFlag(Instance::kFlagInternalPlacement) !=
                                     fresh->hasFlag(Instance::kFlagInternalPlacement);
        const bool ratioDiffers = old->ratio() != fresh->ratio();
        // A pair differs when the character, ratio, clip depth or internal-placement flag differs.
        // A differing pair keeps the old instance only when just the character or clip depth
        // changed and both are sprite-like.
        const bool differ = old->character() != fresh->character() || ratioDiffers ||
                            old->clipDepth() != fresh->clipDepth() || internalDiffers;
        bool keepOld = false;
        bool takeValues = false;
        if (differ) {
            if (!ratioDiffers && !internalDiffers && old->isSpriteLike() && fresh->isSpriteLike()) {
                keepOld = true;
                takeValues = !scriptControlled;
            }
        } else if (old->matrix() == fresh->matrix() && old->colorTransform() == fresh->colorTransform()) {
            keepOld = true;
        } else if (old->isSpriteLike() || (version >= 6 && isButtonLikeKind(old->kind()))) {
            keepOld = true;
            takeValues = !scriptControlled;
        }
        if (!keepOld) {
            discard(std::move(old));
            hooks.scripts().makeScriptObject(*fresh);
            merged.push_back(std::move(fresh));
            continue;
        }
        if (takeValues) {
            old->setMatrix(fresh->matrix());
            old->setColorTransform(fresh->colorTransform());
        }
        // Input tracking moves from the new instance to the old one before the new one is
        // discarded.
        hooks.input().transferTracking(*fresh, *old);
        // Blend mode, filters and cache-as-bitmap come from the replay, except for
        // script-controlled instances in movies of version 9 and above.
        if (!(scriptControlled && version >= 9)) {
            old->setBlendMode(fresh->blendMode());
            old->setFilters(fresh->filters() != nullptr ? *fresh->filters() : FilterList{});
            old->setCacheAsBitmap(fresh->cacheAsBitmap());
        }
        old->markDirty();
        discard(std::move(fresh));
        merged.push_back(std::move(old));
    }
    // Reinsertion goes in ascending old index, so earlier insertions shift later ones: with
    // indices 0 and 2 and merged [A, B], the result is [K0, A, K2, B]. An index past the end
    // appends.
    for (auto& [index, instance] : keptInPlace) {
        const size_t at = std::min(index, merged.size());
        merged.insert(merged.begin() + static_cast<std::ptrdiff_t>(at), std::move(instance));
    }
    clip.setChildren(std::move(merged));
}

int Timeline::gotoAndStop(int32_t frame) {
    stop();
    // A negative frame is clamped to 0.
    const int result = seekFrame(std::max(frame, 0), SeekMode::Jump);
    // In bytecode movies before version 10, every timeline under the clip skips its next advance,
    // so the next tick does not move away from the frame just reached.
    if (usesBytecodeScripts(m_movie) && m_movie.version() < 10 && m_clip != nullptr) {
        setSkipNextAdvanceInSubtree(*m_clip);
    }
    return result;
}

void Timeline::play() {
    setFlag(kFlagGotoOrPlay);
    // Playing a non-looping timeline that stands at its last frame first rewinds it to frame 0;
    // gotoAndStop clears the playing flags, and they are set again below.
    if (m_currentFrame == frameCount() - 1 && !hasFlag(kFlagLoop)) {
        gotoAndStop(0);
    }
    setFlag(kFlagPlaying | kFlagPlayingAlso);
}

void Timeline::stop() {
    clearFlag(kFlagPlaying | kFlagPlayingAlso);
    m_displayList.hooks().sound().stopStreamingSound(*this);
}

// Scans from the first tag, independent of the current position, counting ShowFrame tags as
// frames, so labels before the first ShowFrame belong to frame 0. Labels in frames before
// firstFrame are skipped. An incomplete tag, the end tag or a malformed header yields -1, and a
// malformed header also raises fatal data.
int32_t Timeline::findLabel(std::string_view name, int32_t firstFrame, LabelCase labelCase) const {
    const std::span<const uint8_t> data = bytes();
    const int32_t held = bytesHeld();
    if (data.empty()) {
        return -1;
    }
    const auto size = static_cast<int32_t>(std::min<size_t>(data.size(), TagReader::kUnbounded));
    TagReader reader(data.data(), size, firstTagOffset(), readerLimit());
    int32_t frame = 0;
    while (true) {
        const int32_t code = reader.readTagHeader(held);
        if (code == TagReader::kTagIncomplete) {
            return -1;
        }
        if (code < 0) {
            m_displayList.hooks().state().raiseFatalData(m_movie);
            return -1;
        }
        if (code == tag::End) {
            return -1;
        }
        if (code == tag::ShowFrame) {
            ++frame;
        } else if (code == tag::FrameLabel && frame >= firstFrame) {
            TagReader body = reader.tagBodyReader();
            const std::optional<std::string_view> label = body.readString();
            if (label && labelsMatch(*label, name, labelCase)) {
                return frame;
            }
        }
        reader.setPosition(reader.tagEnd());
    }
}

const SceneData* Timeline::sceneData() const {
    if (!isMainTimeline()) {
        return nullptr;
    }
    const std::optional<SceneData>& data = m_movie.definitions().sceneData();
    return data.has_value() ? &*data : nullptr;
}

int32_t Timeline::findScene(std::string_view name) const {
    const SceneData* scenes = sceneData();
    if (scenes == nullptr) {
        // Without scene data, only the empty name is found, as frame 0.
        return name.empty() ? 0 : -1;
    }
    for (const Scene& scene : scenes->scenes) {
        if (labelsMatch(scene.name, name, LabelCase::Insensitive)) {
            return static_cast<int32_t>(scene.firstFrame);
        }
    }
    return -1;
}

int32_t Timeline::findFrameByLabel(std::string_view name) const {
    // Scene-data labels are searched first; a match in a frame not loaded yet returns -1 at once
    // instead of falling back to the tag scan.
    if (const SceneData* scenes = sceneData()) {
        for (const FrameLabel& label : scenes->labels) {
            if (labelsMatch(label.name, name, LabelCase::Insensitive)) {
                // A label in a frame that has not loaded yet is not found.
                const auto frame = static_cast<int32_t>(label.frame);
                return clampToLoaded(frame) == frame ? frame : -1;
            }
        }
    }
    return findLabel(name, 0, LabelCase::Insensitive);
}

} // namespace vexel

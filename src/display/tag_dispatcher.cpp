/*
 * Handles one tag of a timeline per call to dispatchTag: it reads the tag header at the timeline's
 * position, sends definition tags to handleDefinitionTag and control tags to controlTag, and then
 * moves the position to the tag's end. Placement tags are decoded by decodePlaceRecord, their
 * character is found through a class name or the dictionary, and the display list creates or
 * modifies an instance. Sound, script, input and video work goes out through the TimelineHooks
 * owned by the display list. Fatal data is raised through hooks.state(), and dispatchTag turns it
 * into the timeline's error state once the position has moved past the tag.
 */
#include "display/tag_dispatcher.h"

#include "display/display_list.h"
#include "display/place_record.h"
#include "display/timeline.h"
#include "movie/definition_tags.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// Hands over the unread remainder of the body as one span; callers use it for the action or video
// payload after they have read the fixed fields.
std::span<const uint8_t> restOf(TagReader& body) {
    return body.readBytes(body.remaining());
}

// Event sounds are dropped during silent catch-up (the frames a jump passes through), while the
// sound hook suspends them for this timeline, or while the definitions mute them.
bool soundsSkipped(Timeline& timeline, MovieDefinitions& definitions) {
    return timeline.inSilentCatchUp() || timeline.displayList().hooks().sound().eventSoundsSuspended(timeline) ||
           definitions.eventSoundsMuted();
}

// Turns one placement tag into a create or modify call on the display list; every failure along
// the way drops the tag without side effects, except a Fatal decode, which raises the fatal-data
// flag.
void place(Timeline& timeline, MovieDefinitions& definitions, TagReader& body, uint16_t code) {
    DisplayList& displayList = timeline.displayList();
    TimelineHooks& hooks = displayList.hooks();
    Movie& movie = timeline.movie();
    PlaceRecord record;
    PlaceDecodeOptions options;
    options.version = movie.version();
    // The engine decides how the decoder reads the placement, and the buffer offset lets it record
    // where a clip-action block lies in the movie image.
    options.engine = usesBytecodeScripts(movie) ? ScriptKind::Bytecode : ScriptKind::Actions;
    options.bufferOffsetInMovie = timeline.offsetInMovie();
    const PlaceDecodeResult decoded = decodePlaceRecord(body, code, options, record);
    if (decoded == PlaceDecodeResult::Fatal) {
        hooks.state().raiseFatalData(movie);
        return;
    }
    // Ignored tags do nothing, and nothing can be placed until the timeline has a clip instance to
    // hold children.
    if (decoded != PlaceDecodeResult::Ok || timeline.clip() == nullptr) {
        return;
    }
    record.timeline = &timeline;
    CharacterDictionary& dictionary = definitions.dictionary();
    // A decoded class name takes precedence over the character id: the script hooks resolve it,
    // and the has-character flag is then set so that the display list treats the record as a
    // placement of that character. An unresolved name drops the tag.
    if (!record.className.empty()) {
        record.character = hooks.scripts().resolveClassName(movie, record.className);
        if (record.character == nullptr) {
            return;
        }
        record.flags |= PlaceRecord::kFlagHasCharacter;
    } else if (record.has(PlaceRecord::kFlagHasCharacter)) {
        record.character = dictionary.lookupCharacter(record.characterId);
        if (record.character == nullptr) {
            return; // an unknown id is ignored
        }
    }
    // With kFlagPlaceBitmap the character must be a bitmap; it is swapped for the shape the
    // dictionary builds over the bitmap's bounds. Any other kind, or a failed lookup, drops the
    // tag.
    if (record.has(PlaceRecord::kFlagPlaceBitmap) && record.character != nullptr) {
        if (record.character->kind != CharacterKind::Bitmap) {
            return;
        }
        record.character = dictionary.bitmapShapeFor(*record.character, record.character->bounds);
        if (record.character == nullptr) {
            return;
        }
    }
    // The plain PlaceObject tag always creates an instance; the other two codes modify the
    // instance at the record's depth when the modify flag is set, and create one otherwise.
    if (code != tag::PlaceObject && record.has(PlaceRecord::kFlagModify)) {
        displayList.modifyInstance(timeline.clip(), record);
    } else {
        displayList.createInstance(timeline.clip(), record);
    }
}

// `reader` is the outer reader positioned over the whole timeline (ShowFrame needs it for deferred
// bytecode tags); `body` reads only this tag's body.
void controlTag(Timeline& timeline, DefinitionContext& context, TagReader& reader, TagReader& body,
                uint16_t code) {
    DisplayList& displayList = timeline.displayList();
    TimelineHooks& hooks = displayList.hooks();
    Movie& movie = timeline.movie();
    MovieDefinitions& definitions = context.definitions;
    switch (code) {
    case tag::ShowFrame:
        // Deferred bytecode tags are handled before the frame ends, and frame scripts are
        // announced only outside silent catch-up.
        processDeferredBytecodeTags(context, reader);
        timeline.endFrame();
        if (!timeline.inSilentCatchUp()) {
            hooks.scripts().frameScriptsDue(timeline);
        }
        break;
    case tag::PlaceObject:
    case tag::PlaceObject2:
    case tag::PlaceObject3:
        place(timeline, definitions, body, code);
        break;
    case tag::RemoveObject:
    case tag::RemoveObject2:
        // The removal applies only when the body held its depth and the timeline has a clip.
        if (const std::optional<int32_t> depth = decodeRemoveDepth(body, code);
            depth && timeline.clip() != nullptr) {
            displayList.removeInstanceAtDepth(timeline.clip(), *depth);
        }
        break;
    case tag::BackgroundColor: {
        const Color color = body.readRgb();
        // The color is used only if the reader reported no error, that is when the body held a
        // full color.
        if (!body.hasError()) {
            displayList.setBackgroundColor(color, DisplayList::kTagBackgroundPriority);
        }
        break;
    }
    case tag::DoAction:
        // DoAction is queued only for movies using the actions engine, and never during silent
        // catch-up.
        if (!timeline.inSilentCatchUp() && !usesBytecodeScripts(movie)) {
            hooks.scripts().queueFrameActions(timeline, restOf(body));
        }
        break;
    case tag::StartSound:
        if (!soundsSkipped(timeline, definitions)) {
            hooks.sound().startEventSound(timeline, body);
        }
        break;
    case tag::StartSound2:
        if (usesBytecodeScripts(movie) && !soundsSkipped(timeline, definitions)) {
            hooks.sound().startSoundByClass(timeline, body);
        }
        break;
    case tag::SoundStreamHead:
    case tag::SoundStreamHead2:
        // Stream headers go through unconditionally; only stream blocks are subject to
        // soundsSkipped.
        hooks.sound().streamingSoundHeader(timeline, code, body);
        break;
    case tag::SoundStreamBlock:
        if (!soundsSkipped(timeline, definitions)) {
            hooks.sound().streamingSoundBlock(timeline, body);
        }
        break;
    case tag::FrameLabel:
        // The label is set only when the body held a readable string.
        if (const std::optional<std::string_view> label = body.readString()) {
            timeline.setCurrentLabel(*label);
        }
        break;
    case tag::DoInitAction: {
        if (usesBytecodeScripts(movie)) {
            break;
        }
        const uint16_t spriteId = body.readU16();
        CharacterEntry* sprite = definitions.dictionary().lookupCharacter(spriteId, CharacterKind::Sprite);
        // initActionsQueued on the sprite entry makes each sprite's init actions queue at most
        // once, even when the tag is dispatched again after a backward jump replays the timeline
        // from its first tag.
        if (!body.hasError() && sprite != nullptr && !sprite->initActionsQueued) {
            sprite->initActionsQueued = true;
            hooks.scripts().queueInitActions(timeline, spriteId, restOf(body));
        }
        break;
    }
    case tag::VideoFrame: {
        const uint16_t streamId = body.readU16();
        const uint16_t frame = body.readU16();
        CharacterEntry* stream =
            definitions.dictionary().lookupCharacter(streamId, CharacterKind::VideoStream);
        // A stream of 0 frames has no slot to store a frame in.
        if (!body.hasError() && stream != nullptr && stream->frameCount > 0) {
            // The frame number wraps into the stream's slots: with 10 frames, frame 23 is stored
            // as frame 3.
            hooks.video().videoFrame(timeline, *stream, static_cast<uint16_t>(frame % stream->frameCount),
                             restOf(body));
        }
        break;
    }
    case tag::SetTabIndex: {
        const uint16_t depth = body.readU16();
        const uint16_t index = body.readU16();
        if (!body.hasError() && timeline.clip() != nullptr) {
            // The tab index is set only when the clip has a child at that depth.
            if (Instance* instance = displayList.childAtDepth(*timeline.clip(), depth)) {
                hooks.input().setTabIndex(*instance, index);
            }
        }
        break;
    }
    default:
        break; // unknown codes are skipped
    }
}

// Creates an instance for a bitmap-shape placement that a definition tag produced, marked with the
// internal-placement flag; no matrix or color flag is set, so the record's defaults are used.
void placeBitmapShape(Timeline& timeline, const BitmapShapePlacement& placement) {
    if (timeline.clip() == nullptr || placement.entry == nullptr) {
        return;
    }
    PlaceRecord record;
    record.flags = PlaceRecord::kFlagHasCharacter | PlaceRecord::kFlagInternalPlacement;
    record.character = placement.entry;
    record.characterId = placement.entry->id;
    record.depth = placement.depth;
    record.timeline = &timeline;
    record.version = timeline.movie().version();
    timeline.displayList().createInstance(timeline.clip(), record);
}

} // namespace

int dispatchTag(Timeline& timeline) {
    // Once the end tag has been read, every later call returns kEnd without reading anything.
    if (timeline.hasFlag(Timeline::kFlagEndReached)) {
        return DispatchResult::kEnd;
    }
    Movie& movie = timeline.movie();
    DisplayList& displayList = timeline.displayList();
    TimelineHooks& hooks = displayList.hooks();
    MovieDefinitions& definitions = movie.definitions();
    const int32_t held = timeline.bytesHeld();
    DefinitionContext context{
        movie, definitions, displayList.importLoader(), &hooks.definitions(), &timeline.firstDeferredBytecodeOffset(),
        held};
    // A pending import holds the timeline at kWait before any tag is read; wrapped audio streams
    // never wait for imports.
    if (!isWrappedAudioStream(movie) && waitForPendingImport(context)) {
        return DispatchResult::kWait;
    }

    const std::span<const uint8_t> bytes = timeline.bytes();
    if (bytes.empty()) {
        return DispatchResult::kWait;
    }
    // The size is clamped to TagReader::kUnbounded so that it fits the reader's int32 range.
    const auto size = static_cast<int32_t>(std::min<size_t>(bytes.size(), TagReader::kUnbounded));
    // A position of -1, set by reset and by backward jumps, means starting at the timeline's first
    // tag.
    const int32_t start = timeline.position() >= 0 ? timeline.position() : timeline.firstTagOffset();
    TagReader reader(bytes.data(), size, start, timeline.readerLimit());
    // Passing the held byte count lets the reader report kTagIncomplete for a tag whose bytes have
    // not all arrived.
    const int32_t code = reader.readTagHeader(held);
    if (code == TagReader::kTagIncomplete) {
        if (timeline.allBytesHeld()) {
            // Everything is held and no further tag fits: the body ended without an end tag.
            timeline.setFlag(Timeline::kFlagEndReached);
            return DispatchResult::kEnd;
        }
        // More bytes may still arrive; the position is not moved, so the next call reads the same
        // header again.
        return DispatchResult::kWait;
    }
    // Any other negative code is a malformed header: fatal data is raised and the position stays
    // where it was.
    if (code < 0) {
        hooks.state().raiseFatalData(movie);
        return DispatchResult::kMalformedHeader;
    }

    TagReader body = reader.tagBodyReader();
    const auto tagCode = static_cast<uint16_t>(code);
    // The end tag only sets the flag here; this call still returns the error state, and the next
    // call returns kEnd.
    if (tagCode == tag::End) {
        timeline.setFlag(Timeline::kFlagEndReached);
    } else if (isDefinitionTag(tagCode)) {
        const DefinitionResult result = handleDefinitionTag(context, body, tagCode);
        if (result.bitmapShape.has_value()) {
            placeBitmapShape(timeline, *result.bitmapShape);
        }
    } else if (!timeline.isMainTimeline() || definitions.definitionsOnly() == DefinitionsOnly::No ||
               isWrappedAudioStream(movie)) {
        controlTag(timeline, context, reader, body, tagCode);
    }

    // The position moves past the tag on every path that read a header, including tags that were
    // ignored, so a rejected tag is not read again.
    timeline.setPosition(reader.tagEnd());
    // Fatal data raised anywhere while this tag was handled becomes the timeline's error state,
    // which jumpTo returns without dispatching anything further.
    if (hooks.state().fatalDataRaised()) {
        timeline.setErrorState(DispatchResult::kFatalData);
    }
    return timeline.errorState();
}

} // namespace vexel

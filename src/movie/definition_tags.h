// The first switch of the tag dispatcher: every definition tag, read into the owning movie's
// MovieDefinitions. The dispatcher (display layer) reads the tag header, calls
// handleDefinitionTag with a reader over the body, and runs its own control switch only when the
// tag was not a definition (isDefinitionTag of the tag table, movie/tag_table.h). Bodies are
// checked for their ids, bounds and flags only; the subsystems that draw or play a character
// decode `data` later.
//
// Malformed data raises the fatal-data flag through the movie's MovieClient and is reported in
// the result, so the dispatcher can set its error state. Calls upward (bytecode
// hand-off, init actions of imports, held-back actions) go through DefinitionHooks, whose
// default implementations do nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "movie/movie_definitions.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {

class ImportLoader;
class Movie;

enum class BytecodeInit { Lazy, Immediate };

class DefinitionHooks {
public:
    virtual ~DefinitionHooks() = default;
    // A bytecode block (code 72 or 82) for the virtual machine.
    virtual void handBytecodeBlock(Movie& /*movie*/, std::span<const uint8_t> /*block*/,
                                   std::string_view /*name*/, BytecodeInit /*init*/) {}
    // A class binding of code 76: `entry` is null for id 0 (the main timeline).
    virtual void bindClass(Movie& /*movie*/, CharacterEntry* /*entry*/, std::string_view /*className*/) {}
    // The virtual machine finishes the batch handed over since the last call.
    virtual void finishBytecodeBatch(Movie& /*movie*/) {}
    // An init-action tag (code 59) body of an import source, to run in the importer's context.
    virtual void queueImportedInitActions(Movie& /*importer*/, Movie& /*source*/,
                                          std::span<const uint8_t> /*initActionBody*/) {}
    // An import started waiting: the timeline's queued frame and init actions are held back
    // until importResolved.
    virtual void importPending(Movie& /*importer*/) {}
    virtual void importResolved(Movie& /*importer*/) {}
};

// What one dispatch hands to the first switch. Built by the dispatcher for each tag.
struct DefinitionContext {
    Movie& movie;
    MovieDefinitions& definitions;
    ImportLoader* importLoader = nullptr;
    DefinitionHooks* hooks = nullptr;
    // The timeline's offset of the first deferred bytecode tag of its current frame (-1: none).
    // Null for a caller that keeps no such state: bytecode tags are then only skipped.
    int32_t* firstDeferredBytecodeOffset = nullptr;
    // Offset past the last byte of the timeline that is held (bytes held of the movie, or the
    // end of a sprite body): the deferred-tag scan never reads beyond it.
    int32_t timelineLimit = 0;
};

enum class DefinitionOutcome {
    NotDefinition, // not a definition tag: the control switch gets it
    Handled,       // handled (or deliberately ignored) here
};

// Code 85: the dispatcher places `entry` at `depth` of the timeline.
struct BitmapShapePlacement {
    CharacterEntry* entry = nullptr;
    uint16_t depth = 0;
};

struct DefinitionResult {
    DefinitionOutcome outcome = DefinitionOutcome::NotDefinition;
    // Malformed data was met; the fatal-data flag has been raised.
    bool fatalData = false;
    std::optional<BitmapShapePlacement> bitmapShape;
    // Code 65 was read (also kept in MovieDefinitions::scriptLimits).
    std::optional<ScriptLimits> scriptLimits;
};

// Style bits of a font for the font-name table (bit 0 bold, bit 1 italic, and 0x40) from the
// flags byte of a font tag (48, 75) or of a font information tag (13, 62).
uint8_t fontNameStyleBits(uint16_t code, uint8_t flags);
// The font-name table key: one byte 32 + style bits, then the name. Registration and lookup
// both build their keys here.
std::string fontNameKey(uint8_t styleBits, std::string_view name);

// Handles the tag whose body `body` covers (a TagReader::tagBodyReader() of the timeline's
// reader, positioned at the body and bounded at the tag end).
DefinitionResult handleDefinitionTag(DefinitionContext& context, TagReader& body, uint16_t code);

// Step 2 of a dispatch: when the movie waits for an import, tries to resolve it. Returns true
// while the dispatcher must wait (return "wait" without reading a tag).
bool waitForPendingImport(DefinitionContext& context);

// Processes the deferred bytecode tags of the current frame from the recorded offset, scanning
// `timeline`'s buffer up to min(end of frame, context.timelineLimit); then resets the recorded
// offset. Called by the end-of-frame tag and by a later code 76 of the same frame. Does nothing
// when no offset is recorded.
void processDeferredBytecodeTags(DefinitionContext& context, const TagReader& timeline);

// Code 61, a control tag for the dispatcher's second switch: stores the video frame body on its
// stream at index frame number modulo the stream's frame count. Ignored (false) when the id is
// not a video stream of this dictionary, the stream has no frames, or the body is short.
bool storeVideoFrame(CharacterDictionary& dictionary, TagReader& body);

} // namespace vexel

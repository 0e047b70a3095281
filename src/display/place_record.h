// PlaceRecord: a decoded placement (tag codes 4, 26 and 70), the removal tags (5 and 28), and
// the clip-action block a placement can carry.
//
// Decoding only reads the tag; it does not look characters up (the dispatcher resolves the id
// in the movie's dictionary) and never trusts a length it has not checked against the block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/color_transform.h"
#include "base/matrix.h"
#include "display/filter_list.h"
#include "display/script_kind.h"
#include "movie/character_entry.h"

namespace vexel {

class TagReader;
class Timeline;

// One record of a clip-action block: the events it answers and its action records.
struct ClipActionRecord {
    uint32_t events = 0;
    uint8_t keyCode = 0; // only with ClipEvent::kKeyPress
    std::span<const uint8_t> actions;
};

// The clip actions of a placement. Records before a malformed spot are kept; `malformed` tells
// that the block went wrong after them (the fatal-data flag is raised when it is dispatched).
struct ClipActionBlock {
    uint8_t version = 0;      // of the movie: masks are u16 before 6, u32 from 6
    int64_t movieOffset = -1; // where the block starts in its movie image
    uint32_t allEvents = 0;
    std::vector<ClipActionRecord> records;
    bool malformed = false;
};

// Parses the rest of a placement tag (flag 0x80) as a clip-action block.
ClipActionBlock parseClipActionBlock(std::span<const uint8_t> block, uint8_t version);

struct PlaceRecord {
    // Flags as the tags give them (the low byte is shared by codes 26 and 70).
    static constexpr uint32_t kFlagModify = 0x01;
    static constexpr uint32_t kFlagHasCharacter = 0x02;
    static constexpr uint32_t kFlagHasMatrix = 0x04;
    static constexpr uint32_t kFlagHasColorTransform = 0x08;
    static constexpr uint32_t kFlagHasRatio = 0x10;
    static constexpr uint32_t kFlagHasName = 0x20;
    static constexpr uint32_t kFlagHasClipDepth = 0x40;
    static constexpr uint32_t kFlagHasClipActions = 0x80;
    static constexpr uint32_t kFlagHasFilters = 0x100;
    static constexpr uint32_t kFlagHasBlendMode = 0x200;
    static constexpr uint32_t kFlagHasCacheAsBitmap = 0x400;
    static constexpr uint32_t kFlagHasClassName = 0x800;
    static constexpr uint32_t kFlagPlaceBitmap = 0x1000;
    // Internal bit: a placement the player makes for itself.
    static constexpr uint32_t kFlagInternalPlacement = 0x20000;

    uint32_t flags = 0;
    uint16_t characterId = 0;
    CharacterEntry* character = nullptr;
    std::string className;
    Timeline* timeline = nullptr;
    int32_t depth = 0;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0;
    std::string name;
    std::span<const uint8_t> clipActions;
    int64_t clipActionsOffset = -1;
    uint8_t version = 0;
    Matrix matrix;
    ColorTransform colorTransform;
    uint8_t blendMode = 1;
    FilterList filters;
    uint8_t cacheAsBitmap = 0;
    bool scriptCreated = false;

    bool has(uint32_t flag) const { return (flags & flag) != 0; }
};

enum class PlaceDecodeResult {
    Ok,
    Ignored, // too short or malformed: the tag has no effect
    Fatal,   // a version-1 placement too short for its fields: the fatal-data flag is raised
};

struct PlaceDecodeOptions {
    uint8_t version = 10;
    ScriptKind engine = ScriptKind::Actions;
    // Offset in its movie image of the buffer the reader reads (for the clip-action offset).
    int64_t bufferOffsetInMovie = 0;
};

// Decodes the body of a code 4, 26 or 70 tag. `body` reads exactly the tag body.
PlaceDecodeResult decodePlaceRecord(TagReader& body, uint16_t code, const PlaceDecodeOptions& options,
                                    PlaceRecord& out);

// The depth named by a removal tag (code 5: character id then depth; code 28: depth only), or
// nullopt when the body is too short.
std::optional<int32_t> decodeRemoveDepth(TagReader& body, uint16_t code);

} // namespace vexel

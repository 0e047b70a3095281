// CharacterEntry: one defined character of a movie's dictionary.
//
// Definitions are indexed lazily: an entry keeps a span into the movie's byte image and the
// subsystem that draws or plays the character decodes it on first use and caches the result
// in `decoded`. The image outlives the entry because the dictionary that owns the entry keeps a
// reference on the image (CharacterDictionary::keepImageAlive).
//
// Imported characters (kind Imported) point straight at a real entry of the source movie's
// dictionary (import chains are flattened when the import is resolved) and hold that dictionary
// through `importSource`, so the source's entries and bytes stay valid while an importer can
// still show them, even after the source level is unloaded. When the source movie goes away its
// dictionary is orphaned: `owner` becomes null on its entries and lookups that would reach them
// through an import return none, so nothing new is placed from a dead movie while instances
// already on stage keep drawing. Code that reads `owner` must accept null.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/rect.h"

namespace vexel {

class Movie;
class CharacterDictionary;

enum class CharacterKind : uint8_t {
    Shape = 0,
    Bitmap = 1,
    Button = 2,
    Font = 3,
    StaticText = 4,
    Sound = 5,
    Sprite = 6,
    MorphShape = 7,
    EditText = 9,
    VideoStream = 10,
    BitmapShape = 12,
    BinaryData = 13,
    ScriptFont = 14,
    Imported = 96,
    MovieClip = 97,
    MainTimeline = 98,
};

// Ids the player reserves for its own entries; files may not define them.
constexpr uint16_t kMainTimelineCharacterId = 0xFFFE;
constexpr uint16_t kBitmapShapeCharacterId = 0xFFF4;
constexpr uint16_t kParkedCharacterId = 0xFFF3;

inline bool isReservedCharacterId(uint16_t id) {
    return id == kMainTimelineCharacterId || id == kBitmapShapeCharacterId || id == kParkedCharacterId;
}

// A cache of a decoded definition (shape edges, glyphs, bitmap pixels ...), owned by the entry.
class DecodedCharacter {
public:
    virtual ~DecodedCharacter() = default;
};

struct CharacterEntry {
    uint16_t id = 0;
    CharacterKind kind = CharacterKind::Shape;
    uint16_t tagCode = 0;
    Rect bounds;
    Rect edgeBounds;
    // The definition body: the whole tag body for most kinds; for bitmaps the whole tag from its
    // header (either form), so the decoder can read the header again; for sprites their tag
    // sequence; for binary data the bytes after the 4 reserved ones.
    std::span<const uint8_t> data;
    std::string exportName;
    std::span<const uint8_t> scalingGrid;
    Movie* owner = nullptr;

    // Kind-specific fields.
    uint8_t flags = 0;           // shapes 83, morphs 84, buttons 34, fonts 48/75/91
    uint8_t language = 0;        // fonts 48/75
    uint16_t frameCount = 0;     // sprites, video streams
    bool initActionsQueued = false; // sprites
    uint8_t soundFormat = 0;     // sounds
    uint32_t sampleCount = 0;    // sounds
    uint16_t seekSamples = 0;    // sounds of format 2
    bool wrappedSoundFile = false; // sounds from code 1022
    std::span<const uint8_t> buttonSound;     // code 17 body, first one wins
    std::span<const uint8_t> buttonColorTransform; // code 23 body, first one wins
    std::span<const uint8_t> textSettings;    // code 74 body
    Rect morphEndBounds;         // morph shapes
    Rect morphEndEdgeBounds;
    uint16_t bitmapId = 0;       // bitmap shapes (code 85): the bitmap filled in
    CharacterEntry* bitmap = nullptr; // bitmap shapes: that bitmap's entry (counted in its importUseCount)
    // Imported characters: the real entry in the source movie and the source's dictionary,
    // held so the target outlives the source level (null when a movie imports from itself).
    CharacterEntry* importTarget = nullptr;
    std::shared_ptr<CharacterDictionary> importSource;

    // Fonts: the code 13/62 body (first one wins), the code 73 body, the code 91 name.
    std::span<const uint8_t> fontInfo;
    uint16_t fontInfoCode = 0;
    std::span<const uint8_t> fontAlignZones;
    std::string fontName;
    bool outlineFontContainer = false; // code 91
    // Video streams (code 60): codec byte and the frame bodies of code 61, indexed by frame
    // number modulo frameCount (a stream with 0 frames keeps none).
    uint8_t videoCodec = 0;
    std::vector<std::span<const uint8_t>> videoFrames;

    // Instances still showing this entry; a removed entry in use is parked, not destroyed.
    // The display layer counts its instances here.
    uint32_t useCount = 0;
    // Imported entries of other movies (or this one) that point at this entry: it is parked,
    // not destroyed, while any exist. Maintained by CharacterDictionary.
    uint32_t importUseCount = 0;

    bool isInUse() const { return useCount > 0 || importUseCount > 0; }

    std::unique_ptr<DecodedCharacter> decoded;
};

} // namespace vexel

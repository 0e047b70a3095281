// Bitmap decoding on first use: turns the recorded bytes of a bitmap character (tags 6, 20, 21,
// 35, 36, 90) into a BitmapImage stored in the character's `decoded` slot, and drops decoded
// pixels again under memory pressure. Lossless tags go to lossless_bitmap.h, the JPEG family
// (with PNG and GIF data inside it) to jpeg_bitmap.h.
//
// Every decoder checks the image size against BitmapDecodeLimits before it allocates, so the
// memory a bitmap can take is bounded whatever its compressed stream claims. A bitmap that cannot
// be decoded has no image: fills that use it paint nothing, and the failure is remembered until
// its pixels are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "render/bitmap_image.h"

namespace vexel {

class CharacterDictionary;

struct BitmapDecodeLimits {
    // Longest side in pixels (the lossless formats store 16-bit sizes).
    int32_t maxSide = 65535;
    // Largest decoded image, and largest working buffer a decoder may take besides it.
    int64_t maxBytes = int64_t{256} << 20;
    // Memory pressure: when the pixels of all decoded bitmaps pass this many bytes after a decode,
    // the unlocked bitmaps of the decoding movie are released (decoded again on their next use).
    // Linux seldom refuses an allocation (the out-of-memory killer acts instead), so the pressure
    // is a budget rather than a failed allocation.
    int64_t residentBudget = int64_t{1} << 30;

    // Whether a width x height image of `bytesPerPixel` fits.
    bool allows(int64_t width, int64_t height, int64_t bytesPerPixel = 4) const {
        return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide &&
               width * height * bytesPerPixel <= maxBytes;
    }
};

// The limits used by decodeBitmapCharacter; changeable for the whole process (tests, embedders).
const BitmapDecodeLimits& bitmapDecodeLimits();
void setBitmapDecodeLimits(const BitmapDecodeLimits& limits);

// What a decoder needs besides the tag body.
struct BitmapTagInput {
    uint16_t code = 0;
    // The tag body, starting at the character id.
    std::span<const uint8_t> body;
    // The movie's shared JPEG tables (code 8), for code 6; absent when the movie has none.
    std::optional<std::span<const uint8_t>> jpegTables;
};

// Decodes one bitmap tag; null when it cannot be decoded.
std::unique_ptr<BitmapImage> decodeBitmapTag(const BitmapTagInput& input, const BitmapDecodeLimits& limits);

// The body of a whole recorded tag (header in short or long form); empty when the header is bad.
std::span<const uint8_t> bitmapTagBody(std::span<const uint8_t> wholeTag);

// The decoded image of a bitmap character, decoding it now if needed; null when the entry is not
// a bitmap or cannot be decoded. Called on the thread that builds and prepares shapes.
const BitmapImage* decodeBitmapCharacter(const CharacterEntry& bitmap);
// The same, releasing the unlocked bitmaps of `pressureScope` (instead of those of the bitmap's
// movie) when the resident budget is passed.
const BitmapImage* decodeBitmapCharacter(const CharacterEntry& bitmap, CharacterDictionary* pressureScope);

// Frees the pixels (and half-size levels) of one bitmap unless a prepared fill holds them; the
// next use decodes again. Returns true when pixels were freed.
bool dropBitmapPixels(CharacterEntry& bitmap);

// Frees the pixels of every unlocked bitmap defined in `dictionary`; returns how many.
size_t releaseBitmapPixels(CharacterDictionary& dictionary);

} // namespace vexel

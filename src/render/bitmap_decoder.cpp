// Bitmap characters: tag bodies to BitmapImages on first use, the JPEG-family tag layouts and
// alpha planes, and dropping pixels under memory pressure.
#include "render/bitmap_decoder.h"

#include <algorithm>

#include "movie/character_dictionary.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"
#include "movie/tag_table.h"
#include "render/bitmap_inflater.h"
#include "render/gif_bitmap.h"
#include "render/jpeg_bitmap.h"
#include "render/lossless_bitmap.h"
#include "render/png_bitmap.h"

namespace vexel {

namespace {

// The alpha plane is inflated in pieces of this many bytes.
constexpr size_t kAlphaPiece = 2048;

BitmapDecodeLimits gLimits;

// Remembers that a bitmap could not be decoded, so it is not tried again on every use.
class FailedBitmap final : public DecodedCharacter {};

uint32_t readU32(std::span<const uint8_t> data, size_t offset) {
    return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
           (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
}

// The alpha plane: width x height bytes; each colour channel is limited to its pixel's alpha.
// A plane that breaks off keeps the colour data (and the alpha read so far).
void applyAlphaPlane(BitmapImage& image, std::span<const uint8_t> compressed) {
    BitmapInflater inflater(compressed);
    uint8_t piece[kAlphaPiece];
    const int64_t total = int64_t{image.width()} * image.height();
    int64_t done = 0;
    while (done < total) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(total - done, kAlphaPiece));
        const size_t got = inflater.read(std::span<uint8_t>(piece, want));
        for (size_t i = 0; i < got; ++i, ++done) {
            const int32_t y = static_cast<int32_t>(done / image.width());
            const int32_t x = static_cast<int32_t>(done % image.width());
            uint8_t* p = image.row(y) + static_cast<int64_t>(x) * 4;
            const uint8_t alpha = piece[i];
            p[0] = std::min(p[0], alpha);
            p[1] = std::min(p[1], alpha);
            p[2] = std::min(p[2], alpha);
            p[3] = alpha;
        }
        if (done > 0) {
            image.setHasAlpha(true);
        }
        if (got < want) {
            break;
        }
    }
}

std::unique_ptr<BitmapImage> decodeJpegFamily(const BitmapTagInput& input, const BitmapDecodeLimits& limits) {
    const std::span<const uint8_t> body = input.body;
    size_t dataStart = 2; // after the id
    uint16_t deblocking = 0;
    std::optional<size_t> alphaOffset;
    if (input.code == tag::DefineBitsJpeg3 || input.code == tag::DefineBitsJpeg4) {
        const size_t fixed = input.code == tag::DefineBitsJpeg4 ? 8 : 6;
        if (body.size() < fixed) {
            return nullptr;
        }
        const uint32_t jpegLength = readU32(body, 2);
        if (input.code == tag::DefineBitsJpeg4) {
            deblocking = static_cast<uint16_t>(body[6] | (body[7] << 8));
        }
        dataStart = fixed;
        // An offset past the tag's end cannot mark an alpha plane: the image is decoded without one.
        if (jpegLength <= body.size() - fixed) {
            alphaOffset = fixed + jpegLength;
        }
    }
    if (body.size() < dataStart) {
        return nullptr;
    }
    const size_t dataEnd = alphaOffset.value_or(body.size());
    const std::span<const uint8_t> data = body.subspan(dataStart, dataEnd - dataStart);
    if (isPngData(data)) {
        return decodePngImage(data, limits);
    }
    if (isGifData(data)) {
        return decodeGifImage(data, limits);
    }
    JpegDecodeOptions options;
    options.deblocking = deblocking;
    if (input.code == tag::DefineBitsJpeg) {
        if (!input.jpegTables) {
            return nullptr; // without the movie's tables these images stay undecoded
        }
        options.tables = input.jpegTables;
    }
    std::unique_ptr<BitmapImage> image = decodeJpegImage(data, options, limits);
    const bool alphaFollows =
        alphaOffset && (input.code == tag::DefineBitsJpeg3 ||
                        (input.code == tag::DefineBitsJpeg4 && *alphaOffset < body.size()));
    if (image && alphaFollows) {
        applyAlphaPlane(*image, body.subspan(*alphaOffset));
    }
    return image;
}

} // namespace

const BitmapDecodeLimits& bitmapDecodeLimits() {
    return gLimits;
}

void setBitmapDecodeLimits(const BitmapDecodeLimits& limits) {
    gLimits = limits;
}

std::unique_ptr<BitmapImage> decodeBitmapTag(const BitmapTagInput& input, const BitmapDecodeLimits& limits) {
    switch (input.code) {
    case tag::DefineBitsLossless:
    case tag::DefineBitsLossless2:
        return decodeLosslessBitmap(input.code, input.body, limits);
    case tag::DefineBitsJpeg:
    case tag::DefineBitsJpeg2:
    case tag::DefineBitsJpeg3:
    case tag::DefineBitsJpeg4:
        return decodeJpegFamily(input, limits);
    default:
        return nullptr;
    }
}

std::span<const uint8_t> bitmapTagBody(std::span<const uint8_t> wholeTag) {
    if (wholeTag.size() < 2) {
        return {};
    }
    const uint32_t codeAndLength = wholeTag[0] | (wholeTag[1] << 8);
    uint64_t length = codeAndLength & 0x3F;
    size_t header = 2;
    if (length == 0x3F) {
        if (wholeTag.size() < 6) {
            return {};
        }
        length = readU32(wholeTag, 2);
        header = 6;
    }
    const uint64_t available = wholeTag.size() - header;
    return wholeTag.subspan(header, static_cast<size_t>(std::min(length, available)));
}

const BitmapImage* decodeBitmapCharacter(const CharacterEntry& bitmap) {
    // The decoded slots are caches: releasing them leaves the characters as they were.
    CharacterDictionary* scope =
        bitmap.owner != nullptr ? &bitmap.owner->definitions().dictionary() : nullptr;
    return decodeBitmapCharacter(bitmap, scope);
}

const BitmapImage* decodeBitmapCharacter(const CharacterEntry& bitmap, CharacterDictionary* pressureScope) {
    if (bitmap.kind != CharacterKind::Bitmap) {
        return nullptr;
    }
    if (bitmap.decoded) {
        return bitmapImageOf(&bitmap);
    }
    BitmapTagInput input;
    input.code = bitmap.tagCode;
    input.body = bitmapTagBody(bitmap.data);
    if (bitmap.owner != nullptr && bitmap.owner->definitions().hasJpegTables()) {
        input.jpegTables = bitmap.owner->definitions().jpegTables();
    }
    std::unique_ptr<BitmapImage> image = decodeBitmapTag(input, gLimits);
    // The decoded slot is a cache: filling it leaves the character itself as it was.
    CharacterEntry& entry = const_cast<CharacterEntry&>(bitmap);
    const BitmapImage* result = image.get();
    if (image) {
        // Released before the new image is stored, so the one just decoded stays.
        if (pressureScope != nullptr && BitmapImage::residentBytes() > gLimits.residentBudget) {
            releaseBitmapPixels(*pressureScope);
        }
        entry.decoded = std::move(image);
    } else {
        entry.decoded = std::make_unique<FailedBitmap>();
    }
    return result;
}

bool dropBitmapPixels(CharacterEntry& bitmap) {
    if (bitmap.kind != CharacterKind::Bitmap || !bitmap.decoded) {
        return false;
    }
    const BitmapImage* image = bitmapImageOf(&bitmap);
    if (image != nullptr && image->pixelLockCount() > 0) {
        return false;
    }
    bitmap.decoded.reset();
    return image != nullptr;
}

size_t releaseBitmapPixels(CharacterDictionary& dictionary) {
    size_t released = 0;
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        if (CharacterEntry* entry = dictionary.findLocal(static_cast<uint16_t>(id))) {
            released += dropBitmapPixels(*entry) ? 1 : 0;
        }
    }
    return released;
}

} // namespace vexel

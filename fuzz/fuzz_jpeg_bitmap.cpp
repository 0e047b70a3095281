// Fuzz target for the JPEG-family bitmap tags (6, 21, 35, 90) and the JPEG, PNG and GIF data
// they may hold: shared tables, alpha planes, the deblocking filter. A decoded image must stay
// within the limits and hold premultiplied texels everywhere.
//
// Input: byte 0 = tag selector (0: 6, 1: 21, 2: 35, 3: 90), bytes 1-2 = tables length L
// (little-endian; tag 6 only, 0 = no tables), then L bytes of tables, then the tag body from the
// character id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_movie_stream.h"
#include "fuzz_bitmap_support.h"
#include "render/bitmap_decoder.h"
#include "../tests/render/bitmap_fixtures.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr size_t kMaxInput = 64 * 1024;
// Byte 0 is masked with 3, so only its two low bits choose the tag and the rest are ignored: 0x07
// selects index 3, tag 90.
constexpr uint16_t kTags[4] = {tag::DefineBitsJpeg, tag::DefineBitsJpeg2, tag::DefineBitsJpeg3,
                               tag::DefineBitsJpeg4};

using fuzzbitmap::checkImage;
using fuzzbitmap::fuzzLimits;

} // namespace

// Splits the input into header, tables and body, and decodes them as one bitmap tag. A failed
// decode is an accepted outcome; only an image that is returned gets checked against the limits.
void fuzzJpegBitmap(const uint8_t* data, size_t size) {
    // The three header bytes are required; an input of exactly three bytes gives an empty body.
    if (size < 3 || size > kMaxInput) {
        return;
    }
    const uint16_t code = kTags[data[0] & 3];
    // The tables length is little-endian: bytes 0x10, 0x01 give 0x0110 = 272.
    const size_t tablesLength = data[1] | (data[2] << 8);
    // The tables must fit inside the input. With size 10 and L = 8, 3 + 8 = 11 > 10, so the input
    // is dropped.
    if (3 + tablesLength > size) {
        return;
    }
    BitmapTagInput input;
    input.code = code;
    // Only tag 6 receives the tables. For the other tags the L bytes are still skipped, so they
    // never reach the body.
    if (code == 6 && tablesLength > 0) {
        input.jpegTables = std::span<const uint8_t>(data + 3, tablesLength);
    }
    // The body starts right after the tables and may be empty.
    input.body = std::span<const uint8_t>(data + 3 + tablesLength, size - 3 - tablesLength);
    const BitmapDecodeLimits limits = fuzzLimits();
    if (auto image = decodeBitmapTag(input, limits)) {
        checkImage(*image, limits);
    }
}

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    using namespace bitmap_fixtures;
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&seeds](uint8_t selector, const Bytes& tables, const Bytes& body) {
        // Each seed uses the fuzz input layout, with the length written low byte first to match
        // the read above.
        Bytes input{selector, static_cast<uint8_t>(tables.size()), static_cast<uint8_t>(tables.size() >> 8)};
        append(input, tables);
        append(input, body);
        seeds.push_back(input);
    };
    // This one 16 x 16 JPEG is reused by the tag-21 and tag-35 seeds.
    const Bytes jpeg = encodeJpeg(16, 16, smoothPicture, {.quality = 50});
    add(1, {}, jpegFamilyBody(tag::DefineBitsJpeg2, jpeg));
    add(1, {},
        jpegFamilyBody(tag::DefineBitsJpeg2,
                       encodeJpeg(9, 9, smoothPicture, {.quality = 40, .color = JpegColor::Grey})));
    add(1, {},
        jpegFamilyBody(tag::DefineBitsJpeg2,
                       encodeJpeg(8, 8, smoothPicture, {.quality = 30, .progressive = true})));
    add(1, {},
        jpegFamilyBody(tag::DefineBitsJpeg2,
                       encodeJpeg(8, 8, smoothPicture, {.quality = 30, .color = JpegColor::Cmyk})));
    add(2, {}, jpegFamilyBody(tag::DefineBitsJpeg3, jpeg, Bytes(256, 0x80)));
    add(3, {},
        jpegFamilyBody(tag::DefineBitsJpeg4,
                       encodeJpeg(16, 16, smoothPicture, {.quality = 20, .deblockingMarker = 300}), {}, 512));
    Bytes tables;
    // encodeJpeg writes its tables into `tables`, which then go into the tag-6 tables section
    // through selector 0.
    const Bytes abbreviated = encodeJpeg(8, 8, smoothPicture, {.quality = 30, .tables = &tables});
    add(0, tables, jpegFamilyBody(tag::DefineBitsJpeg, abbreviated));
    // Sixty-four bytes make 4 x 4 RGBA texels; i * 37 wrapped to 8 bits varies colour and alpha
    // from texel to texel.
    Bytes rgba(4 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<uint8_t>(i * 37);
    }
    add(1, {}, jpegFamilyBody(tag::DefineBitsJpeg2, encodePng(4, 4, rgba, {})));
    PngEncodeOptions palette;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 0, 255}};
    palette.paletteAlpha = {255, 64};
    palette.interlaced = true;
    add(2, {}, jpegFamilyBody(tag::DefineBitsJpeg3, encodePng(2, 2, Bytes{0, 1, 1, 0}, palette)));
    const GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {20, 30, 40}};
    const Bytes indices = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
    add(1, {},
        jpegFamilyBody(tag::DefineBitsJpeg2,
                       encodeGif(4, 3, indices, colors, {.interlaced = true, .transparentIndex = 2})));
    // A 2 x 2 frame placed at (1, 2) on a 5 x 4 logical screen.
    add(1, {},
        jpegFamilyBody(tag::DefineBitsJpeg2,
                       encodeGif(2, 2, Bytes{0, 1, 2, 3}, colors,
                                 {.screenWidth = 5, .screenHeight = 4, .left = 1, .top = 2})));
    return seeds;
}

} // namespace vexel

// Always returns 0; faults are reported by the checks inside fuzzJpegBitmap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzJpegBitmap(data, size);
    return 0;
}

// Fuzz target for lossless bitmap tags (20 and 36): arbitrary bodies decoded under small size
// limits. A decoded image must have the size its header gave, stay within the limits, and hold
// premultiplied texels (no colour channel above its alpha) everywhere.
//
// Input: byte 0 = tag selector (even 20, odd 36), then the tag body from the character id.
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

using fuzzbitmap::checkImage;
using fuzzbitmap::fuzzLimits;

} // namespace

void fuzzLosslessBitmap(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) {
        return;
    }
    const uint16_t code = (data[0] & 1) != 0 ? tag::DefineBitsLossless2 : tag::DefineBitsLossless;
    const BitmapDecodeLimits limits = fuzzLimits();
    auto image = decodeBitmapTag({code, std::span<const uint8_t>(data + 1, size - 1), std::nullopt}, limits);
    if (image) {
        checkImage(*image, limits);
        if (const BitmapImage* half = image->halfSize()) {
            checkImage(*half, limits);
        }
    }
}

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    using namespace bitmap_fixtures;
    std::vector<std::vector<uint8_t>> seeds;
    auto add = [&seeds](uint8_t selector, const Bytes& body) {
        Bytes input{selector};
        append(input, body);
        seeds.push_back(input);
    };
    add(0, losslessBody(3, 3, 2, Bytes{255, 0, 0, 0, 255, 0}, 2, Bytes{0, 1, 0, 0, 1, 0, 1, 0}));
    add(1, losslessBody(3, 2, 2, Bytes{255, 0, 0, 128, 1, 2, 3, 255}, 2, Bytes{0, 1, 0, 0, 1, 1, 0, 0}));
    add(0, losslessBody(4, 3, 2, {}, 0, Bytes{0x7C, 0, 0x03, 0xE0, 0, 0x1F, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    add(0, losslessBody(5, 2, 2, {}, 0, Bytes(16, 0x55)));
    add(1, losslessBody(5, 2, 2, {}, 0, Bytes{128, 200, 100, 0, 255, 1, 2, 3, 0, 9, 9, 9, 64, 64, 0, 0}));
    return seeds;
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzLosslessBitmap(data, size);
    return 0;
}

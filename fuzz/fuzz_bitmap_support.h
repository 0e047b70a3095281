// Shared by the bitmap fuzz targets: small decode limits and the check every decoded image must
// pass (a size within the limits; premultiplied texels, read one by one so a short buffer shows
// up under the address sanitizer).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "render/bitmap_decoder.h"

namespace vexel::fuzzbitmap {

inline BitmapDecodeLimits fuzzLimits() {
    BitmapDecodeLimits limits;
    // Small enough that the fuzzer spends its time on the decoders, not on filling buffers.
    limits.maxSide = 1024;
    limits.maxBytes = 1 << 20;
    return limits;
}

inline void checkImage(const BitmapImage& image, const BitmapDecodeLimits& limits) {
    if (image.width() < 1 || image.height() < 1 || image.width() > limits.maxSide ||
        image.height() > limits.maxSide) {
        std::abort();
    }
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            const WideColor c = image.texel(x, y);
            if (c.red > c.alpha || c.green > c.alpha || c.blue > c.alpha) {
                std::abort();
            }
        }
    }
}

} // namespace vexel::fuzzbitmap

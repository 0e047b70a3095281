// Span functions: move runs of pixels between a target's rows and WideColor buffers, and the
// premultiplied "over" arithmetic that compositing and coverage resolution share. Every path
// that blends goes through blendOver, so the whole-pixel, anti-aliased and single-sample paths
// round alike.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "render/raster_target.h"
#include "render/wide_color.h"

namespace vexel {

// Longest run the painters and the compositing buffers handle at once.
constexpr int32_t kSpanPiece = 256;

// src over dst, premultiplied: lane = src + (dst * (256 - src alpha)) >> 8, saturated at 255.
inline WideColor blendOver(WideColor src, WideColor dst) {
    const uint32_t keep = 256u - std::min<uint32_t>(src.alpha, 255u);
    auto lane = [keep](uint32_t s, uint32_t d) {
        return static_cast<uint16_t>(std::min<uint32_t>(s + ((d * keep) >> 8), 255u));
    };
    return WideColor{lane(src.blue, dst.blue), lane(src.green, dst.green), lane(src.red, dst.red),
                     lane(src.alpha, dst.alpha)};
}

// blendOver for valid premultiplied colours (every lane at most 255, colour lanes at most
// alpha), whose result never needs the saturation: all four lanes in one 64-bit multiply. Each
// lane times (256 - alpha) stays below 2^16, so no lane carries into the next; the sum is at most
// 255 per lane. Gives exactly blendOver's result for such colours.
inline WideColor blendOverValid(WideColor src, WideColor dst) {
    constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    const uint64_t keep = 256u - src.alpha;
    const uint64_t scaled = ((std::bit_cast<uint64_t>(dst) * keep) >> 8) & kLowBytes;
    return std::bit_cast<WideColor>(std::bit_cast<uint64_t>(src) + scaled);
}

// A 32-bit BGRA pixel from lanes, each saturated at 255.
inline uint32_t packBgra(WideColor c) {
    auto lane = [](uint32_t v) { return std::min<uint32_t>(v, 255u); };
    return lane(c.blue) | (lane(c.green) << 8) | (lane(c.red) << 16) | (lane(c.alpha) << 24);
}

inline WideColor unpackBgra(uint32_t p) {
    return WideColor{static_cast<uint16_t>(p & 0xFF), static_cast<uint16_t>((p >> 8) & 0xFF),
                     static_cast<uint16_t>((p >> 16) & 0xFF), static_cast<uint16_t>(p >> 24)};
}

struct SpanFunctions {
    // Pixels [x, x + count) of `row` into `out`.
    void (*read)(const uint8_t* row, int32_t x, int32_t count, WideColor* out);
    // `in` into pixels [x, x + count) of `row`, replacing them.
    void (*write)(uint8_t* row, int32_t x, int32_t count, const WideColor* in);
};

const SpanFunctions& spanFunctionsFor(PixelFormat format);

// Blends `in` over pixels [x, x + count) of `row` (count at most kSpanPiece).
void blendSpanOver(const SpanFunctions& spans, uint8_t* row, int32_t x, int32_t count, const WideColor* in);

} // namespace vexel

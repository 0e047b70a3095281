// Read and write spans for the 16-bit and 32-bit target formats.
#include "render/span_functions.h"

#include <cstring>

namespace vexel {

namespace {

// A 5-bit value v reads as 0 for 0, else 8v + 7; a 6-bit value g as 0 for 0, else 4g + 3.
uint16_t expand5(uint32_t v) { return static_cast<uint16_t>(v == 0 ? 0 : 8 * v + 7); }
uint16_t expand6(uint32_t v) { return static_cast<uint16_t>(v == 0 ? 0 : 4 * v + 3); }
// Saturates a wide lane at 255 before it is cut to 5 or 6 bits.
uint32_t lane8(uint32_t v) { return std::min<uint32_t>(v, 255u); }

// memcpy reads the 16-bit pixel in native byte order with no alignment requirement on the row.
uint16_t load16(const uint8_t* row, int32_t x) {
    uint16_t value;
    std::memcpy(&value, row + static_cast<ptrdiff_t>(x) * 2, 2);
    return value;
}
void store16(uint8_t* row, int32_t x, uint16_t value) { std::memcpy(row + static_cast<ptrdiff_t>(x) * 2, &value, 2); }

void read555(const uint8_t* row, int32_t x, int32_t count, WideColor* out) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = load16(row, x + i);
        // Blue sits in bits 0-4, green in 5-9 and red in 10-14; bit 15 is ignored and every pixel
        // reads as opaque.
        out[i] = WideColor{expand5(p & 0x1F), expand5((p >> 5) & 0x1F), expand5((p >> 10) & 0x1F), 255};
    }
}
void write555(uint8_t* row, int32_t x, int32_t count, const WideColor* in) {
    for (int32_t i = 0; i < count; ++i) {
        const WideColor c = in[i];
        // Keeps the top 5 bits of each saturated lane and drops alpha; red 255 gives 0xF8 << 7 =
        // 0x7C00, which reads back as 8 * 31 + 7 = 255.
        store16(row, x + i,
                static_cast<uint16_t>(((lane8(c.red) & 0xF8) << 7) | ((lane8(c.green) & 0xF8) << 2) |
                                      (lane8(c.blue) >> 3)));
    }
}
void read565(const uint8_t* row, int32_t x, int32_t count, WideColor* out) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t p = load16(row, x + i);
        // Green takes 6 bits (5-10) and red moves up to bits 11-15.
        out[i] = WideColor{expand5(p & 0x1F), expand6((p >> 5) & 0x3F), expand5((p >> 11) & 0x1F), 255};
    }
}
void write565(uint8_t* row, int32_t x, int32_t count, const WideColor* in) {
    for (int32_t i = 0; i < count; ++i) {
        const WideColor c = in[i];
        store16(row, x + i,
                static_cast<uint16_t>(((lane8(c.red) & 0xF8) << 8) | ((lane8(c.green) & 0xFC) << 3) |
                                      (lane8(c.blue) >> 3)));
    }
}
void read32(const uint8_t* row, int32_t x, int32_t count, WideColor* out) {
    const uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t value;
        std::memcpy(&value, p + static_cast<ptrdiff_t>(i) * 4, 4);
        out[i] = unpackBgra(value);
    }
}
void write32(uint8_t* row, int32_t x, int32_t count, const WideColor* in) {
    uint8_t* p = row + static_cast<ptrdiff_t>(x) * 4;
    for (int32_t i = 0; i < count; ++i) {
        // packBgra saturates lanes above 255, so out-of-range wide colours are clamped rather than
        // wrapped.
        const uint32_t value = packBgra(in[i]);
        std::memcpy(p + static_cast<ptrdiff_t>(i) * 4, &value, 4);
    }
}

constexpr SpanFunctions k555{read555, write555};
constexpr SpanFunctions k565{read565, write565};
constexpr SpanFunctions k32{read32, write32};

} // namespace

const SpanFunctions& spanFunctionsFor(PixelFormat format) {
    switch (format) {
    case PixelFormat::Rgb555:
        return k555;
    case PixelFormat::Rgb565:
        return k565;
    // Both 32-bit formats share one layout; a value outside the enum also reaches k32 after the
    // switch.
    case PixelFormat::Bgrx32:
    case PixelFormat::Bgra32Premultiplied:
        break;
    }
    return k32;
}

void blendSpanOver(const SpanFunctions& spans, uint8_t* row, int32_t x, int32_t count, const WideColor* in) {
    WideColor buffer[kSpanPiece];
    // Works in pieces of at most kSpanPiece through the stack buffer: read the target, blend `in`
    // over it, write it back; 600 pixels go as 256, 256 and 88.
    while (count > 0) {
        const int32_t n = std::min(count, kSpanPiece);
        // For 16-bit targets the read yields alpha 255, so the blended alpha lane comes out as 255
        // whatever the source alpha.
        spans.read(row, x, n, buffer);
        for (int32_t i = 0; i < n; ++i) {
            buffer[i] = blendOver(in[i], buffer[i]);
        }
        spans.write(row, x, n, buffer);
        x += n;
        in += n;
        count -= n;
    }
}

} // namespace vexel

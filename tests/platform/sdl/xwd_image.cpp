/*
 * Reads an X Window Dump file whole into memory, decodes its 25 big-endian 32-bit header fields,
 * and accepts only version 7 Z-pixmaps of 32 bits per pixel, at most 16384 pixels a side. Pixel
 * data starts after the header and a colour map of 12 bytes per entry. Each pixel is read in the
 * byte order the header names, and its masked channels are packed as 0xRRGGBB, rows top-down.
 */
#include "platform/sdl/xwd_image.h"

#include <fstream>
#include <iterator>

namespace vexel::testing {

namespace {

uint32_t bigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           uint32_t{bytes[at + 3]};
}

// Shifts a masked channel down to 8 bits.
uint32_t channel(uint32_t value, uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    // The shift is the position of the mask's lowest set bit: mask 0xFF00 gives shift 8, so value
    // 0x12345678 yields (0x5600 >> 8) = 0x56; the final 0xFF keeps only 8 bits of a wider mask.
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    return ((value & mask) >> shift) & 0xFFu;
}

} // namespace

std::optional<XwdImage> readXwd(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kHeaderFields = 25;
    // A missing or unreadable file gives an empty vector and is refused here like a short one.
    if (bytes.size() < kHeaderFields * 4) {
        return std::nullopt;
    }
    uint32_t field[kHeaderFields];
    for (size_t i = 0; i < kHeaderFields; ++i) {
        field[i] = bigEndian32(bytes, i * 4);
    }
    const uint32_t headerSize = field[0];
    const uint32_t version = field[1];
    const uint32_t format = field[2];
    const uint32_t width = field[4];
    const uint32_t height = field[5];
    const uint32_t byteOrder = field[7];
    const uint32_t bitsPerPixel = field[11];
    const uint32_t bytesPerLine = field[12];
    const uint32_t redMask = field[14];
    const uint32_t greenMask = field[15];
    const uint32_t blueMask = field[16];
    const uint32_t colours = field[19];
    constexpr uint32_t kZPixmap = 2;
    // Width is bounded before width * 4 is evaluated, so that product stays at most 65536.
    if (version != 7 || format != kZPixmap || bitsPerPixel != 32 || width == 0 || height == 0 || width > 16384 ||
        height > 16384 || bytesPerLine < width * 4) {
        return std::nullopt;
    }
    // Counted in 64 bits so large header fields cannot wrap; headerSize 100 with 256 colours
    // starts pixels at 100 + 3072 = 3172.
    const uint64_t start = uint64_t{headerSize} + uint64_t{colours} * 12;
    // Since bytesPerLine is at least width * 4, this bound keeps every pixel read below inside the
    // buffer.
    if (start + uint64_t{bytesPerLine} * height > bytes.size()) {
        return std::nullopt;
    }
    XwdImage image;
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(start + uint64_t{y} * bytesPerLine + x * 4);
            // Byte order 0 reads the pixel least significant byte first; any other value reads it
            // most significant byte first.
            const uint32_t value = byteOrder == 0 ? (uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) |
                                                     (uint32_t{bytes[at + 2]} << 16) | (uint32_t{bytes[at + 3]} << 24))
                                                  : bigEndian32(bytes, at);
            image.pixels[static_cast<size_t>(y) * width + x] =
                (channel(value, redMask) << 16) | (channel(value, greenMask) << 8) | channel(value, blueMask);
        }
    }
    return image;
}

} // namespace vexel::testing

// PNG data found in the JPEG-family bitmap tags, decoded with libpng from memory into a 32-bit
// premultiplied image: palettes, grey, transparency keys and 16-bit samples expanded, Adam7
// interlacing handled, a gAMA chunk applied to the colour channels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "render/bitmap_decoder.h"
#include "render/bitmap_image.h"

namespace vexel {

// Whether `data` starts with the PNG signature.
bool isPngData(std::span<const uint8_t> data);

// Null when the header is bad or the size is over the limits. Data that breaks off or fails its
// checksum later keeps the rows read so far (the rest stays transparent).
std::unique_ptr<BitmapImage> decodePngImage(std::span<const uint8_t> data, const BitmapDecodeLimits& limits);

} // namespace vexel

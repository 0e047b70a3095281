// Lossless bitmap tags (20 and 36): an 8-bit colour-mapped, 15-bit or 24/32-bit image whose
// colour table and rows are compressed with zlib, inflated straight into the bitmap's buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "render/bitmap_decoder.h"
#include "render/bitmap_image.h"

namespace vexel {

// Lossless format bytes.
constexpr uint8_t kLosslessIndexed8 = 3;
constexpr uint8_t kLosslessRgb15 = 4;
constexpr uint8_t kLosslessRgb32 = 5;

// Decodes a tag-20 or tag-36 body (starting at the character id). Null when the header is bad,
// the format unknown, the size over the limits or the colour table incomplete; a pixel stream
// that breaks off keeps the rows inflated so far (the rest stays zero).
std::unique_ptr<BitmapImage> decodeLosslessBitmap(uint16_t code, std::span<const uint8_t> body,
                                                  const BitmapDecodeLimits& limits);

} // namespace vexel

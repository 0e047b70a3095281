// GIF data found in the JPEG-family bitmap tags, decoded with giflib from memory: the first
// image only, placed at its offset on a bitmap of the logical screen's size (the rest of the
// screen transparent), with the transparent colour of a graphic control extension before it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "render/bitmap_decoder.h"
#include "render/bitmap_image.h"

namespace vexel {

// Whether `data` starts with "GIF87a" or "GIF89a".
bool isGifData(std::span<const uint8_t> data);

// Null when the header is bad, there is no image, or the size is over the limits. Damaged image
// data keeps the rows decoded before it. A missing colour table reads as black; indices past the
// table take its last entry.
std::unique_ptr<BitmapImage> decodeGifImage(std::span<const uint8_t> data, const BitmapDecodeLimits& limits);

} // namespace vexel

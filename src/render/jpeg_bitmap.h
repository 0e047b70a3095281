// JPEG images of the bitmap tags, decoded through libjpeg's classic interface with a memory
// source of our own: shared tables fed before the image (tag 6), an end-of-image marker supplied
// when the data runs out, errors that return instead of exiting, and the image size checked
// against the limits before anything large is allocated. With deblocking on (grey and YCbCr
// images whose chroma is subsampled by 1 or 2), the raw component planes are filtered and
// converted to colour here; otherwise the library converts each row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "render/bitmap_decoder.h"
#include "render/bitmap_image.h"

namespace vexel {

struct JpegDecodeOptions {
    // Tables-only stream read before the image (tag 6 with the movie's code-8 tables).
    std::optional<std::span<const uint8_t>> tables;
    // The tag's deblocking parameter, 8.8 fixed; 0 leaves the choice to the image's own marker.
    uint16_t deblocking = 0;
};

// Decodes JPEG data into a 32-bit opaque image; null when the data is not a decodable JPEG or
// its size is over the limits. Data that ends early is closed with an end-of-image marker and
// decodes to what it holds.
std::unique_ptr<BitmapImage> decodeJpegImage(std::span<const uint8_t> data, const JpegDecodeOptions& options,
                                             const BitmapDecodeLimits& limits);

// The stream libjpeg is given: a leading end-of-image marker, repeated start-of-image markers and
// end/start pairs before the first frame header (left by tools that glue a tables block in front
// of the image) are cut out. Returns `data` itself when nothing needs cutting, else `storage`.
std::span<const uint8_t> joinJpegStreams(std::span<const uint8_t> data, std::vector<uint8_t>& storage);

} // namespace vexel

// Bitmap fill painting: mapping a bitmap into device space, choosing the sampler for a target
// (level, smoothing, sampling offsets, colour transform table) and the painter hooks that
// sample texels per pixel, repeating or clamped at the edges, nearest or bilinear in eighths.
#pragma once

#include <cstdint>
#include <optional>

#include "base/matrix.h"
#include "render/bitmap_image.h"
#include "render/bitmap_pixel_lock.h"
#include "render/color_transform_apply.h"
#include "render/fill_style.h"

namespace vexel {

struct BitmapSampling {
    enum Flag : uint8_t {
        kSmooth = 0x01,
        // Sampling positions of version-8 movies and later (offset by half a texel).
        kVersion8Positions = 0x02,
        kBestQuality = 0x04,
    };

    // The image level sampled (the bitmap or one of its half-size levels).
    const BitmapImage* image = nullptr;
    // Output pixels to texels of `image`, 16.16.
    FixedInverse inverse;
    // Added to u and v before sampling.
    int64_t offsetU = 0;
    int64_t offsetV = 0;
    uint8_t flags = 0;
    bool repeat = true;
    std::optional<ColorTransformTable> table;
    // Keeps the bitmap's pixels (and so its half-size levels) while this sampler lives.
    BitmapPixelLock lock;

    bool smooth() const { return (flags & kSmooth) != 0; }
};

// Bitmap pixels to device sub-pixels: extra (optional) after device after the fill matrix.
FillMapping bitmapToDevice(const BitmapFill& fill, const Matrix& device, const Matrix* extra);

// Output pixels to texels (16.16) of the device mapping scaled down by the anti-aliasing factor.
FixedInverse makeBitmapInverse(const FillMapping& toDevice, int32_t factor);

// Whether the sampler smooths: the target allows it, the fill type does not forbid it, the image
// is not external, and the inverse is not a whole-pixel copy.
bool chooseSmoothing(const FixedInverse& inverse, uint16_t fillType, BitmapFormat format, const FillTarget& target);

// The sampler for a fill on a target; nullopt when the fill cannot paint (no image, singular
// mapping).
std::optional<BitmapSampling> makeBitmapSampling(const BitmapFill& fill, const BitmapImage* image,
                                                 const FillTarget& target);

// Samples pixels [x, x + count) of row y, colour transform applied. count at most 256.
void sampleBitmapRun(const BitmapSampling& sampling, int32_t y, int32_t x, int32_t count, WideColor* out);

// The bilinear weights for sub-texel fractions fx, fy (0..7), in eighths summing to 8: texel,
// right neighbour, texel below, below-right.
const uint8_t* bilinearWeights(int32_t fx, int32_t fy);

void paintBitmapRun(const FillStyle& style, uint32_t* row, int32_t y, int32_t xStart, int32_t xEnd);
void compositeBitmapRun(const FillStyle& style, WideColor* buffer, int32_t y, int32_t xStart, int32_t xEnd);

} // namespace vexel

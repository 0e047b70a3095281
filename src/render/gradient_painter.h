// Gradient painting: mapping a gradient into device space when a style is prepared, and the
// painter hooks that sample linear, radial and focal gradients per pixel through the style's
// colour ramp with pad, reflect or repeat spread.
//
// Gradient space: the gradient square spans -16384..16384 before the gradient matrix, and ramp
// positions are measured so that its half-width is 2^22 units. Pixels are sampled at
// (x << 8, row << 8) mapped through the inverse matrix.
#pragma once

#include <cstdint>

#include "base/matrix.h"
#include "render/fill_style.h"

namespace vexel {

// Spread codes of the gradient header (code 3 spreads as pad).
enum class GradientSpread : uint8_t { Pad = 0, Reflect = 1, Repeat = 2 };

GradientSpread gradientSpread(const GradientFill& gradient);

// Applies the spread to an unbounded ramp position: pad clamps to 0..256, reflect mirrors every
// other 256 entries, repeat wraps to 0..255.
inline uint16_t spreadIndex(int64_t index, GradientSpread spread) {
    switch (spread) {
    case GradientSpread::Reflect:
        return static_cast<uint16_t>((index & 0x100) != 0 ? 255 - (index & 0xFF) : (index & 0xFF));
    case GradientSpread::Repeat:
        return static_cast<uint16_t>(index & 0xFF);
    case GradientSpread::Pad:
        break;
    }
    return static_cast<uint16_t>(index < 0 ? 0 : index > 256 ? 256 : index);
}

// The stored focal point clamped to [-250, 250] (8.8 fixed).
int32_t clampedFocalPoint(const GradientFill& gradient);

// True when the gradient is sampled as a focal one: type 0x13, or radial with reflect or repeat.
bool isFocalGradient(const GradientFill& gradient);

// Gradient space to device sub-pixels: extra (optional) after device after the gradient
// matrix, whose translation is scaled by 255/256 for reflect and repeat spread.
FillMapping gradientToDevice(const GradientFill& gradient, const Matrix& device, const Matrix* extra);

// Inverts the device mapping scaled down by the anti-aliasing factor into pixel (x << 8) to
// gradient units. Invalid when the mapping is singular or not finite.
FixedInverse makeGradientInverse(const FillMapping& toDevice, int32_t factor);

// The ramp indices (after spread) of pixels [x, x + count) of row y. count at most 256.
void gradientIndices(const GradientFill& gradient, int32_t y, int32_t x, int32_t count, uint16_t* out);

// Painter hooks of a prepared gradient style (style.gradient with a ramp and a valid inverse).
void paintGradientRun(const FillStyle& style, uint32_t* row, int32_t y, int32_t xStart, int32_t xEnd);
void compositeGradientRun(const FillStyle& style, WideColor* buffer, int32_t y, int32_t xStart, int32_t xEnd);

} // namespace vexel

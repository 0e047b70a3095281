// Blend modes of display objects: how a source colour combines with the destination below it,
// on premultiplied WideColor lanes (0..255). Codes are those of the movie format.
#pragma once

#include <cstdint>

#include "render/wide_color.h"

namespace vexel {

enum class BlendMode : uint8_t {
    Normal = 1,
    Layer = 2,
    Multiply = 3,
    Screen = 4,
    Lighten = 5,
    Darken = 6,
    Difference = 7,
    Add = 8,
    Subtract = 9,
    Invert = 10,
    Alpha = 11,
    Erase = 12,
    Overlay = 13,
    Hardlight = 14,
    // A pixel program; drawn here as normal.
    Shader = 15,
};

// Codes outside 1..15 (0 included) blend as normal.
BlendMode blendModeFromCode(uint8_t code);

// The result of `source` blended onto `destination`. Inputs are clamped to 0..255 with colour
// lanes at most alpha; so is the result.
WideColor blendPixel(BlendMode mode, WideColor source, WideColor destination);

// destination[i] = blendPixel(mode, source[i], destination[i]) for count pixels.
void blendSpan(BlendMode mode, const WideColor* source, WideColor* destination, int32_t count);

} // namespace vexel

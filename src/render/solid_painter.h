// Painter hooks for solid colours: the minimal painters the rasterizer needs to draw plain fills.
// Gradient, bitmap and external painters provide the same two hooks.
#pragma once

#include <cstdint>

#include "render/fill_style.h"
#include "render/wide_color.h"

namespace vexel {

// Sets a solid (or fallback) style's painter hooks and packed pixel and marks it prepared. The
// colour's lanes are first brought into the premultiplied range (colour lanes at most alpha).
void prepareSolidStyle(FillStyle& style);

// Fills [xStart, xEnd) of a 32-bit row with the style's packed pixel.
void paintSolidRun(const FillStyle& style, uint32_t* row, int32_t y, int32_t xStart, int32_t xEnd);

// buffer = colour over buffer for [xStart, xEnd).
void compositeSolidRun(const FillStyle& style, WideColor* buffer, int32_t y, int32_t xStart, int32_t xEnd);

} // namespace vexel

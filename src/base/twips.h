// Twips: the movie file's unit of length, 1/20 of a pixel.
#pragma once

#include <cstdint>

#include "base/fixed_point.h"

namespace vexel {

using Twips = int32_t;

constexpr int32_t kTwipsPerPixel = 20;

// Pixels of a twip extent, truncated toward zero.
constexpr int32_t twipsToPixels(Twips twips) { return twips / kTwipsPerPixel; }

// Twips of a pixel count, saturated so huge values cannot overflow.
inline Twips pixelsToTwips(int64_t pixels) { return saturateToInt32(pixels * kTwipsPerPixel); }

inline Twips pixelsToTwips(double pixels) { return saturatingDoubleToInt32(pixels * kTwipsPerPixel); }

} // namespace vexel

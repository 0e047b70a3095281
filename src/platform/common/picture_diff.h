// Changed areas between two pictures of the same size, as a few rectangles: the window copies
// only those to its texture, and presents nothing when there are none.
//
// Rows are compared whole first (memcmp), then the changed span of each changed row is found;
// consecutive changed rows form one band whose columns are the union of their spans.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "player/window_overlay.h"

namespace vexel {

// `before` and `after` hold width x height pixels each, rows `width` pixels apart.
// Empty when the sizes do not match the spans.
std::vector<WindowPixelRect> changedBands(std::span<const uint32_t> before, std::span<const uint32_t> after,
                                          int32_t width, int32_t height);

} // namespace vexel

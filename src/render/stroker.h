// Stroker: where shape parsing hands the edges that carry a line style. An implementation
// turns each path into the EdgeRecords of the line's outline. Points are device sub-pixels.
#pragma once

#include <cstdint>

#include "render/edge_builder.h"
#include "render/line_style.h"

namespace vexel {

class Stroker {
public:
    virtual ~Stroker() = default;

    // Starts a path drawn with `style` (its fill is not null).
    virtual void beginPath(const LineStyle& style) = 0;
    // One segment of the current path: start, control and end point.
    virtual void addSegment(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1,
                            EdgeShape shape) = 0;
    // Ends the current path, if any (harmless when none is open).
    virtual void finishPath() = 0;
};

} // namespace vexel

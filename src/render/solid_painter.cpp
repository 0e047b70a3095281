// Solid-colour painter hooks.
#include "render/solid_painter.h"

#include <algorithm>

#include "render/span_functions.h"

namespace vexel {

// Alpha is capped at 255 first, then each colour lane at that alpha, so a red lane of 300 with
// alpha 128 becomes 128; the packed pixel and both hooks come from the capped colour.
void prepareSolidStyle(FillStyle& style) {
    WideColor c = style.color;
    c.alpha = std::min<uint16_t>(c.alpha, 255);
    c.blue = std::min(c.blue, c.alpha);
    c.green = std::min(c.green, c.alpha);
    c.red = std::min(c.red, c.alpha);
    style.color = c;
    // Only ever sets the flag, so a flag already true stays true for an opaque colour.
    if (!c.isOpaque()) {
        style.hasTransparency = true;
    }
    style.solidPixel = packBgra(c);
    style.paintRun = paintSolidRun;
    style.compositeRun = compositeSolidRun;
    style.flags |= FillStyle::kPrepared;
}

void paintSolidRun(const FillStyle& style, uint32_t* row, int32_t, int32_t xStart, int32_t xEnd) {
    std::fill(row + xStart, row + xEnd, style.solidPixel);
}

void compositeSolidRun(const FillStyle& style, WideColor* buffer, int32_t, int32_t xStart, int32_t xEnd) {
    const WideColor c = style.color;
    // The buffer starts at xStart, so it is indexed from 0, while paintSolidRun indexes the row by
    // x.
    const int32_t n = xEnd - xStart;
    if (c.isOpaque()) {
        std::fill(buffer, buffer + n, c);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        buffer[i] = blendOver(c, buffer[i]);
    }
}

} // namespace vexel

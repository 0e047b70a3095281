// Drawing the focus rectangle.
#include "player/focus_rectangle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vexel {

namespace {

constexpr uint32_t kFocusYellow = 0xFFFFFF00u; // opaque, premultiplied BGRA read as a 32-bit word
constexpr int32_t kLineWidth = 2;

int32_t toPixel(double value) {
    if (!std::isfinite(value)) {
        return value > 0 ? INT32_MAX / 2 : INT32_MIN / 2;
    }
    return static_cast<int32_t>(std::clamp(std::floor(value), -1e9, 1e9));
}

void fillRect(const RasterTarget& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, target.width);
    y1 = std::min(y1, target.height);
    for (int32_t y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(target.rowAddress(y));
        std::fill(row + x0, row + std::max(x0, x1), kFocusYellow);
    }
}

} // namespace

void drawFocusRectangle(const RasterTarget& target, const Rect& bounds, const FocusMapping& mapping) {
    if (bounds.isEmpty() || !target.isValid() || !target.is32Bit()) {
        return;
    }
    const int32_t left = toPixel(bounds.xmin * mapping.scaleX + mapping.translateX);
    const int32_t top = toPixel(bounds.ymin * mapping.scaleY + mapping.translateY);
    // The +1 makes the right and bottom edges exclusive while still covering the pixel that holds
    // xmax or ymax. For example, 0..200 twips at 1/20 maps to left 0 and right 11, so the frame
    // spans columns 0 to 10.
    const int32_t right = toPixel(bounds.xmax * mapping.scaleX + mapping.translateX) + 1;
    const int32_t bottom = toPixel(bounds.ymax * mapping.scaleY + mapping.translateY) + 1;
    // A negative scale or an inverted rectangle leaves right at or left of left, and then nothing
    // is drawn.
    if (right <= left || bottom <= top) {
        return;
    }
    // The four strips are the top, bottom, left and right, each kLineWidth thick and inside the
    // bounds. Corners are filled twice with the same colour, and in a frame narrower than four
    // pixels the strips overlap.
    fillRect(target, left, top, right, top + kLineWidth);
    fillRect(target, left, bottom - kLineWidth, right, bottom);
    fillRect(target, left, top, left + kLineWidth, bottom);
    fillRect(target, right - kLineWidth, top, right, bottom);
}

} // namespace vexel

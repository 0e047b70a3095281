// Off-screen bitmap storage.
#include "render/raster_target.h"

#include <algorithm>

namespace vexel {

// Sizes outside 1..kMaxSide return before any member is set, so the bitmap stays 0 x 0 with no
// pixels and target() hands out an invalid RasterTarget.
OffscreenBitmap::OffscreenBitmap(int32_t width, int32_t height, uint32_t fill) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        return;
    }
    m_width = width;
    m_height = height;
    m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
}

void OffscreenBitmap::fill(uint32_t value) { std::fill(m_pixels.begin(), m_pixels.end(), value); }

RasterTarget OffscreenBitmap::target(TargetBackdrop backdrop) {
    RasterTarget target;
    if (m_pixels.empty()) {
        return target;
    }
    // Each uint32_t pixel is lent as four bytes, so rows lie top-down back to back and the stride
    // is width * 4.
    target.pixels = reinterpret_cast<uint8_t*>(m_pixels.data());
    target.width = m_width;
    target.height = m_height;
    target.stride = static_cast<ptrdiff_t>(m_width) * 4;
    target.format = PixelFormat::Bgra32Premultiplied;
    target.backdrop = backdrop;
    return target;
}

} // namespace vexel

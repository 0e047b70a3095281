// RasterTarget: the pixel rows the rasterizer draws one frame into, and OffscreenBitmap, a
// 32-bit premultiplied BGRA bitmap that owns its rows (the stage's off-screen bitmap, tests and
// benchmarks). The rasterizer only borrows the rows; whoever owns them keeps them alive and
// unchanged by others while a frame renders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexel {

// Pixel format codes of render targets.
enum class PixelFormat : uint8_t {
    // 16 bits: red in bits 14-10, green 9-5, blue 4-0.
    Rgb555 = 4,
    // 16 bits: red in bits 15-11, green 10-5, blue 4-0.
    Rgb565 = 5,
    // 32 bits: blue, green, red, unused byte (written as 0xFF where the result is opaque).
    Bgrx32 = 7,
    // 32 bits: blue, green, red, alpha, premultiplied.
    Bgra32Premultiplied = 8,
};

// Whether a frame starts from the pixels already in the target or from transparent black.
enum class TargetBackdrop : uint8_t { KeepPixels, StartsTransparent };

// Whether rows are stored first row first or last row first.
enum class RowOrder : uint8_t { TopDown, BottomUp };

struct RasterTarget {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // Bytes from one stored row to the next.
    ptrdiff_t stride = 0;
    PixelFormat format = PixelFormat::Bgra32Premultiplied;
    TargetBackdrop backdrop = TargetBackdrop::KeepPixels;
    RowOrder rowOrder = RowOrder::TopDown;

    bool isValid() const {
        return pixels != nullptr && width > 0 && height > 0 &&
               stride >= static_cast<ptrdiff_t>(width) * bytesPerPixel(format);
    }
    bool is32Bit() const { return format == PixelFormat::Bgrx32 || format == PixelFormat::Bgra32Premultiplied; }

    // Address of pixel 0 of row y (0 = top row of the picture).
    uint8_t* rowAddress(int32_t y) const {
        const ptrdiff_t stored = rowOrder == RowOrder::TopDown ? y : static_cast<ptrdiff_t>(height) - 1 - y;
        return pixels + stored * stride;
    }

    static constexpr int bytesPerPixel(PixelFormat format) {
        return format == PixelFormat::Rgb555 || format == PixelFormat::Rgb565 ? 2 : 4;
    }
};

// A top-down 32-bit premultiplied BGRA bitmap owning its pixels.
class OffscreenBitmap {
public:
    OffscreenBitmap() = default;
    // Sizes the bitmap, filled with `fill`. Sizes outside 1..16384 leave it empty.
    OffscreenBitmap(int32_t width, int32_t height, uint32_t fill = 0);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    uint32_t pixel(int32_t x, int32_t y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }
    const std::vector<uint32_t>& pixels() const { return m_pixels; }
    void fill(uint32_t value);

    RasterTarget target(TargetBackdrop backdrop = TargetBackdrop::KeepPixels);

    static constexpr int32_t kMaxSide = 16384;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::vector<uint32_t> m_pixels;
};

} // namespace vexel

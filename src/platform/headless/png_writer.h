// PNG writing of rendered frames: 32-bit premultiplied BGRA pixels (the off-screen bitmap's
// format) to an 8-bit RGBA file with straight alpha, or to an RGB file when the picture is
// known to be opaque. Failures come back as a result with a message; the file is replaced only
// once the new picture is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexel {

// Top-down rows of premultiplied pixels, blue in the lowest byte.
struct PngImageView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // Bytes from one row to the next.
    ptrdiff_t stride = 0;
};

enum class PngChannels : uint8_t {
    // Red, green, blue and straight alpha.
    Rgba,
    // Red, green and blue only: for pictures drawn over an opaque background.
    OpaqueRgb,
};

struct PngWriteResult {
    bool ok = false;
    // Why it failed (empty on success).
    std::string error;
};

// Writes the image to `path`, replacing any file there.
PngWriteResult writePng(const std::string& path, const PngImageView& image, PngChannels channels);

// Straight (not premultiplied) value of a colour channel: channel x 255 / alpha, rounded, at most 255.
inline uint8_t unpremultiplyChannel(uint8_t channel, uint8_t alpha) {
    if (alpha == 0) {
        return 0;
    }
    const uint32_t value = (static_cast<uint32_t>(channel) * 255 + alpha / 2) / alpha;
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

} // namespace vexel

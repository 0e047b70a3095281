// A screenshot in the X Window Dump format (what `xwd` writes), read for the window tests:
// 24-bit true-colour images with 32 bits per pixel, as X servers store them today.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexel::testing {

struct XwdImage {
    int32_t width = 0;
    int32_t height = 0;
    // 0xRRGGBB per pixel, rows top-down.
    std::vector<uint32_t> pixels;

    uint32_t rgb(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// nullopt when the file is missing, short, or in a form other than 32-bit true colour.
std::optional<XwdImage> readXwd(const std::string& path);

} // namespace vexel::testing

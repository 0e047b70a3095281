// The JPEG deblocking filter and the colour conversion of the filtered path: smooths the 8 x 8
// block boundaries of decoded component planes (vertical boundaries first, then horizontal ones,
// each pass reading a copy of its input), with a correction table sized from the strength the
// movie asks for and the image's quantisation, then turns the planes into premultiplied pixels.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace vexel {

// A plane of 8-bit samples; width and height are multiples of 8.
struct SamplePlane {
    uint8_t* samples = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int64_t stride = 0;
};

// Correction t(x) for x in [-255 * 8, 255 * 8]: x for |x| < s', falling linearly to 0 at 2s', and
// 0 beyond, where s' = min(strength / 4, 127).
class DeblockingCorrection {
public:
    explicit DeblockingCorrection(int64_t strength);
    int32_t operator()(int32_t x) const {
        return x > -kRange && x < kRange ? m_table[static_cast<std::size_t>(x + kRange)] : 0;
    }
    int32_t limit() const { return m_limit; }

private:
    // t(x) is 0 from 2 x 127 on; the boundary steps the filter asks about stay well inside.
    static constexpr int32_t kRange = 256;
    int32_t m_limit;
    std::array<int16_t, 2 * kRange> m_table{};
};

// s = p x (sum of the 64 entries of the plane's quantisation table) / 16384, in 64 bits.
int64_t deblockingStrength(uint32_t p, const uint16_t* quantTable);

// Filters every interior block boundary of the plane in place. `scratch` must hold
// plane.stride x plane.height bytes.
void deblockPlane(const SamplePlane& plane, const DeblockingCorrection& correction, uint8_t* scratch);

// One boundary: the 14 samples w(-7) .. w(6) around it (the boundary between w(-1) and w(0)),
// read from `in` at the given step and written to `out`; exposed for tests.
void deblockBoundary(const uint8_t* in, uint8_t* out, int64_t step, const DeblockingCorrection& correction);

// YCbCr to opaque blue, green, red, alpha with 16.16 constants, each channel clamped.
inline uint32_t ycbcrToBgra(int32_t y, int32_t cb, int32_t cr) {
    const int32_t red = std::clamp(y + ((91881 * cr - 11760768) >> 16), 0, 255);
    const int32_t green = std::clamp(y - ((22554 * cb + 46802 * cr - 8877568) >> 16), 0, 255);
    const int32_t blue = std::clamp(y + ((116130 * cb - 14864640) >> 16), 0, 255);
    return static_cast<uint32_t>(blue) | (static_cast<uint32_t>(green) << 8) |
           (static_cast<uint32_t>(red) << 16) | 0xFF000000u;
}

} // namespace vexel

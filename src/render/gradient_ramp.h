// GradientRamp: the 257 premultiplied colours (ratios 0 to 256) a gradient's records
// interpolate to, and GradientRampCache, the per-player table through which identical
// gradients share one ramp. A ramp lives while some prepared gradient style holds it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "render/fill_style.h"
#include "render/wide_color.h"

namespace vexel {

struct GradientRamp {
    static constexpr int kEntries = 257;

    std::array<WideColor, kEntries> colors{};
    // The same colours as 32-bit premultiplied pixels (blue in the lowest byte).
    std::array<uint32_t, kEntries> pixels{};
    // Any entry with alpha below 255.
    bool hasTransparency = false;
};

// Interpolation modes of the gradient header (codes 2 and 3 interpolate as normal).
constexpr uint8_t kInterpolationLinearRgb = 1;

// Fills `ramp` from the gradient's records and interpolation mode. A gradient without records
// has no colours: returns false and leaves the ramp transparent.
bool buildGradientRamp(const GradientFill& gradient, GradientRamp& ramp);

// sRGB to linear light and back on 0..255 values, truncated, as the linear-RGB mode uses them.
uint8_t srgbToLinear(uint8_t value);
uint8_t linearToSrgb(uint8_t value);

class GradientRampCache {
public:
    // The shared ramp for this gradient's records, built on first use; null when the gradient
    // has no records or memory runs out.
    std::shared_ptr<const GradientRamp> acquire(const GradientFill& gradient);

    // Ramps still alive (for tests).
    size_t liveCount();

    // What identifies a ramp: record count, interpolation mode, ratios and colours.
    static std::string keyFor(const GradientFill& gradient);

private:
    void purgeExpired();

    std::mutex m_mutex;
    std::unordered_map<std::string, std::weak_ptr<const GradientRamp>> m_ramps;
    size_t m_insertsSincePurge = 0;
};

} // namespace vexel

// Gradient colour ramps and their shared table.
#include "render/gradient_ramp.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "render/span_functions.h"

namespace vexel {

namespace {

// One gradient record with its colour, or, with ratio 256, the sentinel stop that follows the last
// record.
struct Stop {
    int32_t ratio = 0;
    Color color;
};

// Values computed a rounding error below a whole number count as that number before the
// truncation, so that white stays 255 through both conversions.
constexpr double kTruncationSlack = 1e-6;

std::array<uint8_t, 256> makeToLinear() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double c = i / 255.0;
        // The sRGB decoding curve, linear below 0.04045. Both tables truncate, with the slack
        // applied before the clamp.
        const double linear = c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(linear * 255.0 + kTruncationSlack, 0.0, 255.0));
    }
    return table;
}

std::array<uint8_t, 256> makeToSrgb() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const double c = i / 255.0;
        const double srgb = c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(srgb * 255.0 + kTruncationSlack, 0.0, 255.0));
    }
    return table;
}

const std::array<uint8_t, 256>& toLinearTable() {
    // A function-local static: built once, on the first call, with initialisation that the
    // language makes thread-safe.
    static const std::array<uint8_t, 256> table = makeToLinear();
    return table;
}

const std::array<uint8_t, 256>& toSrgbTable() {
    static const std::array<uint8_t, 256> table = makeToSrgb();
    return table;
}

// Converts a record colour's red, green and blue to linear light (alpha unchanged).
Color linearized(Color c) {
    return Color::fromRgba(srgbToLinear(c.red()), srgbToLinear(c.green()), srgbToLinear(c.blue()), c.alpha());
}

} // namespace

uint8_t srgbToLinear(uint8_t value) { return toLinearTable()[value]; }
uint8_t linearToSrgb(uint8_t value) { return toSrgbTable()[value]; }

bool buildGradientRamp(const GradientFill& gradient, GradientRamp& ramp) {
    // A recordCount above the arrays' capacity is capped so that the records are never read past
    // kMaxRecords.
    const int count = std::min<int>(gradient.recordCount, GradientFill::kMaxRecords);
    // The ramp is reset before the early return, so a gradient without records leaves all-zero
    // colours and pixels with hasTransparency true.
    ramp.colors.fill(WideColor{});
    ramp.pixels.fill(0);
    ramp.hasTransparency = true;
    if (count == 0) {
        return false;
    }
    const bool linearRgb = gradient.interpolationMode() == kInterpolationLinearRgb;
    auto record = [&](int i) {
        const Color c = gradient.colors[static_cast<size_t>(i)];
        return Stop{gradient.ratios[static_cast<size_t>(i)], linearRgb ? linearized(c) : c};
    };
    // The left stop sits at ratio 0 with the first record's colour, so entries before the first
    // ratio are flat. A first ratio of 64 gives entries 0 to 64 that colour.
    Stop left{0, record(0).color};
    Stop right = record(0);
    int next = 1;
    bool transparent = false;
    for (int32_t e = 0; e < GradientRamp::kEntries; ++e) {
        // The loop advances until right.ratio >= e. Past the last record the sentinel {256, last
        // colour} makes the tail flat, so for records at 0 and 255, entry 256 takes the last
        // colour. Equal or falling ratios are stepped over in the same loop.
        while (e > right.ratio) {
            left = right;
            right = next < count ? record(next) : Stop{256, right.color};
            ++next;
        }
        // span is zero or negative when two stops share a ratio. The left colour is then used,
        // which avoids a division by zero.
        const int32_t span = right.ratio - left.ratio;
        auto channel = [&](int shift) -> uint32_t {
            const int32_t l = static_cast<int32_t>((left.color.value >> shift) & 0xFF);
            if (span <= 0) {
                return static_cast<uint32_t>(l);
            }
            const int32_t r = static_cast<int32_t>((right.color.value >> shift) & 0xFF);
            // Integer interpolation, truncated: l = 0, r = 255 over ratios 0..255 gives entry 128
            // as (255 * 128) / 255 = 128.
            return static_cast<uint32_t>((l * (right.ratio - e) + r * (e - left.ratio)) / span);
        };
        // Channels are read from the colour value with blue in bits 0-7, green in bits 8-15, red
        // in bits 16-23 and alpha in bits 24-31.
        uint32_t blue = channel(0);
        uint32_t green = channel(8);
        uint32_t red = channel(16);
        const uint32_t alpha = channel(24);
        // In linear-RGB mode the stops were linearised, so the interpolation ran in linear light.
        // Only red, green and blue go back to sRGB; alpha is interpolated as stored.
        if (linearRgb) {
            blue = linearToSrgb(static_cast<uint8_t>(blue));
            green = linearToSrgb(static_cast<uint8_t>(green));
            red = linearToSrgb(static_cast<uint8_t>(red));
        }
        WideColor color{static_cast<uint16_t>(blue), static_cast<uint16_t>(green), static_cast<uint16_t>(red),
                        static_cast<uint16_t>(alpha)};
        // Premultiplication: alpha 0 zeroes every channel, and partial alpha scales by (alpha + 1)
        // / 256, e.g. 255 at alpha 128 becomes (255 * 129) >> 8 = 128. Alpha 255 keeps the
        // channels unchanged.
        if (alpha == 0) {
            color = WideColor{};
        } else if (alpha < 255) {
            color.blue = static_cast<uint16_t>((blue * (alpha + 1)) >> 8);
            color.green = static_cast<uint16_t>((green * (alpha + 1)) >> 8);
            color.red = static_cast<uint16_t>((red * (alpha + 1)) >> 8);
        }
        transparent = transparent || alpha < 255;
        ramp.colors[static_cast<size_t>(e)] = color;
        ramp.pixels[static_cast<size_t>(e)] = packBgra(color);
    }
    ramp.hasTransparency = transparent;
    return true;
}

std::string GradientRampCache::keyFor(const GradientFill& gradient) {
    const int count = std::min<int>(gradient.recordCount, GradientFill::kMaxRecords);
    std::string key;
    // Two header bytes, then five bytes per record: the low byte of the ratio and the colour
    // value's four bytes, lowest first.
    key.reserve(2 + static_cast<size_t>(count) * 5);
    key.push_back(static_cast<char>(count));
    key.push_back(static_cast<char>(gradient.interpolationMode() == kInterpolationLinearRgb ? 1 : 0));
    for (int i = 0; i < count; ++i) {
        key.push_back(static_cast<char>(gradient.ratios[static_cast<size_t>(i)]));
        const uint32_t c = gradient.colors[static_cast<size_t>(i)].value;
        for (int shift = 0; shift < 32; shift += 8) {
            key.push_back(static_cast<char>((c >> shift) & 0xFF));
        }
    }
    return key;
}

std::shared_ptr<const GradientRamp> GradientRampCache::acquire(const GradientFill& gradient) {
    // Tested before keyFor and the lock, so an empty gradient never touches the table.
    if (gradient.recordCount == 0) {
        return nullptr;
    }
    const std::string key = keyFor(gradient);
    // The lock is held through the build too, so concurrent requests for one key build a single
    // ramp.
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_ramps.find(key);
    if (found != m_ramps.end()) {
        // An entry whose ramp every holder has released has expired. It is rebuilt below and
        // overwritten.
        if (auto live = found->second.lock()) {
            return live;
        }
    }
    // A failed allocation yields null here instead of throwing, and acquire returns null.
    std::shared_ptr<GradientRamp> ramp(new (std::nothrow) GradientRamp());
    if (!ramp || !buildGradientRamp(gradient, *ramp)) {
        return nullptr;
    }
    // The table keeps only a weak reference; the returned shared_ptr and its copies own the ramp.
    m_ramps[key] = ramp;
    // Dead entries are dropped now and then, so the table stays proportional to the live ramps.
    if (++m_insertsSincePurge >= 64 && m_insertsSincePurge >= m_ramps.size() / 2) {
        purgeExpired();
    }
    return ramp;
}

void GradientRampCache::purgeExpired() {
    // Takes no lock itself; both callers hold m_mutex when they call it.
    m_insertsSincePurge = 0;
    std::erase_if(m_ramps, [](const auto& entry) { return entry.second.expired(); });
}

size_t GradientRampCache::liveCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Purging first keeps expired entries out of the count.
    purgeExpired();
    return m_ramps.size();
}

} // namespace vexel

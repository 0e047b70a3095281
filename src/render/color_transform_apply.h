// Applying colour transforms to colours: one channel or a straight colour with clamping, and
// ColorTransformTable, the per-channel lookup tables used on premultiplied pixels (bitmap fills
// and blend groups). The table picks the cheapest mode that gives the same result as
// un-premultiplying, transforming and premultiplying again.
#pragma once

#include <array>
#include <cstdint>

#include "base/color.h"
#include "base/color_transform.h"
#include "render/wide_color.h"

namespace vexel {

// c' = ((c * multiplier) >> 8) + addend, clamped to 0..255. Multipliers are 8.8 fixed.
inline uint8_t transformChannel(uint8_t channel, int16_t multiplier, int16_t addend) {
    const int32_t value = ((static_cast<int32_t>(channel) * multiplier) >> 8) + addend;
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The transform applied to a straight (not premultiplied) colour.
Color applyColorTransform(const ColorTransform& transform, Color color);

// True when the transform can make an opaque colour translucent.
inline bool transformCanLowerAlpha(const ColorTransform& transform) {
    return transform.alphaMultiplier < 256 || transform.alphaAddend < 0;
}

// Whether a style's colours may show what lies below after the transform: colours that already
// had transparency keep it unless the transform forces alpha to 255; opaque colours get it when
// the transform can lower alpha.
bool transparencyAfterTransform(const ColorTransform& transform, bool hadTransparency);

class ColorTransformTable {
public:
    enum class Mode : uint8_t {
        // Tables applied to the premultiplied lanes directly (opaque pixels that stay opaque).
        Direct = 0,
        // Un-premultiply, look up, premultiply with the new alpha.
        General = 1,
        // Only alpha is scaled: every lane times the alpha multiplier, shifted right 8.
        AlphaScale = 3,
    };

    enum class Source : uint8_t { MayHaveAlpha, Opaque };

    ColorTransformTable() = default;
    ColorTransformTable(const ColorTransform& transform, Source source);

    Mode mode() const { return m_mode; }

    // Transforms premultiplied colours in place; lanes must be 0..255 (colour lanes above alpha are
    // treated as alpha).
    void apply(WideColor* colors, int32_t count) const;
    WideColor apply(WideColor color) const;

    // Table entry i of a channel: clamp(((addend << 8) + i * multiplier) >> 8), by accumulation.
    static std::array<uint8_t, 256> makeChannelTable(int16_t multiplier, int16_t addend);

private:
    std::array<uint8_t, 256> m_red{};
    std::array<uint8_t, 256> m_green{};
    std::array<uint8_t, 256> m_blue{};
    std::array<uint8_t, 256> m_alpha{};
    int32_t m_alphaMultiplier = 256;
    Mode m_mode = Mode::General;
};

} // namespace vexel

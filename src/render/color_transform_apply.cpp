// Colour transforms on straight and premultiplied colours.
#include "render/color_transform_apply.h"

#include <algorithm>

namespace vexel {

namespace {

// 65280 / alpha (entry 0 = 0): multiplying a premultiplied lane by it and shifting right 8
// un-premultiplies the lane.
constexpr std::array<uint32_t, 256> makeUnpremultiplyTable() {
    // Entry 0 stays 0, so an alpha-0 input un-premultiplies to colour lanes of 0. Worked value:
    // alpha 128 gives 65280 / 128 = 510, and lane 64 becomes (64 * 510) >> 8 = 127.
    std::array<uint32_t, 256> table{};
    for (uint32_t alpha = 1; alpha < 256; ++alpha) {
        table[alpha] = 65280u / alpha;
    }
    return table;
}

// Built at compile time.
constexpr std::array<uint32_t, 256> kUnpremultiply = makeUnpremultiplyTable();

// Wide lanes above 255 are read as 255 before any table lookup.
uint32_t lane(uint16_t value) { return std::min<uint32_t>(value, 255u); }

} // namespace

// Each channel, alpha included, goes through transformChannel on its own.
Color applyColorTransform(const ColorTransform& t, Color color) {
    return Color::fromRgba(transformChannel(color.red(), t.redMultiplier, t.redAddend),
                           transformChannel(color.green(), t.greenMultiplier, t.greenAddend),
                           transformChannel(color.blue(), t.blueMultiplier, t.blueAddend),
                           transformChannel(color.alpha(), t.alphaMultiplier, t.alphaAddend));
}

// The lowering check comes first, so a transform that can lower alpha reports transparency even
// for opaque colours.
bool transparencyAfterTransform(const ColorTransform& transform, bool hadTransparency) {
    if (transformCanLowerAlpha(transform)) {
        return true;
    }
    if (!hadTransparency) {
        return false;
    }
    // Alpha 0 (the lowest any colour can have) mapped to 255 makes every colour opaque.
    return transformChannel(0, transform.alphaMultiplier, transform.alphaAddend) < 255;
}

// Adding the multiplier once per entry gives (addend * 256 + i * multiplier) >> 8, the same value
// transformChannel gives. For multiplier 128 and addend 10, entry 3 is (2560 + 384) >> 8 = 11
// either way.
std::array<uint8_t, 256> ColorTransformTable::makeChannelTable(int16_t multiplier, int16_t addend) {
    std::array<uint8_t, 256> table{};
    // At most 32767 * 256 + 255 * 32767 in size, so the accumulator stays far inside int32.
    int32_t accumulator = static_cast<int32_t>(addend) * 256;
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t value = accumulator >> 8;
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        accumulator += multiplier;
    }
    return table;
}

ColorTransformTable::ColorTransformTable(const ColorTransform& t, Source source) {
    m_red = makeChannelTable(t.redMultiplier, t.redAddend);
    m_green = makeChannelTable(t.greenMultiplier, t.greenAddend);
    m_blue = makeChannelTable(t.blueMultiplier, t.blueAddend);
    m_alpha = makeChannelTable(t.alphaMultiplier, t.alphaAddend);
    // Only AlphaScale reads this.
    m_alphaMultiplier = t.alphaMultiplier;
    // Colour channels are the identity and alpha is scaled by a factor in 0..256 with no addend,
    // so every premultiplied lane just scales by the same factor.
    const bool onlyAlphaScaled = t.redMultiplier == 256 && t.greenMultiplier == 256 && t.blueMultiplier == 256 &&
                                 t.redAddend == 0 && t.greenAddend == 0 && t.blueAddend == 0 &&
                                 t.alphaAddend == 0 && t.alphaMultiplier >= 0 && t.alphaMultiplier <= 256;
    // This test runs before the alpha-scale test, so an opaque source whose alpha table keeps 255
    // is Direct even when onlyAlphaScaled also holds.
    if (source == Source::Opaque && m_alpha[255] == 255) {
        // Opaque pixels stay opaque, so straight and premultiplied lanes are the same.
        m_mode = Mode::Direct;
    } else if (onlyAlphaScaled) {
        m_mode = Mode::AlphaScale;
    } else {
        m_mode = Mode::General;
    }
}

WideColor ColorTransformTable::apply(WideColor c) const {
    switch (m_mode) {
    case Mode::Direct:
        // WideColor takes lanes as blue, green, red, alpha; each is looked up in its own table.
        return WideColor{m_blue[lane(c.blue)], m_green[lane(c.green)], m_red[lane(c.red)], m_alpha[lane(c.alpha)]};
    case Mode::AlphaScale: {
        // m is 0..256 here, so 255 * 256 >> 8 = 255 keeps every lane in range.
        const uint32_t m = static_cast<uint32_t>(m_alphaMultiplier);
        return WideColor{static_cast<uint16_t>((lane(c.blue) * m) >> 8), static_cast<uint16_t>((lane(c.green) * m) >> 8),
                         static_cast<uint16_t>((lane(c.red) * m) >> 8), static_cast<uint16_t>((lane(c.alpha) * m) >> 8)};
    }
    case Mode::General:
        break;
    }
    // General path: un-premultiply by the old alpha, look up straight values, premultiply by the
    // new alpha.
    const uint32_t alpha = lane(c.alpha);
    const uint32_t scale = kUnpremultiply[alpha];
    // Colour lanes above alpha would un-premultiply past the table: clamp them to 255.
    auto straight = [scale](uint16_t value) { return std::min<uint32_t>((lane(value) * scale) >> 8, 255u); };
    const uint32_t newAlpha = m_alpha[alpha];
    // Multiplying by newAlpha + 1 and shifting 8 leaves the value exact at newAlpha 255 (256 * v
    // >> 8 = v).
    auto premultiply = [newAlpha](uint32_t value) { return static_cast<uint16_t>(((newAlpha + 1) * value) >> 8); };
    // A result alpha of 0 gives the all-zero colour, whatever the colour tables say.
    if (newAlpha == 0) {
        return WideColor{};
    }
    return WideColor{premultiply(m_blue[straight(c.blue)]), premultiply(m_green[straight(c.green)]),
                     premultiply(m_red[straight(c.red)]), static_cast<uint16_t>(newAlpha)};
}

// Each colour is replaced by the single-colour apply in place.
void ColorTransformTable::apply(WideColor* colors, int32_t count) const {
    for (int32_t i = 0; i < count; ++i) {
        colors[i] = apply(colors[i]);
    }
}

} // namespace vexel

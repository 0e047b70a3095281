// Colour transform: per-channel multiplier (8.8 fixed) and addend, as movie files store it.
// Applying it to pixels (with clamping to 0..255) belongs to the renderer.
#pragma once

#include <cstdint>

namespace vexel {

enum class ColorTransformVariant { WithoutAlpha, WithAlpha };

struct ColorTransform {
    // The two flag bits of the record: addends present, multipliers present.
    static constexpr uint8_t kHasAddends = 0x2;
    static constexpr uint8_t kHasMultipliers = 0x1;

    uint8_t flags = 0;
    int16_t alphaMultiplier = 256;
    int16_t redMultiplier = 256;
    int16_t greenMultiplier = 256;
    int16_t blueMultiplier = 256;
    int16_t alphaAddend = 0;
    int16_t redAddend = 0;
    int16_t greenAddend = 0;
    int16_t blueAddend = 0;

    static constexpr ColorTransform identity() { return ColorTransform{}; }

    constexpr bool isIdentity() const {
        return alphaMultiplier == 256 && redMultiplier == 256 && greenMultiplier == 256 &&
               blueMultiplier == 256 && alphaAddend == 0 && redAddend == 0 && greenAddend == 0 &&
               blueAddend == 0;
    }

    friend constexpr bool operator==(const ColorTransform&, const ColorTransform&) = default;
};

} // namespace vexel

// LineStyle: one entry of a shape's line style table, as the record loop hands it to the
// stroker. Entry 0 of the table means "no line".
#pragma once

#include <cstdint>

namespace vexel {

struct FillStyle;

struct LineStyle {
    // Miter limit of the plain form and of joins other than miter: 3.0 in 8.8 fixed.
    static constexpr uint16_t kDefaultMiterLimit = 768;

    // Flag bits of the extended form (first flag byte in the low half).
    static constexpr uint16_t kPixelHinting = 0x0001;
    static constexpr uint16_t kNoVerticalScale = 0x0002;
    static constexpr uint16_t kNoHorizontalScale = 0x0004;
    static constexpr uint16_t kHasFill = 0x0008;
    static constexpr uint16_t kJoinMask = 0x0030;
    static constexpr int kJoinShift = 4;
    static constexpr uint16_t kStartCapMask = 0x00C0;
    static constexpr int kStartCapShift = 6;
    static constexpr uint16_t kEndCapMask = 0x0300;
    static constexpr int kEndCapShift = 8;
    static constexpr uint16_t kNoClose = 0x0400;
    static constexpr uint8_t kMiterJoin = 2;

    // The line's colour or fill (null = no line).
    FillStyle* fill = nullptr;
    // Device sub-pixels after scaling; saturated at 65535.
    uint16_t width = 0;
    // 8.8 fixed, at least 1.0 for miter joins.
    uint16_t miterLimit = kDefaultMiterLimit;
    // The two flag bytes of the extended form; 0 for the plain form.
    uint16_t flags = 0;

    uint8_t join() const { return static_cast<uint8_t>((flags & kJoinMask) >> kJoinShift); }
    uint8_t startCap() const { return static_cast<uint8_t>((flags & kStartCapMask) >> kStartCapShift); }
    uint8_t endCap() const { return static_cast<uint8_t>((flags & kEndCapMask) >> kEndCapShift); }
};

} // namespace vexel

// Interpolation between the start and end values of a morph shape at a placement ratio.
//
// The ratio is the placement's 16-bit ratio read as a 16.16 fraction: 0 gives the start value
// exactly, 65535 the end value up to one unit of rounding. Integer values (device coordinates,
// widths, gradient ratios, focal points, colour channels, fixed-point matrix terms) move by
// (end - start) x ratio / 65536 rounded to nearest, halves up: the product's bit 15 is the
// rounding bit. The product is formed in 64 bits, so the full 32-bit range cannot overflow, and
// the result always lies between start and end.
#pragma once

#include <cstdint>

#include "base/color.h"
#include "base/matrix.h"

namespace vexel {

inline int32_t interpolateMorphValue(int32_t start, int32_t end, uint16_t ratio) {
    const int64_t product = (static_cast<int64_t>(end) - start) * ratio;
    // An arithmetic shift floors; adding bit 15 rounds halves up, for negative products too.
    return static_cast<int32_t>(start + (product >> 16) + ((product >> 15) & 1));
}

// All four channels, alpha included.
inline Color interpolateMorphColor(Color start, Color end, uint16_t ratio) {
    auto channel = [ratio](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>(interpolateMorphValue(a, b, ratio));
    };
    return Color::fromRgba(channel(start.red(), end.red()), channel(start.green(), end.green()),
                           channel(start.blue(), end.blue()), channel(start.alpha(), end.alpha()));
}

// Fixed-form matrices interpolate every term by the integer rule. If either matrix is in float
// form the scale and rotation terms move by (end - start) x ratio / 65536 in floating point;
// translations stay whole twips and use the integer rule.
inline Matrix interpolateMorphMatrix(const Matrix& start, const Matrix& end, uint16_t ratio) {
    const int32_t tx = interpolateMorphValue(start.tx, end.tx, ratio);
    const int32_t ty = interpolateMorphValue(start.ty, end.ty, ratio);
    if (start.mode == Matrix::Mode::Fixed && end.mode == Matrix::Mode::Fixed) {
        return Matrix::fromFixed(interpolateMorphValue(start.fixedA, end.fixedA, ratio),
                                 interpolateMorphValue(start.fixedB, end.fixedB, ratio),
                                 interpolateMorphValue(start.fixedC, end.fixedC, ratio),
                                 interpolateMorphValue(start.fixedD, end.fixedD, ratio), tx, ty);
    }
    const double fraction = static_cast<double>(ratio) / 65536.0;
    auto term = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return Matrix::fromFloat(term(start.a(), end.a()), term(start.b(), end.b()), term(start.c(), end.c()),
                             term(start.d(), end.d()), tx, ty);
}

} // namespace vexel

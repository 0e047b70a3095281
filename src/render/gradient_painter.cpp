// Gradient geometry and the gradient painter hooks.
#include "render/gradient_painter.h"

#include <algorithm>
#include <cmath>

#include "render/fill_geometry.h"
#include "render/gradient_ramp.h"
#include "render/span_functions.h"

namespace vexel {

namespace {

constexpr double kGradientUnit = 4194304.0; // 2^22: the square's half-width in gradient units.

// 256 x t rounded, with NaN and out-of-range values kept inside [0, 2^30].
int64_t roundedPosition(double t) {
    // The +0.5 then truncation rounds to the nearest ramp step, e.g. t = 0.5 gives 128.5 and so
    // 128. The negated test sends NaN and every negative value to 0, and the cap keeps the
    // conversion to int64_t in range.
    const double v = 256.0 * t + 0.5;
    if (!(v >= 0.0)) {
        return 0;
    }
    return v >= 1073741824.0 ? int64_t{1} << 30 : static_cast<int64_t>(v);
}

int64_t gradientU(const FixedInverse& inv, int32_t x, int32_t y) {
    return ((inv.a * (static_cast<int64_t>(x) << 8) + inv.c * (static_cast<int64_t>(y) << 8)) >> 16) + inv.tx;
}

int64_t gradientV(const FixedInverse& inv, int32_t x, int32_t y) {
    return ((inv.b * (static_cast<int64_t>(x) << 8) + inv.d * (static_cast<int64_t>(y) << 8)) >> 16) + inv.ty;
}

template <GradientSpread kSpread>
void steppedLinearIndices(int64_t u, int64_t step, int32_t count, uint16_t* out) {
    for (int32_t i = 0; i < count; ++i) {
        // Gradient units have a half-width of 2^22, and 2^22 >> 15 is 128, so u from -2^22 to 2^22
        // maps to ramp positions 0 to 256 before the spread: u = 0 gives 128, u = 2^22 gives 256.
        out[i] = spreadIndex(128 + (u >> 15), kSpread);
        u += step;
    }
}

void linearIndices(const FixedInverse& inv, GradientSpread spread, int32_t y, int32_t x, int32_t count,
                   uint16_t* out) {
    const int64_t u = gradientU(inv, x, y);
    // One pixel to the right adds about (inv.a << 8) >> 16, that is inv.a >> 8, to u, so the row
    // is stepped rather than recomputed. A zero step means every pixel of the run has the same
    // index.
    const int64_t step = inv.a >> 8;
    if (step == 0) {
        std::fill(out, out + count, spreadIndex(128 + (u >> 15), spread));
        return;
    }
    // One loop per spread keeps the spread's test out of the pixel loop.
    switch (spread) {
    case GradientSpread::Pad:
        steppedLinearIndices<GradientSpread::Pad>(u, step, count, out);
        break;
    case GradientSpread::Reflect:
        steppedLinearIndices<GradientSpread::Reflect>(u, step, count, out);
        break;
    case GradientSpread::Repeat:
        steppedLinearIndices<GradientSpread::Repeat>(u, step, count, out);
        break;
    }
}

// |u|^2 + |v|^2 stepped along the row by second differences. Double precision: in single
// precision a run that starts far outside the circle drifts by several ramp entries by the time
// it reaches it.
void radialIndices(const FixedInverse& inv, GradientSpread spread, int32_t y, int32_t x, int32_t count,
                   uint16_t* out) {
    // Dividing by kGradientUnit puts the square's edge at distance 1.0. du and dv are the
    // per-pixel change, inv.a * 256 / 65536 in gradient units, scaled the same way.
    const double u = static_cast<double>(gradientU(inv, x, y)) / kGradientUnit;
    const double v = static_cast<double>(gradientV(inv, x, y)) / kGradientUnit;
    const double du = static_cast<double>(inv.a) / (256.0 * kGradientUnit);
    const double dv = static_cast<double>(inv.b) / (256.0 * kGradientUnit);
    // sum(i) = (u + i du)^2 + (v + i dv)^2. Its first difference at i = 0 is `first`, and each
    // later difference grows by the constant `second`, so each pixel costs two additions.
    double sum = u * u + v * v;
    double first = 2.0 * (u * du + v * dv) + du * du + dv * dv;
    const double second = 2.0 * (du * du + dv * dv);
    for (int32_t i = 0; i < count; ++i) {
        // The clamp at zero covers drift of the stepped sum below zero. A distance of 1.0 (the
        // circle's edge) becomes position 256.
        out[i] = spreadIndex(roundedPosition(std::sqrt(std::max(sum, 0.0))), spread);
        sum += first;
        first += second;
    }
}

void focalIndices(const GradientFill& gradient, const FixedInverse& inv, GradientSpread spread, int32_t y,
                  int32_t x, int32_t count, uint16_t* out) {
    // The 8.8 focal point becomes a fraction of the radius, at most 250/256. This keeps 1 - f*f
    // positive and w finite, at most about 21.8.
    const double f = clampedFocalPoint(gradient) / 256.0;
    const double w = 1.0 / (1.0 - f * f);
    double u = static_cast<double>(gradientU(inv, x, y)) / kGradientUnit;
    double v = static_cast<double>(gradientV(inv, x, y)) / kGradientUnit;
    const double du = static_cast<double>(inv.a) / (256.0 * kGradientUnit);
    const double dv = static_cast<double>(inv.b) / (256.0 * kGradientUnit);
    for (int32_t i = 0; i < count; ++i) {
        const double dx = u - f;
        const double a = w * f * dx;
        // t is the positive root of t^2 - 2 t w f dx - w (dx^2 + v^2) = 0. That gives |F + (p - F)
        // / t| = 1, so t = 1 exactly where the ray from the focal point (f, 0) through the pixel
        // meets the unit circle. With f = 0 it reduces to sqrt(u^2 + v^2), the radial case.
        const double t = a + std::sqrt(std::max(w * (dx * dx + v * v) + a * a, 0.0));
        out[i] = spreadIndex(roundedPosition(t), spread);
        // The square root is not polynomial along the row, so only u and v are stepped, not t.
        u += du;
        v += dv;
    }
}

} // namespace

GradientSpread gradientSpread(const GradientFill& gradient) {
    const uint8_t code = gradient.spreadMode();
    return code == 1 ? GradientSpread::Reflect : code == 2 ? GradientSpread::Repeat : GradientSpread::Pad;
}

int32_t clampedFocalPoint(const GradientFill& gradient) { return std::clamp<int32_t>(gradient.focalPoint, -250, 250); }

bool isFocalGradient(const GradientFill& gradient) {
    return gradient.type == fill_type::kFocalGradient ||
           (gradient.type == fill_type::kRadialGradient && gradientSpread(gradient) != GradientSpread::Pad);
}

FillMapping gradientToDevice(const GradientFill& gradient, const Matrix& device, const Matrix* extra) {
    FillMapping fill = mappingOf(gradient.matrix);
    if (gradientSpread(gradient) != GradientSpread::Pad) {
        fill.tx *= 255.0 / 256.0;
        fill.ty *= 255.0 / 256.0;
    }
    FillMapping result = compose(mappingOf(device), fill);
    if (extra != nullptr) {
        result = compose(mappingOf(*extra), result);
    }
    // Marked valid whatever the matrices hold. A singular or non-finite mapping is rejected later,
    // when makeGradientInverse inverts it.
    result.valid = true;
    return result;
}

FixedInverse makeGradientInverse(const FillMapping& toDevice, int32_t factor) {
    // Pixels (x << 8) to gradient units (square half-width 2^22): the inverse's translation
    // is scaled by 256 like the inputs.
    return invertToFixed(scaled(toDevice, 1.0 / std::max(factor, 1)), 256.0);
}

void gradientIndices(const GradientFill& gradient, int32_t y, int32_t x, int32_t count, uint16_t* out) {
    const GradientSpread spread = gradientSpread(gradient);
    // Linear is tested first. Radial gradients with reflect or repeat spread then take the focal
    // path, so only padded radial ones reach radialIndices.
    if (gradient.type == fill_type::kLinearGradient) {
        linearIndices(gradient.inverse, spread, y, x, count, out);
    } else if (isFocalGradient(gradient)) {
        focalIndices(gradient, gradient.inverse, spread, y, x, count, out);
    } else {
        radialIndices(gradient.inverse, spread, y, x, count, out);
    }
}

void paintGradientRun(const FillStyle& style, uint32_t* row, int32_t y, int32_t xStart, int32_t xEnd) {
    const GradientFill& gradient = *style.gradient;
    const GradientRamp& ramp = *gradient.ramp;
    uint16_t indices[kSpanPiece];
    // The run is cut into pieces of at most kSpanPiece pixels so that one stack buffer of indices
    // serves every gradientIndices call.
    for (int32_t x = xStart; x < xEnd; x += kSpanPiece) {
        const int32_t n = std::min(xEnd - x, kSpanPiece);
        gradientIndices(gradient, y, x, n, indices);
        for (int32_t i = 0; i < n; ++i) {
            // `row` is indexed by absolute x, while compositeGradientRun's buffer is indexed from
            // xStart.
            row[x + i] = ramp.pixels[indices[i]];
        }
    }
}

void compositeGradientRun(const FillStyle& style, WideColor* buffer, int32_t y, int32_t xStart, int32_t xEnd) {
    const GradientFill& gradient = *style.gradient;
    const GradientRamp& ramp = *gradient.ramp;
    uint16_t indices[kSpanPiece];
    for (int32_t x = xStart; x < xEnd; x += kSpanPiece) {
        const int32_t n = std::min(xEnd - x, kSpanPiece);
        gradientIndices(gradient, y, x, n, indices);
        WideColor* out = buffer + (x - xStart);
        // A ramp with no alpha below 255 overwrites the buffer. Otherwise each ramp colour is
        // blended over what the buffer already holds.
        if (!ramp.hasTransparency) {
            for (int32_t i = 0; i < n; ++i) {
                out[i] = ramp.colors[indices[i]];
            }
            continue;
        }
        for (int32_t i = 0; i < n; ++i) {
            out[i] = blendOver(ramp.colors[indices[i]], out[i]);
        }
    }
}

} // namespace vexel

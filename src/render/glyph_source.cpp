// Matrix helpers shared by the glyph sources and the text that draws with them.
#include "render/glyph_source.h"

#include <cmath>

#include "base/fixed_point.h"

namespace vexel {

namespace {

int32_t saturateRound(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::nearbyint(value);
    if (rounded >= 2147483647.0) {
        return INT32_MAX;
    }
    if (rounded <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(rounded);
}

} // namespace

Matrix concatMatrices(const Matrix& first, const Matrix& second) {
    const double fa = first.a(), fb = first.b(), fc = first.c(), fd = first.d();
    const double sa = second.a(), sb = second.b(), sc = second.c(), sd = second.d();
    const double a = sa * fa + sc * fb;
    const double b = sb * fa + sd * fb;
    const double c = sa * fc + sc * fd;
    const double d = sb * fc + sd * fd;
    const double tx = sa * first.tx + sc * first.ty + second.tx;
    const double ty = sb * first.tx + sd * first.ty + second.ty;
    if (first.mode == Matrix::Mode::Float || second.mode == Matrix::Mode::Float) {
        return Matrix::fromFloat(a, b, c, d, saturateRound(tx), saturateRound(ty));
    }
    return Matrix::fromFixed(saturateRound(a * 65536.0), saturateRound(b * 65536.0), saturateRound(c * 65536.0),
                             saturateRound(d * 65536.0), saturateRound(tx), saturateRound(ty));
}

// With fixed-point matrices the height scale is height x (65536 / em) as a 16.16 value with the
// division done first in integers: 64 for em 1024, and for em 20480 this factor, 3 rather than
// 3.2, so glyphs of 20480-unit fonts come out 6% small, as movies made for fixed-point players
// expect. With float matrices the scale is height / em.
constexpr int64_t kLargeEmFixedScale = 65536 / 20480;
static_assert(kLargeEmFixedScale == 3);

Matrix glyphMatrix(const GlyphSource& font, int32_t height, int32_t x, int32_t y, const Matrix& toDevice) {
    const int32_t em = font.emSize() > 0 ? font.emSize() : 1024;
    Matrix scale;
    if (toDevice.mode == Matrix::Mode::Float) {
        const double s = static_cast<double>(height) / em;
        scale = Matrix::fromFloat(s, 0, 0, s, x, y);
    } else {
        const int64_t perUnit = em == 20480 ? kLargeEmFixedScale : 65536 / em;
        const int64_t fixed = static_cast<int64_t>(height) * perUnit;
        const int32_t s = fixed > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fixed);
        scale = Matrix::fromFixed(s, 0, 0, s, x, y);
    }
    return concatMatrices(scale, toDevice);
}

} // namespace vexel

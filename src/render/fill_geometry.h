// Small double-precision affine helpers shared by the gradient and bitmap painters: matrices as
// FillMappings, composition, scaling, and inversion into saturated 16.16 fixed point.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/matrix.h"
#include "render/fill_style.h"

namespace vexel {

inline FillMapping mappingOf(const Matrix& m) {
    return FillMapping{m.a(), m.b(), m.c(), m.d(), static_cast<double>(m.tx), static_cast<double>(m.ty), true};
}

// outer after inner.
inline FillMapping compose(const FillMapping& outer, const FillMapping& inner) {
    FillMapping r;
    r.a = outer.a * inner.a + outer.c * inner.b;
    r.b = outer.b * inner.a + outer.d * inner.b;
    r.c = outer.a * inner.c + outer.c * inner.d;
    r.d = outer.b * inner.c + outer.d * inner.d;
    r.tx = outer.a * inner.tx + outer.c * inner.ty + outer.tx;
    r.ty = outer.b * inner.tx + outer.d * inner.ty + outer.ty;
    r.valid = outer.valid && inner.valid;
    return r;
}

// Every term (translation too) times s.
inline FillMapping scaled(const FillMapping& m, double s) {
    return FillMapping{m.a * s, m.b * s, m.c * s, m.d * s, m.tx * s, m.ty * s, m.valid};
}

// Coefficients saturate to the int32 range; translations to +-2^46, which keeps every sum of a
// coefficient times a pixel coordinate (below 2^28) and a translation inside int64.
inline int64_t saturateFixed(double value, double limit) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int64_t>(std::clamp(std::nearbyint(value), -limit, limit));
}

// Inverts m. The linear part becomes 16.16; the translation is expressed for inputs scaled by
// `inputScale` (the inverse maps inputScale x p to inputScale x m^-1(p), in units of 1/65536
// when inputScale is 65536). Invalid when m is singular or not finite.
inline FixedInverse invertToFixed(const FillMapping& m, double inputScale) {
    FixedInverse inv;
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || det == 0.0) {
        return inv;
    }
    const double ia = m.d / det;
    const double ib = -m.b / det;
    const double ic = -m.c / det;
    const double id = m.a / det;
    const double itx = -(ia * m.tx + ic * m.ty);
    const double ity = -(ib * m.tx + id * m.ty);
    if (!std::isfinite(ia) || !std::isfinite(ib) || !std::isfinite(ic) || !std::isfinite(id) ||
        !std::isfinite(itx) || !std::isfinite(ity)) {
        return inv;
    }
    constexpr double kCoefficientLimit = 2147483647.0;
    constexpr double kTranslationLimit = 70368744177664.0; // 2^46
    inv.a = saturateFixed(ia * 65536.0, kCoefficientLimit);
    inv.b = saturateFixed(ib * 65536.0, kCoefficientLimit);
    inv.c = saturateFixed(ic * 65536.0, kCoefficientLimit);
    inv.d = saturateFixed(id * 65536.0, kCoefficientLimit);
    inv.tx = saturateFixed(itx * inputScale, kTranslationLimit);
    inv.ty = saturateFixed(ity * inputScale, kTranslationLimit);
    inv.valid = true;
    return inv;
}

} // namespace vexel

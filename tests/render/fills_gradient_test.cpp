// Gradient fills: colour ramps and per-pixel ramp positions checked against a slow double-
// precision reference on random gradients, spread modes at and beyond the ends, the focal point
// at the edge, degenerate matrices and shared ramps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/matrix.h"
#include "render/fill_preparation.h"
#include "render/gradient_painter.h"
#include "render/gradient_ramp.h"

namespace vexel {
namespace {

// ---- Reference ramp: the stop pair of each entry found by a direct search ----

// The sRGB transfer functions on 0..255, truncated; a value a rounding error below a whole
// number counts as that number (so white stays 255).
double refToLinear(double c) {
    c /= 255.0;
    // The 1e-6 nudge applies inside the floor, so results a rounding error short of an integer
    // still truncate to it.
    return std::floor(255.0 * (c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)) + 1e-6);
}
double refToSrgb(double c) {
    c /= 255.0;
    return std::floor(255.0 * (c < 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055) + 1e-6);
}

// Produces 257 entries, 0 through 256, each premultiplied in the same WideColor lane order (blue,
// green, red, alpha).
std::vector<WideColor> referenceRamp(const GradientFill& g) {
    struct Stop {
        int ratio;
        double channel[4]; // blue, green, red, alpha (straight)
    };
    // Interpolation mode 1 interpolates the colour channels in linear light; alpha is never
    // converted.
    const bool linear = g.interpolationMode() == 1;
    auto stopOf = [&](int ratio, Color c) {
        Stop s{ratio, {double(c.blue()), double(c.green()), double(c.red()), double(c.alpha())}};
        if (linear) {
            for (int i = 0; i < 3; ++i) {
                s.channel[i] = refToLinear(s.channel[i]);
            }
        }
        return s;
    };
    // The walk's stop sequence: (0, first), every record, (256, last).
    std::vector<Stop> stops{stopOf(0, g.colors[0])};
    for (int i = 0; i < g.recordCount; ++i) {
        stops.push_back(stopOf(g.ratios[i], g.colors[i]));
    }
    stops.push_back(stopOf(256, g.colors[g.recordCount - 1]));
    std::vector<WideColor> ramp;
    for (int e = 0; e <= 256; ++e) {
        // The right stop is the first after the start whose ratio reaches e.
        size_t right = 1;
        // The search does not need sorted ratios: the right stop is the first with ratio >= e, and
        // the sentinel at 256 always qualifies.
        while (stops[right].ratio < e) {
            ++right;
        }
        const Stop& l = stops[right - 1];
        const Stop& r = stops[right];
        double c[4];
        for (int i = 0; i < 4; ++i) {
            // Equal ratios take the left colour, avoiding a division by zero. Otherwise the linear
            // blend is truncated; for example, halfway between 0 and 10 over ratios 0..255 at e =
            // 128 gives floor(1280 / 255) = 5.
            c[i] = r.ratio == l.ratio ? l.channel[i]
                                      : std::floor((l.channel[i] * (r.ratio - e) + r.channel[i] * (e - l.ratio)) /
                                                   double(r.ratio - l.ratio));
            // Interpolated linear-light values are converted back to sRGB before premultiplying.
            if (linear && i < 3) {
                c[i] = refToSrgb(c[i]);
            }
        }
        const double a = c[3];
        // Premultiplication scales by (a + 1) / 256 and truncates, with 0 and 255 as exact special
        // cases. For example, 255 at a = 128 gives floor(255 * 129 / 256) = 128.
        auto pre = [a](double v) { return a == 0 ? 0.0 : a == 255 ? v : std::floor(v * (a + 1) / 256.0); };
        ramp.push_back(WideColor{uint16_t(pre(c[0])), uint16_t(pre(c[1])), uint16_t(pre(c[2])), uint16_t(a)});
    }
    return ramp;
}

GradientFill randomGradient(std::mt19937& rng, int count, bool sorted) {
    GradientFill g;
    g.recordCount = static_cast<uint8_t>(count);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < count; ++i) {
        g.ratios[i] = static_cast<uint8_t>(byte(rng));
        // About half the stops are opaque, so both opaque and translucent ramps occur.
        const int alpha = byte(rng) < 128 ? 255 : byte(rng);
        g.colors[i] = Color::fromRgba(uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(byte(rng)), uint8_t(alpha));
    }
    if (sorted) {
        std::sort(g.ratios.begin(), g.ratios.begin() + count);
    }
    // Random low four bits vary both the interpolation field and the spread code, which unitLinear
    // places two bits up.
    g.spreadInterpolation = static_cast<uint8_t>(byte(rng) & 0xF);
    return g;
}

TEST(GradientRamp, MatchesReferenceOnRandomGradients) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 400; ++trial) {
        const int count = 1 + trial % 16;
        // Every fifth trial keeps its ratios unsorted, and the stop count cycles through 1..16.
        const GradientFill g = randomGradient(rng, count, trial % 5 != 0);
        GradientRamp ramp;
        ASSERT_TRUE(buildGradientRamp(g, ramp));
        const std::vector<WideColor> expected = referenceRamp(g);
        for (int e = 0; e <= 256; ++e) {
            ASSERT_EQ(ramp.colors[e], expected[e]) << "trial " << trial << " entry " << e;
            // The packed pixel table must mirror the WideColor entries exactly.
            ASSERT_EQ(ramp.pixels[e], ramp.colors[e].toColor().value);
        }
    }
}

TEST(GradientRamp, GoldenEntries) {
    GradientFill g;
    g.recordCount = 2;
    g.ratios[0] = 0;
    g.ratios[1] = 255;
    g.colors[0] = Color::fromRgba(0, 0, 0);
    g.colors[1] = Color::fromRgba(10, 200, 30);
    GradientRamp ramp;
    ASSERT_TRUE(buildGradientRamp(g, ramp));
    const WideColor second{30, 200, 10, 255};
    EXPECT_EQ(ramp.colors[255], second);
    EXPECT_EQ(ramp.colors[256], second);
    EXPECT_FALSE(ramp.hasTransparency);

    // A first ratio of 100 repeats the first colour up to entry 100.
    g.ratios[0] = 100;
    ASSERT_TRUE(buildGradientRamp(g, ramp));
    for (int e = 0; e <= 100; ++e) {
        EXPECT_EQ(ramp.colors[e], (WideColor{0, 0, 0, 255})) << e;
    }
    // Interpolation toward the second colour starts at entry 101.
    EXPECT_NE(ramp.colors[101], ramp.colors[100]);

    // Half-transparent pure red is stored premultiplied: 255 x 129 >> 8 = 128.
    g.recordCount = 1;
    g.ratios[0] = 0;
    g.colors[0] = Color::fromRgba(255, 0, 0, 128);
    ASSERT_TRUE(buildGradientRamp(g, ramp));
    EXPECT_EQ(ramp.colors[0], (WideColor{0, 0, 128, 128}));
    EXPECT_TRUE(ramp.hasTransparency);

    // Linear RGB keeps alpha and the end colours' round trip as the tables give it.
    g.recordCount = 2;
    g.ratios[0] = 0;
    g.ratios[1] = 255;
    g.colors[0] = Color::fromRgba(255, 255, 255, 40);
    g.colors[1] = Color::fromRgba(0, 0, 0, 200);
    g.spreadInterpolation = 1;
    ASSERT_TRUE(buildGradientRamp(g, ramp));
    EXPECT_EQ(ramp.colors[0].alpha, 40);
    EXPECT_EQ(ramp.colors[256].alpha, 200);
    // White and black must survive the sRGB and linear tables exactly, whatever the rounding in
    // between.
    EXPECT_EQ(srgbToLinear(255), 255);
    EXPECT_EQ(linearToSrgb(255), 255);
    EXPECT_EQ(linearToSrgb(srgbToLinear(0)), 0);

    // No records: no ramp.
    g.recordCount = 0;
    // A gradient with zero records builds no ramp; the cache below then hands out a null pointer
    // for it.
    EXPECT_FALSE(buildGradientRamp(g, ramp));
}

TEST(GradientRamp, IdenticalGradientsShareOneRamp) {
    GradientRampCache cache;
    std::mt19937 rng(3);
    GradientFill a = randomGradient(rng, 4, true);
    GradientFill b = a;
    // Geometry fields differ, but the colours, ratios and mode bits match, so both gradients must
    // map to one cached ramp.
    b.type = fill_type::kRadialGradient; // the ramp does not depend on the geometry
    b.matrix = Matrix::fromFixed(1000, 0, 0, 1000, 5, 5);
    GradientFill c = a;
    // Flipping a single colour bit is enough to demand a separate ramp.
    c.colors[2].value ^= 1;
    auto ra = cache.acquire(a);
    auto rb = cache.acquire(b);
    auto rc = cache.acquire(c);
    ASSERT_TRUE(ra && rb && rc);
    EXPECT_EQ(ra.get(), rb.get());
    EXPECT_NE(ra.get(), rc.get());
    // liveCount counts ramps still referenced. Once every returned pointer is reset it drops to
    // zero, so the cache does not keep ramps alive by itself.
    EXPECT_EQ(cache.liveCount(), 2u);
    ra.reset();
    rb.reset();
    rc.reset();
    EXPECT_EQ(cache.liveCount(), 0u);
    GradientFill empty;
    EXPECT_EQ(cache.acquire(empty), nullptr);
}

// ---- Reference ramp positions at pixels ----

// The unspread ramp position of pixel (x, y), straight from the geometry in double precision.
int64_t referencePosition(const GradientFill& g, const Matrix& device, int32_t factor, int32_t x, int32_t y) {
    // Spread codes 0 and 3 both pad. For the other spreads the gradient translation is scaled by
    // 255/256 before use.
    const bool pad = g.spreadMode() == 0 || g.spreadMode() == 3;
    const double k = pad ? 1.0 : 255.0 / 256.0;
    // Gradient square to twips, then to pixels.
    const double ga = g.matrix.a(), gb = g.matrix.b(), gc = g.matrix.c(), gd = g.matrix.d();
    const double gtx = g.matrix.tx * k, gty = g.matrix.ty * k;
    // The device matrix carries the antialias factor, so dividing by it yields positions in the
    // same space as the pixel coordinates passed to gradientIndices.
    const double da = device.a() / factor, db = device.b() / factor, dc = device.c() / factor,
                 dd = device.d() / factor, dtx = device.tx / double(factor), dty = device.ty / double(factor);
    // Composes the device transform with the gradient transform so that one inverse maps a pixel
    // back into gradient space.
    const double ma = da * ga + dc * gb, mb = db * ga + dd * gb, mc = da * gc + dc * gd, md = db * gc + dd * gd;
    const double mtx = da * gtx + dc * gty + dtx, mty = db * gtx + dd * gty + dty;
    // The determinant is non-zero here only because callers first assert that the prepared inverse
    // is valid.
    const double det = ma * md - mb * mc;
    const double px = x - mtx, py = y - mty;
    const double gx = (md * px - mc * py) / det;
    const double gy = (-mb * px + ma * py) / det;
    // The gradient square spans -16384..16384, so u and v run from -1 to 1 across it.
    const double u = gx / 16384.0, v = gy / 16384.0;
    if (g.type == fill_type::kLinearGradient) {
        // Linear positions map -16384..16384 onto 0..256: gx = 0 gives 128, gx = 16384 gives 256.
        return static_cast<int64_t>(std::floor(128.0 + gx / 128.0));
    }
    // A radial gradient with a non-pad spread is evaluated with the focal formula, with the focal
    // point taken from the fill, as a later test checks.
    const bool focal = g.type == fill_type::kFocalGradient || !pad;
    // The focal point is clamped to ±250/256, so 1 - f² stays positive and w stays finite.
    const double f = focal ? std::clamp<int>(g.focalPoint, -250, 250) / 256.0 : 0.0;
    const double w = 1.0 / (1.0 - f * f);
    const double a = w * f * (u - f);
    // t solves for the circle through the pixel with focus f. With f = 0 it reduces to sqrt(u² +
    // v²), the plain radial distance.
    const double t = a + std::sqrt(w * ((u - f) * (u - f) + v * v) + a * a);
    // The position is scaled to 256 ramp steps and rounded to nearest, unlike the linear case,
    // which floors.
    return static_cast<int64_t>(std::floor(256.0 * t + 0.5));
}

// Instance preparation must run before target preparation. The two base-class references pick
// which interface each call goes through, and the style receives its own copy of the gradient.
FillStyle& prepareGradientStyle(FillPreparation& prep, FillStyle& style, const GradientFill& g, const Matrix& device,
                                int32_t factor) {
    style.kind = FillKind::Gradient;
    style.gradient = std::make_shared<GradientFill>(g);
    FillStylePreparer& forInstance = prep;
    FillTargetPreparer& forTarget = prep;
    forInstance.prepareForInstance(style, device, nullptr);
    FillTarget target;
    target.factor = factor;
    forTarget.prepareForTarget(style, target);
    return style;
}

TEST(GradientSampling, PositionsMatchReferenceWithinOneEntry) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const uint8_t types[] = {fill_type::kLinearGradient, fill_type::kRadialGradient, fill_type::kFocalGradient};
    FillPreparation prep;
    int64_t checked = 0;
    for (int trial = 0; trial < 300; ++trial) {
        GradientFill g = randomGradient(rng, 3, true);
        g.type = types[trial % 3];
        g.focalPoint = static_cast<int16_t>(std::lround(unit(rng) * 300));
        // The antialias factor cycles through 1, 2 and 4.
        const int32_t factor = 1 << (trial % 3);
        // Gradient squares of 10 to 600 pixels, rotated and skewed; device scale factor / 20.
        const double size = 10.0 + 295.0 * (unit(rng) + 1.0);
        const double angle = 3.14159 * unit(rng);
        const double scale = size / 32768.0 * 20.0;
        const double skew = 0.3 * unit(rng);
        g.matrix = Matrix::fromFixed(int32_t(scale * std::cos(angle) * 65536), int32_t(scale * std::sin(angle) * 65536),
                                     int32_t(scale * (skew - std::sin(angle)) * 65536),
                                     int32_t(scale * std::cos(angle) * 65536), int32_t(4000 + 3000 * unit(rng)),
                                     int32_t(4000 + 3000 * unit(rng)));
        // Both the device scale and the translation are multiplied by factor, matching the
        // division in referencePosition.
        const Matrix device = Matrix::fromFixed(65536 * factor / 20, 0, 0, 65536 * factor / 20,
                                                int32_t(50 * unit(rng)) * factor, int32_t(50 * unit(rng)) * factor);
        FillStyle style;
        prepareGradientStyle(prep, style, g, device, factor);
        ASSERT_TRUE(g.recordCount > 0 && style.gradient->inverse.valid);
        const GradientSpread spread = gradientSpread(g);
        const int32_t y = int32_t(300 + 300 * unit(rng));
        const int32_t x0 = int32_t(300 * unit(rng));
        uint16_t indices[256];
        // One call fills a row of 256 ramp indices starting at pixel x0.
        gradientIndices(*style.gradient, y, x0, 256, indices);
        for (int32_t i = 0; i < 256; ++i) {
            const int64_t ref = referencePosition(g, device, factor, x0 + i, y);
            const uint16_t got = indices[i];
            // One position of slack is allowed on either side of the reference, each pushed
            // through the same spread mapping.
            const bool near = got == spreadIndex(ref, spread) || got == spreadIndex(ref - 1, spread) ||
                              got == spreadIndex(ref + 1, spread);
            ASSERT_TRUE(near) << "trial " << trial << " type " << int(g.type) << " pixel " << x0 + i << "," << y
                              << " got " << got << " reference " << ref;
            ++checked;
        }
    }
    // Confirms that no pixel was skipped by an early exit.
    EXPECT_EQ(checked, 300 * 256);
}

// A gradient whose square spans pixels 0 to 256 horizontally: ramp position = x.
GradientFill unitLinear(uint8_t spread) {
    GradientFill g;
    g.type = fill_type::kLinearGradient;
    g.recordCount = 2;
    g.ratios[1] = 255;
    g.colors[0] = Color::fromRgba(0, 0, 0);
    g.colors[1] = Color::fromRgba(255, 255, 255);
    // The spread code is stored two bits up.
    g.spreadInterpolation = static_cast<uint8_t>(spread << 2);
    // A fixed scale of 512/65536 maps the 32768-unit square to 256 pixels, and the 128 translation
    // places it at 0..256.
    g.matrix = Matrix::fromFixed(512, 0, 0, 512, 128, 0);
    return g;
}

TEST(GradientSampling, SpreadModesAtAndBeyondTheEnds) {
    struct Case {
        uint8_t spread;
        int32_t x;
        uint16_t index;
    };
    // Pad clamps to 0..256. Reflect has period 512 and mirrors: 256 gives 255, 257 gives 254, 511
    // and 512 give 0, and -2 gives 1. Repeat has period 256: 256 gives 0, -1 gives 255, and 600 -
    // 512 gives 88.
    const Case cases[] = {
        {0, -300, 0}, {0, -1, 0},   {0, 0, 0},     {0, 255, 255}, {0, 256, 256}, {0, 900, 256},
        {3, -1, 0},   {3, 300, 256}, // code 3 spreads as pad
        {1, -2, 1},   {1, -1, 0},   {1, 0, 0},     {1, 255, 255}, {1, 256, 255}, {1, 257, 254},
        {1, 511, 0},  {1, 512, 0},  {1, 513, 1},
        {2, -1, 255}, {2, 0, 0},    {2, 255, 255}, {2, 256, 0},   {2, 257, 1},   {2, 600, 88},
    };
    FillPreparation prep;
    for (const Case& c : cases) {
        FillStyle style;
        prepareGradientStyle(prep, style, unitLinear(c.spread), Matrix{}, 1);
        uint16_t index = 0;
        gradientIndices(*style.gradient, 0, c.x, 1, &index);
        EXPECT_EQ(index, c.index) << "spread " << int(c.spread) << " x " << c.x;
        // The painters take exactly that ramp entry.
        WideColor pixel{};
        // The arguments are the row and a one-pixel span [x, x + 1). Over a clear pixel the
        // painted result equals the ramp entry itself.
        style.compositeRun(style, &pixel, 0, c.x, c.x + 1);
        EXPECT_EQ(pixel, style.gradient->ramp->colors[c.index]);
    }
}

TEST(GradientSampling, AntialiasFactorOnlyScalesTheDeviceSpace) {
    FillPreparation prep;
    GradientFill g = unitLinear(1);
    g.type = fill_type::kFocalGradient;
    g.focalPoint = 100;
    FillStyle one;
    FillStyle four;
    prepareGradientStyle(prep, one, g, Matrix::fromFixed(65536, 0, 0, 65536, 3, 7), 1);
    // Factor 4 with scale 4 and translation (12, 28) = 4 × (3, 7) describes the same geometry, so
    // after the division by the factor the indices must be identical.
    prepareGradientStyle(prep, four, g, Matrix::fromFixed(4 * 65536, 0, 0, 4 * 65536, 12, 28), 4);
    for (int32_t y = -10; y < 300; y += 37) {
        uint16_t a[200], b[200];
        gradientIndices(*one.gradient, y, -20, 200, a);
        gradientIndices(*four.gradient, y, -20, 200, b);
        EXPECT_TRUE(std::equal(a, a + 200, b)) << y;
    }
}

TEST(GradientSampling, FocalPointIsClampedAndRadialEqualsFocalZero) {
    FillPreparation prep;
    GradientFill g = unitLinear(0);
    g.matrix = Matrix::fromFixed(1024, 0, 0, 1024, 256, 256);
    auto indicesOf = [&](uint8_t type, int16_t focal, uint8_t spread, int32_t y) {
        GradientFill copy = g;
        copy.type = type;
        copy.focalPoint = focal;
        copy.spreadInterpolation = static_cast<uint8_t>(spread << 2);
        FillStyle style;
        prepareGradientStyle(prep, style, copy, Matrix{}, 1);
        std::vector<uint16_t> out(256);
        gradientIndices(*style.gradient, y, 0, 256, out.data());
        std::vector<uint16_t> more(256);
        gradientIndices(*style.gradient, y, 256, 256, more.data());
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    for (int32_t y = 0; y < 512; y += 17) {
        // Focal points beyond ±250, up to the int16 minimum, must behave exactly like the clamp
        // limits.
        EXPECT_EQ(indicesOf(fill_type::kFocalGradient, 255, 0, y), indicesOf(fill_type::kFocalGradient, 250, 0, y));
        EXPECT_EQ(indicesOf(fill_type::kFocalGradient, -32768, 1, y), indicesOf(fill_type::kFocalGradient, -250, 1, y));
        // At the edge every position stays on the ramp (no NaN, nothing past the end).
        for (uint16_t i : indicesOf(fill_type::kFocalGradient, 250, 0, y)) {
            ASSERT_LE(i, 256);
        }
        const auto radial = indicesOf(fill_type::kRadialGradient, 0, 0, y);
        const auto focal = indicesOf(fill_type::kFocalGradient, 0, 0, y);
        for (size_t i = 0; i < radial.size(); ++i) {
            // The radial and focal paths compute independently, so with pad spread they need agree
            // only within one entry.
            ASSERT_LE(std::abs(int(radial[i]) - int(focal[i])), 1) << i << "," << y;
        }
        // Radial with reflect spread is drawn as focal with focal point 0.
        EXPECT_EQ(indicesOf(fill_type::kRadialGradient, 0, 1, y), indicesOf(fill_type::kFocalGradient, 0, 1, y));
    }
}

TEST(GradientSampling, DegenerateMatricesPaintNothingAndHugeOnesStayOnTheRamp) {
    struct Case {
        Matrix gradient;
        Matrix device;
        bool paints;
    };
    // The first four cases are singular: a zero gradient matrix, a zero column, equal columns with
    // determinant 0, and a zero device matrix. Such fills must paint nothing and report
    // transparency.
    const Case cases[] = {
        {Matrix::fromFixed(0, 0, 0, 0, 100, 100), Matrix{}, false},
        {Matrix::fromFixed(0, 0, 0, 65536, 0, 0), Matrix{}, false},
        {Matrix::fromFixed(65536, 65536, 65536, 65536, 0, 0), Matrix{}, false},
        {Matrix{}, Matrix::fromFixed(0, 0, 0, 0, 0, 0), false},
        // Huge and tiny but invertible: the inverse saturates and every pixel stays on the ramp.
        {Matrix::fromFloat(1e30, 0, 0, 1e30, 0, 0), Matrix::fromFloat(1e30, 0, 0, 1e30, 0, 0), true},
        {Matrix::fromFloat(1e-30, 0, 0, 1e-30, 0, 0), Matrix::fromFloat(1e-30, 0, 0, 1e-30, 0, 0), true},
        {Matrix::fromFixed(INT32_MAX, 0, 0, INT32_MAX, INT32_MAX, INT32_MIN), Matrix{}, true},
        {Matrix::fromFixed(1, 0, 0, 1, INT32_MAX, INT32_MAX), Matrix::fromFixed(INT32_MAX, 0, 0, INT32_MAX, 0, 0), true},
        {Matrix::fromFixed(1, 0, 0, -1, 0, 0), Matrix{}, true},
    };
    FillPreparation prep;
    const uint8_t types[] = {fill_type::kLinearGradient, fill_type::kRadialGradient, fill_type::kFocalGradient};
    for (const Case& c : cases) {
        for (uint8_t type : types) {
            for (uint8_t spread = 0; spread < 3; ++spread) {
                GradientFill g = unitLinear(spread);
                g.type = type;
                g.focalPoint = 200;
                g.matrix = c.gradient;
                FillStyle style;
                prepareGradientStyle(prep, style, g, c.device, 4);
                ASSERT_TRUE(style.isPrepared());
                const WideColor backdrop{1, 2, 3, 4};
                std::vector<WideColor> buffer(300, backdrop);
                // The run covers 300 pixels from x = -5000 on row 1000, matching the buffer
                // length, so any write would show.
                style.compositeRun(style, buffer.data(), 1000, -5000, -4700);
                if (!c.paints) {
                    EXPECT_TRUE(style.hasTransparency);
                    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [&](WideColor p) { return p == backdrop; }));
                    continue;
                }
                uint16_t indices[256];
                for (int32_t y : {-100000, 0, 100000}) {
                    gradientIndices(*style.gradient, y, -100000, 256, indices);
                    // Even with a saturated inverse, every index at these far-away rows must stay
                    // within the 257-entry ramp.
                    EXPECT_TRUE(std::all_of(indices, indices + 256, [](uint16_t i) { return i <= 256; }));
                }
            }
        }
    }
}

} // namespace
} // namespace vexel

// Fill painter benchmark: one 550x400 frame of each painter composited over a buffer, row by row
// in 256-pixel pieces as the rasterizer calls them. References in the same run evaluate the
// same pictures the obvious way, per pixel in double precision (the inverse mapping, the ramp
// position formula, a straight bilinear filter), to show what the integer stepping buys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "render/bitmap_image.h"
#include "render/bitmap_painter.h"
#include "render/blend_modes.h"
#include "render/color_transform_apply.h"
#include "render/fill_preparation.h"
#include "render/gradient_painter.h"
#include "render/gradient_ramp.h"
#include "render/span_functions.h"

namespace vexel {
namespace {

// Times each fill painter and span routine over a 550x400 frame of WideColor pixels, and every
// benchmark reports 220,000 items per iteration. Gradient and bitmap styles run both preparation
// steps once, before the timed loop. compositeFrame then drives them by handing compositeRun one
// piece of a row at a time. The buffer is never cleared between iterations, so each frame
// composites over the previous one. The gradient reference reuses the prepared ramp and device
// mapping, so only the per-pixel position work differs from the painter.
constexpr int32_t kWidth = 550;
constexpr int32_t kHeight = 400;

// Four stops at ratios 0, 80, 170 and 255, two of them partly transparent, so the over-blend
// cannot skip pixels as opaque.
GradientFill fourStops(uint8_t type, uint8_t spread) {
    GradientFill g;
    g.type = type;
    g.recordCount = 4;
    g.ratios = {0, 80, 170, 255};
    g.colors[0] = Color::fromRgba(255, 0, 0);
    g.colors[1] = Color::fromRgba(0, 255, 0, 200);
    g.colors[2] = Color::fromRgba(0, 0, 255);
    g.colors[3] = Color::fromRgba(255, 255, 0, 100);
    // The spread code is stored two bits up in spreadInterpolation, leaving the low two bits zero.
    g.spreadInterpolation = static_cast<uint8_t>(spread << 2);
    g.focalPoint = 128;
    // A 200-pixel square, rotated, centred in the frame (twips are pixels here).
    g.matrix = Matrix::fromFloat(200.0 / 32768 * 0.8, 200.0 / 32768 * 0.6, -200.0 / 32768 * 0.6, 200.0 / 32768 * 0.8,
                                 275, 200);
    return g;
}

struct PreparedGradient {
    FillPreparation prep;
    FillStyle style;
    // Runs the per-instance step with an identity matrix and a null third argument, then the
    // per-target step with a default FillTarget. This fills in the style's ramp and device
    // mapping, which the reference reads.
    explicit PreparedGradient(const GradientFill& g) {
        style.kind = FillKind::Gradient;
        style.gradient = std::make_shared<GradientFill>(g);
        static_cast<FillStylePreparer&>(prep).prepareForInstance(style, Matrix{}, nullptr);
        static_cast<FillTargetPreparer&>(prep).prepareForTarget(style, FillTarget{});
    }
};

void compositeFrame(const FillStyle& style, std::vector<WideColor>& buffer) {
    for (int32_t y = 0; y < kHeight; ++y) {
        WideColor* row = buffer.data() + static_cast<size_t>(y) * kWidth;
        // With kSpanPiece at 256, each 550-pixel row is split into pieces 0–256, 256–512 and
        // 512–550. The last piece is cut short by std::min.
        for (int32_t x = 0; x < kWidth; x += kSpanPiece) {
            // The row pointer is advanced to x, so compositeRun writes from the first pixel of its
            // piece. It also receives y and the piece's start and end columns.
            style.compositeRun(style, row + x, y, x, std::min(x + kSpanPiece, kWidth));
        }
    }
}

void BM_Gradient(benchmark::State& state) {
    const uint8_t types[] = {fill_type::kLinearGradient, fill_type::kRadialGradient, fill_type::kFocalGradient};
    // range(0) indexes the three gradient types, and range(1) is the spread code passed to
    // fourStops.
    PreparedGradient g(fourStops(types[state.range(0)], static_cast<uint8_t>(state.range(1))));
    std::vector<WideColor> buffer(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        compositeFrame(g.style, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// The argument product gives six runs: three types times two spreads.
BENCHMARK(BM_Gradient)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"type", "spread"});

// Reference: each pixel mapped through the inverse in double and its position computed from the
// formula, then spread and composited.
void BM_GradientReference(benchmark::State& state) {
    const uint8_t types[] = {fill_type::kLinearGradient, fill_type::kRadialGradient, fill_type::kFocalGradient};
    const GradientFill fill = fourStops(types[state.range(0)], static_cast<uint8_t>(state.range(1)));
    PreparedGradient g(fill);
    const GradientRamp& ramp = *g.style.gradient->ramp;
    const FillMapping& m = g.style.gradient->toDevice;
    // Determinant of the 2x2 part of the mapping, used to invert it in closed form below.
    const double det = m.a * m.d - m.b * m.c;
    const bool focal = isFocalGradient(fill);
    const double f = focal ? clampedFocalPoint(fill) / 256.0 : 0.0;
    // For a radial fill f is 0, which makes w equal to 1. If the clamped focal point stays 128, f
    // = 0.5 and w = 4/3.
    const double w = 1.0 / (1.0 - f * f);
    const GradientSpread spread = gradientSpread(fill);
    std::vector<WideColor> buffer(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const double px = x - m.tx, py = y - m.ty;
                // Inverse mapping, divided by 16384 so that the square's edges fall at u = ±1.
                const double u = (m.d * px - m.c * py) / det / 16384.0;
                const double v = (-m.b * px + m.a * py) / det / 16384.0;
                int64_t position;
                if (fill.type == fill_type::kLinearGradient) {
                    // u = -1 gives 0, u = 0 gives 128, and u = 1 gives 256.
                    position = static_cast<int64_t>(std::floor(128.0 + u * 128.0));
                } else {
                    // With f = 0 the term a vanishes and the position becomes floor(256·√(u²+v²) +
                    // 0.5). For example, u = 0.6 and v = 0.8 give 256. At the focal point itself
                    // (u = f, v = 0) the position is 0.
                    const double a = w * f * (u - f);
                    position = static_cast<int64_t>(
                        std::floor(256.0 * (a + std::sqrt(w * ((u - f) * (u - f) + v * v) + a * a)) + 0.5));
                }
                WideColor& out = buffer[static_cast<size_t>(y) * kWidth + x];
                // spreadIndex folds the unbounded position into a ramp index using the fill's
                // spread. The ramp colour is then blended over the pixel already in the buffer.
                out = blendOver(ramp.colors[spreadIndex(position, spread)], out);
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_GradientReference)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"type", "spread"});

// A fixed-seed linear congruential generator makes the 64x64 image identical on every run.
std::unique_ptr<BitmapImage> noiseImage() {
    auto image = BitmapImage::create(BitmapFormat::Bgra32, 64, 64);
    uint32_t seed = 1;
    for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Keeps the upper 24 bits of the seed and forces the high byte to 0xFF.
            image->setPixel32(x, y, (seed >> 8) | 0xFF000000u);
        }
    }
    return image;
}

void BM_Bitmap(benchmark::State& state) {
    CharacterEntry entry;
    // The entry owns the decoded image, and fill->bitmap only points at it. The entry is a local,
    // so it stays alive for the whole timed loop.
    entry.decoded = noiseImage();
    FillPreparation prep;
    FillStyle style;
    auto fill = std::make_shared<BitmapFill>();
    fill->fillType = state.range(1) ? fill_type::kRepeatingBitmap : fill_type::kClippedBitmap;
    fill->bitmap = &entry;
    // Scales the 64-pixel image by about 3.1 with a slight rotation, so each texel covers several
    // output pixels and the filter is exercised.
    fill->matrix = Matrix::fromFloat(3.1, 0.4, -0.4, 3.1, 17, 9);
    style.kind = FillKind::Bitmap;
    style.bitmap = fill;
    static_cast<FillStylePreparer&>(prep).prepareForInstance(style, Matrix{}, nullptr);
    FillTarget target;
    target.smoothing = state.range(0) != 0;
    static_cast<FillTargetPreparer&>(prep).prepareForTarget(style, target);
    std::vector<WideColor> buffer(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        compositeFrame(style, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// Four runs: smoothing off or on, each with a clipped and a repeating bitmap.
BENCHMARK(BM_Bitmap)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"smooth", "repeat"});

void BM_ColorTransformTable(benchmark::State& state) {
    ColorTransform t;
    t.redMultiplier = 300;
    t.alphaMultiplier = 200;
    t.blueAddend = -20;
    const ColorTransformTable table(t, ColorTransformTable::Source::MayHaveAlpha);
    std::vector<WideColor> buffer(static_cast<size_t>(kWidth) * kHeight, WideColor{20, 40, 60, 128});
    for (auto _ : state) {
        // Copies the input each iteration so the table always sees the same pixels. The copy is
        // counted in the timing.
        std::vector<WideColor> work = buffer;
        table.apply(work.data(), static_cast<int32_t>(work.size()));
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ColorTransformTable);

void BM_BlendMode(benchmark::State& state) {
    const BlendMode mode = blendModeFromCode(static_cast<uint8_t>(state.range(0)));
    std::vector<WideColor> source(static_cast<size_t>(kWidth) * kHeight, WideColor{20, 40, 60, 128});
    std::vector<WideColor> destination(source.size(), WideColor{200, 100, 50, 255});
    for (auto _ : state) {
        // The destination is not reset between iterations, so each pass blends onto the previous
        // pass's result.
        blendSpan(mode, source.data(), destination.data(), static_cast<int32_t>(source.size()));
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// Three runs, one per blend mode code passed to blendModeFromCode.
BENCHMARK(BM_BlendMode)->Arg(1)->Arg(3)->Arg(13);

} // namespace
} // namespace vexel

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();

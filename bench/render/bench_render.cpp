// Rasterizer benchmark: 3,000 random triangles (a third with one curved side, half of them
// translucent) at 1280x720 with the solid painter, at factors 1, 2 and 4, on the calling
// thread alone and with every worker of the shared pool. References in the same run:
// - BM_BoundingBoxFill: each shape's bounding box filled opaquely, back to front; the memory
//   traffic of the same overdraw with no edge work at all.
// - BM_NaiveTriangleFill: each triangle filled on its own by a textbook scanline (one sample at
//   the pixel centre, x from floating-point edge equations, translucent shapes blended) — the
//   simplest correct non-anti-aliased fill, to compare with factor 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/render_workers.h"
#include "render/span_functions.h"

namespace vexel {
namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr int32_t kShapes = 3000;

// One triangle in pixels. The three corners are given as parallel x and y arrays. A bulge of
// exactly 0 marks side 0 as straight.
struct Shape {
    // Corners in pixels; side 0 (a to b) may bulge by `bulge` pixels sideways as a quadratic.
    double x[3];
    double y[3];
    double bulge;
    Color color;
};

std::vector<Shape> makeShapes() {
    // The fixed seed gives every benchmark and every factor the same 3,000 shapes.
    std::mt19937 random(42);
    // Centres reach 20 pixels past each border, so some shapes are clipped. Each corner lies
    // within r of the centre on each axis, with r between 4 and 120.
    std::uniform_real_distribution<double> px(-20, kWidth + 20), py(-20, kHeight + 20), size(4, 120), unit(0, 1);
    std::vector<Shape> shapes;
    for (int32_t i = 0; i < kShapes; ++i) {
        Shape s{};
        const double cx = px(random), cy = py(random), r = size(random);
        for (int k = 0; k < 3; ++k) {
            s.x[k] = cx + (unit(random) - 0.5) * 2 * r;
            s.y[k] = cy + (unit(random) - 0.5) * 2 * r;
        }
        // About a third of the shapes get a bulge in -r/2..r/2; the rest keep side 0 straight.
        s.bulge = unit(random) < 0.33 ? (unit(random) - 0.5) * r : 0;
        const auto channel = [&] { return static_cast<uint8_t>(unit(random) * 255); };
        // Half of the shapes are opaque. The rest take an alpha of unit * 255 truncated, so 0 to
        // 254.
        s.color = Color::fromRgba(channel(), channel(), channel(), unit(random) < 0.5 ? 255 : channel());
        shapes.push_back(s);
    }
    return shapes;
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = makeShapes();
    return all;
}

// The shapes as edge lists in sub-pixels of one factor.
struct EdgeScene {
    // Deques keep element addresses stable while elements are appended. This matters because
    // objects and the edges' next and fill0 pointers point into them.
    std::deque<FillStyle> styles;
    std::deque<EdgeRecord> edges;
    std::vector<std::pair<EdgeRecord*, FillStyle*>> objects;
};

// Rounds the endpoints to integer sub-pixels, drops edges that are horizontal after rounding, and
// orients the edge downward. It then prepends the edge to the list at head. For example, an edge
// from (10,30) to (4,12) is stored as (4,12) to (10,30) with direction -1.
void addEdge(EdgeScene& scene, FillStyle* style, double x0, double y0, double cx, double cy, double x1, double y1,
             bool straight, EdgeRecord*& head) {
    int32_t ix0 = static_cast<int32_t>(std::lround(x0)), iy0 = static_cast<int32_t>(std::lround(y0));
    int32_t ix1 = static_cast<int32_t>(std::lround(x1)), iy1 = static_cast<int32_t>(std::lround(y1));
    if (iy0 == iy1) {
        return;
    }
    int8_t direction = 1;
    if (iy1 < iy0) {
        std::swap(ix0, ix1);
        std::swap(iy0, iy1);
        direction = -1;
    }
    EdgeRecord& edge = scene.edges.emplace_back();
    edge.x0 = ix0;
    edge.y0 = iy0;
    edge.x1 = ix1;
    edge.y1 = iy1;
    edge.cx = static_cast<int32_t>(std::lround(cx));
    // Clamping the rounded control y into the endpoints' span keeps the quadratic monotonic in y
    // even after rounding.
    edge.cy = std::clamp(static_cast<int32_t>(std::lround(cy)), iy0, iy1);
    edge.straight = straight ? 1 : 0;
    edge.rule = EdgeRule::EvenOdd;
    edge.direction = direction;
    edge.fill0 = style;
    edge.next = head;
    head = &edge;
}

const EdgeScene& edgeScene(int32_t factor) {
    // Scenes are built lazily and indexed by the factor itself, so only slots 1, 2 and 4 of the
    // five are used. A slot counts as built once it has objects.
    static std::deque<EdgeScene> scenes(5);
    EdgeScene& scene = scenes[static_cast<size_t>(factor)];
    if (!scene.objects.empty()) {
        return scene;
    }
    for (const Shape& s : shapes()) {
        FillStyle& style = scene.styles.emplace_back();
        style.color = WideColor::premultiplied(s.color);
        style.hasTransparency = s.color.alpha() < 255;
        style.fillOrder = 1;
        EdgeRecord* head = nullptr;
        // Coordinates are in pixels, and multiplying by the factor gives sub-pixels. For example,
        // 100.3 at factor 4 becomes 401.2, which rounds to 401.
        const double f = factor;
        // Side 0 as a quadratic whose control point moves sideways; the curve stays monotonic in y
        // because the control point's y is the middle of the side.
        const double mx = (s.x[0] + s.x[1]) / 2 + s.bulge, my = (s.y[0] + s.y[1]) / 2;
        addEdge(scene, &style, s.x[0] * f, s.y[0] * f, mx * f, my * f, s.x[1] * f, s.y[1] * f, s.bulge == 0, head);
        for (int k = 1; k < 3; ++k) {
            // n is the next corner, so sides 1 (b to c) and 2 (c to a) close the triangle. Their
            // control point is the side's midpoint, and they are flagged straight.
            const int n = (k + 1) % 3;
            addEdge(scene, &style, s.x[k] * f, s.y[k] * f, (s.x[k] + s.x[n]) / 2 * f, (s.y[k] + s.y[n]) / 2 * f,
                    s.x[n] * f, s.y[n] * f, true, head);
        }
        scene.objects.emplace_back(head, &style);
    }
    return scene;
}

void BM_Rasterize(benchmark::State& state) {
    const int32_t factor = static_cast<int32_t>(state.range(0));
    const bool pool = state.range(1) != 0;
    const EdgeScene& scene = edgeScene(factor);
    OffscreenBitmap bitmap(kWidth, kHeight);
    Rasterizer rasterizer;
    // With the pool, rendering can use all shared workers; without it, it runs on the calling
    // thread only.
    rasterizer.setWorkers(pool ? &RenderWorkers::shared() : nullptr, pool ? RenderWorkers::kMaxWorkers : 0);
    for (auto _ : state) {
        // Target, background and every object are set again in each iteration, so each timed frame
        // includes this set-up as well as render.
        rasterizer.setTarget(bitmap.target(), nullptr, factor);
        rasterizer.setBackground(Color::fromRgba(255, 255, 255));
        for (const auto& [edges, style] : scene.objects) {
            rasterizer.addObject(edges, style);
        }
        rasterizer.render();
        benchmark::DoNotOptimize(bitmap.pixels().data());
    }
    // The band count comes from the last render only.
    state.counters["bands"] = rasterizer.lastBandCount();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Six runs: factors 1, 2 and 4, each alone and pooled. Real time is used because pooled work runs
// on other threads.
BENCHMARK(BM_Rasterize)
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->ArgNames({"factor", "pool"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BoundingBoxFill(benchmark::State& state) {
    OffscreenBitmap bitmap(kWidth, kHeight);
    // Writes straight into the bitmap's pixels, bypassing the rasterizer.
    std::vector<uint32_t>& pixels = const_cast<std::vector<uint32_t>&>(bitmap.pixels());
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        for (const Shape& s : shapes()) {
            // floor and ceil cover every pixel the box touches, and the box is clipped to the
            // bitmap. For a shape off the left or right edge x1 can fall below x0, and the
            // std::max below then makes the row fill empty.
            const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(*std::min_element(s.x, s.x + 3))));
            const int32_t x1 = std::min(kWidth, static_cast<int32_t>(std::ceil(*std::max_element(s.x, s.x + 3))));
            const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(*std::min_element(s.y, s.y + 3))));
            const int32_t y1 = std::min(kHeight, static_cast<int32_t>(std::ceil(*std::max_element(s.y, s.y + 3))));
            for (int32_t y = y0; y < y1; ++y) {
                // Writes the raw colour value opaquely, whatever its alpha, with no blending.
                std::fill(pixels.begin() + y * kWidth + x0, pixels.begin() + y * kWidth + std::max(x0, x1), s.color.value);
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoundingBoxFill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NaiveTriangleFill(benchmark::State& state) {
    OffscreenBitmap bitmap(kWidth, kHeight);
    std::vector<uint32_t>& pixels = const_cast<std::vector<uint32_t>&>(bitmap.pixels());
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        for (const Shape& s : shapes()) {
            const WideColor color = WideColor::premultiplied(s.color);
            // Rows are chosen by centre: row y is filled when y + 0.5 lies in [min, max). For
            // example, a minimum of 10.2 gives ceil(9.7) = 10, whose centre 10.5 is inside.
            const int32_t top = std::max(0, static_cast<int32_t>(std::ceil(*std::min_element(s.y, s.y + 3) - 0.5)));
            const int32_t bottom = std::min(kHeight, static_cast<int32_t>(std::ceil(*std::max_element(s.y, s.y + 3) - 0.5)));
            for (int32_t y = top; y < bottom; ++y) {
                const double sy = y + 0.5;
                double xs[3];
                int n = 0;
                for (int k = 0; k < 3; ++k) {
                    const int m = (k + 1) % 3;
                    // A side crosses the centre line when exactly one endpoint is at or above it.
                    // The half-open test counts a vertex on the line once, so a row gets 0 or 2
                    // crossings. The bulge is ignored here.
                    if ((s.y[k] <= sy) != (s.y[m] <= sy)) {
                        xs[n++] = s.x[k] + (sy - s.y[k]) * (s.x[m] - s.x[k]) / (s.y[m] - s.y[k]);
                    }
                }
                if (n < 2) {
                    continue;
                }
                // The same centre rule applies across the row: pixel x is filled when x + 0.5 lies
                // in [left, right).
                const int32_t x0 = std::max(0, static_cast<int32_t>(std::ceil(std::min(xs[0], xs[1]) - 0.5)));
                const int32_t x1 = std::min(kWidth, static_cast<int32_t>(std::ceil(std::max(xs[0], xs[1]) - 0.5)));
                uint32_t* row = pixels.data() + static_cast<size_t>(y) * kWidth;
                // An opaque colour is packed once and filled in bulk. A translucent one is blended
                // over each existing pixel in turn.
                if (color.isOpaque()) {
                    std::fill(row + x0, row + std::max(x0, x1), packBgra(color));
                } else {
                    for (int32_t x = x0; x < x1; ++x) {
                        row[x] = packBgra(blendOver(color, unpackBgra(row[x])));
                    }
                }
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NaiveTriangleFill)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vexel

BENCHMARK_MAIN();

// Bands and hostile input: the same random scene rendered with 1, 2, 3, 4 and 16 bands gives the
// same bytes at every factor, with and without the whole-pixel path; the process-wide pool keeps
// a processor for the calling thread; huge coordinates, thousands of edges on one row, zero-height
// and over-tall edges and stacks beyond every limit render without harm.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <vector>

#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/render_workers.h"
#include "render/rasterizer_scene.h"

namespace vexel {
namespace {

using test::TestObject;

struct Scene {
    std::vector<std::unique_ptr<TestObject>> objects;
    std::vector<std::vector<FillStyle*>> chains;
};

Scene randomScene(uint32_t seed, int32_t width, int32_t height, int32_t factor) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> xs(-20 * factor, (width + 20) * factor);
    std::uniform_int_distribution<int32_t> ys(-20 * factor, (height + 20) * factor);
    std::uniform_int_distribution<int32_t> byte(0, 255);
    std::uniform_int_distribution<int32_t> percent(0, 99);
    Scene scene;
    FillStyle* mask = nullptr;
    for (int32_t i = 0; i < 60; ++i) {
        auto& object = scene.objects.emplace_back(std::make_unique<TestObject>());
        std::vector<FillStyle*> chain;
        FillStyle* style;
        if (i % 20 == 5) {
            style = mask = object->addMask();
        } else {
            const uint8_t alpha = percent(random) < 50 ? 255 : static_cast<uint8_t>(byte(random));
            style = object->addSolid(Color::fromRgba(static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                                                     static_cast<uint8_t>(byte(random)), alpha));
            if (mask != nullptr && percent(random) < 30) {
                chain.push_back(mask);
            }
        }
        const EdgeRule rule = percent(random) < 50 ? EdgeRule::NonZero : EdgeRule::EvenOdd;
        if (percent(random) < 25) {
            // Pixel-aligned rectangles exercise the whole-pixel path.
            const int32_t x0 = xs(random) & ~3, y0 = ys(random) & ~3;
            object->rect(style, x0, y0, x0 + (percent(random) + 4) * factor * 2, y0 + (percent(random) + 4) * factor * 2);
        } else {
            std::vector<std::pair<int32_t, int32_t>> points;
            for (int32_t p = 0; p < 3 + percent(random) % 4; ++p) {
                points.emplace_back(xs(random), ys(random));
            }
            for (size_t p = 0; p < points.size(); ++p) {
                const auto [x0, y0] = points[p];
                const auto [x1, y1] = points[(p + 1) % points.size()];
                if (y0 == y1) {
                    continue;
                }
                if (percent(random) < 50) {
                    object->curve(style, nullptr, rule, x0, y0, (x0 + x1) / 2 + percent(random) - 50, (y0 + y1) / 2, x1, y1);
                } else {
                    object->line(style, nullptr, rule, x0, y0, x1, y1);
                }
            }
        }
        scene.chains.push_back(chain);
    }
    return scene;
}

RenderWorkers& testPool() {
    static RenderWorkers pool(RenderWorkers::kMaxWorkers);
    return pool;
}

std::vector<uint32_t> renderWithWorkers(Scene& scene, int32_t width, int32_t height, int32_t factor, int32_t workers,
                                        WholePixelPath path, int32_t* bands) {
    OffscreenBitmap bitmap(width, height, 0xFF808080u);
    Rasterizer rasterizer;
    rasterizer.setWorkers(&testPool(), workers);
    rasterizer.setWholePixelPath(path);
    EXPECT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, factor));
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        rasterizer.addObject(scene.objects[i]->edges(), scene.objects[i]->styles(), scene.chains[i]);
    }
    rasterizer.render();
    *bands = rasterizer.lastBandCount();
    return bitmap.pixels();
}

TEST(RasterizerBands, SameBytesForAnyNumberOfBands) {
    constexpr int32_t kWidth = 203, kHeight = 157;
    for (int32_t factor : {1, 2, 4}) {
        for (uint32_t seed : {1u, 2u}) {
            Scene scene = randomScene(seed * 7 + static_cast<uint32_t>(factor), kWidth, kHeight, factor);
            int32_t bands = 0;
            const std::vector<uint32_t> single =
                renderWithWorkers(scene, kWidth, kHeight, factor, 0, WholePixelPath::Enabled, &bands);
            ASSERT_EQ(bands, 1);
            for (int32_t workers : {1, 2, 3, 15}) {
                EXPECT_EQ(renderWithWorkers(scene, kWidth, kHeight, factor, workers, WholePixelPath::Enabled, &bands), single)
                    << "factor " << factor << " workers " << workers;
                EXPECT_EQ(bands, workers + 1);
            }
            // The whole-pixel path gives the same bytes as the sub-row path.
            EXPECT_EQ(renderWithWorkers(scene, kWidth, kHeight, factor, 3, WholePixelPath::Disabled, &bands), single)
                << "factor " << factor;
        }
    }
}

// The process-wide pool keeps one processor for the calling thread: with one processor no
// worker is used.
TEST(RasterizerBands, SharedPoolLeavesOneProcessorToTheCaller) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    const int32_t processors = CPU_COUNT(&set);
    EXPECT_EQ(RenderWorkers::shared().threadCount(), std::min(processors - 1, RenderWorkers::kMaxWorkers));

    TestObject object;
    object.rect(object.addSolid(Color::fromRgba(1, 2, 3)), 0, 0, 64, 64);
    OffscreenBitmap bitmap(16, 16);
    Rasterizer rasterizer;
    ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, 4));
    rasterizer.addObject(object.edges(), object.styles());
    rasterizer.render();
    EXPECT_EQ(rasterizer.lastBandCount(), std::min(processors, RenderWorkers::kMaxWorkers + 1));
    EXPECT_EQ(bitmap.pixel(15, 15), 0xFF010203u);
}

// Hostile edge sets finish, stay inside the target and draw what is sane in them.
TEST(RasterizerBands, HostileInput) {
    TestObject object;
    FillStyle* fill = object.addSolid(Color::fromRgba(0, 200, 0));
    FillStyle* glass = object.addSolid(Color::fromRgba(200, 0, 0, 3), 2);
    // Extreme coordinates, straight and curved, including a curve 2^32 sub-rows tall.
    object.line(fill, nullptr, EdgeRule::EvenOdd, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    object.line(fill, nullptr, EdgeRule::EvenOdd, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX);
    object.curve(fill, nullptr, EdgeRule::EvenOdd, INT32_MIN, INT32_MIN, INT32_MAX, 0, INT32_MIN, INT32_MAX);
    object.curve(fill, nullptr, EdgeRule::NonZero, 5, -100000, INT32_MAX, INT32_MAX, 7, INT32_MAX);
    // Zero-height edges, a control point outside its edge, a direction and rule out of range.
    object.line(fill, nullptr, EdgeRule::EvenOdd, 0, 40, 400, 40);
    object.curve(fill, nullptr, EdgeRule::EvenOdd, 10, 10, 50, 900, 30, 20)->direction = 77;
    object.line(fill, fill, static_cast<EdgeRule>(9), 11, 3, 12, 90);
    // Thousands of edges starting on one row, and 300 translucent layers over one pixel column.
    for (int32_t i = 0; i < 5000; ++i) {
        object.line(i % 2 == 0 ? fill : glass, nullptr, EdgeRule::NonZero, i % 200, 17, (i * 7) % 250, 200);
    }
    std::vector<std::unique_ptr<TestObject>> layers;
    for (int32_t i = 0; i < 300; ++i) {
        auto& layer = layers.emplace_back(std::make_unique<TestObject>());
        layer->rect(layer->addSolid(Color::fromRgba(0, 0, 255, 1)), 0, 0, 16, 256);
    }
    for (int32_t factor : {1, 2, 4}) {
        OffscreenBitmap bitmap(64, 48);
        Rasterizer rasterizer;
        rasterizer.setWorkers(&testPool(), 3);
        ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, factor));
        rasterizer.addObject(object.edges(), object.styles());
        for (auto& layer : layers) {
            rasterizer.addObject(layer->edges(), layer->styles());
        }
        rasterizer.render();
        // Every pixel keeps alpha within range and colour within alpha.
        for (uint32_t pixel : bitmap.pixels()) {
            const uint32_t alpha = pixel >> 24;
            ASSERT_LE(pixel & 0xFF, alpha);
            ASSERT_LE((pixel >> 8) & 0xFF, alpha);
            ASSERT_LE((pixel >> 16) & 0xFF, alpha);
        }
    }
}

// Targets and rectangles the rasterizer refuses.
TEST(RasterizerBands, RefusedTargets) {
    OffscreenBitmap bitmap(8, 8);
    Rasterizer rasterizer;
    EXPECT_FALSE(rasterizer.setTarget(RasterTarget{}, nullptr, 4));
    const PixelRect outside{20, 20, 30, 30};
    EXPECT_FALSE(rasterizer.setTarget(bitmap.target(), &outside, 4));
    RasterTarget huge = bitmap.target();
    huge.width = 1 << 20;
    huge.stride = static_cast<ptrdiff_t>(huge.width) * 4;
    EXPECT_FALSE(rasterizer.setTarget(huge, nullptr, 4));
    // Nothing is drawn, and nothing breaks, without a target.
    TestObject object;
    object.rect(object.addSolid(Color::fromRgba(1, 2, 3)), 0, 0, 8, 8);
    EXPECT_FALSE(rasterizer.addObject(object.edges(), object.styles()));
    rasterizer.render();
}

} // namespace
} // namespace vexel

// The rasterizer against a slow reference that decides every sample on its own: for each sample
// it finds the edges whose exact crossing (in double precision) rounds to or left of it, applies
// the edge rules, orders the styles that are in by object and fill order, and composites them.
// Random scenes of lines and curves, masks, two-sided edges and deep translucent stacks must
// agree with it at every factor sample by sample, except
// at samples where an edge's exact crossing lies within a stated tolerance of the rounding
// boundary (the stepped edges round there either way).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/span_functions.h"
#include "render/rasterizer_scene.h"

namespace vexel {
namespace {

using test::TestObject;

struct SceneObject {
    std::unique_ptr<TestObject> object;
    // Masks that must all be in for the object's styles to show.
    std::vector<FillStyle*> chain = {};
};

// Exact crossing of an edge with sub-row y, and how far off the stepped x may be.
double crossing(const EdgeRecord& e, double y) {
    if (e.straight != 0) {
        return e.x0 + (static_cast<double>(e.x1) - e.x0) * (y - e.y0) / (static_cast<double>(e.y1) - e.y0);
    }
    const double a = static_cast<double>(e.y0) - 2.0 * e.cy + e.y1;
    const double b = 2.0 * (static_cast<double>(e.cy) - e.y0);
    const double c = e.y0 - y;
    double t;
    if (std::abs(a) < 1e-9) {
        t = -c / b;
    } else {
        const double root = std::sqrt(std::max(0.0, b * b - 4 * a * c));
        t = (-b + root) / (2 * a);
        if (t < -1e-9 || t > 1 + 1e-9) {
            t = (-b - root) / (2 * a);
        }
    }
    t = std::clamp(t, 0.0, 1.0);
    return (1 - t) * (1 - t) * e.x0 + 2 * t * (1 - t) * e.cx + t * t * e.x1;
}

// Collects the visible styles of every sample from the rasterizer's runs.
class SampleGrid : public RunObserver {
public:
    SampleGrid(int32_t width, int32_t height) : m_width(width), m_samples(static_cast<size_t>(width) * height) {}
    void onRun(int32_t row, int32_t x0, int32_t x1, std::span<const FillStyle* const> visible) override {
        for (int32_t x = x0; x < x1; ++x) {
            m_samples[static_cast<size_t>(row) * m_width + x].assign(visible.begin(), visible.end());
        }
    }
    const std::vector<const FillStyle*>& at(int32_t x, int32_t y) const {
        return m_samples[static_cast<size_t>(y) * m_width + x];
    }

private:
    int32_t m_width;
    std::vector<std::vector<const FillStyle*>> m_samples;
};

struct ReferenceSample {
    std::vector<const FillStyle*> visible;
    bool ambiguous = false;
};

ReferenceSample referenceSample(const std::vector<SceneObject>& objects, int32_t x, int32_t y, int32_t limit,
                                double curveTolerance) {
    struct State {
        uint64_t order;
        int32_t count;
        const std::vector<FillStyle*>* chain;
    };
    std::map<const FillStyle*, State> states;
    ReferenceSample sample;
    for (size_t index = 0; index < objects.size(); ++index) {
        // An object whose styles are all fully transparent solids is not drawn at all.
        bool invisible = true;
        for (FillStyle* style = objects[index].object->styles(); style != nullptr; style = style->next) {
            invisible = invisible && style->kind == FillKind::Solid && style->color.alpha == 0;
        }
        if (invisible) {
            continue;
        }
        for (FillStyle* style = objects[index].object->styles(); style != nullptr; style = style->next) {
            states[style] = State{(static_cast<uint64_t>(index) << 32) | style->fillOrder, 0, &objects[index].chain};
        }
        for (const EdgeRecord* e = objects[index].object->edges(); e != nullptr; e = e->next) {
            if (y < e->y0 || y >= e->y1) {
                continue;
            }
            const double exact = crossing(*e, y);
            const double tolerance = e->straight != 0 ? 0.01 + (e->y1 - e->y0) / 65536.0 : curveTolerance;
            const double boundary = x + 0.5;
            if (std::abs(exact - boundary) < tolerance) {
                sample.ambiguous = true;
            }
            if (std::floor(exact + 0.5) > x) {
                continue;
            }
            if (e->rule == EdgeRule::NonZero) {
                states[e->fill0].count += e->direction;
            } else {
                states[e->fill0].count ^= 1;
                if (e->rule == EdgeRule::TwoSided && e->fill1 != nullptr) {
                    states[e->fill1].count ^= 1;
                }
            }
        }
    }
    std::vector<std::pair<uint64_t, const FillStyle*>> in;
    for (const auto& [style, state] : states) {
        if (state.count == 0 || style->kind == FillKind::ClipMask) {
            continue;
        }
        bool masksIn = true;
        for (const FillStyle* mask : *state.chain) {
            masksIn = masksIn && states[mask].count != 0;
        }
        if (masksIn) {
            in.emplace_back(state.order, style);
        }
    }
    std::sort(in.rbegin(), in.rend());
    for (const auto& [order, style] : in) {
        if (static_cast<int32_t>(sample.visible.size()) < limit) {
            sample.visible.push_back(style);
        } else {
            sample.visible.back() = style;
        }
        if (!style->hasTransparency) {
            break;
        }
    }
    return sample;
}

WideColor compositeOverZero(const std::vector<const FillStyle*>& visible) {
    WideColor color;
    for (auto it = visible.rbegin(); it != visible.rend(); ++it) {
        color = blendOver((*it)->color, color);
    }
    return color;
}

// Random scenes: polygons of lines and sideways-bulging curves with one-sided even-odd or
// non-zero edges, some two-sided edges between two styles of an object (sometimes the same style
// on both sides), a mask object that later objects may be clipped by, and now and then a pile of
// 30 translucent layers, deeper than the anti-aliased stack limit.
std::vector<SceneObject> randomScene(std::mt19937& random, int32_t width, int32_t height, int32_t factor) {
    std::uniform_int_distribution<int32_t> xs(-8 * factor, (width + 8) * factor);
    std::uniform_int_distribution<int32_t> ys(-8 * factor, (height + 8) * factor);
    std::uniform_int_distribution<int32_t> byte(0, 255);
    std::uniform_int_distribution<int32_t> small(0, 99);
    auto randomPath = [&] {
        std::vector<std::pair<int32_t, int32_t>> path;
        const int32_t points = 3 + small(random) % 5;
        for (int32_t p = 0; p < points; ++p) {
            path.emplace_back(xs(random), ys(random));
        }
        return path;
    };
    auto addPath = [&](TestObject& object, FillStyle* fill0, FillStyle* fill1, EdgeRule rule) {
        const auto path = randomPath();
        for (size_t p = 0; p < path.size(); ++p) {
            const auto [x0, y0] = path[p];
            const auto [x1, y1] = path[(p + 1) % path.size()];
            if (y0 == y1) {
                continue;
            }
            if (small(random) < 40 && std::abs(y1 - y0) <= 256) {
                // A curve bulging sideways stays monotonic in y.
                const int32_t bulge = (small(random) - 50) * factor / 4;
                object.curve(fill0, fill1, rule, x0, y0, (x0 + x1) / 2 + bulge, (y0 + y1) / 2, x1, y1);
            } else {
                object.line(fill0, fill1, rule, x0, y0, x1, y1);
            }
        }
    };
    auto randomColor = [&](int32_t opaquePercent) {
        const uint8_t alpha = small(random) < opaquePercent ? 255 : static_cast<uint8_t>(byte(random));
        return Color::fromRgba(static_cast<uint8_t>(byte(random)), static_cast<uint8_t>(byte(random)),
                               static_cast<uint8_t>(byte(random)), alpha);
    };

    std::vector<SceneObject> objects;
    FillStyle* mask = nullptr;
    if (small(random) < 50) {
        SceneObject& scene = objects.emplace_back(SceneObject{std::make_unique<TestObject>()});
        mask = scene.object->addMask();
        addPath(*scene.object, mask, nullptr, small(random) < 50 ? EdgeRule::NonZero : EdgeRule::EvenOdd);
    }
    if (small(random) < 20) {
        for (int32_t i = 0; i < 30; ++i) {
            SceneObject& scene = objects.emplace_back(SceneObject{std::make_unique<TestObject>()});
            scene.object->rect(scene.object->addSolid(randomColor(i == 0 ? 100 : 0)), xs(random) / 4, ys(random) / 4,
                               width * factor - xs(random) / 4, height * factor - ys(random) / 4);
        }
    }
    const int32_t objectCount = 1 + small(random) % 5;
    for (int32_t i = 0; i < objectCount; ++i) {
        SceneObject& scene = objects.emplace_back(SceneObject{std::make_unique<TestObject>()});
        TestObject& object = *scene.object;
        if (mask != nullptr && small(random) < 50) {
            scene.chain.push_back(mask);
        }
        const EdgeRule rule = small(random) < 40 ? EdgeRule::NonZero : EdgeRule::EvenOdd;
        const int32_t styleCount = 1 + small(random) % 3;
        std::vector<uint32_t> fillOrders = {1, 2, 3};
        std::shuffle(fillOrders.begin(), fillOrders.end(), random);
        std::vector<FillStyle*> styles;
        for (int32_t s = 0; s < styleCount; ++s) {
            styles.push_back(object.addSolid(randomColor(50), fillOrders[static_cast<size_t>(s)]));
            addPath(object, styles.back(), nullptr, rule);
        }
        if (rule == EdgeRule::EvenOdd && small(random) < 50) {
            FillStyle* other = styles[static_cast<size_t>(small(random)) % styles.size()];
            addPath(object, styles.front(), small(random) < 20 ? styles.front() : other, EdgeRule::TwoSided);
        }
    }
    return objects;
}

TEST(RasterizerReference, RandomScenesMatchPerSampleReference) {
    constexpr int32_t kWidth = 40, kHeight = 32, kScenes = 150;
    std::mt19937 random(20261213);
    int64_t checkedSamples = 0, ambiguousSamples = 0, exactPixels = 0;
    for (int32_t iteration = 0; iteration < kScenes; ++iteration) {
        const int32_t factor = iteration % 3 == 0 ? 1 : iteration % 3 == 1 ? 2 : 4;
        const int32_t shift = factor == 4 ? 2 : factor == 2 ? 1 : 0;
        // Stepped curves may be off by up to a sub-pixel.
        const double curveTolerance = 1.0;
        std::vector<SceneObject> objects = randomScene(random, kWidth, kHeight, factor);
        SampleGrid grid(kWidth * factor, kHeight * factor);
        OffscreenBitmap bitmap(kWidth, kHeight);
        Rasterizer rasterizer;
        rasterizer.setWorkers(nullptr, 0);
        rasterizer.setMovieVersion(10);
        rasterizer.setRunObserver(&grid);
        ASSERT_TRUE(rasterizer.setTarget(bitmap.target(TargetBackdrop::StartsTransparent), nullptr, factor));
        for (SceneObject& scene : objects) {
            rasterizer.addObject(scene.object->edges(), scene.object->styles(), scene.chain);
        }
        rasterizer.render();
        const int32_t limit = factor == 1 ? 255 : 24;

        for (int32_t py = 0; py < kHeight; ++py) {
            for (int32_t px = 0; px < kWidth; ++px) {
                bool pixelAmbiguous = false;
                uint32_t sums[4] = {};
                for (int32_t sy = py * factor; sy < (py + 1) * factor; ++sy) {
                    for (int32_t sx = px * factor; sx < (px + 1) * factor; ++sx) {
                        const ReferenceSample sample = referenceSample(objects, sx, sy, limit, curveTolerance);
                        const WideColor c = compositeOverZero(sample.visible);
                        sums[0] += c.blue, sums[1] += c.green, sums[2] += c.red, sums[3] += c.alpha;
                        if (sample.ambiguous) {
                            pixelAmbiguous = true;
                            ++ambiguousSamples;
                            continue;
                        }
                        ++checkedSamples;
                        ASSERT_EQ(grid.at(sx, sy), sample.visible)
                            << "scene " << iteration << " factor " << factor << " sample " << sx << "," << sy;
                    }
                }
                if (!pixelAmbiguous) {
                    const uint32_t expected = packBgra(WideColor{static_cast<uint16_t>(sums[0] >> (2 * shift)),
                                                                 static_cast<uint16_t>(sums[1] >> (2 * shift)),
                                                                 static_cast<uint16_t>(sums[2] >> (2 * shift)),
                                                                 static_cast<uint16_t>(sums[3] >> (2 * shift))});
                    ASSERT_EQ(bitmap.pixel(px, py), expected)
                        << "scene " << iteration << " factor " << factor << " pixel " << px << "," << py;
                    ++exactPixels;
                }
            }
        }
    }
    // The tolerance band must leave most of the picture to the exact comparison.
    EXPECT_LT(ambiguousSamples * 5, checkedSamples);
    EXPECT_GT(exactPixels, kScenes * kWidth * kHeight / 2);
}

} // namespace
} // namespace vexel

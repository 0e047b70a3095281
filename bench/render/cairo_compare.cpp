// Our shape pipeline against cairo, side by side in one run, on the same scenes at 550x400:
// (a) 1,000 random quadratic shapes with solid colours, (b) the same shapes with 4-stop linear
// gradients, (c) 200 large overlapping shapes, (d) 5,000 tiny shapes. Half of the colours are
// translucent. A fixed-seed generator makes the geometry in twips; our side writes each shape
// as a shape definition with MovieWriter and parses it once per quality with ShapeParser (the
// timed loop is set target, background, add every object, render), cairo's side builds each
// path once with the quadratics raised to cubics (the timed loop is paint the background,
// append and fill every path with its pre-built source). Both fill even-odd, over white.
//
// Ours runs at factor 1, 2 and 4 (low, medium, high) on the calling thread alone and with the
// shared worker pool; cairo with CAIRO_ANTIALIAS_FAST (a 4x4 sample grid per pixel, like our
// high quality), its default antialiasing, and none (like our low quality). Before timing, each
// scene is drawn once on a transparent target at high quality and with cairo FAST, and the
// covered pixels are compared. After the run a table of frames per second and the ratio to
// cairo FAST is printed.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "movie/movie_writer.h"
#include "render/fill_preparation.h"
#include "render/raster_target.h"
#include "render/rasterizer.h"
#include "render/render_workers.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"

namespace vexel {
namespace {

constexpr int32_t kWidth = 550;
constexpr int32_t kHeight = 400;
constexpr int32_t kTwipsPerPixel = 20;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

// One closed path of quadratic segments in twips: segment i runs from anchors[i] through
// controls[i] to anchors[i + 1] (wrapping to the start).
struct SceneShape {
    std::vector<Point> anchors;
    std::vector<Point> controls;
    Color color;
    bool gradient = false;
    // Gradient square (-16384..16384 twips) to shape space, 16.16 terms and twips.
    int32_t gradientA = 0, gradientB = 0, gradientC = 0, gradientD = 0, gradientTx = 0, gradientTy = 0;
    Color stops[4];
};

constexpr uint8_t kStopRatios[4] = {0, 85, 170, 255};

struct SceneRecipe {
    const char* name;
    int count;
    double minRadius;
    double maxRadius;
    bool gradients;
    uint32_t seed;
};

// Scenes a-d. Scene b uses scene a's seed, so its geometry and colours are the same.
constexpr SceneRecipe kScenes[] = {
    {"solid", 1000, 8, 60, false, 1},
    {"gradient", 1000, 8, 60, true, 1},
    {"large", 200, 120, 350, false, 2},
    {"tiny", 5000, 1, 4, false, 3},
};
constexpr int kSceneCount = 4;

std::vector<SceneShape> makeScene(const SceneRecipe& recipe) {
    std::mt19937 random(recipe.seed);
    auto uniform = [&random](double low, double high) {
        return low + (high - low) * (static_cast<double>(random()) / 4294967296.0);
    };
    auto twips = [](double pixels) { return static_cast<int32_t>(std::lround(pixels * kTwipsPerPixel)); };
    auto channel = [&] { return static_cast<uint8_t>(uniform(0, 256)); };
    auto randomColor = [&](bool translucent) {
        return Color::fromRgba(channel(), channel(), channel(),
                               translucent ? static_cast<uint8_t>(uniform(64, 255)) : uint8_t{255});
    };
    std::vector<SceneShape> shapes;
    for (int i = 0; i < recipe.count; ++i) {
        SceneShape shape;
        const double radius = uniform(recipe.minRadius, recipe.maxRadius);
        const double cx = uniform(-radius / 2, kWidth + radius / 2);
        const double cy = uniform(-radius / 2, kHeight + radius / 2);
        const int vertices = 3 + static_cast<int>(uniform(0, 4));
        const double turn = uniform(0, 2 * std::numbers::pi);
        for (int k = 0; k < vertices; ++k) {
            const double angle = turn + 2 * std::numbers::pi * (k + uniform(0, 0.7)) / vertices;
            const double r = radius * uniform(0.4, 1.0);
            shape.anchors.push_back({twips(cx + r * std::cos(angle)), twips(cy + r * std::sin(angle))});
        }
        for (int k = 0; k < vertices; ++k) {
            // Control points anywhere near the shape: bulges, dents and some self-intersections.
            shape.controls.push_back(
                {twips(cx + uniform(-1.2, 1.2) * radius), twips(cy + uniform(-1.2, 1.2) * radius)});
        }
        const bool translucent = uniform(0, 1) < 0.5;
        shape.color = randomColor(translucent);
        const double angle = uniform(0, 2 * std::numbers::pi);
        const double scale = 2 * radius * kTwipsPerPixel / 32768.0;
        shape.gradientA = static_cast<int32_t>(std::lround(scale * std::cos(angle) * 65536));
        shape.gradientB = static_cast<int32_t>(std::lround(scale * std::sin(angle) * 65536));
        shape.gradientC = -shape.gradientB;
        shape.gradientD = shape.gradientA;
        shape.gradientTx = twips(cx);
        shape.gradientTy = twips(cy);
        for (Color& stop : shape.stops) {
            stop = randomColor(translucent);
        }
        shape.gradient = recipe.gradients;
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

const std::vector<SceneShape>& scene(int index) {
    static std::vector<SceneShape> scenes[kSceneCount];
    if (scenes[index].empty()) {
        scenes[index] = makeScene(kScenes[index]);
    }
    return scenes[index];
}

// --- Our side -------------------------------------------------------------------------------

// The body of a shape definition (tag 32) from the fill style array on: one fill style, no
// lines, a move to the first anchor with fill 0 = 1, the curved edges and the end record.
std::vector<uint8_t> shapeBody(const SceneShape& shape) {
    MovieWriter w;
    w.writeU8(1);
    if (shape.gradient) {
        w.writeU8(fill_type::kLinearGradient);
        w.writeMatrix(Matrix::fromFixed(shape.gradientA, shape.gradientB, shape.gradientC, shape.gradientD,
                                        shape.gradientTx, shape.gradientTy));
        w.writeU8(4);
        for (int i = 0; i < 4; ++i) {
            w.writeU8(kStopRatios[i]);
            w.writeRgba(shape.stops[i]);
        }
    } else {
        w.writeU8(fill_type::kSolid);
        w.writeRgba(shape.color);
    }
    w.writeU8(0);
    w.writeUnsignedBits(1, 4);
    w.writeUnsignedBits(0, 4);
    const Point start = shape.anchors[0];
    const int moveBits =
        std::max(MovieWriter::signedBitsNeeded(start.x), MovieWriter::signedBitsNeeded(start.y));
    w.writeBit(false);
    w.writeUnsignedBits(0x03, 5); // fill 0 and move-to
    w.writeUnsignedBits(static_cast<uint32_t>(moveBits), 5);
    w.writeSignedBits(start.x, moveBits);
    w.writeSignedBits(start.y, moveBits);
    w.writeUnsignedBits(1, 1);
    Point pen = start;
    const size_t count = shape.anchors.size();
    for (size_t k = 0; k < count; ++k) {
        const Point control = shape.controls[k];
        const Point anchor = shape.anchors[(k + 1) % count];
        const int32_t deltas[4] = {control.x - pen.x, control.y - pen.y, anchor.x - control.x,
                                   anchor.y - control.y};
        int bits = 2;
        for (int32_t d : deltas) {
            bits = std::max(bits, MovieWriter::signedBitsNeeded(d));
        }
        w.writeUnsignedBits(0x2, 2); // edge record, curved
        w.writeUnsignedBits(static_cast<uint32_t>(bits - 2), 4);
        for (int32_t d : deltas) {
            w.writeSignedBits(d, bits);
        }
        pen = anchor;
    }
    w.writeUnsignedBits(0, 6);
    w.flushBits();
    return w.takeBytes();
}

// A scene parsed for one anti-aliasing factor: one ShapeEdges per shape.
struct ParsedScene {
    FillPreparation preparation;
    std::vector<std::unique_ptr<ShapeEdges>> shapes;
};

ParsedScene& parsedScene(int index, int32_t factor) {
    static std::map<std::pair<int, int32_t>, std::unique_ptr<ParsedScene>> cache;
    std::unique_ptr<ParsedScene>& entry = cache[{index, factor}];
    if (entry) {
        return *entry;
    }
    entry = std::make_unique<ParsedScene>();
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFloat(factor / 20.0, 0, 0, factor / 20.0, 0, 0);
    params.antialiasFactor = factor;
    params.preparer = &entry->preparation;
    for (const SceneShape& shape : scene(index)) {
        const std::vector<uint8_t> body = shapeBody(shape);
        auto edges = std::make_unique<ShapeEdges>();
        ShapeParser parser(body, 32, params, *edges);
        if (!parser.build()) {
            std::fprintf(stderr, "scene %s: a shape did not parse\n", kScenes[index].name);
            std::exit(1);
        }
        entry->shapes.push_back(std::move(edges));
    }
    return *entry;
}

enum class Background : uint8_t { White, None };

void renderOurs(Rasterizer& rasterizer, ParsedScene& parsed, OffscreenBitmap& bitmap, int32_t factor,
                Background background) {
    rasterizer.setTarget(bitmap.target(), nullptr, factor);
    rasterizer.reset();
    if (background == Background::White) {
        rasterizer.setBackground(Color::fromRgba(255, 255, 255));
    }
    for (const std::unique_ptr<ShapeEdges>& shape : parsed.shapes) {
        rasterizer.addObject(shape->edges().head(), shape->styleHead());
    }
    rasterizer.render();
}

void setUpRasterizer(Rasterizer& rasterizer, ParsedScene& parsed, bool pool) {
    rasterizer.setWorkers(pool ? &RenderWorkers::shared() : nullptr, pool ? RenderWorkers::kMaxWorkers : 0);
    rasterizer.setFillPreparer(&parsed.preparation);
}

void benchOurs(benchmark::State& state, int index, int32_t factor, bool pool) {
    ParsedScene& parsed = parsedScene(index, factor);
    OffscreenBitmap bitmap(kWidth, kHeight);
    Rasterizer rasterizer;
    setUpRasterizer(rasterizer, parsed, pool);
    for (auto _ : state) {
        renderOurs(rasterizer, parsed, bitmap, factor, Background::White);
        benchmark::DoNotOptimize(bitmap.pixels().data());
    }
    state.counters["bands"] = rasterizer.lastBandCount();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// --- cairo's side ---------------------------------------------------------------------------

struct CairoShape {
    cairo_path_t* path = nullptr;
    cairo_pattern_t* source = nullptr;
};

// Paths and sources made once, kept for the whole run and freed by freeCairoScenes.
std::vector<CairoShape>* cairoScenes() {
    static std::vector<CairoShape> scenes[kSceneCount];
    return scenes;
}

void freeCairoScenes() {
    for (int index = 0; index < kSceneCount; ++index) {
        for (CairoShape& shape : cairoScenes()[index]) {
            cairo_path_destroy(shape.path);
            cairo_pattern_destroy(shape.source);
        }
        cairoScenes()[index].clear();
    }
}

const std::vector<CairoShape>& cairoScene(int index) {
    std::vector<CairoShape>& out = cairoScenes()[index];
    if (!out.empty()) {
        return out;
    }
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    auto pixels = [](int32_t v) { return v / static_cast<double>(kTwipsPerPixel); };
    auto channel = [](uint8_t v) { return v / 255.0; };
    for (const SceneShape& shape : scene(index)) {
        cairo_new_path(cr);
        const size_t count = shape.anchors.size();
        double penX = pixels(shape.anchors[0].x), penY = pixels(shape.anchors[0].y);
        cairo_move_to(cr, penX, penY);
        for (size_t k = 0; k < count; ++k) {
            const double qx = pixels(shape.controls[k].x), qy = pixels(shape.controls[k].y);
            const Point end = shape.anchors[(k + 1) % count];
            const double ex = pixels(end.x), ey = pixels(end.y);
            // The quadratic raised to a cubic: control points two thirds of the way to its control.
            cairo_curve_to(cr, penX + 2.0 / 3.0 * (qx - penX), penY + 2.0 / 3.0 * (qy - penY),
                           ex + 2.0 / 3.0 * (qx - ex), ey + 2.0 / 3.0 * (qy - ey), ex, ey);
            penX = ex;
            penY = ey;
        }
        cairo_close_path(cr);
        CairoShape made;
        made.path = cairo_copy_path(cr);
        if (shape.gradient) {
            // The gradient square's x axis, -16384..16384 twips, through the gradient matrix.
            const double a = shape.gradientA / 65536.0, b = shape.gradientB / 65536.0;
            const double x0 = pixels(shape.gradientTx) - a * 16384 / kTwipsPerPixel;
            const double y0 = pixels(shape.gradientTy) - b * 16384 / kTwipsPerPixel;
            const double x1 = pixels(shape.gradientTx) + a * 16384 / kTwipsPerPixel;
            const double y1 = pixels(shape.gradientTy) + b * 16384 / kTwipsPerPixel;
            made.source = cairo_pattern_create_linear(x0, y0, x1, y1);
            cairo_pattern_set_extend(made.source, CAIRO_EXTEND_PAD);
            for (int i = 0; i < 4; ++i) {
                const Color c = shape.stops[i];
                cairo_pattern_add_color_stop_rgba(made.source, kStopRatios[i] / 255.0, channel(c.red()),
                                                  channel(c.green()), channel(c.blue()), channel(c.alpha()));
            }
        } else {
            const Color c = shape.color;
            made.source = cairo_pattern_create_rgba(channel(c.red()), channel(c.green()), channel(c.blue()),
                                                    channel(c.alpha()));
        }
        out.push_back(made);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return out;
}

void renderCairo(cairo_t* cr, const std::vector<CairoShape>& shapes, Background background) {
    if (background == Background::White) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    for (const CairoShape& shape : shapes) {
        cairo_new_path(cr);
        cairo_append_path(cr, shape.path);
        cairo_set_source(cr, shape.source);
        cairo_fill(cr);
    }
}

cairo_t* makeCairo(cairo_surface_t* surface, cairo_antialias_t antialias) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, antialias);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    return cr;
}

void benchCairo(benchmark::State& state, int index, cairo_antialias_t antialias) {
    const std::vector<CairoShape>& shapes = cairoScene(index);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = makeCairo(surface, antialias);
    for (auto _ : state) {
        renderCairo(cr, shapes, Background::White);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// --- Sanity check outside the timing --------------------------------------------------------

struct Coverage {
    int64_t pixels = 0;
    double alpha = 0;
};

Coverage coverageOf(const uint32_t* pixels, size_t count) {
    Coverage c;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = pixels[i] >> 24;
        c.pixels += a != 0;
        c.alpha += a / 255.0;
    }
    return c;
}

// Draws every scene on a transparent target with ours at high quality and with cairo FAST and
// compares the covered pixels and the summed alpha; also checks that the pool changes no bit.
bool sanityCheck() {
    bool ok = true;
    std::printf("Sanity check (transparent target, pixels with alpha > 0 / summed alpha):\n");
    for (int index = 0; index < kSceneCount; ++index) {
        ParsedScene& parsed = parsedScene(index, 4);
        OffscreenBitmap alone(kWidth, kHeight, 0);
        OffscreenBitmap banded(kWidth, kHeight, 0);
        for (bool pool : {false, true}) {
            Rasterizer rasterizer;
            setUpRasterizer(rasterizer, parsed, pool);
            renderOurs(rasterizer, parsed, pool ? banded : alone, 4, Background::None);
        }
        const Coverage ours = coverageOf(alone.pixels().data(), alone.pixels().size());

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = makeCairo(surface, CAIRO_ANTIALIAS_FAST);
        renderCairo(cr, cairoScene(index), Background::None);
        cairo_surface_flush(surface);
        // ARGB32 rows are 32-bit premultiplied pixels, alpha in the top byte, like ours.
        std::vector<uint32_t> theirs(static_cast<size_t>(kWidth) * kHeight);
        const uint8_t* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int32_t y = 0; y < kHeight; ++y) {
            std::memcpy(&theirs[static_cast<size_t>(y) * kWidth], data + static_cast<ptrdiff_t>(y) * stride,
                        kWidth * 4);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        const Coverage cairo = coverageOf(theirs.data(), theirs.size());
        int64_t differing = 0;
        double channelDifference = 0;
        for (size_t i = 0; i < theirs.size(); ++i) {
            for (int shift = 0; shift < 32; shift += 8) {
                channelDifference += std::abs(static_cast<int32_t>((alone.pixels()[i] >> shift) & 0xFF) -
                                              static_cast<int32_t>((theirs[i] >> shift) & 0xFF));
            }
            const int32_t da =
                static_cast<int32_t>(alone.pixels()[i] >> 24) - static_cast<int32_t>(theirs[i] >> 24);
            differing += std::abs(da) > 32;
        }
        const double pixelRatio = static_cast<double>(ours.pixels) / std::max<int64_t>(cairo.pixels, 1);
        const double alphaRatio = ours.alpha / std::max(cairo.alpha, 1.0);
        const bool identical = alone.pixels() == banded.pixels();
        size_t edges = 0;
        for (const std::unique_ptr<ShapeEdges>& shape : parsed.shapes) {
            edges += shape->edges().size();
        }
        std::printf("  %-8s ours %7lld / %9.0f, cairo FAST %7lld / %9.0f: ratios %.4f / %.4f; "
                    "alpha differs by more than 32 at %lld pixels; mean channel difference %.2f; pool %s; "
                    "%zu edges\n",
                    kScenes[index].name, static_cast<long long>(ours.pixels), ours.alpha,
                    static_cast<long long>(cairo.pixels), cairo.alpha, pixelRatio, alphaRatio,
                    static_cast<long long>(differing), channelDifference / (4.0 * theirs.size()),
                    identical ? "identical" : "DIFFERS", edges);
        if (std::abs(pixelRatio - 1) > 0.02 || std::abs(alphaRatio - 1) > 0.02 || !identical) {
            ok = false;
        }
    }
    return ok;
}

// --- The table ------------------------------------------------------------------------------

// Keeps the real and CPU time per frame of every benchmark (the medians when repeated).
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            const Times times{run.GetAdjustedRealTime() * multiplier(run.time_unit),
                              run.GetAdjustedCPUTime() * multiplier(run.time_unit)};
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    m_times[name] = times;
                    m_median.insert(name);
                }
            } else if (m_median.count(name) == 0) {
                m_times[name] = times;
            }
        }
    }

    // Frames per second from real time, and on the calling thread's CPU time (not meaningful
    // with the pool, whose workers' time it leaves out); ratios to cairo FAST on each.
    void printTable() const {
        std::printf("\n| scene | renderer | frames/s (real) | ratio to cairo FAST (real) | frames/s (CPU) | "
                    "ratio to cairo FAST (CPU) |\n|---|---|---|---|---|---|\n");
        for (const SceneRecipe& recipe : kScenes) {
            const std::string prefix = std::string(recipe.name) + "/";
            const auto fast = m_times.find(prefix + "cairo_fast");
            for (const char* variant :
                 {"cairo_fast", "cairo_default", "cairo_none", "low/single", "medium/single", "high/single",
                  "low/pool", "medium/pool", "high/pool"}) {
                const auto found = m_times.find(prefix + variant);
                if (found == m_times.end() || found->second.real <= 0 || found->second.cpu <= 0) {
                    continue;
                }
                const Times t = found->second;
                const bool pool = std::string(variant).ends_with("/pool");
                std::printf("| %s | %s | %.1f | %.2f |", recipe.name, variant, 1 / t.real,
                            fast == m_times.end() ? 0.0 : fast->second.real / t.real);
                if (pool) {
                    std::printf(" - | - |\n");
                } else {
                    std::printf(" %.1f | %.2f |\n", 1 / t.cpu,
                                fast == m_times.end() ? 0.0 : fast->second.cpu / t.cpu);
                }
            }
        }
    }

private:
    struct Times {
        double real = 0;
        double cpu = 0;
    };

    static double multiplier(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        default:
            return 1;
        }
    }

    std::map<std::string, Times> m_times;
    std::set<std::string> m_median;
};

void registerBenchmarks() {
    const std::pair<const char*, int32_t> qualities[] = {{"low", 1}, {"medium", 2}, {"high", 4}};
    const std::pair<const char*, cairo_antialias_t> modes[] = {{"cairo_fast", CAIRO_ANTIALIAS_FAST},
                                                               {"cairo_default", CAIRO_ANTIALIAS_DEFAULT},
                                                               {"cairo_none", CAIRO_ANTIALIAS_NONE}};
    for (int index = 0; index < kSceneCount; ++index) {
        const std::string scene = kScenes[index].name;
        for (const auto& [name, antialias] : modes) {
            benchmark::RegisterBenchmark((scene + "/" + name).c_str(), benchCairo, index, antialias)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (bool pool : {false, true}) {
            for (const auto& [name, factor] : qualities) {
                benchmark::RegisterBenchmark((scene + "/" + name + (pool ? "/pool" : "/single")).c_str(),
                                             benchOurs, index, factor, pool)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
}

// `--profile=SCENE:RENDERER:FRAMES` (RENDERER low, medium, high or cairo): renders FRAMES frames
// of one scene on the calling thread and prints a checksum of the last one, without the sanity
// check or the benchmarks, for instruction counting under callgrind and for checking that a
// change leaves the pixels as they were.
int runProfile(const std::string& recipe) {
    const size_t first = recipe.find(':');
    const size_t second = recipe.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        std::fprintf(stderr, "--profile=SCENE:low|medium|high|cairo:FRAMES\n");
        return 2;
    }
    const std::string sceneName = recipe.substr(0, first);
    const std::string renderer = recipe.substr(first + 1, second - first - 1);
    const int frames = std::max(1, std::atoi(recipe.c_str() + second + 1));
    int index = -1;
    for (int i = 0; i < kSceneCount; ++i) {
        if (sceneName == kScenes[i].name) {
            index = i;
        }
    }
    if (index < 0) {
        std::fprintf(stderr, "unknown scene %s\n", sceneName.c_str());
        return 2;
    }
    uint64_t checksum = 1469598103934665603ull;
    auto mix = [&checksum](const uint32_t* pixels, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            checksum = (checksum ^ pixels[i]) * 1099511628211ull;
        }
    };
    if (renderer == "cairo") {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        cairo_t* cr = makeCairo(surface, CAIRO_ANTIALIAS_FAST);
        for (int frame = 0; frame < frames; ++frame) {
            renderCairo(cr, cairoScene(index), Background::White);
        }
        cairo_surface_flush(surface);
        mix(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)),
            static_cast<size_t>(kWidth) * kHeight);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    } else {
        const int32_t factor = renderer == "low" ? 1 : renderer == "medium" ? 2 : 4;
        ParsedScene& parsed = parsedScene(index, factor);
        OffscreenBitmap bitmap(kWidth, kHeight);
        Rasterizer rasterizer;
        setUpRasterizer(rasterizer, parsed, false);
        for (int frame = 0; frame < frames; ++frame) {
            renderOurs(rasterizer, parsed, bitmap, factor, Background::White);
        }
        mix(bitmap.pixels().data(), bitmap.pixels().size());
    }
    std::printf("%s %s x%d checksum %016llx\n", sceneName.c_str(), renderer.c_str(), frames,
                static_cast<unsigned long long>(checksum));
    freeCairoScenes();
    return 0;
}

} // namespace
} // namespace vexel

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--profile=")) {
            return vexel::runProfile(argument.substr(10));
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const bool sane = vexel::sanityCheck();
    if (!sane) {
        std::printf("Sanity check FAILED: the two renderers do not cover the same pixels.\n");
    }
    vexel::registerBenchmarks();
    vexel::TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    vexel::freeCairoScenes();
    cairo_debug_reset_static_data();
    benchmark::Shutdown();
    return sane ? 0 : 1;
}

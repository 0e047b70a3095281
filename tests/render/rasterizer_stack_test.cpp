// The colour stack: stacking by object and fill order, translucent layers, the depth limit,
// clip masks, the background, the dirty rectangle and the 16-bit target formats.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/span_functions.h"
#include "render/rasterizer_scene.h"

namespace vexel {
namespace {

using test::TestObject;

constexpr Color kRed = Color::fromRgba(255, 0, 0);
constexpr Color kBlue = Color::fromRgba(0, 0, 255);

struct Draw {
    TestObject* object;
    std::vector<FillStyle*> chain = {};
};

OffscreenBitmap render(int32_t width, int32_t height, int32_t factor, std::initializer_list<Draw> draws,
                       RunObserver* observer = nullptr, int32_t version = 10) {
    OffscreenBitmap bitmap(width, height);
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    rasterizer.setMovieVersion(version);
    rasterizer.setRunObserver(observer);
    EXPECT_TRUE(rasterizer.setTarget(bitmap.target(TargetBackdrop::StartsTransparent), nullptr, factor));
    for (const Draw& draw : draws) {
        rasterizer.addObject(draw.object->edges(), draw.object->styles(), draw.chain);
    }
    rasterizer.render();
    return bitmap;
}

// A later object covers an earlier one where both are opaque, whatever their fill orders; inside
// one object the higher fill order is on top.
TEST(RasterizerStack, ObjectOrderThenFillOrder) {
    for (int32_t factor : {1, 4}) {
        TestObject first;
        FillStyle* high = first.addSolid(kRed, 200);
        FillStyle* low = first.addSolid(Color::fromRgba(0, 255, 0), 3);
        first.rect(low, 0, 0, 8 * factor, 8 * factor);
        first.rect(high, 4 * factor, 0, 12 * factor, 8 * factor);
        TestObject second;
        second.rect(second.addSolid(kBlue, 1), 8 * factor, 0, 16 * factor, 8 * factor);
        const OffscreenBitmap bitmap = render(16, 8, factor, {{&first}, {&second}});
        EXPECT_EQ(bitmap.pixel(2, 4), 0xFF00FF00u);
        EXPECT_EQ(bitmap.pixel(6, 4), 0xFFFF0000u);
        EXPECT_EQ(bitmap.pixel(10, 4), 0xFF0000FFu);
    }
}

// Translucent layers composite upper over lower with premultiplied "over"; an object whose
// only style is transparent is skipped.
TEST(RasterizerStack, TranslucentLayersAndInvisibleObjects) {
    TestObject base;
    base.rect(base.addSolid(kBlue), 0, 0, 32, 32);
    TestObject glass;
    glass.rect(glass.addSolid(Color::fromRgba(255, 0, 0, 128)), 0, 0, 16, 32);
    TestObject invisible;
    invisible.rect(invisible.addSolid(Color::fromRgba(0, 255, 0, 0)), 0, 0, 32, 32);
    const OffscreenBitmap bitmap = render(8, 8, 4, {{&base}, {&glass}, {&invisible}});
    const WideColor red = WideColor::premultiplied(Color::fromRgba(255, 0, 0, 128));
    EXPECT_EQ(bitmap.pixel(1, 1), packBgra(blendOver(red, WideColor{255, 0, 0, 255})));
    EXPECT_EQ(bitmap.pixel(6, 1), 0xFF0000FFu);

    OffscreenBitmap target(4, 4);
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    ASSERT_TRUE(rasterizer.setTarget(target.target(), nullptr, 1));
    EXPECT_FALSE(rasterizer.addObject(invisible.edges(), invisible.styles()));
}

class TopDownRecorder : public RunObserver {
public:
    void onRun(int32_t, int32_t, int32_t, std::span<const FillStyle* const> visible) override {
        longest = std::max(longest, visible.size());
        if (visible.size() == longest) {
            last.assign(visible.begin(), visible.end());
        }
    }
    size_t longest = 0;
    std::vector<const FillStyle*> last;
};

// 14 translucent layers over an opaque one: a version-7 movie keeps the top 11 and the bottom
// one per anti-aliased sub-row, version 8 keeps all 15, and single samples keep all.
TEST(RasterizerStack, DepthLimit) {
    struct Case {
        int32_t factor;
        int32_t version;
        size_t kept;
    };
    for (const Case& c : {Case{4, 7, 12}, Case{2, 7, 12}, Case{4, 8, 15}, Case{1, 7, 15}}) {
        std::vector<std::unique_ptr<TestObject>> layers;
        std::vector<Draw> draws;
        std::vector<const FillStyle*> styles;
        for (int32_t i = 0; i < 15; ++i) {
            auto& layer = layers.emplace_back(std::make_unique<TestObject>());
            FillStyle* style = layer->addSolid(i == 0 ? kBlue : Color::fromRgba(255, 0, 0, 20));
            layer->rect(style, 0, 0, 8 * c.factor, 8 * c.factor);
            styles.insert(styles.begin(), style);
        }
        TopDownRecorder recorder;
        OffscreenBitmap bitmap(8, 8);
        Rasterizer rasterizer;
        rasterizer.setWorkers(nullptr, 0);
        rasterizer.setMovieVersion(c.version);
        rasterizer.setRunObserver(&recorder);
        ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, c.factor));
        for (auto& layer : layers) {
            rasterizer.addObject(layer->edges(), layer->styles());
        }
        rasterizer.render();
        ASSERT_EQ(recorder.longest, c.kept) << "factor " << c.factor << " version " << c.version;
        std::vector<const FillStyle*> expected(styles.begin(), styles.begin() + static_cast<ptrdiff_t>(c.kept) - 1);
        expected.push_back(styles.back());
        EXPECT_EQ(recorder.last, expected);
    }
}

// Content with a clip chain shows only where every mask of its chain is in; masks paint
// nothing; a chain naming a mask that was not drawn hides its content.
TEST(RasterizerStack, ClipMasks) {
    for (int32_t factor : {1, 2, 4}) {
        const int32_t f = factor;
        TestObject outerMask;
        FillStyle* outer = outerMask.addMask();
        outerMask.rect(outer, 2 * f, 0, 10 * f, 16 * f);
        TestObject innerMask;
        FillStyle* inner = innerMask.addMask();
        innerMask.rect(inner, 6 * f, 0, 14 * f, 16 * f);
        TestObject clipped;
        clipped.rect(clipped.addSolid(kRed), 0, 0, 16 * f, 8 * f);
        TestObject nested;
        nested.rect(nested.addSolid(kBlue), 0, 8 * f, 16 * f, 16 * f);
        TestObject orphan;
        orphan.rect(orphan.addSolid(kBlue), 0, 0, 16 * f, 16 * f);
        FillStyle neverDrawn;
        neverDrawn.kind = FillKind::ClipMask;

        const OffscreenBitmap bitmap =
            render(16, 16, factor,
                   {{&outerMask}, {&innerMask}, {&clipped, {outer}}, {&nested, {outer, inner}}, {&orphan, {&neverDrawn}}});
        for (int32_t x = 0; x < 16; ++x) {
            EXPECT_EQ(bitmap.pixel(x, 3), x >= 2 && x < 10 ? 0xFFFF0000u : 0u) << "factor " << f << " x " << x;
            EXPECT_EQ(bitmap.pixel(x, 12), x >= 6 && x < 10 ? 0xFF0000FFu : 0u) << "factor " << f << " x " << x;
        }
    }
}

// A mask with a half-pixel side anti-aliases the content it clips.
TEST(RasterizerStack, MaskEdgeIsAntiAliased) {
    TestObject maskObject;
    FillStyle* mask = maskObject.addMask();
    maskObject.rect(mask, 0, 0, 10, 16);
    TestObject content;
    content.rect(content.addSolid(kRed), 0, 0, 16, 16);
    const OffscreenBitmap bitmap = render(4, 4, 4, {{&maskObject}, {&content, {mask}}});
    EXPECT_EQ(bitmap.pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(bitmap.pixel(2, 1), ((8u * 255u) >> 4) * 0x01010000u);
    EXPECT_EQ(bitmap.pixel(3, 1), 0u);
}

// The background fills the clip below everything; a dirty rectangle limits what changes.
TEST(RasterizerStack, BackgroundAndDirtyRectangle) {
    OffscreenBitmap bitmap(16, 16, 0x12345678u);
    TestObject object;
    object.rect(object.addSolid(kRed), 0, 0, 24, 64);
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    const PixelRect dirty{4, 4, 12, 10};
    ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), &dirty, 4));
    // The background is always opaque.
    rasterizer.setBackground(Color::fromRgba(0, 0, 255, 17));
    rasterizer.addObject(object.edges(), object.styles());
    rasterizer.render();
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 10;
            const uint32_t expected = !inside ? 0x12345678u : x < 6 ? 0xFFFF0000u : 0xFF0000FFu;
            EXPECT_EQ(bitmap.pixel(x, y), expected) << x << "," << y;
        }
    }
}

// A painter whose colour depends on x, like a gradient: opaque runs go through its paint hook,
// stacks and cut pixels through its composite hook, in pieces of at most 256 pixels, and every
// pixel gets the colour of its own position.
WideColor rampAt(int32_t x) { return WideColor{static_cast<uint16_t>(x & 0xFF), static_cast<uint16_t>((x >> 8) & 0xFF), 7, 255}; }

void paintRamp(const FillStyle&, uint32_t* row, int32_t, int32_t xStart, int32_t xEnd) {
    for (int32_t x = xStart; x < xEnd; ++x) {
        row[x] = packBgra(rampAt(x));
    }
}

void compositeRamp(const FillStyle&, WideColor* buffer, int32_t, int32_t xStart, int32_t xEnd) {
    ASSERT_LE(xEnd - xStart, kSpanPiece);
    for (int32_t x = xStart; x < xEnd; ++x) {
        buffer[x - xStart] = rampAt(x);
    }
}

TEST(RasterizerStack, PositionDependentPainter) {
    constexpr int32_t kWidth = 600;
    for (int32_t factor : {1, 4}) {
        TestObject object;
        FillStyle* ramp = object.addSolid(kRed);
        ramp->kind = FillKind::Gradient;
        ramp->paintRun = paintRamp;
        ramp->compositeRun = compositeRamp;
        ramp->flags |= FillStyle::kPrepared;
        const Color glassColor = Color::fromRgba(0, 0, 255, 100);
        FillStyle* glass = object.addSolid(glassColor, 2);
        // The ramp covers rows 0-1 and half of column 599; the glass lies over row 1 only.
        object.rect(ramp, 0, 0, kWidth * factor - factor / 2, 2 * factor);
        object.rect(glass, 0, factor, kWidth * factor, 2 * factor);
        const OffscreenBitmap bitmap = render(kWidth, 2, factor, {{&object}});
        for (int32_t x = 0; x < kWidth - 1; ++x) {
            ASSERT_EQ(bitmap.pixel(x, 0), packBgra(rampAt(x))) << "factor " << factor << " x " << x;
            ASSERT_EQ(bitmap.pixel(x, 1), packBgra(blendOver(WideColor::premultiplied(glassColor), rampAt(x))))
                << "factor " << factor << " x " << x;
        }
        if (factor == 4) {
            const WideColor c = rampAt(kWidth - 1);
            const WideColor half{static_cast<uint16_t>((8u * c.blue) >> 4), static_cast<uint16_t>((8u * c.green) >> 4),
                                 static_cast<uint16_t>((8u * c.red) >> 4), static_cast<uint16_t>((8u * 255u) >> 4)};
            EXPECT_EQ(bitmap.pixel(kWidth - 1, 0), packBgra(half));
        }
    }
}

// Styles not yet prepared go to the fill preparer on the calling thread, with the frame's target
// description; a style it prepares is not asked again, one it leaves without hooks paints its
// colour and is asked again next time.
class RecordingPreparer : public FillTargetPreparer {
public:
    void prepareForTarget(FillStyle& style, const FillTarget& target) override {
        targets.push_back(target);
        if (style.kind == FillKind::Gradient) {
            style.paintRun = paintRamp;
            style.compositeRun = compositeRamp;
            style.flags |= FillStyle::kPrepared;
        }
    }
    std::vector<FillTarget> targets;
};

TEST(RasterizerStack, FillPreparer) {
    TestObject object;
    FillStyle* ramp = object.addSolid(kRed);
    ramp->kind = FillKind::Gradient;
    FillStyle* bitmap = object.addSolid(kBlue, 2);
    bitmap->kind = FillKind::Bitmap;
    object.rect(ramp, 0, 0, 16, 8);
    object.rect(bitmap, 0, 8, 16, 16);
    OffscreenBitmap target(4, 4);
    RecordingPreparer preparer;
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    rasterizer.setMovieVersion(9);
    ASSERT_TRUE(rasterizer.setTarget(target.target(), nullptr, 4));
    rasterizer.setFillPreparer(&preparer);
    rasterizer.setStageQuality(0x12, BitmapSmoothing::Allowed);
    rasterizer.addObject(object.edges(), object.styles());
    rasterizer.addObject(object.edges(), object.styles());
    rasterizer.render();
    ASSERT_EQ(preparer.targets.size(), 3u);
    EXPECT_EQ(preparer.targets[0].format, 8);
    EXPECT_EQ(preparer.targets[0].factor, 4);
    EXPECT_EQ(preparer.targets[0].movieVersion, 9);
    EXPECT_TRUE(preparer.targets[0].smoothing);
    EXPECT_TRUE(preparer.targets[0].bestQuality);
    EXPECT_EQ(target.pixel(3, 0), packBgra(rampAt(3)));
    EXPECT_EQ(target.pixel(3, 3), 0xFF0000FFu);
}

// 16-bit targets: reading expands 5- and 6-bit values, writing packs the top bits, and a
// translucent run composites over the stored pixels.
TEST(RasterizerStack, SixteenBitTargets) {
    const SpanFunctions& rgb555 = spanFunctionsFor(PixelFormat::Rgb555);
    const SpanFunctions& rgb565 = spanFunctionsFor(PixelFormat::Rgb565);
    uint16_t row[3] = {0x7FFF, 0x0421, 0x0000};
    WideColor read[3];
    rgb555.read(reinterpret_cast<uint8_t*>(row), 0, 3, read);
    EXPECT_EQ(read[0], (WideColor{255, 255, 255, 255}));
    EXPECT_EQ(read[1], (WideColor{15, 15, 15, 255}));
    EXPECT_EQ(read[2], (WideColor{0, 0, 0, 255}));
    uint16_t wide[2] = {0xFFFF, 0x0820};
    rgb565.read(reinterpret_cast<uint8_t*>(wide), 0, 2, read);
    EXPECT_EQ(read[0], (WideColor{255, 255, 255, 255}));
    EXPECT_EQ(read[1], (WideColor{0, 7, 15, 255}));
    const WideColor out[1] = {WideColor{0x18, 0xFC, 0x80, 255}};
    rgb565.write(reinterpret_cast<uint8_t*>(wide), 1, 1, out);
    EXPECT_EQ(wide[1], (0x80 << 8) | (0xFC << 3) | (0x18 >> 3));

    for (PixelFormat format : {PixelFormat::Rgb555, PixelFormat::Rgb565}) {
        std::vector<uint16_t> pixels(8 * 4, 0);
        RasterTarget target;
        target.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        target.width = 8;
        target.height = 4;
        target.stride = 16;
        target.format = format;
        TestObject object;
        object.rect(object.addSolid(kBlue), 0, 0, 32, 16);
        object.rect(object.addSolid(Color::fromRgba(255, 255, 255, 128), 2), 0, 0, 16, 16);
        Rasterizer rasterizer;
        rasterizer.setWorkers(nullptr, 0);
        ASSERT_TRUE(rasterizer.setTarget(target, nullptr, 4));
        rasterizer.addObject(object.edges(), object.styles());
        rasterizer.render();
        const WideColor expected =
            blendOver(WideColor::premultiplied(Color::fromRgba(255, 255, 255, 128)), WideColor{255, 0, 0, 255});
        uint16_t packed = 0;
        spanFunctionsFor(format).write(reinterpret_cast<uint8_t*>(&packed), 0, 1, &expected);
        EXPECT_EQ(pixels[1], packed);
        EXPECT_EQ(pixels[7], 0x001F);
    }
}

} // namespace
} // namespace vexel

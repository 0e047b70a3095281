// Frames of small movies rendered through the display list: pixels checked at chosen points
// (inside, outside, on anti-aliased edges), masks by clip depth, colour transforms and matrices
// inherited down the tree, the background, per-instance edge caching, bands and dirty areas.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/display_test_support.h"
#include "display/frame_renderer.h"
#include "render/blend_modes.h"
#include "render/color_transform_apply.h"
#include "render/raster_target.h"
#include "render/span_functions.h"
#include "render/render_workers.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

using test::MovieBuilder;
using test::Place;
using test::Stage;

// Shapes are written in twips and the tests treat 20 twips as one pixel of an unscaled stage: for
// example, 5 px becomes 100 twips.
constexpr int32_t kTwips = 20;

// Holds pixels or twips, depending on the caller: definePolygon scales pixel points into twips
// before handing them on.
struct Point {
    int32_t x;
    int32_t y;
};

// A linear gradient along x from `from` to `to` across the pixels [x0, x1).
struct Gradient {
    // Pixel columns; the ramp starts at x0 and reaches `to` at x1.
    int32_t x0;
    int32_t x1;
    Color from;
    Color to;
};

// A DefineShape3 with one fill (solid, or a linear gradient) on the inside of a closed polygon
// given in twips, drawn with general straight edges.
void definePolygonTwips(MovieBuilder& movie, uint16_t id, const std::vector<Point>& points, Color color,
                        const Gradient* gradient = nullptr) {
    // The bounds written below are always 0..100 px, whatever the points are, so every polygon
    // must lie inside that square.
    MovieWriter& w = movie.writer();
    w.beginTag(tag::DefineShape3, TagHeaderForm::Long);
    w.writeU16(id);
    w.writeRect(Rect::fromEdges(0, 100 * kTwips, 0, 100 * kTwips));
    // One fill style; with no line styles this makes fill index 1 the only one.
    w.writeU8(1);
    if (gradient == nullptr) {
        // Fill type 0x00 is a solid colour, written as RGBA because the tag is DefineShape3.
        w.writeU8(0x00);
        w.writeRgba(color);
    } else {
        // The gradient square spans -16384..16384 twips: scale it onto [x0, x1) pixels.
        const double width = (gradient->x1 - gradient->x0) * kTwips;
        // A 16.16 scale maps the 32768-twip gradient square onto the pixel span. For x0 = 0 and x1
        // = 64, width = 1280 twips, scale = 1280 / 32768 * 65536 = 2560 and centre = 640 twips.
        const int32_t scale = static_cast<int32_t>(width / 32768.0 * 65536.0);
        const int32_t centre = (gradient->x0 + gradient->x1) * kTwips / 2;
        // Fill type 0x10 is a linear gradient, followed by its matrix and its colour records.
        w.writeU8(0x10);
        w.writeMatrix(Matrix::fromFixed(scale, 0, 0, scale, centre, 0));
        // Two gradient records, at ratio 0 (`from`) and at ratio 255 (`to`).
        w.writeU8(2);
        w.writeU8(0);
        w.writeRgba(gradient->from);
        w.writeU8(255);
        w.writeRgba(gradient->to);
    }
    w.writeU8(0); // no line styles
    // Fill index bits = 1 and line index bits = 0, so later style changes write the fill index in
    // one bit.
    w.writeUnsignedBits(1, 4);
    w.writeUnsignedBits(0, 4);
    // Style change: move-to and fill 0.
    w.writeUnsignedBits(0b000011, 6);
    // 20 bits per move coordinate hold signed values up to ±524287 twips.
    w.writeUnsignedBits(20, 5);
    w.writeSignedBits(points[0].x, 20);
    w.writeSignedBits(points[0].y, 20);
    // Fill style 0 takes index 1, the solid or gradient fill written above.
    w.writeUnsignedBits(1, 1);
    // The loop runs once per point; on the last pass, i % size wraps to point 0, which closes the
    // polygon.
    for (size_t i = 1; i <= points.size(); ++i) {
        const Point& from = points[i - 1];
        const Point& to = points[i % points.size()];
        w.writeUnsignedBits(0b11, 2); // straight edge
        // Deltas are stored signed in 16 bits, so each edge may move at most ±32767 twips, about
        // ±1638 px.
        w.writeUnsignedBits(14, 4);   // 16-bit deltas
        w.writeBit(true);             // general line
        w.writeSignedBits(to.x - from.x, 16);
        w.writeSignedBits(to.y - from.y, 16);
    }
    // Six zero bits form the end-of-shape record.
    w.writeUnsignedBits(0, 6);
    // Pads the bit stream to a whole byte before the tag is closed.
    w.flushBits();
    w.endTag();
}

// The same with the points in pixels.
void definePolygon(MovieBuilder& movie, uint16_t id, std::vector<Point> points, Color color,
                   const Gradient* gradient = nullptr) {
    // `points` is taken by value, so scaling in place leaves the caller's vector untouched.
    for (Point& point : points) {
        point = Point{point.x * kTwips, point.y * kTwips};
    }
    definePolygonTwips(movie, id, points, color, gradient);
}

// Corners go top-left, top-right, bottom-right, bottom-left (y grows downward). The tests expect
// pixels [left, right) × [top, bottom) to be covered: a rect from 5 to 15 paints column 14 and not
// column 15.
void defineRect(MovieBuilder& movie, uint16_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                Color color) {
    definePolygon(movie, id, {{left, top}, {right, top}, {right, bottom}, {left, bottom}}, color);
}

// Writes only three bytes (red, green, blue), so any alpha in `color` is dropped.
void background(MovieBuilder& movie, Color color) {
    movie.tag(9, {color.red(), color.green(), color.blue()});
}

// Premultiplied BGRA as the off-screen bitmap stores it.
uint32_t pixelOf(Color color) {
    // Premultiplies every colour channel except at full alpha. For a = 128 and c = 255 this gives
    // 255 * 129 >> 8 = 128. Blue goes in the low byte, then green, red, and alpha in the top byte.
    const uint32_t a = color.alpha();
    auto premultiply = [a](uint32_t c) { return a == 255 ? c : c * (a + 1) >> 8; };
    return premultiply(color.blue()) | premultiply(color.green()) << 8 | premultiply(color.red()) << 16 |
           a << 24;
}

// Compares the four bytes separately, so every channel, alpha included, must lie within
// `tolerance`; it does not compare a summed difference.
bool near(uint32_t actual, uint32_t expected, int tolerance) {
    // Shifts 0, 8, 16 and 24 walk blue, green, red and alpha.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return false;
        }
    }
    return true;
}

constexpr Color kBackground = Color::fromRgba(0x10, 0x20, 0x30);
constexpr Color kRed = Color::fromRgba(255, 0, 0);
constexpr Color kGreen = Color::fromRgba(0, 255, 0);
constexpr Color kBlue = Color::fromRgba(0, 0, 255);

// The pixels of one render, with the renderer's stats for that same render.
struct Frame {
    OffscreenBitmap bitmap;
    FrameRenderer::Stats stats;
};

Frame renderFrame(Stage& stage, FrameRenderer& renderer, RenderQuality quality = RenderQuality::High,
                  int32_t width = 40, int32_t height = 30) {
    // The bitmap is prefilled with opaque green in BGRA, so any pixel the renderer does not write
    // stands out.
    Frame frame{OffscreenBitmap(width, height, 0xFF00FF00u), {}};
    FrameSettings settings;
    settings.stageRect = stage.movie->frameRect();
    settings.quality = quality;
    // render reports success as a bool; these frames always have something to draw, so true is
    // expected.
    EXPECT_TRUE(renderer.render(stage.displayList, frame.bitmap.target(), settings));
    // Stats are copied right after the render, because the next render through the same renderer
    // replaces them.
    frame.stats = renderer.lastStats();
    return frame;
}

TEST(FrameRenderer, SolidShapesOverTheBackgroundAtEveryQuality) {
    MovieBuilder movie;
    background(movie, kBackground);
    // Red covers columns 5-14 and rows 5-9; the half-alpha blue below overlaps it in columns
    // 10-14, rows 8-9.
    defineRect(movie, 1, 5, 5, 15, 10, kRed);
    defineRect(movie, 2, 10, 8, 20, 20, Color::fromRgba(0, 0, 255, 128));
    movie.put(1, 1).put(2, 2).showFrame();
    Stage stage(movie.finish());

    for (RenderQuality quality :
         {RenderQuality::Low, RenderQuality::Medium, RenderQuality::High, RenderQuality::Best}) {
        FrameRenderer renderer;
        // A null pool and zero workers make the renderer draw on the calling thread; the banded
        // test compares this against a pool.
        renderer.setWorkers(nullptr, 0);
        const Frame frame = renderFrame(stage, renderer, quality);
        // The premultiplied blue 255 * 129 >> 8 = 0x80 sits on top, and the red below keeps about
        // 127/255 of itself: 0x7F.
        const uint32_t halfBlueOverRed = 0xFF000000u | (0x80u) | (0x7Fu << 16);
        // Blue 0x80 plus half of each background channel: blue 0x80 + 0x18 = 0x98, green 0x10, red
        // 0x08.
        const uint32_t halfBlueOverBackground = 0xFF000000u | (0x80u + (0x30u * 128 >> 8)) |
                                                ((0x20u * 128 >> 8) << 8) | ((0x10u * 128 >> 8) << 16);
        const struct {
            Point at;
            uint32_t expected;
        } cases[] = {
            {{0, 0}, pixelOf(kBackground)},     {{39, 29}, pixelOf(kBackground)}, {{5, 5}, pixelOf(kRed)},
            {{14, 7}, pixelOf(kRed)},           {{15, 7}, pixelOf(kBackground)},  {{12, 9}, halfBlueOverRed},
            {{18, 15}, halfBlueOverBackground}, {{9, 9}, pixelOf(kRed)},
        };
        for (const auto& c : cases) {
            // A tolerance of 1 per channel lets the sampled qualities round a little differently.
            EXPECT_TRUE(near(frame.bitmap.pixel(c.at.x, c.at.y), c.expected, 1))
                << "quality " << int(quality) << " at " << c.at.x << "," << c.at.y << ": " << std::hex
                << frame.bitmap.pixel(c.at.x, c.at.y) << " expected " << c.expected;
        }
        // Both placed shapes are counted, whatever the quality.
        EXPECT_EQ(frame.stats.objects, 2u);
    }
}

TEST(FrameRenderer, TheStagesTopLeftCornerIsPixelZero) {
    MovieBuilder movie;
    background(movie, kBackground);
    defineRect(movie, 1, 5, 5, 15, 10, kRed);
    movie.put(1, 1).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    OffscreenBitmap bitmap(20, 20);
    FrameSettings settings;
    // The stage window starts at (4, 3) px, so bitmap pixel (x, y) shows stage point (x + 4, y +
    // 3).
    settings.stageRect = Rect::fromEdges(4 * kTwips, 24 * kTwips, 3 * kTwips, 23 * kTwips);
    ASSERT_TRUE(renderer.render(stage.displayList, bitmap.target(), settings));
    // (1, 2) maps to stage (5, 5), the red's top-left corner; (10, 6) maps to (14, 9), its
    // bottom-right pixel.
    EXPECT_EQ(bitmap.pixel(1, 2), pixelOf(kRed));
    EXPECT_EQ(bitmap.pixel(10, 6), pixelOf(kRed));
    // (0, 2) maps to (4, 5), just left of the red; (11, 6) maps to (15, 9), just right of it; (1,
    // 7) maps to (5, 10), just below it.
    EXPECT_EQ(bitmap.pixel(0, 2), pixelOf(kBackground));
    EXPECT_EQ(bitmap.pixel(11, 6), pixelOf(kBackground));
    EXPECT_EQ(bitmap.pixel(1, 7), pixelOf(kBackground));
}

TEST(FrameRenderer, PartlyCoveredPixelsBlendByCoverage) {
    // A white shape on black whose right side is a vertical edge at x = 10.5 px down to y = 10,
    // then a diagonal to (0.5, 20.5). At high quality pixel (10, 5) has 2 of 4 sub-columns in
    // all 4 sub-rows: 8 of 16 samples; at low quality a pixel is all in or all out.
    MovieBuilder movie;
    background(movie, Color::fromRgba(0, 0, 0));
    // In pixels the points are (0, 0), (10.5, 0), (10.5, 10), (0.5, 20.5) and (0, 20.5).
    definePolygonTwips(movie, 1, {{0, 0}, {210, 0}, {210, 200}, {10, 410}, {0, 410}},
                       Color::fromRgba(255, 255, 255));
    movie.put(1, 1).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    const Frame high = renderFrame(stage, renderer, RenderQuality::High);
    // 8 of 16 white samples over black give 255 * 8 / 16 = 0x7F in each colour channel, at full
    // alpha.
    EXPECT_EQ(high.bitmap.pixel(10, 5), 0xFF7F7F7Fu) << std::hex << high.bitmap.pixel(10, 5);
    EXPECT_EQ(high.bitmap.pixel(9, 5), 0xFFFFFFFFu);
    EXPECT_EQ(high.bitmap.pixel(11, 5), 0xFF000000u);
    // On the diagonal the covered share lies between 6 and 10 samples of 16.
    const uint32_t diagonal = high.bitmap.pixel(5, 15) & 0xFF;
    // The band accepted is 255 * 6 / 16 = 95 up to 255 * 10 / 16 + 1 = 160.
    EXPECT_GE(diagonal, 255u * 6 / 16) << std::hex << high.bitmap.pixel(5, 15);
    EXPECT_LE(diagonal, 255u * 10 / 16 + 1) << std::hex << high.bitmap.pixel(5, 15);
    // At medium quality the factor is 2, giving 2 × 2 samples; pixel (10, 5) has one of its two
    // sub-columns inside, which again is about half.
    const Frame medium = renderFrame(stage, renderer, RenderQuality::Medium);
    EXPECT_TRUE(near(medium.bitmap.pixel(10, 5), 0xFF7F7F7Fu, 1)) << std::hex << medium.bitmap.pixel(10, 5);
    // The factor is 1 at low quality: each pixel takes one sample, so edge pixels come out all
    // white or all black.
    const Frame low = renderFrame(stage, renderer, RenderQuality::Low);
    for (const uint32_t pixel : {low.bitmap.pixel(10, 5), low.bitmap.pixel(5, 15)}) {
        EXPECT_TRUE(pixel == 0xFFFFFFFFu || pixel == 0xFF000000u) << std::hex << pixel;
    }
}

TEST(FrameRenderer, ClipDepthMasksTheSiblingsUpToIt) {
    // Depth 1 masks depths 2 and 3 to the left half; depth 4 is not masked.
    MovieBuilder movie;
    background(movie, kBackground);
    defineRect(movie, 1, 0, 0, 20, 30, kGreen);  // the mask's area
    defineRect(movie, 2, 10, 0, 30, 10, kRed);   // depth 2, rows 0-9
    defineRect(movie, 3, 10, 10, 30, 20, kBlue); // depth 3, rows 10-19
    defineRect(movie, 4, 10, 20, 30, 30, kRed);  // depth 4, rows 20-29
    // clipDepth 3 makes this instance a mask for the instances above it up to depth 3, that is,
    // depths 2 and 3.
    movie.place(Place{.depth = 1, .id = 1, .clipDepth = 3});
    movie.put(2, 2).put(3, 3).put(4, 4).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    const Frame frame = renderFrame(stage, renderer);
    EXPECT_EQ(frame.bitmap.pixel(5, 5), pixelOf(kBackground)) << "the mask itself paints nothing";
    EXPECT_EQ(frame.bitmap.pixel(15, 5), pixelOf(kRed));
    // Column 25 lies outside the mask's columns 0-19, so the masked red is hidden there.
    EXPECT_EQ(frame.bitmap.pixel(25, 5), pixelOf(kBackground));
    EXPECT_EQ(frame.bitmap.pixel(15, 15), pixelOf(kBlue));
    EXPECT_EQ(frame.bitmap.pixel(25, 15), pixelOf(kBackground));
    EXPECT_EQ(frame.bitmap.pixel(15, 25), pixelOf(kRed));
    EXPECT_EQ(frame.bitmap.pixel(25, 25), pixelOf(kRed)) << "depth 4 lies above the clip depth";
}

TEST(FrameRenderer, MaskSpriteShowsTheUnionOfItsShapesAndNestedMasksIntersect) {
    // The mask at depth 1 is a sprite of two separate bands (rows 0-9 and 20-29); it masks a
    // sprite holding its own mask (columns 0-19) over a full-stage red rectangle.
    MovieBuilder movie;
    background(movie, kBackground);
    defineRect(movie, 1, 0, 0, 40, 10, kGreen);
    defineRect(movie, 2, 0, 20, 40, 30, kGreen);
    defineRect(movie, 3, 0, 0, 20, 30, kGreen);
    defineRect(movie, 4, 0, 0, 40, 30, kRed);
    // The mask is a sprite; its two band shapes together form the mask.
    movie.sprite(10, 1, [](MovieBuilder& s) { s.put(1, 1).put(2, 2).showFrame(); });
    movie.sprite(11, 1, [](MovieBuilder& s) {
        // The inner sprite's own mask covers columns 0-19 and masks its depths 2 to 5, which holds
        // the full red rectangle at depth 2.
        s.place(Place{.depth = 1, .id = 3, .clipDepth = 5});
        s.put(2, 4).showFrame();
    });
    // clipDepth 2 masks only depth 2, the sprite that holds the inner mask.
    movie.place(Place{.depth = 1, .id = 10, .clipDepth = 2});
    movie.put(2, 11).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    const Frame frame = renderFrame(stage, renderer);
    EXPECT_EQ(frame.bitmap.pixel(5, 5), pixelOf(kRed));
    EXPECT_EQ(frame.bitmap.pixel(5, 25), pixelOf(kRed));
    // Row 15 lies in neither band of the outer mask, so the inner mask's area does not help there.
    EXPECT_EQ(frame.bitmap.pixel(5, 15), pixelOf(kBackground)) << "between the outer mask's bands";
    // Column 30 is inside an outer band but outside the inner mask: nested masks intersect.
    EXPECT_EQ(frame.bitmap.pixel(30, 5), pixelOf(kBackground)) << "outside the inner mask";
}

TEST(FrameRenderer, OverlappingShapesOfAMaskSpriteDoNotCancel) {
    // The mask sprite holds two rectangles overlapping in columns 10-19 (one of them drawn
    // counter-clockwise) and a third one inside both; the red content shows wherever any of them is.
    MovieBuilder movie;
    background(movie, kBackground);
    defineRect(movie, 1, 0, 0, 20, 20, kGreen);
    // This rectangle is given in the reverse corner order of defineRect; the mask must still be
    // the union, not cancel where its winding differs.
    definePolygon(movie, 2, {{10, 5}, {10, 25}, {30, 25}, {30, 5}}, kGreen);
    // Lies inside both other rectangles, so three mask shapes cover the same pixels.
    defineRect(movie, 3, 12, 8, 16, 12, kGreen);
    defineRect(movie, 4, 0, 0, 40, 30, kRed);
    movie.sprite(10, 1, [](MovieBuilder& s) { s.put(1, 1).put(2, 2).put(3, 3).showFrame(); });
    movie.place(Place{.depth = 1, .id = 10, .clipDepth = 2});
    movie.put(2, 4).showFrame();
    Stage stage(movie.finish());
    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::High}) {
        FrameRenderer renderer;
        renderer.setWorkers(nullptr, 0);
        const Frame frame = renderFrame(stage, renderer, quality);
        const struct {
            Point at;
            Color expected;
        } cases[] = {
            {{5, 2}, kRed},         {{15, 7}, kRed},         {{14, 10}, kRed}, {{25, 20}, kRed},
            {{15, 15}, kRed},       {{5, 25}, kBackground}, {{35, 2}, kBackground},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(frame.bitmap.pixel(c.at.x, c.at.y), pixelOf(c.expected))
                << "quality " << int(quality) << " at " << c.at.x << "," << c.at.y;
        }
    }
}

// The instance at `depth` of the main timeline (or of `parent`).
Instance& instanceAt(Stage& stage, int32_t depth, Instance* parent = nullptr) {
    // A null parent means the main timeline, found through stage.levelClip().
    Instance* found = stage.displayList.childAtDepth(parent != nullptr ? *parent : stage.levelClip(), depth);
    EXPECT_NE(found, nullptr) << "no instance at depth " << depth;
    return *found;
}

// Builds the premultiplied wide colour that the reference blend functions take.
WideColor wideOf(Color color) { return WideColor::premultiplied(color); }

// Packs a wide colour the same way the bitmap stores it, so results compare as whole pixels.
uint32_t pixelOf(WideColor color) { return packBgra(color); }

TEST(FrameRenderer, BlendModesCombineWithWhatLiesBelow) {
    // A backdrop rectangle over the whole stage and a rectangle placed above it with a blend mode;
    // inside both, the pixel is the blend of the two colours as the reference blend functions
    // give it, at low and high quality. Without a stage background the backdrop's own alpha takes
    // part (the frame starts transparent). One row per family of modes.
    constexpr Color kBackdrop = Color::fromRgba(40, 160, 220, 200);
    constexpr Color kSource = Color::fromRgba(230, 90, 20, 170);
    constexpr Color kOpaqueSource = Color::fromRgba(200, 50, 120);
    const struct {
        BlendMode mode;
        Color source;
        bool withBackground;
    } cases[] = {
        {BlendMode::Multiply, kSource, true},      {BlendMode::Screen, kSource, false},
        {BlendMode::Lighten, kSource, true},       {BlendMode::Darken, kOpaqueSource, false},
        {BlendMode::Difference, kSource, true},    {BlendMode::Add, kSource, false},
        {BlendMode::Subtract, kOpaqueSource, true}, {BlendMode::Invert, kSource, true},
        {BlendMode::Overlay, kSource, false},      {BlendMode::Hardlight, kOpaqueSource, true},
        {BlendMode::Layer, kSource, true},
    };
    for (const auto& c : cases) {
        MovieBuilder movie;
        if (c.withBackground) {
            background(movie, kBackground);
        }
        defineRect(movie, 1, 0, 0, 40, 30, kBackdrop);
        defineRect(movie, 2, 10, 5, 30, 25, c.source);
        movie.put(1, 1).put(2, 2).showFrame();
        Stage stage(movie.finish());
        // The blend mode is set on the live instance after the stage is built, not through the
        // placement.
        instanceAt(stage, 2).setBlendMode(static_cast<uint8_t>(c.mode));
        // With a stage background the backdrop is first composited over it; without one the frame
        // starts transparent, so the backdrop's alpha of 200 remains.
        const WideColor below = c.withBackground ? blendOver(wideOf(kBackdrop), wideOf(kBackground)) : wideOf(kBackdrop);
        // The expected pixel comes from the same reference blendPixel, with the source on top of
        // whatever lies below.
        const uint32_t expected = pixelOf(blendPixel(c.mode, wideOf(c.source), below));
        for (RenderQuality quality : {RenderQuality::Low, RenderQuality::High}) {
            FrameRenderer renderer;
            renderer.setWorkers(nullptr, 0);
            const Frame frame = renderFrame(stage, renderer, quality);
            // (20, 15) lies inside both rectangles; (5, 15) has only the backdrop.
            EXPECT_EQ(frame.bitmap.pixel(20, 15), expected)
                << "mode " << int(c.mode) << " quality " << int(quality) << ": " << std::hex
                << frame.bitmap.pixel(20, 15) << " expected " << expected;
            EXPECT_EQ(frame.bitmap.pixel(5, 15), pixelOf(below)) << "mode " << int(c.mode);
        }
    }
}

TEST(FrameRenderer, BlendGroupsCompositeTheirContentFirst) {
    // Sprite 10 holds an opaque red and an opaque blue rectangle overlapping in columns 15-24.
    // Placed with "layer" and half alpha, the overlap shows the blue alone at half alpha (the
    // group is made transparent after compositing); placed normally with the same transform, the
    // red shows through the blue. Sprite 11 holds a red rectangle with "alpha" and "erase"
    // children: inside the layer they scale the red by their alpha; directly on the stage the
    // same modes are left out.
    constexpr Color kHalfGrey = Color::fromRgba(128, 128, 128, 96);
    MovieBuilder movie;
    background(movie, kBackground);
    defineRect(movie, 1, 5, 0, 25, 10, kRed);
    defineRect(movie, 2, 15, 0, 35, 10, kBlue);
    defineRect(movie, 3, 0, 12, 40, 22, kRed);
    defineRect(movie, 4, 5, 12, 15, 22, kHalfGrey);
    defineRect(movie, 5, 25, 12, 35, 22, kHalfGrey);
    defineRect(movie, 6, 0, 24, 20, 30, kHalfGrey);
    movie.sprite(10, 1, [](MovieBuilder& s) { s.put(1, 1).put(2, 2).showFrame(); });
    movie.sprite(11, 1, [](MovieBuilder& s) { s.put(1, 3).put(2, 4).put(3, 5).showFrame(); });
    ColorTransform halfAlpha;
    // An alpha multiplier of 128 (about 0.5) with only the multiplier flag set.
    halfAlpha.alphaMultiplier = 128;
    halfAlpha.flags = ColorTransform::kHasMultipliers;
    movie.place(Place{.depth = 1, .id = 10, .colorTransform = &halfAlpha});
    // Sprite 11 goes at depth 2 and the grey rectangle 6 at depth 3, directly on the stage.
    movie.put(2, 11).put(3, 6).showFrame();
    Stage stage(movie.finish());
    Instance& group = instanceAt(stage, 1);
    Instance& layer = instanceAt(stage, 2);
    layer.setBlendMode(static_cast<uint8_t>(BlendMode::Layer));
    // Inside the layer sprite, depth 2 is grey shape 4 and depth 3 is grey shape 5.
    instanceAt(stage, 2, &layer).setBlendMode(static_cast<uint8_t>(BlendMode::Alpha));
    instanceAt(stage, 3, &layer).setBlendMode(static_cast<uint8_t>(BlendMode::Erase));
    // The same Erase mode on a stage-level instance, with no layer around it.
    instanceAt(stage, 3).setBlendMode(static_cast<uint8_t>(BlendMode::Erase));

    const WideColor background = wideOf(kBackground);
    // Applies the same half-alpha transform to wide colours, for working out the expected pixels.
    const ColorTransformTable half(halfAlpha, ColorTransformTable::Source::MayHaveAlpha);
    // The reference result of Alpha with the grey over opaque red: the red scaled by the grey's
    // alpha.
    const WideColor redScaled = blendPixel(BlendMode::Alpha, wideOf(kHalfGrey), wideOf(kRed));
    const WideColor redErased = blendPixel(BlendMode::Erase, wideOf(kHalfGrey), wideOf(kRed));
    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::High}) {
        // Set again on every loop pass, because the end of the pass switches the group back to
        // Normal.
        group.setBlendMode(static_cast<uint8_t>(BlendMode::Layer));
        FrameRenderer renderer;
        renderer.setWorkers(nullptr, 0);
        Frame frame = renderFrame(stage, renderer, quality);
        // Under Layer the sprite's children are composited first, so blue covers red in the
        // overlap; only then is half alpha applied to the result.
        const uint32_t blueAlone = pixelOf(blendOver(half.apply(wideOf(kBlue)), background));
        EXPECT_EQ(frame.bitmap.pixel(20, 5), blueAlone) << std::hex << frame.bitmap.pixel(20, 5);
        // Column 8 holds only the red, so it is the same in both modes.
        EXPECT_EQ(frame.bitmap.pixel(8, 5), pixelOf(blendOver(half.apply(wideOf(kRed)), background)));
        EXPECT_EQ(frame.bitmap.pixel(10, 17), pixelOf(blendOver(redScaled, background)))
            << std::hex << frame.bitmap.pixel(10, 17);
        EXPECT_EQ(frame.bitmap.pixel(30, 17), pixelOf(blendOver(redErased, background)))
            << std::hex << frame.bitmap.pixel(30, 17);
        // Column 20 of rows 12-21 has only the red rectangle, with no grey child over it.
        EXPECT_EQ(frame.bitmap.pixel(20, 17), pixelOf(kRed));
        EXPECT_EQ(frame.bitmap.pixel(10, 27), pixelOf(kBackground)) << "erase with no layer below is left out";

        group.setBlendMode(static_cast<uint8_t>(BlendMode::Normal));
        // The same renderer is reused after the mode change, so what it kept from the last frame
        // must not hide the new mode.
        frame = renderFrame(stage, renderer, quality);
        const uint32_t blueOverRed =
            pixelOf(blendOver(half.apply(wideOf(kBlue)), blendOver(half.apply(wideOf(kRed)), background)));
        EXPECT_EQ(frame.bitmap.pixel(20, 5), blueOverRed) << std::hex << frame.bitmap.pixel(20, 5);
    }
}

TEST(FrameRenderer, ColourTransformsAndMatricesComposeDownTheTree) {
    // Sprite 10 holds a grey rectangle at (2, 2)-(6, 6) px; sprite 11 holds sprite 10 moved by
    // (10, 0) px. The stage shows sprite 11 moved by (4, 8) px with its own transform.
    MovieBuilder movie;
    background(movie, Color::fromRgba(0, 0, 0));
    defineRect(movie, 1, 2, 2, 6, 6, Color::fromRgba(200, 100, 40));
    ColorTransform inner;
    // 128 / 256 halves the red; greenAddend adds 50 after that.
    inner.redMultiplier = 128; // red x 0.5
    inner.greenAddend = 50;
    ColorTransform outer;
    outer.greenMultiplier = 128; // green x 0.5 after the inner transform
    outer.blueAddend = 100;
    // A 16.16 identity scale, with the translation given in twips (10 px).
    const Matrix innerMove = Matrix::fromFixed(kFixed16One, 0, 0, kFixed16One, 10 * kTwips, 0);
    const Matrix outerMove = Matrix::fromFixed(kFixed16One, 0, 0, kFixed16One, 4 * kTwips, 8 * kTwips);
    movie.sprite(10, 1, [](MovieBuilder& s) { s.put(1, 1).showFrame(); });
    movie.sprite(11, 1, [&](MovieBuilder& s) {
        // The inner sprite places sprite 10 at 10 px right, with the inner transform.
        s.place(Place{.depth = 1, .id = 10, .matrix = &innerMove, .colorTransform = &inner}).showFrame();
    });
    // The outer placement adds (4, 8) px, so the rectangle lands at x 16-19 and y 10-13.
    movie.place(Place{.depth = 1, .id = 11, .matrix = &outerMove, .colorTransform = &outer}).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    const Frame frame = renderFrame(stage, renderer);
    // red 200 * 0.5 = 100; green (100 + 50) * 0.5 = 75; blue 40 + 100 = 140.
    const uint32_t expected = pixelOf(Color::fromRgba(100, 75, 140));
    // (16, 10) is the rectangle's top-left pixel after both moves.
    EXPECT_EQ(frame.bitmap.pixel(16, 10), expected) << std::hex << frame.bitmap.pixel(16, 10);
    EXPECT_EQ(frame.bitmap.pixel(19, 13), expected);
    // (20, 10) is just right of it; (2, 2) is where it would be with no matrices applied.
    EXPECT_EQ(frame.bitmap.pixel(20, 10), 0xFF000000u);
    EXPECT_EQ(frame.bitmap.pixel(2, 2), 0xFF000000u);
}

TEST(FrameRenderer, EdgesAreReusedUntilTheFullMatrixOrColourTransformChanges) {
    // Frame 2 moves the sprite that holds the rectangle; frame 3 changes only a colour transform.
    MovieBuilder movie(10, 3);
    background(movie, kBackground);
    defineRect(movie, 1, 0, 0, 4, 4, kRed);
    movie.sprite(10, 1, [](MovieBuilder& s) { s.put(1, 1).showFrame(); });
    // Frame 1 places the sprite at depth 1.
    movie.put(1, 10, 0, 0).showFrame();
    // Frame 2 moves only the parent sprite by 10 px; the rectangle's own placement is unchanged.
    movie.move(1, 10 * kTwips, 0).showFrame();
    ColorTransform blueOnly;
    blueOnly.redMultiplier = 0;
    blueOnly.blueAddend = 255;
    // Frame 3 changes only the colour transform: red is removed and blue is set to full.
    movie.place(Place{.depth = 1, .modify = true, .colorTransform = &blueOnly}).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);

    Frame frame = renderFrame(stage, renderer);
    // The first render builds the rectangle's edges once.
    EXPECT_EQ(frame.stats.builds, 1u);
    EXPECT_EQ(frame.bitmap.pixel(2, 2), pixelOf(kRed));
    frame = renderFrame(stage, renderer);
    // A second render of the same frame builds nothing.
    EXPECT_EQ(frame.stats.builds, 0u) << "nothing changed";
    EXPECT_EQ(frame.bitmap.pixel(2, 2), pixelOf(kRed));

    stage.advance();
    frame = renderFrame(stage, renderer);
    // Moving the parent changes the rectangle's full matrix, so its edges are built again.
    EXPECT_EQ(frame.stats.builds, 1u);
    EXPECT_EQ(frame.bitmap.pixel(2, 2), pixelOf(kBackground));
    EXPECT_EQ(frame.bitmap.pixel(12, 2), pixelOf(kRed));

    stage.advance();
    frame = renderFrame(stage, renderer);
    // A colour-transform change alone also causes a rebuild.
    EXPECT_EQ(frame.stats.builds, 1u);
    EXPECT_EQ(frame.bitmap.pixel(12, 2), pixelOf(kBlue));
    // One entry: the rectangle's cache is replaced across the changes rather than added again.
    EXPECT_EQ(renderer.cachedInstanceCount(), 1u);
}

TEST(FrameRenderer, CachesOfRemovedInstancesAreDropped) {
    MovieBuilder movie(10, 2);
    defineRect(movie, 1, 0, 0, 4, 4, kRed);
    // The same character at depths 1 and 2 gives two instances, each with its own cache.
    movie.put(1, 1).put(2, 1, 100, 100).showFrame();
    // Frame 2 removes depth 1; the render after advancing must drop its cache.
    movie.remove(1).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    renderFrame(stage, renderer);
    EXPECT_EQ(renderer.cachedInstanceCount(), 2u);
    stage.advance();
    renderFrame(stage, renderer);
    EXPECT_EQ(renderer.cachedInstanceCount(), 1u);
}

TEST(FrameRenderer, WithoutBackgroundTheFrameStartsTransparent) {
    MovieBuilder movie;
    defineRect(movie, 1, 5, 5, 15, 10, Color::fromRgba(255, 0, 0, 128));
    movie.put(1, 1).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    const Frame frame = renderFrame(stage, renderer);
    // With no background tag, uncovered pixels are fully transparent zero, not the bitmap's
    // prefill.
    EXPECT_EQ(frame.bitmap.pixel(0, 0), 0u);
    // Half-alpha red is stored premultiplied over transparency.
    EXPECT_EQ(frame.bitmap.pixel(8, 7), pixelOf(Color::fromRgba(255, 0, 0, 128)));
}

// Shape records of an axis-aligned rectangle in twips: a move-to (with fill 0 = style 1 when
// `fillBits` is 1, or line 1 when `lineBits` is 1), four straight edges, the end record.
void writeRectRecords(MovieWriter& w, int32_t left, int32_t top, int32_t right, int32_t bottom, int fillBits,
                      int lineBits) {
    // fillBits and lineBits are expected to be 0 or 1; they give both the index widths and whether
    // a style index follows the move.
    w.writeUnsignedBits(static_cast<uint32_t>(fillBits), 4);
    w.writeUnsignedBits(static_cast<uint32_t>(lineBits), 4);
    // Flag bit 0b1 is move-to, 0b10 selects fill style 0 and 0b1000 selects the line style.
    w.writeUnsignedBits(0b000001 | (fillBits != 0 ? 0b10 : 0) | (lineBits != 0 ? 0b1000 : 0), 6);
    w.writeUnsignedBits(20, 5);
    w.writeSignedBits(left, 20);
    w.writeSignedBits(top, 20);
    if (fillBits != 0) {
        w.writeUnsignedBits(1, 1);
    }
    if (lineBits != 0) {
        w.writeUnsignedBits(1, 1);
    }
    // The sides run right, down, left, up. A side of zero length is skipped, so a rectangle of
    // height 0 becomes two horizontal edges going out and back.
    const std::pair<bool, int32_t> sides[] = {
        {false, right - left}, {true, bottom - top}, {false, left - right}, {true, top - bottom}};
    for (const auto& [vertical, delta] : sides) {
        if (delta == 0) {
            continue;
        }
        w.writeUnsignedBits(0b11, 2);
        w.writeUnsignedBits(14, 4);
        // Not a general line: one flag then says vertical or horizontal, and only one delta
        // follows.
        w.writeBit(false);
        w.writeBit(vertical);
        w.writeSignedBits(delta, 16);
    }
    w.writeUnsignedBits(0, 6);
    w.flushBits();
}

TEST(FrameRenderer, LineStylesAreStroked) {
    // A 2-pixel red line along y = 10 px from x = 5 to 30 (a degenerate rectangle path).
    MovieBuilder movie;
    background(movie, kBackground);
    MovieWriter& w = movie.writer();
    w.beginTag(tag::DefineShape, TagHeaderForm::Long);
    w.writeU16(1);
    w.writeRect(Rect::fromEdges(0, 40 * kTwips, 0, 30 * kTwips));
    w.writeU8(0); // no fills
    w.writeU8(1); // one line style
    // A line width of 40 twips, which is 2 px.
    w.writeU16(2 * kTwips);
    w.writeRgb(kRed);
    // Top equals bottom (10 px), so the path is the degenerate rectangle; fill bits 0 and line
    // bits 1 select the line style.
    writeRectRecords(w, 5 * kTwips, 10 * kTwips, 30 * kTwips, 10 * kTwips, 0, 1);
    w.endTag();
    movie.put(1, 1).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    const Frame frame = renderFrame(stage, renderer);
    // A 2 px stroke centred on y = 10 covers rows 9 and 10.
    EXPECT_EQ(frame.bitmap.pixel(15, 9), pixelOf(kRed));
    EXPECT_EQ(frame.bitmap.pixel(15, 10), pixelOf(kRed));
    EXPECT_EQ(frame.bitmap.pixel(15, 7), pixelOf(kBackground));
    EXPECT_EQ(frame.bitmap.pixel(15, 12), pixelOf(kBackground));
    // x = 2 is 3 px left of the line's start at x = 5.
    EXPECT_EQ(frame.bitmap.pixel(2, 10), pixelOf(kBackground));
}

TEST(FrameRenderer, MorphShapesFollowTheRatioOfTheirPlacement) {
    // A red square at x 0-10 px morphing into a blue one at x 20-30 px; frames place it at
    // ratios 0, one half and 1.
    MovieBuilder movie(10, 3);
    background(movie, kBackground);
    MovieWriter styles;
    // One fill style; for a morph shape it is a solid fill with a start and an end colour.
    styles.writeU8(1);
    styles.writeU8(0x00);
    styles.writeRgba(kRed);
    styles.writeRgba(kBlue);
    styles.writeU8(0); // no line styles
    // The start records carry the fill style; the end records below carry geometry only.
    writeRectRecords(styles, 0, 0, 10 * kTwips, 10 * kTwips, 1, 0);
    const std::vector<uint8_t> startPart = styles.takeBytes();
    MovieWriter end;
    writeRectRecords(end, 20 * kTwips, 0, 30 * kTwips, 10 * kTwips, 0, 0);
    const std::vector<uint8_t> endPart = end.takeBytes();
    MovieWriter& w = movie.writer();
    w.beginTag(tag::DefineMorphShape, TagHeaderForm::Long);
    w.writeU16(1);
    w.writeRect(Rect::fromEdges(0, 10 * kTwips, 0, 10 * kTwips));
    w.writeRect(Rect::fromEdges(20 * kTwips, 30 * kTwips, 0, 10 * kTwips));
    // The offset to the end edges is the size of the start part, because the end records come
    // straight after it.
    w.writeU32(static_cast<uint32_t>(startPart.size()));
    w.writeBytes(startPart);
    w.writeBytes(endPart);
    w.endTag();
    // Ratio 0 is the start shape; 32768 is about halfway; 65535 is the end shape.
    movie.place(Place{.depth = 1, .id = 1, .ratio = 0}).showFrame();
    movie.place(Place{.depth = 1, .modify = true, .ratio = 32768}).showFrame();
    movie.place(Place{.depth = 1, .modify = true, .ratio = 65535}).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);

    Frame frame = renderFrame(stage, renderer);
    EXPECT_EQ(frame.bitmap.pixel(5, 5), pixelOf(kRed));
    EXPECT_EQ(frame.bitmap.pixel(15, 5), pixelOf(kBackground));
    stage.advance();
    frame = renderFrame(stage, renderer);
    // Changing the ratio rebuilds the edges once.
    EXPECT_EQ(frame.stats.builds, 1u);
    EXPECT_EQ(frame.bitmap.pixel(5, 5), pixelOf(kBackground));
    // At the halfway ratio the square spans x 10-19 and its colour lies midway between red and
    // blue.
    EXPECT_TRUE(near(frame.bitmap.pixel(15, 5), pixelOf(Color::fromRgba(128, 0, 128)), 1))
        << std::hex << frame.bitmap.pixel(15, 5);
    stage.advance();
    frame = renderFrame(stage, renderer);
    EXPECT_EQ(frame.bitmap.pixel(25, 5), pixelOf(kBlue));
    EXPECT_EQ(frame.bitmap.pixel(15, 5), pixelOf(kBackground));
}

// A scene with gradients, translucency, a mask and anti-aliased diagonals.
std::vector<uint8_t> busyScene() {
    MovieBuilder movie;
    background(movie, kBackground);
    // The ramp runs from opaque red at x 0 to translucent blue at x 64.
    const Gradient ramp{0, 64, Color::fromRgba(255, 0, 0), Color::fromRgba(0, 0, 255, 160)};
    definePolygon(movie, 1, {{0, 0}, {64, 3}, {60, 48}, {3, 44}}, kRed, &ramp);
    definePolygon(movie, 2, {{32, 0}, {64, 24}, {32, 48}, {0, 24}}, Color::fromRgba(0, 200, 0, 100));
    definePolygon(movie, 3, {{5, 5}, {50, 10}, {20, 45}}, kGreen);
    movie.put(1, 1);
    // The triangle at depth 2 masks depth 3.
    movie.place(Place{.depth = 2, .id = 3, .clipDepth = 3});
    movie.put(3, 2, 7, 13).showFrame();
    return movie.finish();
}

TEST(FrameRenderer, OneWorkerAndManyGiveTheSamePixels) {
    Stage stage(busyScene());
    // A pool of three threads; the banded renderer below is given all three.
    RenderWorkers pool(3);
    for (RenderQuality quality : {RenderQuality::Low, RenderQuality::Medium, RenderQuality::High}) {
        FrameRenderer single;
        single.setWorkers(nullptr, 0);
        FrameRenderer banded;
        banded.setWorkers(&pool, 3);
        const Frame a = renderFrame(stage, single, quality, 64, 48);
        const Frame b = renderFrame(stage, banded, quality, 64, 48);
        // Every pixel must match byte for byte, so splitting into bands must not change coverage
        // or blending.
        EXPECT_EQ(a.bitmap.pixels(), b.bitmap.pixels()) << "quality " << int(quality);
    }
}

TEST(FrameRenderer, DirtyAreaRendersLikeTheWholeFrameInsideAndLeavesTheRest) {
    Stage stage(busyScene());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    const Frame full = renderFrame(stage, renderer, RenderQuality::High, 64, 48);

    const uint32_t untouched = 0xFF00FF00u;
    OffscreenBitmap partial(64, 48, untouched);
    // The third rectangle has right < left and bottom < top, so it is empty and adds nothing.
    const PixelRect dirty[] = {{9, 7, 20, 15}, {30, 20, 41, 33}, {50, 50, 40, 40} /* empty */};
    FrameSettings settings;
    settings.stageRect = stage.movie->frameRect();
    settings.dirty = dirty;
    ASSERT_TRUE(renderer.render(stage.displayList, partial.target(), settings));
    // Only the bounding box of the dirty rectangles is drawn.
    for (int32_t y = 0; y < 48; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
            // The bounding box of the two non-empty rectangles: x 9-40, y 7-32, with right and
            // bottom exclusive.
            const bool inside = x >= 9 && x < 41 && y >= 7 && y < 33;
            ASSERT_EQ(partial.pixel(x, y), inside ? full.bitmap.pixel(x, y) : untouched) << x << "," << y;
        }
    }
    // Zero width makes this area empty; with nothing to draw, render returns false.
    const PixelRect nothing[] = {{5, 5, 5, 9}};
    settings.dirty = nothing;
    EXPECT_FALSE(renderer.render(stage.displayList, partial.target(), settings));
}

TEST(FrameRenderer, QualityNames) {
    // Names match whatever their case.
    EXPECT_EQ(renderQualityFromName("low"), RenderQuality::Low);
    EXPECT_EQ(renderQualityFromName("MEDIUM"), RenderQuality::Medium);
    EXPECT_EQ(renderQualityFromName("High"), RenderQuality::High);
    EXPECT_EQ(renderQualityFromName("best"), RenderQuality::Best);
    // A name outside the four gives no quality.
    EXPECT_EQ(renderQualityFromName("autohigh"), std::nullopt);
    // The factor is the samples per pixel along each axis: 1, 2 or 4. Best uses the same 4 as
    // High.
    EXPECT_EQ(FrameRenderer::factorFor(RenderQuality::Low), 1);
    EXPECT_EQ(FrameRenderer::factorFor(RenderQuality::Medium), 2);
    EXPECT_EQ(FrameRenderer::factorFor(RenderQuality::High), 4);
    EXPECT_EQ(FrameRenderer::factorFor(RenderQuality::Best), 4);
}

} // namespace
} // namespace vexel

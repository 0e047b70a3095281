// Fill painters driven by the rasterizer: styles prepared for an instance and a target paint
// exactly their sampled colours through both hooks (straight into the target when opaque,
// composited over what lies below otherwise), at every anti-aliasing factor; and the whole
// road from shape bytes through the parser's preparation seam to pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "movie/movie_writer.h"
#include "render/bitmap_image.h"
#include "render/fill_preparation.h"
#include "render/gradient_painter.h"
#include "render/gradient_ramp.h"
#include "render/rasterizer.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/span_functions.h"
#include "render/rasterizer_scene.h"

namespace vexel {
namespace {

// A linear gradient whose ramp position is the pixel's x (the square spans pixels 0 to 256).
GradientFill rampAlongX(uint8_t alpha) {
    // Three records share the given alpha: red at ratio 0, green at 100 and blue at 255, so any
    // alpha below 255 makes the whole gradient translucent.
    GradientFill g;
    g.type = fill_type::kLinearGradient;
    g.recordCount = 3;
    g.ratios = {0, 100, 255};
    g.colors[0] = Color::fromRgba(255, 0, 0, alpha);
    g.colors[1] = Color::fromRgba(0, 255, 0, alpha);
    g.colors[2] = Color::fromRgba(0, 0, 255, alpha);
    g.matrix = Matrix::fromFixed(512, 0, 0, 512, 128, 0);
    return g;
}

TEST(FillPainters, GradientRectanglePaintsItsRampAtEveryFactor) {
    // Alpha 255 takes the direct-write path and alpha 100 the compositing path; each is tried at
    // factors 1, 2 and 4.
    for (uint8_t alpha : {uint8_t(255), uint8_t(100)}) {
        for (int32_t factor : {1, 2, 4}) {
            FillPreparation prep;
            test::TestObject object;
            // The test object hands out a solid style, which is turned into a gradient by hand
            // before preparation, so its black colour is never what gets painted.
            FillStyle* style = object.addSolid(Color::fromRgba(0, 0, 0));
            style->kind = FillKind::Gradient;
            style->gradient = std::make_shared<GradientFill>(rampAlongX(alpha));
            // Twips are pixels here: the device matrix only scales by the factor.
            const Matrix device = Matrix::fromFixed(65536 * factor, 0, 0, 65536 * factor, 0, 0);
            // Preparation has two stages on the one FillPreparation object: per instance with the
            // device matrix, then per target with the factor. Each cast picks the interface that
            // owns the stage.
            static_cast<FillStylePreparer&>(prep).prepareForInstance(*style, device, nullptr);
            FillTarget target;
            target.factor = factor;
            static_cast<FillTargetPreparer&>(prep).prepareForTarget(*style, target);
            // Transparency follows the gradient colours' alpha, so it is true only for the
            // alpha-100 run.
            ASSERT_EQ(style->hasTransparency, alpha != 255);
            // Coordinates are in device units, so each edge is multiplied by the factor; after
            // downsampling the fill covers pixels x 2 to 299 and y 1 to 4.
            object.rect(style, 2 * factor, 1 * factor, 300 * factor, 5 * factor);

            const uint32_t background = 0xFF102030u;
            // The bitmap is wider than the rectangle, which leaves background on both sides to
            // show that nothing spills.
            OffscreenBitmap bitmap(310, 6, background);
            Rasterizer rasterizer;
            rasterizer.setWorkers(nullptr, 0);
            ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, factor));
            rasterizer.addObject(object.edges(), style);
            rasterizer.render();
            // The ramp is built during preparation, so reading it afterwards gives exactly the
            // colours the painter sampled.
            const GradientRamp& ramp = *style->gradient->ramp;
            for (int32_t y = 1; y < 5; ++y) {
                for (int32_t x = 2; x < 300; ++x) {
                    // Ramp positions stop at 256, so x is clamped: x 280 expects colors[256].
                    // Blending over the opaque background covers both runs, because at alpha 255
                    // the ramp colour simply replaces the background.
                    const uint32_t expected = packBgra(blendOver(ramp.colors[std::min(x, 256)], unpackBgra(background)));
                    ASSERT_EQ(bitmap.pixel(x, y), expected) << "factor " << factor << " alpha " << int(alpha) << " at "
                                                            << x << "," << y;
                }
            }
            // The pixels just left and right of the rectangle keep the background, so the fill
            // stops at its bounds at every factor.
            EXPECT_EQ(bitmap.pixel(1, 2), background);
            EXPECT_EQ(bitmap.pixel(305, 2), background);
        }
    }
}

TEST(FillPainters, RepeatedBitmapRectangleThroughTheRasterizersPreparer) {
    CharacterEntry entry;
    entry.kind = CharacterKind::Bitmap;
    auto image = BitmapImage::create(BitmapFormat::Bgra32, 3, 2);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            // Each texel is opaque and distinct: the low byte comes from x (0, 80, 160) and the
            // next byte from y (0, 200), so a wrong wrap shows up.
            image->setPixel32(x, y, 0xFF000000u | uint32_t(x * 80) | (uint32_t(y * 200) << 8));
        }
    }
    entry.decoded = std::move(image);
    // Expected colours are read from the image that bitmapImageOf finds for the entry.
    const BitmapImage& texels = *bitmapImageOf(&entry);
    for (int32_t factor : {1, 4}) {
        FillPreparation prep;
        test::TestObject object;
        FillStyle* style = object.addSolid(Color::fromRgba(0, 0, 0));
        style->kind = FillKind::Bitmap;
        // With no fill matrix set and twips treated as pixels, texel (x mod 3, y mod 2) lands on
        // pixel (x, y), so the image repeats across the rectangle.
        style->bitmap = std::make_shared<BitmapFill>();
        style->bitmap->bitmap = &entry;
        // Only instance preparation happens here; target preparation is left to the rasterizer
        // through setFillPreparer.
        static_cast<FillStylePreparer&>(prep).prepareForInstance(
            *style, Matrix::fromFixed(65536 * factor, 0, 0, 65536 * factor, 0, 0), nullptr);
        object.rect(style, 1 * factor, 1 * factor, 20 * factor, 7 * factor);
        OffscreenBitmap bitmap(24, 8, 0xFF0000FFu);
        Rasterizer rasterizer;
        rasterizer.setWorkers(nullptr, 0);
        rasterizer.setMovieVersion(7);
        // With a preparer attached, addObject prepares the style for this target itself.
        rasterizer.setFillPreparer(&prep);
        ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, factor));
        rasterizer.addObject(object.edges(), style);
        rasterizer.render();
        for (int32_t y = 1; y < 7; ++y) {
            for (int32_t x = 1; x < 20; ++x) {
                // For example, pixel (5, 4) expects texel (2, 0).
                ASSERT_EQ(bitmap.pixel(x, y), packBgra(texels.texel(x % 3, y % 2))) << factor << ": " << x << "," << y;
            }
        }
        // Columns 0 and 20 lie just outside the rectangle and must keep the blue background.
        EXPECT_EQ(bitmap.pixel(0, 3), 0xFF0000FFu);
        EXPECT_EQ(bitmap.pixel(20, 3), 0xFF0000FFu);
    }
}

TEST(FillPainters, ShapeParserPreparesGradientsThroughTheSeam) {
    // Style arrays of a DefineShape3 body: one linear gradient, no lines; then a rectangle from
    // (2, 1) to (300, 5) filled on its right side, and the end record. Twips are pixels here.
    MovieWriter w;
    // Fill style count 1; then come its type byte, its matrix, its record count and three (ratio,
    // RGBA) records.
    w.writeU8(1);
    w.writeU8(fill_type::kLinearGradient);
    w.writeMatrix(Matrix::fromFixed(512, 0, 0, 512, 128, 0));
    w.writeU8(3);
    w.writeU8(0);
    w.writeRgba(Color::fromRgba(255, 0, 0));
    w.writeU8(100);
    w.writeRgba(Color::fromRgba(0, 255, 0));
    w.writeU8(255);
    w.writeRgba(Color::fromRgba(0, 0, 255));
    // Zero line styles.
    w.writeU8(0);
    // The index-bit nibbles give 1 bit to fill indices and 0 bits to line indices.
    w.writeUnsignedBits(1, 4);
    w.writeUnsignedBits(0, 4);
    w.writeUnsignedBits(0b000101, 6); // style change: fill 1 and move-to
    // The move field width is 12 bits, followed by x 2 and y 1.
    w.writeUnsignedBits(12, 5);
    w.writeSignedBits(2, 12);
    w.writeSignedBits(1, 12);
    // A 1-bit fill index of 1 selects the only fill style.
    w.writeUnsignedBits(1, 1);
    // Each side is one axis delta: right 298, down 4, left 298, up 4, which closes back at (2, 1).
    const std::pair<bool, int32_t> sides[] = {{false, 298}, {true, 4}, {false, -298}, {true, -4}};
    for (const auto& [vertical, delta] : sides) {
        w.writeUnsignedBits(0b11, 2); // straight edge
        w.writeUnsignedBits(10, 4);   // 12-bit deltas
        // The general-line flag is off, so one axis flag and one delta follow.
        w.writeBit(false);
        w.writeBit(vertical);
        w.writeSignedBits(delta, 12);
    }
    // Six zero bits form the end record, and flushBits pads the stream to a whole byte.
    w.writeUnsignedBits(0, 6);
    w.flushBits();
    const std::vector<uint8_t> bytes = w.takeBytes();

    const int32_t factor = 4;
    FillPreparation prep;
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFixed(65536 * factor, 0, 0, 65536 * factor, 0, 0);
    // An alpha multiplier of 128 roughly halves the opaque gradient alpha, to the 127 seen in
    // ramp.colors[0], so the prepared style must report transparency.
    params.colorTransform.alphaMultiplier = 128;
    params.preparer = &prep;
    ShapeEdges shape;
    ShapeParser parser(bytes, 32, params, shape);
    ASSERT_TRUE(parser.build());
    // Slot 1 is the style that the move-to record selected.
    FillStyle* style = parser.fillSlot(1);
    ASSERT_NE(style, nullptr);
    // The parser ran instance preparation through params.preparer, so the gradient's device
    // transform is already valid.
    ASSERT_TRUE(style->gradient && style->gradient->toDevice.valid);

    // Target preparation has not happened yet, because no target exists until the rasterizer has
    // one.
    ASSERT_FALSE(style->isPrepared());

    // The rasterizer prepares the style for its target when the object is added.
    const uint32_t background = 0xFF000000u;
    OffscreenBitmap bitmap(310, 6, background);
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    rasterizer.setFillPreparer(&prep);
    ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, factor));
    rasterizer.addObject(shape.edges().head(), shape.styleHead());
    // addObject ran target preparation, which built the ramp.
    ASSERT_TRUE(style->isPrepared() && style->gradient->ramp);
    EXPECT_TRUE(style->hasTransparency);
    const GradientRamp& ramp = *style->gradient->ramp;
    // The first entry carries the scaled alpha, with its colour premultiplied by it.
    EXPECT_EQ(ramp.colors[0], (WideColor{0, 0, 127, 127}));
    rasterizer.render();
    for (int32_t y = 1; y < 5; ++y) {
        for (int32_t x = 2; x < 300; ++x) {
            // The same clamp as in the first test; the background is opaque black here.
            const uint32_t expected = packBgra(blendOver(ramp.colors[std::min(x, 256)], unpackBgra(background)));
            ASSERT_EQ(bitmap.pixel(x, y), expected) << x << "," << y;
        }
    }
    // (1, 1) lies left of the rectangle and (2, 5) just below it, so both stay untouched.
    EXPECT_EQ(bitmap.pixel(1, 1), background);
    EXPECT_EQ(bitmap.pixel(2, 5), background);
}

} // namespace
} // namespace vexel

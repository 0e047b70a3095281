// Lines of shape definitions through the shape parser, the stroker and the rasterizer: the
// scaling modes of extended line styles (normal, horizontal only, vertical only, none) and
// hairlines, which stay one pixel wide at any scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/matrix.h"
#include "base/rect.h"
#include "movie/character_entry.h"
#include "movie/movie_writer.h"
#include "render/line_style.h"
#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/stroker.h"

namespace vexel {
namespace {

constexpr uint16_t kCapNone = (1 << LineStyle::kStartCapShift) | (1 << LineStyle::kEndCapShift);

// A DefineShape4 body with one line style and one horizontal line from (x0, y) to (x1, y) twips.
std::vector<uint8_t> lineShape(uint16_t width, uint16_t flags, int32_t x0, int32_t x1, int32_t y) {
    // Move-to fields of 20 bits; edge fields of the widest form, 17 bits (count 15 + 2).
    constexpr int kBits = 20;
    constexpr int kEdgeBits = 17;
    MovieWriter w;
    w.writeU16(1);
    w.writeRect(Rect::fromEdges(0, 20000, 0, 20000));
    w.writeRect(Rect::fromEdges(0, 20000, 0, 20000));
    w.writeU8(0);
    w.writeU8(0); // no fill styles
    w.writeU8(1); // one line style
    w.writeU16(width);
    w.writeU16(flags);
    w.writeRgba(Color::fromRgba(255, 255, 255));
    w.writeUnsignedBits(0, 4); // fill index bits
    w.writeUnsignedBits(1, 4); // line index bits
    // Style change: line 1, move to (x0, y).
    w.writeBit(false);
    w.writeUnsignedBits(0b01001, 5);
    w.writeUnsignedBits(kBits, 5);
    w.writeSignedBits(x0, kBits);
    w.writeSignedBits(y, kBits);
    w.writeUnsignedBits(1, 1); // edge
    w.writeUnsignedBits(1, 1); // straight
    w.writeUnsignedBits(kEdgeBits - 2, 4);
    w.writeBit(false); // not a general line
    w.writeBit(false); // horizontal
    w.writeSignedBits(x1 - x0, kEdgeBits);
    w.writeUnsignedBits(0, 6); // end
    w.flushBits();
    return w.bytes();
}

// Builds the shape through the parser with a LineStroker and renders it at factor 4; returns
// the covered pixels of the middle column (the line's thickness in pixels).
double renderedThickness(const std::vector<uint8_t>& body, const Matrix& device, int32_t column) {
    CharacterEntry entry;
    entry.id = 1;
    entry.kind = CharacterKind::Shape;
    entry.tagCode = 83;
    entry.data = body;
    ShapeEdges shape;
    ShapeBuildParams params;
    params.deviceMatrix = device;
    params.antialiasFactor = 4;
    LineStroker stroker(shape.edges(), StrokerSettings::forShape(params));
    params.stroker = &stroker;
    EXPECT_TRUE(shape.ensureBuilt(entry, params));
    EXPECT_FALSE(shape.edges().empty());

    OffscreenBitmap bitmap(64, 64);
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    EXPECT_TRUE(rasterizer.setTarget(bitmap.target(TargetBackdrop::StartsTransparent), nullptr, 4));
    rasterizer.addObject(shape.edges().head(), shape.styleHead());
    rasterizer.render();
    double sum = 0;
    for (int32_t y = 0; y < 64; ++y) {
        sum += (bitmap.pixel(column, y) >> 24) / 255.0;
    }
    return sum;
}

// Twips to sub-pixels at factor 4 with extra scales sx, sy.
Matrix deviceMatrix(double sx, double sy) {
    return Matrix::fromFloat(sx * 4 / 20, 0, 0, sy * 4 / 20, 0, 0);
}

// A 2-pixel (40 twip) line under scales that differ by axis. Normal lines scale with the mean
// (the length of the scaled (w, w) over sqrt 2); with no vertical scaling only the horizontal
// scale counts, with no horizontal scaling only the vertical one, with neither the width stays
// in pixels.
TEST(StrokerShape, ScalingModes) {
    struct Case {
        double sx, sy;
        uint16_t mode;
        double pixels;
    };
    const double mean31 = std::floor(std::hypot(3 * 8.0, 8.0) * 46341 / 65536 + 0.5) / 4; // 18 sub-pixels
    const Case cases[] = {
        {3, 1, 0, mean31},
        {3, 1, LineStyle::kNoVerticalScale, 6},
        {3, 1, LineStyle::kNoHorizontalScale, 2},
        {3, 1, LineStyle::kNoVerticalScale | LineStyle::kNoHorizontalScale, 2},
        {1, 3, 0, mean31},
        {1, 3, LineStyle::kNoVerticalScale, 2},
        {1, 3, LineStyle::kNoHorizontalScale, 6},
        {1, 3, LineStyle::kNoVerticalScale | LineStyle::kNoHorizontalScale, 2},
        {0.5, 0.5, LineStyle::kNoVerticalScale | LineStyle::kNoHorizontalScale, 2},
        {2, 2, 0, 4},
    };
    for (const Case& c : cases) {
        // A line from x = sx to 45 pixels, centred on y = 10 pixels once scaled.
        const std::vector<uint8_t> body =
            lineShape(40, static_cast<uint16_t>(kCapNone | c.mode), 20, static_cast<int32_t>(900 / c.sx),
                      static_cast<int32_t>(200 / c.sy));
        EXPECT_NEAR(renderedThickness(body, deviceMatrix(c.sx, c.sy), 20), c.pixels, 0.01)
            << "scale " << c.sx << "," << c.sy << " mode " << c.mode;
    }
}

// A hairline (width 0) is one pixel wide whatever the scale, in every scaling mode.
TEST(StrokerShape, HairlinesAtAnyScale) {
    for (double scale : {0.05, 0.5, 1.0, 7.0, 40.0}) {
        for (uint16_t mode : {uint16_t{0}, LineStyle::kNoVerticalScale, LineStyle::kNoHorizontalScale}) {
            const std::vector<uint8_t> body =
                lineShape(0, static_cast<uint16_t>(kCapNone | mode), static_cast<int32_t>(40 / scale),
                          static_cast<int32_t>(1000 / scale), static_cast<int32_t>(300 / scale));
            EXPECT_NEAR(renderedThickness(body, deviceMatrix(scale, scale), 20), 1.0, 0.01)
                << "scale " << scale << " mode " << mode;
        }
    }
}

} // namespace
} // namespace vexel

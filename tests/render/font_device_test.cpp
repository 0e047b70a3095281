// Device fonts: the family table, fonts found on the system, glyph outlines drawn by our edges
// against FreeType's own rasterizer, and the splitting of cubic segments into quadratics.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <vector>

#include "render/device_font.h"
#include "render/fill_preparation.h"
#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"

namespace vexel {
namespace {

// Generic underscore names and common family names map to a class regardless of case, as
// "HELVETICA" and "times" show; unknown names and the empty string give nullopt.
TEST(DeviceFont, FamilyNames) {
    const std::pair<const char*, std::optional<FontFamilyClass>> rows[] = {
        {"_sans", FontFamilyClass::Sans},          {"_serif", FontFamilyClass::Serif},
        {"_typewriter", FontFamilyClass::Monospace}, {"Arial", FontFamilyClass::Sans},
        {"HELVETICA", FontFamilyClass::Sans},      {"Times New Roman", FontFamilyClass::Serif},
        {"times", FontFamilyClass::Serif},         {"Courier New", FontFamilyClass::Monospace},
        {"Courier", FontFamilyClass::Monospace},   {"Wingdings", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, family] : rows) {
        EXPECT_EQ(familyClassForName(name), family) << name;
    }
}

TEST(DeviceFont, EachFamilyLoadsWithMetricsAndCodes) {
    // Even an unknown name must yield a font, so every row needs a usable font file on the system.
    for (const char* name : {"_sans", "_serif", "_typewriter", "Times New Roman", "Some Unknown Font"}) {
        SCOPED_TRACE(name);
        std::shared_ptr<const DeviceFont> font = deviceFontFor(name, 0);
        ASSERT_NE(font, nullptr) << "no usable font file; fonts-dejavu-core is required";
        EXPECT_EQ(font->emSize(), 1024);
        EXPECT_FALSE(font->isEmbedded());
        EXPECT_GT(font->metrics().ascent, 600);
        EXPECT_GT(font->metrics().descent, 100);
        const std::optional<uint32_t> a = font->glyphForCode('A');
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(font->codeForGlyph(*a), uint32_t{'A'});
        EXPECT_GT(font->advance(*a), 300);
        EXPECT_LT(font->advance(*a), 1024);
        // An index one past the last glyph advances 0.
        EXPECT_EQ(font->advance(font->glyphCount()), 0);
        // The highest Unicode code point has no glyph.
        EXPECT_EQ(font->glyphForCode(0x10FFFF), std::nullopt);
        // The same name and style give the same shared font.
        EXPECT_EQ(deviceFontFor(name, 0), font);
    }
    std::shared_ptr<const DeviceFont> mono = deviceFontFor("_typewriter", 0);
    // In the monospace family a narrow letter and a wide letter have the same advance.
    EXPECT_EQ(mono->advance(*mono->glyphForCode('i')), mono->advance(*mono->glyphForCode('W')));
    std::shared_ptr<const DeviceFont> bold = deviceFontFor("_sans", GlyphSource::kBold);
    ASSERT_NE(bold, nullptr);
    // A bold request must resolve to a different font file than the regular one.
    EXPECT_NE(bold->path(), deviceFontFor("_sans", 0)->path());
}

TEST(DeviceFont, OutlinesAreClosedContoursInEmSpaceWithYDown) {
    std::shared_ptr<const DeviceFont> font = deviceFontFor("_sans", 0);
    ASSERT_NE(font, nullptr);
    std::vector<OutlineSegment> outline;
    ASSERT_TRUE(font->glyphOutline(*font->glyphForCode('O'), 0.5, outline));
    int contours = 0;
    double startX = 0, startY = 0, minY = 0, maxY = -1e9;
    for (size_t i = 0; i < outline.size(); ++i) {
        const OutlineSegment& s = outline[i];
        if (s.kind == OutlineSegment::Kind::MoveTo) {
            // When a new contour starts, the previous segment must end exactly at the previous
            // contour's start, so every contour is closed.
            if (i > 0) {
                EXPECT_EQ(outline[i - 1].x, startX);
                EXPECT_EQ(outline[i - 1].y, startY);
            }
            ++contours;
            startX = s.x;
            startY = s.y;
        }
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
    }
    // 'O' has an outer and an inner contour.
    EXPECT_EQ(contours, 2);
    EXPECT_EQ(outline.back().x, startX);
    EXPECT_EQ(outline.back().y, startY);
    // A capital stands on the baseline and reaches up: y negative.
    EXPECT_LT(minY, -600);
    EXPECT_LE(maxY, 20);
    // An out-of-range glyph index returns false.
    EXPECT_FALSE(font->glyphOutline(font->glyphCount(), 0.5, outline));
}

// Our edges of a glyph, rasterized at 4x anti-aliasing, against FreeType's own anti-aliased
// rendering of the same outline at the same size and place.
TEST(DeviceFont, GlyphsDrawLikeFreeTypeRendersThem) {
    std::shared_ptr<const DeviceFont> font = deviceFontFor("_serif", 0);
    ASSERT_NE(font, nullptr);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, font->path().c_str(), 0, &face), 0);
    constexpr int32_t kPixels = 40;
    constexpr int32_t kFactor = 4;
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, kPixels), 0);
    for (uint32_t code : {uint32_t{'O'}, uint32_t{'g'}, uint32_t{'&'}, uint32_t{'W'}}) {
        SCOPED_TRACE(code);
        const uint32_t glyph = *font->glyphForCode(code);
        // Without hinting, FreeType renders the same unhinted geometry our edges see;
        // FT_LOAD_RENDER produces an 8-bit coverage bitmap.
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // bitmap_left and bitmap_top place the bitmap relative to the pen origin, with top
        // measured upward from the baseline.
        const int32_t left = face->glyph->bitmap_left;
        const int32_t top = face->glyph->bitmap_top;

        // The origin at pixel (10, 50); the glyph one em = kPixels high.
        constexpr int32_t kOriginX = 10, kOriginY = 50;
        // This converts em units to device units: 40 pixels per em times factor 4, over a 1024 em,
        // gives 0.15625.
        const double scale = static_cast<double>(kPixels) * kFactor / DeviceFont::kEmSize;
        ShapeEdges edges;
        FillStyle* fill = edges.addStyle();
        fill->kind = FillKind::Solid;
        // Opaque black, so coverage can be read straight back from a white background.
        fill->color = WideColor::premultiplied(Color::fromRgba(0, 0, 0, 255));
        FillPreparation preparation;
        ShapeBuildParams params;
        // The origin is multiplied by the factor as well, because the device matrix works in units
        // of the factor.
        params.deviceMatrix = Matrix::fromFloat(scale, 0, 0, scale, kOriginX * kFactor, kOriginY * kFactor);
        params.preparer = &preparation;
        // Instance preparation happens here; the rasterizer does target preparation in addObject.
        preparation.prepareForInstance(*fill, params.deviceMatrix, nullptr);
        ASSERT_TRUE(font->appendGlyphEdges(glyph, params, *fill, edges));
        // On this white background, coverage is how far a pixel's low byte falls below 255.
        OffscreenBitmap ours(80, 80, 0xFFFFFFFFu);
        Rasterizer rasterizer;
        rasterizer.setWorkers(nullptr, 0);
        rasterizer.setFillPreparer(&preparation);
        ASSERT_TRUE(rasterizer.setTarget(ours.target(), nullptr, kFactor));
        rasterizer.addObject(edges.edges().head(), edges.styleHead());
        rasterizer.render();

        double totalOurs = 0, totalTheirs = 0, worst = 0, difference = 0;
        int32_t touched = 0;
        for (int32_t y = 0; y < 80; ++y) {
            for (int32_t x = 0; x < 80; ++x) {
                // For example, a low byte of 64 gives a coverage of (255 - 64) / 255, about 0.75.
                const double coverage = (255 - (ours.pixel(x, y) & 0xFF)) / 255.0;
                // Maps our pixel into FreeType's bitmap: x is offset by the origin and
                // bitmap_left, and y by the origin minus bitmap_top, since top counts upward from
                // the baseline.
                const int32_t bx = x - kOriginX - left, by = y - (kOriginY - top);
                double theirs = 0;
                if (bx >= 0 && by >= 0 && bx < static_cast<int32_t>(bitmap.width) &&
                    by < static_cast<int32_t>(bitmap.rows)) {
                    // pitch is the byte stride of one bitmap row.
                    theirs = bitmap.buffer[by * bitmap.pitch + bx] / 255.0;
                }
                totalOurs += coverage;
                totalTheirs += theirs;
                worst = std::max(worst, std::fabs(coverage - theirs));
                difference += std::fabs(coverage - theirs);
                // Only pixels that either rendering touches count toward the mean, so empty
                // background does not dilute the difference.
                touched += coverage > 0 || theirs > 0 ? 1 : 0;
            }
        }
        // A glyph that rendered almost nothing would make the ratio below meaningless.
        ASSERT_GT(totalTheirs, 50.0);
        // Total ink must agree within 2%.
        EXPECT_NEAR(totalOurs / totalTheirs, 1.0, 0.02);
        // 4x4 samples against exact areas: a pixel may differ by a few sixteenths, the mean
        // over the pixels either touches by much less.
        EXPECT_LT(worst, 0.35);
        // (Moving our glyph by one sub-pixel doubles the mean: 0.09 and more.)
        EXPECT_LT(difference / touched, 0.06);
    }
    // The face is released before the library that owns it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(DeviceFont, CubicsSplitIntoQuadraticsWithinTolerance) {
    struct Cubic {
        double x0, y0, x1, y1, x2, y2, x3, y3;
    };
    // The cases are a straight line with doubled control points, a symmetric arch, crossed control
    // points, a wide overshooting curve and a single repeated point.
    const Cubic cubics[] = {
        {0, 0, 0, 0, 100, 100, 100, 100},      {0, 0, 30, 100, 70, 100, 100, 0},
        {0, 0, 100, 100, 0, 100, 100, 0},      {0, 0, 1000, 0, -1000, 500, 0, 500},
        {5, 5, 5, 5, 5, 5, 5, 5},
    };
    for (double tolerance : {0.05, 0.5, 4.0}) {
        for (const Cubic& c : cubics) {
            std::vector<OutlineSegment> out;
            appendCubicAsQuadratics(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, tolerance, out);
            ASSERT_FALSE(out.empty());
            // Splitting stops at 16 quadratics.
            ASSERT_LE(out.size(), 16u);
            // The last piece ends exactly on the cubic's end point.
            EXPECT_EQ(out.back().x, c.x3);
            EXPECT_EQ(out.back().y, c.y3);
            const size_t n = out.size();
            double worst = 0;
            // Each quadratic starts where the previous one ended, beginning at the cubic's start
            // point.
            double px = c.x0, py = c.y0;
            for (size_t i = 0; i < n; ++i) {
                for (int step = 0; step <= 32; ++step) {
                    const double s = step / 32.0;
                    const double qx = (1 - s) * (1 - s) * px + 2 * (1 - s) * s * out[i].controlX + s * s * out[i].x;
                    const double qy = (1 - s) * (1 - s) * py + 2 * (1 - s) * s * out[i].controlY + s * s * out[i].y;
                    // Pieces are taken to cover equal parameter spans, so sample s of piece i is
                    // compared with the cubic at t = (i + s) / n; with n 4, i 1 and s 0.5, t is
                    // 0.375.
                    const double t = (static_cast<double>(i) + s) / static_cast<double>(n);
                    const double u = 1 - t;
                    const double cx = u * u * u * c.x0 + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t * c.x3;
                    const double cy = u * u * u * c.y0 + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t * c.y3;
                    worst = std::max(worst, std::hypot(qx - cx, qy - cy));
                }
                px = out[i].x;
                py = out[i].y;
            }
            // At the 16-piece cap the tolerance may not be met, so only smaller splits are held to
            // it, with a small slack for rounding.
            if (n < 16) {
                EXPECT_LE(worst, tolerance * 1.001 + 1e-9) << c.x1 << "," << c.y1 << " pieces " << n;
            }
        }
    }
}

} // namespace
} // namespace vexel

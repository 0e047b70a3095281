// Static text: the record state carried from record to record, skipped glyphs, missing fonts,
// the height scale of both matrix forms, colours, the non-zero rule and malformed records.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "render/fill_preparation.h"
#include "render/font_definition.h"
#include "render/font_test_support.h"
#include "render/rasterizer.h"
#include "render/raster_target.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/static_text.h"

namespace vexel {
namespace {

using fonttest::FontMovie;
using fonttest::FontRecipe;
using fonttest::TextRecordSpec;
using fonttest::fontBody;
using fonttest::squareGlyph;
using fonttest::textBody;

constexpr uint8_t kFont = 0x88, kColor = 0x84, kX = 0x81, kY = 0x82;

FontRecipe squares(uint16_t id, uint16_t code, int32_t size) {
    FontRecipe recipe;
    recipe.id = id;
    recipe.code = code;
    recipe.flags = code == 75 ? 0x84 : 0x80;
    recipe.glyphs = {squareGlyph(size), squareGlyph(size), squareGlyph(size)};
    recipe.codes = {'A', 'B', 'C'};
    recipe.advances = {100, 100, 100};
    return recipe;
}

std::vector<uint8_t> shapeBody(uint16_t id) {
    MovieWriter w;
    w.writeU16(id);
    w.writeRect(Rect::fromEdges(0, 20, 0, 20));
    w.writeU8(0);
    w.writeU8(0);
    w.writeU8(0);
    return w.takeBytes();
}

struct Seen {
    bool hasFont;
    uint32_t glyph;
    int32_t x, y;
    uint16_t height;
    uint32_t color;
};

std::vector<Seen> walk(const CharacterEntry& text, bool* ok = nullptr) {
    std::vector<Seen> seen;
    const bool result = walkStaticTextGlyphs(text, [&](const StaticTextGlyph& g) {
        seen.push_back(Seen{g.font != nullptr, g.glyph, g.x, g.y, g.height, g.color.value});
        return WalkStep::Continue;
    });
    if (ok != nullptr) {
        *ok = result;
    }
    return seen;
}

TEST(StaticText, RecordStateCarriesOverAndGlyphsPastTheCountAreSkipped) {
    const Color red = Color::fromRgba(255, 0, 0, 255), blue = Color::fromRgba(0, 0, 255, 255);
    std::vector<TextRecordSpec> records(4);
    records[0] = {static_cast<uint8_t>(kFont | kColor | kX | kY), 1, red, 100, 500, 400, {{0, 50}, {3, 999}, {1, 60}}};
    records[1] = {kColor, 0, blue, 0, 0, 0, {{2, 70}}};  // colour only: font, height and x stay
    records[2] = {kFont, 9, {}, 0, 0, 200, {{0, 80}}};    // no such font: not drawn, still advances
    records[3] = {kFont, 5, {}, 0, 0, 200, {{7, 10}}};    // a shape is no font
    FontMovie movie({{48, fontBody(squares(1, 48, 100))}, {2, shapeBody(5)}, {11, textBody(11, 7, records)}});
    const CharacterEntry* text = movie.entry(7);
    ASSERT_NE(text, nullptr);
    bool ok = false;
    const std::vector<Seen> seen = walk(*text, &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(seen.size(), 5u);
    const Seen expected[] = {
        {true, 0, 100, 500, 400, red.value},   {true, 1, 150, 500, 400, red.value},
        {true, 2, 210, 500, 400, blue.value},  {false, 0, 280, 500, 200, blue.value},
        {false, 7, 360, 500, 200, blue.value},
    };
    // The first glyph's matrix scales 1024 units to 400 twips at its pen position.
    std::vector<Matrix> matrices;
    walkStaticTextGlyphs(*text, [&](const StaticTextGlyph& g) {
        matrices.push_back(g.matrix);
        return WalkStep::Continue;
    });
    EXPECT_EQ(matrices[0], Matrix::fromFixed(400 * 64, 0, 0, 400 * 64, 100, 500));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].hasFont, expected[i].hasFont);
        EXPECT_EQ(seen[i].glyph, expected[i].glyph);
        EXPECT_EQ(seen[i].x, expected[i].x);
        EXPECT_EQ(seen[i].y, expected[i].y);
        EXPECT_EQ(seen[i].height, expected[i].height);
        EXPECT_EQ(seen[i].color, expected[i].color);
    }

    // Drawing makes edges for the three drawn glyphs only, with one style per colour record.
    ShapeEdges edges;
    ShapeBuildParams params;
    EXPECT_TRUE(buildStaticTextEdges(*text, params, edges));
    EXPECT_EQ(edges.styleCount(), 2u);
    size_t count = 0;
    for (const EdgeRecord* e = edges.edges().head(); e != nullptr; e = e->next) {
        EXPECT_EQ(e->rule, EdgeRule::NonZero);
        ++count;
    }
    EXPECT_EQ(count, 3u * 2u); // two vertical sides per square
}

// The right edge of everything drawn, in device units.
int32_t rightmost(const ShapeEdges& edges) {
    int32_t right = INT32_MIN;
    for (const EdgeRecord* e = edges.edges().head(); e != nullptr; e = e->next) {
        right = std::max({right, e->x0, e->x1});
    }
    return right;
}

TEST(StaticText, HeightScaleOfTag75DependsOnTheMatrixForm) {
    // A glyph one em wide (20480 units) at a height of 400 twips: 400 twips wide with floating
    // matrices; with fixed-point ones the scale is 400 x 3 / 65536, so 375.
    std::vector<TextRecordSpec> records(1);
    records[0] = {static_cast<uint8_t>(kFont | kColor), 1, Color::fromRgba(0, 0, 0, 255), 0, 0, 400, {{0, 0}}};
    FontMovie movie({{75, fontBody(squares(1, 75, 20480))}, {11, textBody(11, 2, records)}});
    const CharacterEntry* text = movie.entry(2);
    struct Row {
        Matrix device;
        int32_t width;
    };
    const Row rows[] = {{Matrix::fromFloat(1, 0, 0, 1, 0, 0), 400}, {Matrix::identity(), 375}};
    for (const Row& row : rows) {
        ShapeEdges edges;
        ShapeBuildParams params;
        params.deviceMatrix = row.device;
        ASSERT_TRUE(buildStaticTextEdges(*text, params, edges));
        EXPECT_EQ(rightmost(edges), row.width);
    }
    // A tag-48 font of the same glyph in 1024 units scales by 64 / 65536 = 1 / 1024 either way.
    FontMovie small({{48, fontBody(squares(1, 48, 1024))}, {11, textBody(11, 2, records)}});
    ShapeEdges edges;
    ShapeBuildParams params;
    ASSERT_TRUE(buildStaticTextEdges(*small.entry(2), params, edges));
    EXPECT_EQ(rightmost(edges), 400);
}

TEST(StaticText, ColoursTakeTheColourTransformAndAreOrderedPerInstance) {
    std::vector<TextRecordSpec> records(2);
    records[0] = {static_cast<uint8_t>(kFont | kColor), 1, Color::fromRgba(200, 100, 50, 255), 0, 0, 400, {{0, 10}}};
    records[1] = {kColor, 0, Color::fromRgba(255, 255, 255, 127), 0, 0, 0, {{1, 10}}};
    FontMovie movie({{48, fontBody(squares(1, 48, 1024))}, {33, textBody(33, 2, records)}});
    ColorTransform halfRed;
    halfRed.redMultiplier = 128;
    halfRed.greenAddend = 10;
    halfRed.flags = ColorTransform::kHasMultipliers | ColorTransform::kHasAddends;
    ShapeEdges edges;
    ShapeBuildParams params;
    params.colorTransform = halfRed;
    ASSERT_TRUE(buildStaticTextEdges(*movie.entry(2), params, edges));
    ASSERT_EQ(edges.styleCount(), 2u);
    const FillStyle& first = *edges.styles()[0];
    const FillStyle& second = *edges.styles()[1];
    EXPECT_EQ(first.fillOrder, 0u);
    EXPECT_EQ(second.fillOrder, 1u);
    EXPECT_FALSE(first.hasTransparency);
    EXPECT_EQ(first.color, WideColor::premultiplied(Color::fromRgba(100, 110, 50, 255)));
    EXPECT_TRUE(second.hasTransparency);
    EXPECT_EQ(second.color, WideColor::premultiplied(Color::fromRgba(127, 255, 255, 127)));
}

TEST(StaticText, SelfOverlappingGlyphsFillSolid) {
    // Two squares drawn in the same direction, overlapping in the middle: under the non-zero
    // rule the overlap is filled; even-odd would leave it empty.
    FontRecipe recipe;
    recipe.glyphs = {fonttest::polygonGlyph({{{0, -600}, {600, -600}, {600, 0}, {0, 0}},
                                            {{300, -600}, {900, -600}, {900, 0}, {300, 0}}})};
    recipe.codes = {'A'};
    recipe.advances = {900};
    std::vector<TextRecordSpec> records(1);
    records[0] = {static_cast<uint8_t>(kFont | kColor | kY), 1, Color::fromRgba(0, 0, 0, 255), 0, 1024, 1024,
                  {{0, 0}}};
    FontMovie movie({{48, fontBody(recipe)}, {11, textBody(11, 2, records)}});

    // Twips to pixels at 4x anti-aliasing: 20 twips to the pixel.
    constexpr int32_t kFactor = 4;
    FillPreparation preparation;
    ShapeEdges edges;
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFixed(65536 * kFactor / 20, 0, 0, 65536 * kFactor / 20, 0, 0);
    params.preparer = &preparation;
    ASSERT_TRUE(buildStaticTextEdges(*movie.entry(2), params, edges));
    OffscreenBitmap bitmap(50, 60, 0xFFFFFFFFu);
    Rasterizer rasterizer;
    rasterizer.setWorkers(nullptr, 0);
    rasterizer.setFillPreparer(&preparation);
    ASSERT_TRUE(rasterizer.setTarget(bitmap.target(), nullptr, kFactor));
    rasterizer.addObject(edges.edges().head(), edges.styleHead());
    rasterizer.render();
    // 900 units = 900 twips = 45 pixels wide, 30 pixels high, from y = 1024 - 600 twips.
    for (int32_t x : {5, 22, 40}) {
        EXPECT_EQ(bitmap.pixel(x, 40), 0xFF000000u) << x; // 22 is in the overlap
    }
    EXPECT_EQ(bitmap.pixel(48, 40), 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.pixel(22, 10), 0xFFFFFFFFu);
}

TEST(StaticText, MalformedRecordsStopWhereTheyFail) {
    std::vector<TextRecordSpec> records(1);
    records[0] = {static_cast<uint8_t>(kFont | kColor), 1, Color::fromRgba(0, 0, 0, 255), 0, 0, 400,
                  {{0, 100}, {1, 100}, {2, 100}}};
    // Field widths over 32 bits draw nothing.
    {
        FontMovie movie({{48, fontBody(squares(1, 48, 1024))}, {11, textBody(11, 2, records, 33, 16)}});
        ShapeEdges edges;
        EXPECT_FALSE(buildStaticTextEdges(*movie.entry(2), ShapeBuildParams{}, edges));
        EXPECT_TRUE(edges.edges().empty());
        bool ok = true;
        EXPECT_TRUE(walk(*movie.entry(2), &ok).empty());
        EXPECT_FALSE(ok);
    }
    // Records cut inside the glyph entries: the glyphs read before the cut are drawn. Every
    // cut length of the body is tried.
    const std::vector<uint8_t> body = textBody(11, 2, records, 8, 16);
    for (size_t length = 0; length < body.size() - 1; ++length) {
        SCOPED_TRACE(length);
        FontMovie movie({{48, fontBody(squares(1, 48, 1024))},
                         {11, std::vector<uint8_t>(body.begin(), body.begin() + static_cast<ptrdiff_t>(length))}});
        const CharacterEntry* text = movie.entry(2);
        if (text == nullptr) {
            continue; // too short to define
        }
        ShapeEdges edges;
        EXPECT_FALSE(buildStaticTextEdges(*text, ShapeBuildParams{}, edges));
        bool ok = true;
        const size_t drawn = walk(*text, &ok).size();
        EXPECT_FALSE(ok);
        EXPECT_LE(drawn, 3u);
    }
}

} // namespace
} // namespace vexel

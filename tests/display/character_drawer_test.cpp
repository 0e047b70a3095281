// Characters drawn through CharacterDrawer: static text from an embedded font drawn and used as
// a mask by the frame renderer, and a drawer of another kind whose content stamp decides when
// its cached edges are built again.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "display/character_drawer.h"
#include "display/display_test_support.h"
#include "display/frame_renderer.h"
#include "render/edge_builder.h"
#include "render/font_test_support.h"
#include "render/raster_target.h"
#include "render/shape_edges.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

using test::MovieBuilder;
using test::Place;
using test::Stage;

constexpr int32_t kTwips = 20;
constexpr Color kBackground = Color::fromRgba(0x10, 0x20, 0x30);
constexpr Color kInk = Color::fromRgba(200, 40, 20);

uint32_t pixelOf(Color color) {
    return color.blue() | color.green() << 8 | color.red() << 16 | 0xFF000000u;
}

// A font of one square glyph (1024 units, a full em) and a static text showing it twice,
// 10 pixels high, at x = 5 and 25 pixels on the baseline y = 20 pixels.
void defineText(MovieBuilder& movie) {
    fonttest::FontRecipe font;
    font.glyphs = {fonttest::squareGlyph(1024)};
    font.codes = {'A'};
    font.advances = {1024};
    movie.tag(48, fonttest::fontBody(font));
    std::vector<fonttest::TextRecordSpec> records(1);
    records[0] = {0x8F, 1, kInk, 5 * kTwips, 20 * kTwips, 10 * kTwips, {{0, 20 * kTwips}, {0, 0}}};
    movie.tag(11, fonttest::textBody(11, 2, records));
}

OffscreenBitmap render(Stage& stage, FrameRenderer& renderer) {
    OffscreenBitmap bitmap(40, 30, 0xFF00FF00u);
    FrameSettings settings;
    settings.stageRect = stage.movie->frameRect();
    EXPECT_TRUE(renderer.render(stage.displayList, bitmap.target(), settings));
    return bitmap;
}

TEST(CharacterDrawer, StaticTextDrawsItsGlyphsAndMasksLikeAShape) {
    MovieBuilder movie;
    movie.tag(9, {kBackground.red(), kBackground.green(), kBackground.blue()});
    defineText(movie);
    movie.put(1, 2).showFrame();
    Stage stage(movie.finish());
    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    const OffscreenBitmap frame = render(stage, renderer);
    // The squares cover x 5-15 and 25-35, y 10-20.
    EXPECT_EQ(frame.pixel(10, 15), pixelOf(kInk));
    EXPECT_EQ(frame.pixel(30, 15), pixelOf(kInk));
    EXPECT_EQ(frame.pixel(20, 15), pixelOf(kBackground));
    EXPECT_EQ(frame.pixel(10, 5), pixelOf(kBackground));
    EXPECT_EQ(renderer.lastStats().objects, 1u);
    EXPECT_EQ(renderer.lastStats().malformed, 0u);
    // Cached: the next frame builds nothing.
    render(stage, renderer);
    EXPECT_EQ(renderer.lastStats().builds, 0u);

    // The text as a mask over a full-stage rectangle shows the rectangle only inside the glyphs.
    MovieBuilder masked;
    masked.tag(9, {kBackground.red(), kBackground.green(), kBackground.blue()});
    defineText(masked);
    {
        MovieWriter& w = masked.writer();
        w.beginTag(tag::DefineShape);
        w.writeU16(3);
        w.writeRect(Rect::fromEdges(0, 40 * kTwips, 0, 30 * kTwips));
        w.writeU8(1);
        w.writeU8(0);
        w.writeRgb(Color::fromRgba(0, 0, 255));
        w.writeU8(0);
        w.writeUnsignedBits(0x10, 8);
        w.writeUnsignedBits(0b000011, 6);
        w.writeUnsignedBits(14, 5);
        w.writeSignedBits(0, 14);
        w.writeSignedBits(0, 14);
        w.writeUnsignedBits(1, 1);
        for (const auto& [dx, dy] : {std::pair{800, 0}, std::pair{0, 600}, std::pair{-800, 0}, std::pair{0, -600}}) {
            w.writeUnsignedBits(0b11, 2);
            w.writeUnsignedBits(12, 4);
            w.writeBit(true);
            w.writeSignedBits(dx, 14);
            w.writeSignedBits(dy, 14);
        }
        w.writeUnsignedBits(0, 6);
        w.flushBits();
        w.endTag();
    }
    masked.place(Place{.depth = 1, .id = 2, .clipDepth = 2});
    masked.put(2, 3).showFrame();
    Stage maskStage(masked.finish());
    FrameRenderer maskRenderer;
    maskRenderer.setWorkers(nullptr, 0);
    const OffscreenBitmap clipped = render(maskStage, maskRenderer);
    EXPECT_EQ(clipped.pixel(10, 15), pixelOf(Color::fromRgba(0, 0, 255)));
    EXPECT_EQ(clipped.pixel(20, 15), pixelOf(kBackground));
    EXPECT_EQ(clipped.pixel(10, 25), pixelOf(kBackground));
}

// Draws the character's bounds as a rectangle in the colour it is told, stamped by a counter.
class RectangleDrawer final : public CharacterDrawer {
public:
    uint64_t contentStamp(const Instance&, const CharacterEntry&) const override { return stamp; }
    bool build(const Instance&, const CharacterEntry& character, const ShapeBuildParams& params,
               ShapeEdges& out) override {
        ++builds;
        FillStyle* style = out.addStyle();
        style->kind = FillKind::Solid;
        style->color = WideColor::premultiplied(color);
        if (params.preparer != nullptr) {
            params.preparer->prepareForInstance(*style, params.deviceMatrix, nullptr);
        }
        EdgeBuilder builder(out.edges(), params.rootVersion);
        builder.setFills(style, nullptr, EdgeRule::NonZero);
        const Rect& r = character.bounds;
        const int32_t corners[4][2] = {{r.xmin, r.ymin}, {r.xmax, r.ymin}, {r.xmax, r.ymax}, {r.xmin, r.ymax}};
        for (int i = 0; i < 4; ++i) {
            double x0, y0, x1, y1;
            params.deviceMatrix.transform(corners[i][0], corners[i][1], x0, y0);
            params.deviceMatrix.transform(corners[(i + 1) % 4][0], corners[(i + 1) % 4][1], x1, y1);
            builder.addEdge(static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>((x0 + x1) / 2),
                            static_cast<int32_t>((y0 + y1) / 2), static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                            EdgeShape::Straight);
        }
        return true;
    }
    uint64_t stamp = 1;
    Color color = Color::fromRgba(0, 255, 0);
    int builds = 0;
};

TEST(CharacterDrawer, ADrawersContentStampRebuildsItsEdges) {
    MovieBuilder movie;
    movie.tag(9, {kBackground.red(), kBackground.green(), kBackground.blue()});
    // An edit-text definition: id and bounds (x 10-20, y 5-15 pixels); the drawer ignores the rest.
    MovieWriter body;
    body.writeU16(7);
    body.writeRect(Rect::fromEdges(10 * kTwips, 20 * kTwips, 5 * kTwips, 15 * kTwips));
    body.writeU16(0);
    body.writeU8(0);
    movie.tag(37, body.takeBytes());
    movie.put(1, 7).showFrame();
    Stage stage(movie.finish());

    FrameRenderer renderer;
    renderer.setWorkers(nullptr, 0);
    // Without a drawer the field is not drawn.
    renderer.setDrawer(CharacterKind::EditText, nullptr);
    EXPECT_EQ(render(stage, renderer).pixel(15, 10), pixelOf(kBackground));
    auto drawer = std::make_shared<RectangleDrawer>();
    renderer.setDrawer(CharacterKind::EditText, drawer);
    EXPECT_EQ(renderer.drawerFor(CharacterKind::EditText), drawer.get());
    EXPECT_EQ(render(stage, renderer).pixel(15, 10), pixelOf(Color::fromRgba(0, 255, 0)));
    EXPECT_EQ(drawer->builds, 1);

    // The same stamp keeps the cached edges (and colour); a new stamp builds them again.
    drawer->color = Color::fromRgba(255, 255, 0);
    EXPECT_EQ(render(stage, renderer).pixel(15, 10), pixelOf(Color::fromRgba(0, 255, 0)));
    EXPECT_EQ(drawer->builds, 1);
    drawer->stamp = 2;
    EXPECT_EQ(render(stage, renderer).pixel(15, 10), pixelOf(Color::fromRgba(255, 255, 0)));
    EXPECT_EQ(drawer->builds, 2);

    renderer.setDrawer(CharacterKind::EditText, nullptr);
    EXPECT_EQ(renderer.drawerFor(CharacterKind::EditText), nullptr);
    EXPECT_EQ(render(stage, renderer).pixel(15, 10), pixelOf(kBackground));
}

} // namespace
} // namespace vexel

// A field that uses outlines draws with the movie's embedded fonts: the field's own font, a
// font of the same name and the run's style for bold text, and the field's font again for a
// face the movie does not have. Glyphs are squares, so where they land shows which font drew.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "movie/character_dictionary.h"
#include "render/edit_text_fonts.h"
#include "render/fill_preparation.h"
#include "render/font_test_support.h"
#include "render/rasterizer.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/text_field.h"
#include "render/text_field_drawer.h"

namespace vexel {
namespace {

constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 30;

fonttest::FontRecipe squares(uint16_t id, uint8_t styleFlags, int32_t size) {
    fonttest::FontRecipe recipe;
    recipe.id = id;
    recipe.flags = static_cast<uint8_t>(0x80 | styleFlags);
    recipe.name = "Squares";
    recipe.glyphs = {fonttest::squareGlyph(size), fonttest::squareGlyph(size), fonttest::squareGlyph(size)};
    recipe.codes = {'A', 'B', 'C'};
    recipe.advances = {600, 600, 600};
    return recipe;
}

std::vector<uint8_t> editTextBody() {
    MovieWriter w;
    w.writeU16(3);
    w.writeRect(Rect::fromEdges(0, kWidth * 20, 0, kHeight * 20));
    w.writeU16(EditTextDefinition::kHasFont | EditTextDefinition::kUseOutlines | EditTextDefinition::kHtml);
    w.writeU16(1);   // font
    w.writeU16(400); // 20 pixels
    w.writeString("");
    return w.takeBytes();
}

class MovieFonts final : public EditTextFontLookup {
public:
    explicit MovieFonts(const CharacterDictionary& dictionary) : m_dictionary(dictionary) {}
    const CharacterEntry* findFont(uint16_t id) const override {
        return m_dictionary.lookupCharacter(id, CharacterKind::Font);
    }

private:
    const CharacterDictionary& m_dictionary;
};

struct Picture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight, 0);
    bool inked(int32_t x, int32_t y) const {
        return ((pixels[static_cast<size_t>(y * kWidth + x)] >> 8) & 0xFF) < 100;
    }
};

TEST(EditTextEmbeddedFont, RunsDrawWithTheFontsTheirFormatsName) {
    fonttest::FontMovie movie({{48, fonttest::fontBody(squares(1, 0, 512))},
                               {48, fonttest::fontBody(squares(2, 0x01, 900))},
                               {37, editTextBody()}});
    const CharacterDictionary& dictionary = movie.movie->definitions().dictionary();
    const CharacterEntry* entry = movie.entry(3);
    ASSERT_NE(entry, nullptr);
    const EditTextDefinition definition = readEditTextDefinition(entry->data);
    const MovieFonts lookup(dictionary);
    EditTextFonts fonts(&dictionary, 1, FontOutlines::Embedded);
    TextField field(definition, 10, editTextDefaults(definition, 10, &lookup));
    EXPECT_EQ(field.defaultFormat().fontName, "Squares");
    field.setFonts(&fonts);
    field.setHtmlText("A<b>B</b><font face='Missing'>C</font>");

    Picture picture;
    FillPreparation preparation;
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFloat(4.0 / 20.0, 0, 0, 4.0 / 20.0, 0, 0);
    params.preparer = &preparation;
    ShapeEdges edges;
    ASSERT_TRUE(TextFieldDrawer::build(field, params, edges, CaretShown::No));
    RasterTarget target;
    target.pixels = reinterpret_cast<uint8_t*>(picture.pixels.data());
    target.width = kWidth;
    target.height = kHeight;
    target.stride = kWidth * 4;
    Rasterizer rasterizer;
    rasterizer.setFillPreparer(&preparation);
    ASSERT_TRUE(rasterizer.setTarget(target, nullptr, 4));
    rasterizer.setBackground(Color::fromRgba(255, 255, 255, 255));
    ASSERT_NE(edges.edges().head(), nullptr);
    rasterizer.addObject(edges.edges().head(), edges.styleHead());
    rasterizer.render();

    // Advances of 600 units at 400 / 1024 twips each: 234 twips. The baseline lies at
    // 40 + 313 twips (17.6 px); a 512-unit square is 200 twips (10 px) high, a 900-unit one
    // 352 twips (17.6 px).
    const TextLayout& layout = field.layout();
    EXPECT_EQ(layout.characters()[1].x, 40 + 234);
    // A, the field's font: inked 5 px above the baseline, clear 15 px above it.
    EXPECT_TRUE(picture.inked(4, 12));
    EXPECT_FALSE(picture.inked(4, 3));
    // B, bold: the bold font's big square reaches 15 px above the baseline.
    EXPECT_TRUE(picture.inked(17, 3));
    // C, an unknown face: the field's own font again (right of the bold square, which ends at 31 px).
    EXPECT_TRUE(picture.inked(33, 12));
    EXPECT_FALSE(picture.inked(33, 3));
}

} // namespace
} // namespace vexel

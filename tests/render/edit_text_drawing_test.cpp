// Drawing text fields with the fake font (glyphs are boxes 94 twips wide and 164 high on the
// baseline, advances 120 twips, lines 241 twips): nothing spills out of the field, scrolling
// moves lines up, the caret and border appear where they belong.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render/fill_preparation.h"
#include "render/rasterizer.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/text_fake_font.h"
#include "render/text_field.h"
#include "render/text_field_drawer.h"

namespace vexel {
namespace {

// The target is larger than every field here, so ink outside a field would show.
constexpr int32_t kWidth = 80;
constexpr int32_t kHeight = 60;

struct Picture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight, 0);
    // Darkness of a pixel over white (0 white, 255 black).
    int ink(int32_t x, int32_t y) const {
        return 255 - static_cast<int>((pixels[static_cast<size_t>(y * kWidth + x)] >> 8) & 0xFF);
    }
    bool anyInk(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                if (ink(x, y) > 20) {
                    return true;
                }
            }
        }
        return false;
    }
};

class FieldDrawing : public ::testing::Test {
protected:
    // Two lines of text fit between the gutters of a field 572 twips high.
    void makeField(uint16_t flags, const char* text, int32_t width = 1280, int32_t height = 572) {
        EditTextDefinition definition;
        definition.flags = flags;
        definition.bounds = Rect::fromEdges(0, width, 0, height);
        m_field = std::make_unique<TextField>(definition, 10, editTextDefaults(definition, 10, nullptr));
        m_field->setFonts(&m_fonts);
        m_field->setText(text);
    }

    Picture render(CaretShown caret = CaretShown::No) {
        Picture picture;
        FillPreparation preparation;
        ShapeBuildParams params;
        params.deviceMatrix = Matrix::fromFloat(4.0 / 20.0, 0, 0, 4.0 / 20.0, 0, 0);
        params.antialiasFactor = 4;
        params.preparer = &preparation;
        ShapeEdges edges;
        EXPECT_TRUE(TextFieldDrawer::build(*m_field, params, edges, caret));
        RasterTarget target;
        target.pixels = reinterpret_cast<uint8_t*>(picture.pixels.data());
        target.width = kWidth;
        target.height = kHeight;
        target.stride = kWidth * 4;
        Rasterizer rasterizer;
        rasterizer.setFillPreparer(&preparation);
        EXPECT_TRUE(rasterizer.setTarget(target, nullptr, 4));
        rasterizer.setBackground(Color::fromRgba(255, 255, 255, 255));
        if (edges.edges().head() != nullptr) {
            rasterizer.addObject(edges.edges().head(), edges.styleHead());
        }
        rasterizer.render();
        return picture;
    }

    testing::FakeFonts m_fonts;
    std::unique_ptr<TextField> m_field;
};

TEST_F(FieldDrawing, CharactersPastTheRightEdgeAreLeftOut) {
    makeField(0, "abcdefghijklmno");
    const Picture picture = render();
    // Character 9's box spans 1120 to 1214 twips (56 to 60.7 px) and is drawn; character 10,
    // from 1240 twips, would cross the edge at 1280 (64 px).
    EXPECT_TRUE(picture.anyInk(56, 4, 60, 11));
    EXPECT_FALSE(picture.anyInk(61, 0, kWidth, kHeight));
}

TEST_F(FieldDrawing, LinesThatDoNotFitAreLeftOutAndScrollingMovesUp) {
    makeField(EditTextDefinition::kMultiline, "a\nb\nc");
    // Line 1's glyph: baseline 40 + 241 + 188 = 469 twips (23.4 px), box from 15.3 px.
    const Picture first = render();
    EXPECT_TRUE(first.anyInk(2, 16, 6, 23));
    EXPECT_FALSE(first.anyInk(0, 29, kWidth, kHeight)); // the third line, below the field
    m_field->setScroll(1);
    const Picture scrolled = render();
    EXPECT_TRUE(scrolled.anyInk(2, 4, 6, 11));
    EXPECT_TRUE(scrolled.anyInk(2, 16, 6, 23));
    EXPECT_EQ(m_field->maxScroll(), 1u);
}

TEST_F(FieldDrawing, CaretStandsBeforeItsCharacter) {
    makeField(0, "a b");
    m_field->setFocused(true, 0);
    m_field->setSelection(1, 1);
    // Index 1 (the space) is at 40 + 120 = 160 twips: pixel column 8, clear of "a" (2 to 6.7 px)
    // and "b" (from 14 px).
    EXPECT_FALSE(render(CaretShown::No).anyInk(8, 3, 9, 13));
    const Picture withCaret = render(CaretShown::Yes);
    EXPECT_TRUE(withCaret.anyInk(8, 3, 9, 13));
    EXPECT_FALSE(withCaret.anyInk(10, 0, 14, 13));
}

TEST_F(FieldDrawing, BorderFramesAWhiteBackground) {
    makeField(EditTextDefinition::kBorder, "");
    const Picture picture = render();
    EXPECT_GT(picture.ink(0, 10), 200);
    EXPECT_GT(picture.ink(63, 10), 200);
    EXPECT_GT(picture.ink(30, 0), 200);
    EXPECT_GT(picture.ink(30, 28), 100); // the bottom edge at 572 twips covers most of pixel row 28
    EXPECT_FALSE(picture.anyInk(2, 2, 62, 27));
    EXPECT_FALSE(picture.anyInk(65, 0, kWidth, kHeight));
}

TEST_F(FieldDrawing, BulletDrawnInTheIndent) {
    makeField(EditTextDefinition::kHtml | EditTextDefinition::kMultiline, "");
    m_field->setHtmlText("<li>a</li>");
    const Picture picture = render();
    // The text starts at 400 twips (20 px); the bullet sits around 220 twips (11 px).
    EXPECT_TRUE(picture.anyInk(9, 4, 13, 12));
    EXPECT_TRUE(picture.anyInk(20, 4, 25, 12));
    EXPECT_FALSE(picture.anyInk(0, 0, 8, kHeight));
}

} // namespace
} // namespace vexel

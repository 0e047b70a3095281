// A field drawn with a device font shows readable text: every glyph's ink lies where
// FreeType's own rendering of the same glyph at the same size and position puts it, spaces
// and the area around the text stay clean, and a selected run turns light on dark.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "render/device_font.h"
#include "render/edit_text_fonts.h"
#include "render/fill_preparation.h"
#include "render/rasterizer.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/text_field.h"
#include "render/text_field_drawer.h"

// fontconfig keeps its configuration for the life of the process (device fonts are found
// through it); that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace vexel {
namespace {

constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 80;
constexpr int32_t kSizeTwips = 800; // 40 pixels
constexpr int kInkThreshold = 128;

struct Picture {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight, 0);
    // Darkness 0..255 of a pixel on the white background.
    int ink(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) {
            return 0;
        }
        return 255 - static_cast<int>((pixels[static_cast<size_t>(y * kWidth + x)] >> 8) & 0xFF);
    }
};

Picture render(TextField& field) {
    Picture picture;
    FillPreparation preparation;
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFloat(4.0 / 20.0, 0, 0, 4.0 / 20.0, 0, 0);
    params.antialiasFactor = 4;
    params.preparer = &preparation;
    ShapeEdges edges;
    EXPECT_TRUE(TextFieldDrawer::build(field, params, edges, CaretShown::No));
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

class DeviceFontField : public ::testing::Test {
protected:
    void SetUp() override {
        if (deviceFontFor("_sans", 0) == nullptr) {
            GTEST_SKIP() << "no device font installed";
        }
        EditTextDefinition definition;
        definition.bounds = Rect::fromEdges(0, kWidth * 20, 0, kHeight * 20);
        m_fonts = std::make_unique<EditTextFonts>(nullptr, 0, FontOutlines::Device);
        m_field = std::make_unique<TextField>(definition, 10, editTextDefaults(definition, 10, nullptr));
        CharFormat format;
        format.fontName = "_sans";
        format.setSizeTwips(kSizeTwips);
        m_field->setDefaultFormat(format);
        m_field->setFonts(m_fonts.get());
        m_field->setText("Hello World");
    }

    std::unique_ptr<EditTextFonts> m_fonts;
    std::unique_ptr<TextField> m_field;
};

TEST_F(DeviceFontField, GlyphsMatchFreeTypesOwnRendering) {
    const Picture picture = render(*m_field);
    const std::string path = deviceFontPath("_sans", 0);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 0, (kSizeTwips / 20) * 64, 72, 72), 0);

    const TextLayout& layout = m_field->layout();
    const TextLine& line = layout.lines().at(0);
    const double baseline = (line.baseline() + TextLayout::kGutter) / 20.0;
    std::vector<bool> explained(static_cast<size_t>(kWidth * kHeight), false);
    const std::u32string& text = m_field->content().text();
    for (size_t i = 0; i < text.size(); ++i) {
        const double originX = layout.characters()[i].x / 20.0;
        ASSERT_EQ(FT_Load_Char(face, text[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        const double fractionX = originX - std::floor(originX);
        const double fractionY = baseline - std::floor(baseline);
        FT_Outline_Translate(&face->glyph->outline, static_cast<FT_Pos>(std::lround(fractionX * 64)),
                             -static_cast<FT_Pos>(std::lround(fractionY * 64)));
        ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int32_t left = static_cast<int32_t>(std::floor(originX)) + face->glyph->bitmap_left;
        const int32_t top = static_cast<int32_t>(std::floor(baseline)) - face->glyph->bitmap_top;
        // Ink shared by both pictures against ink in either (weighted by coverage), so that the
        // quarter-pixel sampling of the rasterizer does not count as a difference of shape.
        int both = 0;
        int either = 0;
        int inked = 0;
        for (int32_t y = -1; y <= static_cast<int32_t>(bitmap.rows); ++y) {
            for (int32_t x = -1; x <= static_cast<int32_t>(bitmap.width); ++x) {
                const bool inside = y >= 0 && x >= 0 && y < static_cast<int32_t>(bitmap.rows) &&
                                    x < static_cast<int32_t>(bitmap.width);
                const int reference = inside ? bitmap.buffer[y * bitmap.pitch + x] : 0;
                const int ours = picture.ink(left + x, top + y);
                both += std::min(reference, ours);
                either += std::max(reference, ours);
                inked += ours >= kInkThreshold;
                if (left + x >= 0 && top + y >= 0 && left + x < kWidth && top + y < kHeight) {
                    explained[static_cast<size_t>((top + y) * kWidth + left + x)] = true;
                }
            }
        }
        if (text[i] == U' ') {
            EXPECT_EQ(either, 0) << "ink where the space is";
            continue;
        }
        ASSERT_GT(inked, 10) << "no ink for character " << i;
        EXPECT_GE(static_cast<double>(both) / either, 0.85) << "character " << i;
    }
    // Nothing is drawn away from the glyphs.
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (!explained[static_cast<size_t>(y * kWidth + x)]) {
                EXPECT_LT(picture.ink(x, y), 40) << "stray ink at " << x << "," << y;
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(DeviceFontField, SelectionShowsLightTextOnDark) {
    m_field->setFocused(true, 0);
    m_field->setSelection(0, 5);
    const Picture picture = render(*m_field);
    const TextLayout& layout = m_field->layout();
    const TextLine& line = layout.lines().at(0);
    // Inside the selection band most pixels are dark, with some light glyph pixels.
    const int32_t top = (line.top + TextLayout::kGutter) / 20 + 1;
    const int32_t bottom = (line.top + TextLayout::kGutter + line.ascent + line.descent) / 20 - 1;
    const int32_t right = (layout.caretX(5)) / 20 - 1;
    int dark = 0;
    int light = 0;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = TextLayout::kGutter / 20 + 1; x < right; ++x) {
            dark += picture.ink(x, y) > 200;
            light += picture.ink(x, y) < 55;
        }
    }
    EXPECT_GT(dark, light);
    EXPECT_GT(light, 50);
    // The unselected word stays dark on light.
    EXPECT_LT(picture.ink(kWidth - 2, kHeight / 2), 40);
}

} // namespace
} // namespace vexel

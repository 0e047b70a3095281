// Text field benchmark: a 10,000-character field of word-wrapped 12-point text in the sans
// device font (DejaVu Sans), 800 pixels wide and tall enough to show every line, at 4x4
// anti-aliasing on a white 32-bit target. In the same run:
// - BM_FieldLayout: setting the text and laying it out (measuring, line breaking, placing).
// - BM_FieldLayoutAndDraw: the same, then building the edges of every glyph from its outline
//   and rasterizing them: what a changed field costs per frame.
// - BM_FieldDrawOnly: building edges and rasterizing an already laid-out field.
// - BM_FreeTypeRender: the reference: FreeType loads, renders (FT_Render_Glyph, unhinted,
//   anti-aliased) and blends every glyph at the same pen positions into a same-sized target.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/device_font.h"
#include "render/edit_text_fonts.h"
#include "render/fill_preparation.h"
#include "render/rasterizer.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/text_field.h"
#include "render/text_field_drawer.h"

namespace vexel {
namespace {

// Builds one shared Scene on first use, through a function-local static, so text generation and
// field setup stay outside every timed loop. All four benchmarks reuse its field, pixels and
// rasterizer, so each one starts from whatever state the previous one left. The FreeType reference
// takes its glyph indices and pen positions from the field's layout, which keeps both renderers
// drawing the same glyphs in the same places. Sizes are in twips, 20 per pixel: 240 twips is 12
// pixels.
constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 2400;
constexpr size_t kCharacters = 10000;
constexpr int32_t kSizeTwips = 240;

// The fixed seed 7 makes the same text every run. The result is exactly kCharacters long, because
// letters stop at the limit and a space is added only while below it.
std::string makeText() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> wordLength(1, 9);
    std::uniform_int_distribution<int> letter(0, 51);
    std::string text;
    while (text.size() < kCharacters) {
        const int length = wordLength(random);
        for (int i = 0; i < length && text.size() < kCharacters; ++i) {
            const int l = letter(random);
            // Values 0 to 25 become lowercase letters and 26 to 51 become uppercase.
            text.push_back(static_cast<char>(l < 26 ? 'a' + l : 'A' + l - 26));
        }
        if (text.size() < kCharacters) {
            text.push_back(' ');
        }
    }
    return text;
}

struct Scene {
    std::string text = makeText();
    EditTextFonts fonts{nullptr, 0, FontOutlines::Device};
    std::unique_ptr<TextField> field;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(static_cast<size_t>(kWidth) * kHeight);
    FillPreparation preparation;
    Rasterizer rasterizer;

    Scene() {
        EditTextDefinition definition;
        definition.flags = EditTextDefinition::kMultiline | EditTextDefinition::kWordWrap;
        // Bounds are in twips: 800x2400 pixels times 20.
        definition.bounds = Rect::fromEdges(0, kWidth * 20, 0, kHeight * 20);
        field = std::make_unique<TextField>(definition, 10, editTextDefaults(definition, 10, nullptr));
        CharFormat format;
        format.fontName = "_sans";
        format.setSizeTwips(kSizeTwips);
        field->setDefaultFormat(format);
        field->setFonts(&fonts);
        field->setText(text);
        rasterizer.setWorkers(nullptr, 0);
    }

    void draw() {
        ShapeBuildParams params;
        // Twips to pixels is a division by 20, and the factor 4 matches antialiasFactor. For
        // example, one pixel (20 twips) becomes 4 edge units.
        params.deviceMatrix = Matrix::fromFloat(4.0 / 20.0, 0, 0, 4.0 / 20.0, 0, 0);
        params.antialiasFactor = 4;
        params.preparer = &preparation;
        ShapeEdges edges;
        // Edges are rebuilt from the field's current layout on every draw, so this cost is inside
        // each draw timing.
        TextFieldDrawer::build(*field, params, edges, CaretShown::No);
        RasterTarget target;
        target.pixels = reinterpret_cast<uint8_t*>(pixels.data());
        target.width = kWidth;
        target.height = kHeight;
        // Row stride in bytes, at four bytes per 32-bit pixel.
        target.stride = kWidth * 4;
        rasterizer.setFillPreparer(&preparation);
        rasterizer.setTarget(target, nullptr, 4);
        rasterizer.setBackground(Color::fromRgba(255, 255, 255, 255));
        rasterizer.addObject(edges.edges().head(), edges.styleHead());
        rasterizer.render();
    }
};

// The function-local static is constructed on the first call, before any timed loop.
Scene& scene() {
    static Scene instance;
    return instance;
}

void BM_FieldLayout(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.field->setText(s.text);
        // Calling layout() inside DoNotOptimize keeps the layout work from being discarded after
        // setText.
        benchmark::DoNotOptimize(s.field->layout().lines().size());
    }
    // Reports the number of laid-out lines so runs can be checked for the same wrap.
    state.counters["lines"] = static_cast<double>(s.field->layout().lines().size());
}
BENCHMARK(BM_FieldLayout)->Unit(benchmark::kMillisecond);

void BM_FieldLayoutAndDraw(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        s.field->setText(s.text);
        s.draw();
        benchmark::DoNotOptimize(s.pixels.data());
    }
}
BENCHMARK(BM_FieldLayoutAndDraw)->Unit(benchmark::kMillisecond);

void BM_FieldDrawOnly(benchmark::State& state) {
    Scene& s = scene();
    // Sets and lays out the text before timing, so the loop measures only edge building and
    // rasterizing.
    s.field->setText(s.text);
    s.field->layout();
    for (auto _ : state) {
        s.draw();
        benchmark::DoNotOptimize(s.pixels.data());
    }
}
BENCHMARK(BM_FieldDrawOnly)->Unit(benchmark::kMillisecond);

void BM_FreeTypeRender(benchmark::State& state) {
    Scene& s = scene();
    const TextLayout& layout = s.field->layout();
    const std::string path = deviceFontPath("_sans", 0);
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path.c_str(), 0, &face) != 0 ||
        FT_Set_Char_Size(face, 0, (kSizeTwips / 20) * 64, 72, 72) != 0) {
        state.SkipWithError("FreeType cannot open the font");
        return;
    }
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        // Resetting the target to opaque white is part of each timed iteration.
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        for (const TextLine& line : layout.lines()) {
            // Line baseline plus the layout gutter, converted from twips to pixels.
            const double baseline = (line.baseline() + TextLayout::kGutter) / 20.0;
            for (size_t i = line.start; i < line.end; ++i) {
                const PlacedCharacter& placed = layout.characters()[i];
                // Spaces and characters without a glyph draw nothing, so they are skipped.
                if (!placed.hasGlyph || placed.shown == U' ') {
                    continue;
                }
                const double x = placed.x / 20.0;
                if (FT_Load_Glyph(face, placed.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
                    continue;
                }
                // Shifts the outline by the fractional pen position in 26.6 units. For example, x
                // = 10.25 shifts by 16 units and the bitmap lands at column 10 + bitmap_left. The
                // y shift is negated because outline y grows upward.
                FT_Outline_Translate(&face->glyph->outline, static_cast<FT_Pos>((x - std::floor(x)) * 64),
                                     -static_cast<FT_Pos>((baseline - std::floor(baseline)) * 64));
                if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
                    continue;
                }
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                const int32_t left = static_cast<int32_t>(std::floor(x)) + face->glyph->bitmap_left;
                // bitmap_top is measured upward from the baseline to the top row, so it is
                // subtracted.
                const int32_t top = static_cast<int32_t>(std::floor(baseline)) - face->glyph->bitmap_top;
                for (int32_t row = 0; row < static_cast<int32_t>(bitmap.rows); ++row) {
                    const int32_t y = top + row;
                    if (y < 0 || y >= kHeight) {
                        continue;
                    }
                    for (int32_t column = 0; column < static_cast<int32_t>(bitmap.width); ++column) {
                        const int32_t px = left + column;
                        // Coverage is one byte per pixel, with rows pitch bytes apart.
                        const uint32_t coverage = bitmap.buffer[row * bitmap.pitch + column];
                        if (px < 0 || px >= kWidth || coverage == 0) {
                            continue;
                        }
                        // Black text over the pixel: each channel scaled by 255 - coverage.
                        uint32_t& pixel = pixels[static_cast<size_t>(y) * kWidth + px];
                        const uint32_t keep = 255 - coverage;
                        // On white, coverage 128 leaves 255·127/255 = 127 in each channel, and
                        // full coverage gives black.
                        const uint32_t b = (pixel & 0xFF) * keep / 255;
                        const uint32_t g = (pixel >> 8 & 0xFF) * keep / 255;
                        const uint32_t r = (pixel >> 16 & 0xFF) * keep / 255;
                        pixel = 0xFF000000u | r << 16 | g << 8 | b;
                    }
                }
            }
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // The face is released before the library that created it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeRender)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vexel

BENCHMARK_MAIN();

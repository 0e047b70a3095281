// A fake monospaced font for text layout and editing tests: 1024 units to the em, every
// printable ASCII character and the bullet 512 units wide, ascent 800 and descent 224. Its
// glyphs are boxes (400 x 700 units on the baseline) so drawing can be checked by coverage;
// the space has no outline.
#pragma once

#include <optional>
#include <string>

#include "render/edge_builder.h"
#include "render/glyph_source.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/text_layout_fonts.h"

namespace vexel::testing {

class FakeMonoFont final : public GlyphSource {
public:
    int32_t emSize() const override { return 1024; }
    const std::string& name() const override { return m_name; }
    uint8_t style() const override { return 0; }
    bool isEmbedded() const override { return false; }
    uint32_t glyphCount() const override { return 0x80; }
    std::optional<uint32_t> glyphForCode(uint32_t code) const override {
        if (code >= 0x20 && code < 0x7F) {
            return code;
        }
        return std::nullopt;
    }
    std::optional<uint32_t> codeForGlyph(uint32_t glyph) const override { return glyph; }
    bool hasLayout() const override { return true; }
    int32_t advance(uint32_t) const override { return 512; }
    FontMetrics metrics() const override { return FontMetrics{800, 224, 0}; }
    int32_t kerning(uint32_t first, uint32_t second) const override {
        // "AV" pulls together, to show kerning is applied when asked.
        return first == 'A' && second == 'V' ? -256 : 0;
    }
    bool appendGlyphEdges(uint32_t glyph, const ShapeBuildParams& params, FillStyle& fill,
                          ShapeEdges& out) const override {
        if (glyph == ' ') {
            return true;
        }
        EdgeBuilder builder(out.edges(), params.rootVersion);
        builder.setFills(&fill, nullptr, EdgeRule::NonZero);
        const double xs[4] = {0, 400, 400, 0};
        const double ys[4] = {-700, -700, 0, 0};
        for (int k = 0; k < 4; ++k) {
            double ax = 0, ay = 0, bx = 0, by = 0;
            params.deviceMatrix.transform(xs[k], ys[k], ax, ay);
            params.deviceMatrix.transform(xs[(k + 1) % 4], ys[(k + 1) % 4], bx, by);
            builder.addEdge(static_cast<int32_t>(ax), static_cast<int32_t>(ay), 0, 0, static_cast<int32_t>(bx),
                            static_cast<int32_t>(by), EdgeShape::Straight);
        }
        return !builder.failed();
    }

private:
    std::string m_name = "Fake Mono";
};

class FakeFonts final : public TextLayoutFonts {
public:
    const GlyphSource* fontFor(const CharFormat&) const override { return &m_font; }

private:
    FakeMonoFont m_font;
};

} // namespace vexel::testing

// Embedded fonts: each font tag version decodes its glyph ranges, code table and metrics;
// names enter the font-name table; short or malformed tables give their defined results.
#include <gtest/gtest.h>

#include <cmath>

#include "render/fill_style.h"
#include "render/font_definition.h"
#include "render/font_test_support.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"

namespace vexel {
namespace {

using fonttest::FontMovie;
using fonttest::FontRecipe;
using fonttest::fontBody;
using fonttest::font10Body;
using fonttest::fontInfoBody;
using fonttest::squareGlyph;

// One row per tag combination: the tags to load, the expected em size, whether layout data is
// present, and whether codes are 16-bit.
struct VersionCase {
    const char* label;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tags;
    int32_t em;
    bool layout;
    bool wideCodes;
};

// Builds three square glyphs of sides 100, 200 and 300 with codes A, B and C, advances 500 to 700
// and one A-B kerning pair of -30.
FontRecipe threeGlyphs(uint16_t code, uint8_t flags) {
    FontRecipe recipe;
    recipe.code = code;
    recipe.flags = flags;
    recipe.glyphs = {squareGlyph(100), squareGlyph(200), squareGlyph(300)};
    // Flags bit 2 selects 16-bit codes, read the same way as in fontBody; only then can the third
    // code be larger than a byte.
    const bool wide = (flags & 0x04) != 0;
    recipe.codes = {'A', 'B', static_cast<uint16_t>(wide ? 0x263A : 'C')};
    recipe.advances = {500, 600, 700};
    recipe.kerning = {{'A', 'B', -30}};
    return recipe;
}

TEST(FontDefinition, EachVersionDecodesMetricsAndCodeTable) {
    const auto glyphs = std::vector<std::vector<uint8_t>>{squareGlyph(100), squareGlyph(200), squareGlyph(300)};
    // The rows cover tag 10 paired with information tag 13 or 62 (the 62 row with 16-bit codes
    // through flags bit 0), tag 48 with narrow and with wide offsets and codes, tag 75 with em
    // 20480, and tag 48 with the layout bit cleared.
    const std::vector<VersionCase> cases = {
        {"10 with 13", {{10, font10Body(1, glyphs)}, {13, fontInfoBody(13, 1, "Test", 0x02, {'A', 'B', 'C'})}},
         1024, false, false},
        {"10 with 62 wide", {{10, font10Body(1, glyphs)}, {62, fontInfoBody(62, 1, "Test", 0x03, {'A', 'B', 0x263A})}},
         1024, false, true},
        {"48", {{48, fontBody(threeGlyphs(48, 0x80))}}, 1024, true, false},
        {"48 wide offsets and codes", {{48, fontBody(threeGlyphs(48, 0x80 | 0x08 | 0x04))}}, 1024, true, true},
        {"75", {{75, fontBody(threeGlyphs(75, 0x80 | 0x04 | 0x01))}}, 20480, true, true},
        {"48 without layout", {{48, fontBody(threeGlyphs(48, 0x00))}}, 1024, false, false},
    };
    for (const VersionCase& row : cases) {
        SCOPED_TRACE(row.label);
        // FontMovie runs every definition tag, so a tag 10 font and its information tag combine
        // into the one entry with id 1.
        FontMovie movie(row.tags);
        ASSERT_EQ(movie.fatalCount(), 0);
        const EmbeddedFont* font = embeddedFontOf(movie.entry(1));
        ASSERT_NE(font, nullptr);
        EXPECT_FALSE(font->isMalformed());
        EXPECT_EQ(font->glyphCount(), 3u);
        EXPECT_EQ(font->emSize(), row.em);
        EXPECT_EQ(font->name(), "Test");
        // Glyph indices follow the order of the code table: 'A' is glyph 0 and 'B' is glyph 1.
        EXPECT_EQ(font->glyphForCode('A'), 0u);
        EXPECT_EQ(font->glyphForCode('B'), 1u);
        EXPECT_EQ(font->codeForGlyph(2), row.wideCodes ? 0x263Au : uint32_t{'C'});
        // A code that is not in the table gives nullopt, not a glyph index.
        EXPECT_EQ(font->glyphForCode('Z'), std::nullopt);
        EXPECT_EQ(font->hasLayout(), row.layout);
        if (row.layout) {
            EXPECT_EQ(font->advance(1), 600);
            // These are the FontRecipe defaults: ascent 800, descent 200, leading 40.
            EXPECT_EQ(font->metrics().ascent, 800);
            EXPECT_EQ(font->metrics().descent, 200);
            EXPECT_EQ(font->metrics().leading, 40);
            // Kerning pairs are ordered, so the A-B pair does not apply to B then A, which reads
            // 0.
            EXPECT_EQ(font->kerning('A', 'B'), -30);
            EXPECT_EQ(font->kerning('B', 'A'), 0);
            ASSERT_TRUE(font->glyphBounds(2).has_value());
            // fontBody writes the same rectangle as the bounds of every glyph.
            EXPECT_EQ(*font->glyphBounds(2), Rect::fromEdges(0, 100, -100, 0));
        } else {
            // Without layout data, advances read 0 and no kerning is kept.
            EXPECT_EQ(font->advance(1), 0);
            EXPECT_EQ(font->kerningCount(), 0u);
        }
        // Every glyph's outline is its own bytes: the third is the largest square.
        EXPECT_EQ(font->glyphOutline(2).size(), squareGlyph(300).size());
        // An index past the last glyph gives an empty outline.
        EXPECT_TRUE(font->glyphOutline(3).empty());
    }
}

TEST(FontDefinition, StyleComesFromFlagsOrTheInformationTag) {
    // Flags 0x81 set layout plus bit 0, which yields the bold style.
    FontMovie bold48({{48, fontBody(threeGlyphs(48, 0x81))}});
    EXPECT_EQ(embeddedFontOf(bold48.entry(1))->style(), GlyphSource::kBold);
    const auto glyphs = std::vector<std::vector<uint8_t>>{squareGlyph(100)};
    // Information-tag flags 0x04 make the tag-10 font italic; that font also reports antialias
    // hint 1.
    FontMovie italic10({{10, font10Body(1, glyphs)}, {13, fontInfoBody(13, 1, "Test", 0x04, {'A'})}});
    EXPECT_EQ(embeddedFontOf(italic10.entry(1))->style(), GlyphSource::kItalic);
    EXPECT_EQ(embeddedFontOf(italic10.entry(1))->antialiasHint(), 1);
}

TEST(FontDefinition, NamesRegisterWithTheirStyleBytesAndTheFirstInformationTagIsKept) {
    const auto glyphs = std::vector<std::vector<uint8_t>>{squareGlyph(100)};
    FontMovie movie({
        {48, fontBody(threeGlyphs(48, 0x80 | 0x40 | 0x02))}, // style bits 0x42
        {10, font10Body(2, glyphs)},
        {13, fontInfoBody(13, 2, "First", 0x20 | 0x02, {'A'})}, // small text + bold: 0x41
        {62, fontInfoBody(62, 2, "Second", 0x01, {0x263A})},    // wide codes only: 0
    });
    ASSERT_EQ(movie.fatalCount(), 0);
    // Each name is prefixed by its style bits plus 0x20: 0x42 becomes 0x62, 0x41 becomes 0x61 and
    // 0 becomes 0x20. The literal is split after \x61 because F is a hex digit and would otherwise
    // extend the escape.
    const std::vector<std::string> expected = {std::string("\x62Test"), std::string("\x61" "First"),
                                               std::string("\x20Second")};
    EXPECT_EQ(movie.movie->definitions().fontNames(), expected);
    // The second information tag for id 2 is ignored: the entry keeps tag 13's code and name, and
    // the 16-bit code from tag 62 is not found.
    CharacterEntry* entry = movie.entry(2);
    EXPECT_EQ(entry->fontInfoCode, 13);
    EXPECT_EQ(entry->fontName, "First");
    const EmbeddedFont* font = embeddedFontOf(entry);
    EXPECT_EQ(font->glyphForCode('A'), 0u);
    EXPECT_EQ(font->glyphForCode(0x263A), std::nullopt);
}

TEST(FontDefinition, AnOffsetTablePastTheTagIsMalformedData) {
    FontRecipe recipe = threeGlyphs(48, 0x00);
    std::vector<uint8_t> body = fontBody(recipe);
    // Cut inside the offset table: id, flags, language, name (5), count, two of four entries.
    body.resize(2 + 1 + 1 + 1 + 4 + 2 + 4);
    FontMovie truncated({{48, body}});
    // A table that runs past the tag is reported to the client as one fatal error, and no
    // character is defined.
    EXPECT_EQ(truncated.fatalCount(), 1);
    EXPECT_EQ(truncated.entry(1), nullptr);

    // An entry pointing past the tag.
    std::vector<uint8_t> pointing = fontBody(recipe);
    // The table starts after the 2-byte id, the flags, the language, the name length, the four
    // name bytes and the 2-byte glyph count.
    const size_t tableStart = 2 + 1 + 1 + 1 + 4 + 2;
    // Bytes 2 and 3 of the table form the second offset entry; writing them yields a value far
    // beyond the body.
    pointing[tableStart + 2] = 0xFF;
    pointing[tableStart + 3] = 0x7F;
    FontMovie outside({{48, pointing}});
    EXPECT_EQ(outside.fatalCount(), 1);

    // Decoded anyway (an entry made by hand), the glyphs after the bad entry have no outline and
    // drawing them fails; the others still draw.
    CharacterEntry entry;
    entry.kind = CharacterKind::Font;
    entry.tagCode = 48;
    entry.data = pointing;
    // Decoding the entry directly skips the definition handler, so the font exists but marks
    // itself malformed.
    std::unique_ptr<EmbeddedFont> font = EmbeddedFont::decode(entry);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->isMalformed());
    ShapeEdges edges;
    FillStyle* fill = edges.addStyle();
    ShapeBuildParams params;
    // Glyph 0 ends and glyph 1 starts at the altered entry, so both fail; glyph 2 lies between
    // intact entries and draws; index 3 is past the last glyph.
    EXPECT_TRUE(font->appendGlyphEdges(2, params, *fill, edges));
    EXPECT_FALSE(font->appendGlyphEdges(1, params, *fill, edges));
    EXPECT_FALSE(font->appendGlyphEdges(0, params, *fill, edges));
    EXPECT_FALSE(font->appendGlyphEdges(3, params, *fill, edges));
}

TEST(FontDefinition, ShortTablesKeepWhatTheyHold) {
    // A code table of two entries for three glyphs, and no layout block after it.
    FontRecipe recipe = threeGlyphs(48, 0x00);
    recipe.codes = {'A', 'B'};
    FontMovie shortCodes({{48, fontBody(recipe)}});
    const EmbeddedFont* font = embeddedFontOf(shortCodes.entry(1));
    ASSERT_NE(font, nullptr);
    // The codes that are present still map; glyph 2 has no code.
    EXPECT_EQ(font->glyphForCode('B'), 1u);
    EXPECT_EQ(font->codeForGlyph(2), std::nullopt);

    // A layout block whose kerning count says 5 but holds 2 records: the two are read.
    FontRecipe kerned = threeGlyphs(48, 0x80);
    kerned.kerning = {{'A', 'B', -30}, {'B', 'C', 12}};
    std::vector<uint8_t> body = fontBody(kerned);
    // The 2-byte count sits before two kerning records of 4 bytes each (two one-byte codes and a
    // 16-bit adjustment).
    const size_t countAt = body.size() - 2 * 4 - 2;
    // This raises the stored count to 5 while only two records follow.
    body[countAt] = 5;
    FontMovie shortKerning({{48, body}});
    font = embeddedFontOf(shortKerning.entry(1));
    // Reading stops at the end of the tag and keeps the two complete records.
    EXPECT_EQ(font->kerningCount(), 2u);
    EXPECT_EQ(font->kerning('B', 'C'), 12);

    // A layout block cut inside the advances: the metrics and the advances before the cut stand.
    FontRecipe plain = threeGlyphs(48, 0x80);
    plain.kerning.clear();
    std::vector<uint8_t> cut = fontBody(plain);
    // Drop the kerning count, the three 5-byte bounds and the last advance.
    cut.resize(cut.size() - 2 - 3 * 5 - 2);
    FontMovie cutLayout({{48, cut}});
    font = embeddedFontOf(cutLayout.entry(1));
    EXPECT_TRUE(font->hasLayout());
    EXPECT_EQ(font->advance(1), 600);
    // The third advance was cut, so it reads 0. The bounds were dropped entirely, so no glyph has
    // bounds.
    EXPECT_EQ(font->advance(2), 0);
    EXPECT_FALSE(font->glyphBounds(0).has_value());
}

TEST(FontDefinition, AlignZonesAreReadPerGlyphCodeOrDiscardedWhenShort) {
    auto zones = [](bool complete) {
        MovieWriter w;
        w.writeU16(1);
        w.writeU8(0x80); // hint 2
        for (int glyph = 0; glyph < (complete ? 3 : 2); ++glyph) {
            // Each glyph gets a count byte of 2, two half-float values and a mask byte equal to
            // the glyph index plus 1.
            w.writeU8(2);
            w.writeU16(0x3C00); // 1.0
            w.writeU16(0xC000); // -2.0
            w.writeU8(static_cast<uint8_t>(glyph + 1));
        }
        return w.takeBytes();
    };
    // Two align-zone tags for one font: the later, short tag leaves in place the three zones read
    // from the first.
    FontMovie complete({{48, fontBody(threeGlyphs(48, 0x80))}, {73, zones(true)}, {73, zones(false)}});
    const EmbeddedFont* font = embeddedFontOf(complete.entry(1));
    EXPECT_EQ(font->antialiasHint(), 2);
    ASSERT_EQ(font->alignZones().size(), 3u);
    // Zones are keyed by glyph code, so 'B' finds the second glyph's entry, whose mask is 2.
    const AlignZone& b = font->alignZones().at('B');
    EXPECT_EQ(b.first, 1.0f);
    EXPECT_EQ(b.second, -2.0f);
    EXPECT_EQ(b.mask, 2);

    FontMovie cut({{48, fontBody(threeGlyphs(48, 0x80))}, {73, zones(false)}});
    // A tag holding fewer entries than the font has glyphs is discarded whole.
    EXPECT_TRUE(embeddedFontOf(cut.entry(1))->alignZones().empty());
}

TEST(FontDefinition, HalfFloats) {
    // The rows cover zero, one, a negative value, a rounded third, the smallest subnormal and the
    // largest finite half.
    const std::pair<uint16_t, float> rows[] = {
        {0x0000, 0.0f}, {0x3C00, 1.0f}, {0xC000, -2.0f}, {0x3555, 0.333251953125f}, {0x0001, 5.9604645e-8f},
        {0x7BFF, 65504.0f},
    };
    for (const auto& [bits, value] : rows) {
        EXPECT_EQ(halfToFloat(bits), value) << std::hex << bits;
    }
    // An all-ones exponent gives infinity with a zero mantissa and NaN with a non-zero one.
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
}

TEST(FontDefinition, OnlyFontEntriesOfTheOutlineCodesDecode) {
    CharacterEntry shape;
    shape.kind = CharacterKind::Shape;
    shape.tagCode = 2;
    EXPECT_EQ(embeddedFontOf(&shape), nullptr);
    CharacterEntry compact;
    compact.kind = CharacterKind::Font;
    // Tag 91 is of the Font kind but not one of the outline codes, so no EmbeddedFont is made.
    compact.tagCode = 91;
    EXPECT_EQ(embeddedFontOf(&compact), nullptr);
    // A null entry gives null.
    EXPECT_EQ(embeddedFontOf(nullptr), nullptr);
    // An empty tag-10 font has no glyphs and is not malformed.
    CharacterEntry empty;
    empty.kind = CharacterKind::Font;
    empty.tagCode = 10;
    const EmbeddedFont* font = embeddedFontOf(&empty);
    ASSERT_NE(font, nullptr);
    // An empty tag-10 body decodes to zero glyphs.
    EXPECT_EQ(font->glyphCount(), 0u);
}

} // namespace
} // namespace vexel

// The font and static text directives: what they write, read back by the renderer's font
// decoder and static text walk, and the messages for bad uses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "asm/parsed_movie.h"
#include "render/device_font.h"
#include "render/font_definition.h"
#include "render/font_test_support.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/static_text.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

using testing::parseMovie;

// This absolute path is read by the ttf directive and again directly through DeviceFont, so the
// TrueType test depends on this font file being present at this location.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Assembles a source and loads its definition tags into a movie.
std::unique_ptr<fonttest::FontMovie> assembled(const std::string& source, std::vector<int>* codes = nullptr) {
    // "version 10" is put in front of every source, so line numbers in errors are one more than in
    // the text passed in, and every font is built for that version.
    AssemblyResult result = assembleText("version 10\n" + source, "test.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    auto movie = parseMovie(result.movie);
    if (!movie) {
        ADD_FAILURE() << "unreadable movie";
        return nullptr;
    }
    // Tags 0 and 1, the end and show-frame tags, are dropped so that only definition tags reach
    // FontMovie and the codes list.
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tags;
    for (const auto& tag : movie->tags) {
        if (tag.code != 0 && tag.code != 1) {
            tags.emplace_back(static_cast<uint16_t>(tag.code), tag.body);
            if (codes != nullptr) {
                codes->push_back(tag.code);
            }
        }
    }
    // FontMovie loads the tags through the renderer's decoders. A nonzero fatalCount means the
    // renderer rejected something the assembler wrote.
    auto loaded = std::make_unique<fonttest::FontMovie>(tags);
    EXPECT_EQ(loaded->fatalCount(), 0);
    return loaded;
}

// Returns only the first error. It returns an empty string when the source assembled after all,
// and the caller's substring search then fails for any non-empty message.
std::string errorOf(const std::string& source) {
    AssemblyResult result = assembleText("version 10\n" + source, "test.vxa");
    EXPECT_FALSE(result.ok) << source;
    return result.errors.empty() ? std::string() : result.errors.front();
}

// Font body shared by the headers below. Glyphs are listed for 'A', code 66 and space, in that
// order, so they become glyphs 0, 1 and 2. 'A' is a closed box 500 wide reaching from y -700 up to
// the baseline at 0. Code 66 is a curve. The space has no outline. The metrics and kerning lines
// follow, and 'end' closes the font.
const std::string kHandFont = R"(
    glyph "A" advance 600
    move 0 -700
    line 500 -700
    line 500 0
    close
    glyph 66 advance 650
    move 0 -500
    curve 300 -800 600 -500
    line 0 -500
    glyph " " advance 300
    ascent 900
    descent 250
    leading 30
    kern "A" "B" -40
end
)";

TEST(AsmFonts, HandWrittenGlyphsInEachFontTag) {
    struct Row {
        const char* header;
        std::vector<int> codes;
        int32_t em;
        bool layout;
    };
    // The header picks the tags written. By default it is tag 48 with an em of 1024. Tag 75 uses
    // an em of 20480. Tag 10 is followed by tag 13, or by tag 62 when "info 62" is given, and
    // carries no layout. nolayout keeps tag 48 but drops the layout.
    const Row rows[] = {
        {"font 1 \"Hand\"", {48}, 1024, true},
        {"font 1 \"Hand\" tag 75 bold", {75}, 20480, true},
        {"font 1 \"Hand\" tag 10", {10, 13}, 1024, false},
        {"font 1 \"Hand\" tag 10 info 62 wide", {10, 62}, 1024, false},
        {"font 1 \"Hand\" nolayout", {48}, 1024, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header);
        std::vector<int> codes;
        auto movie = assembled(std::string(row.header) + kHandFont, &codes);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(codes, row.codes);
        const EmbeddedFont* font = embeddedFontOf(movie->entry(1));
        ASSERT_NE(font, nullptr);
        EXPECT_FALSE(font->isMalformed());
        EXPECT_EQ(font->name(), "Hand");
        EXPECT_EQ(font->emSize(), row.em);
        EXPECT_EQ(font->glyphCount(), 3u);
        EXPECT_EQ(font->glyphForCode('A'), 0u);
        EXPECT_EQ(font->glyphForCode('B'), 1u);
        EXPECT_EQ(font->glyphForCode(' '), 2u);
        EXPECT_EQ(font->hasLayout(), row.layout);
        // Layout values come back in font units exactly as written. Glyph 0's bounds are x 0 to
        // 500 and y -700 to 0, taken from its move and line points.
        if (row.layout) {
            EXPECT_EQ(font->advance(1), 650);
            EXPECT_EQ(font->metrics().ascent, 900);
            EXPECT_EQ(font->metrics().descent, 250);
            EXPECT_EQ(font->metrics().leading, 30);
            EXPECT_EQ(font->kerning('A', 'B'), -40);
            EXPECT_EQ(font->glyphBounds(0), Rect::fromEdges(0, 500, -700, 0));
        }
        // Every glyph parses as an outline; the space has no edges.
        for (uint32_t glyph = 0; glyph < 3; ++glyph) {
            // Each glyph gets a fresh edge list with one fill style. The space has no drawing
            // commands, so it still succeeds but yields no edges.
            ShapeEdges edges;
            FillStyle* fill = edges.addStyle();
            EXPECT_TRUE(font->appendGlyphEdges(glyph, ShapeBuildParams{}, *fill, edges)) << glyph;
            EXPECT_EQ(edges.edges().empty(), glyph == 2) << glyph;
        }
    }
}

TEST(AsmFonts, TrueTypeGlyphsMatchTheFontFile) {
    auto movie = assembled(std::string("font 3 \"DejaVu Sans\" tag 75\n    ttf \"") + kDejaVuSans +
                           "\" chars \"HoH\"\nend\n");
    ASSERT_NE(movie, nullptr);
    const EmbeddedFont* font = embeddedFontOf(movie->entry(3));
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->glyphCount(), 2u); // repeated characters are converted once
    // The font file is read byte by byte into a vector. If it cannot be opened the vector stays
    // empty, and the ASSERT below ends the test when no font comes back.
    std::unique_ptr<DeviceFont> file = DeviceFont::openFromBytes(
        [] {
            FILE* f = std::fopen(kDejaVuSans, "rb");
            std::vector<uint8_t> bytes;
            if (f != nullptr) {
                int c;
                while ((c = std::fgetc(f)) != EOF) {
                    bytes.push_back(static_cast<uint8_t>(c));
                }
                std::fclose(f);
            }
            return bytes;
        }(),
        "DejaVu Sans", 0);
    ASSERT_NE(file, nullptr);
    // 'H' is the first character in "HoH", so it is glyph 0 of the embedded font.
    const uint32_t h = *file->glyphForCode('H');
    // The test expects the embedded advance and ascent to be the file's values multiplied by 20,
    // with the advance rounded to the nearest unit.
    EXPECT_EQ(font->advance(0), std::lround(file->exactAdvance(h) * 20));
    EXPECT_EQ(font->metrics().ascent, file->metrics().ascent * 20);
    // The glyph's bounds are the outline's, in 20480 units: H is as tall as the cap height.
    std::vector<OutlineSegment> outline;
    ASSERT_TRUE(file->glyphOutline(h, 0.1, outline));
    // top starts at 0 and keeps the most negative y. Glyph coordinates grow downward from the
    // baseline, so that is the highest point of the outline, found with a flattening tolerance of
    // 0.1.
    double top = 0;
    for (const OutlineSegment& s : outline) {
        top = std::min(top, s.y);
    }
    ASSERT_TRUE(font->glyphBounds(0).has_value());
    // A tolerance of 1 allows for the rounding of the scaled bounds. The bottom sits exactly on
    // the baseline at 0.
    EXPECT_NEAR(font->glyphBounds(0)->ymin, top * 20, 1);
    EXPECT_EQ(font->glyphBounds(0)->ymax, 0);
}

TEST(AsmFonts, StaticTextRecordsFromStringsAndGlyphs) {
    std::vector<int> codes;
    auto movie = assembled(std::string("font 1 \"Hand\"") + kHandFont + R"(
text 2
    font 1 20
    color #102030
    at 10 30
    string "AB A"
    color #ff000080
    glyphs 1:2.5 0:-1
end
)",
                           &codes);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(codes, (std::vector<int>{48, 33})); // a colour with alpha needs tag 33
    std::vector<StaticTextGlyph> glyphs;
    ASSERT_TRUE(walkStaticTextGlyphs(*movie->entry(2), [&](const StaticTextGlyph& g) {
        glyphs.push_back(g);
        return WalkStep::Continue;
    }));
    // Six glyphs: four from "AB A" and two from the glyphs line.
    ASSERT_EQ(glyphs.size(), 6u);
    // 20 px = 400 twips high: advances are font units x 400 / 1024, kerning included.
    const int32_t a = std::lround(600 * 400 / 1024.0) + std::lround(-40 * 400 / 1024.0);
    const int32_t b = std::lround(650 * 400 / 1024.0);
    const int32_t space = std::lround(300 * 400 / 1024.0);
    // A worked trace, starting from 10 px = 200 twips: a = 234 - 16 = 218, b = 254, space = 117.
    // The string glyphs therefore land at 200, 418, 672 and 789. The glyphs run starts at 789 +
    // 234 = 1023, with no kerning between the last A and glyph 1.
    const int32_t expectedX[] = {200, 200 + a, 200 + a + b, 200 + a + b + space,
                                 200 + a + b + space + std::lround(600 * 400 / 1024.0), 0};
    // Indices follow kHandFont's order: A is 0, B is 1, space is 2.
    const uint32_t expectedGlyph[] = {0, 1, 2, 0, 1, 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(glyphs[i].glyph, expectedGlyph[i]) << i;
        EXPECT_EQ(glyphs[i].x, expectedX[i]) << i;
        // Every glyph sits on y = 30 px = 600 twips, the 'at' value, and has the 400-twip height
        // set by "font 1 20".
        EXPECT_EQ(glyphs[i].y, 600);
        EXPECT_EQ(glyphs[i].height, 400);
    }
    EXPECT_EQ(glyphs[0].color, Color::fromRgba(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(glyphs[4].color, Color::fromRgba(255, 0, 0, 0x80));
    // The explicit advance of 2.5 px after glyph 1 becomes 50 twips.
    EXPECT_EQ(glyphs[5].x, glyphs[4].x + 50);
    EXPECT_EQ(glyphs[5].glyph, 0u);
    // The bounds enclose the glyphs: from the first A's left edge to past the last glyph.
    const Rect bounds = readStaticTextHeader(*movie->entry(2)).bounds;
    EXPECT_EQ(bounds.xmin, 200);
    // The top edge is the top of the A box: 700 font units scale to 273.4375 twips above y 600,
    // and 326.5625 is floored to 326.
    EXPECT_EQ(bounds.ymin, static_cast<int32_t>(std::floor(600 - 700 * 400 / 1024.0)));
    EXPECT_EQ(bounds.ymax, 600);
}

// 600 A's are split into 255 + 255 + 90 glyphs, which makes three records. x must keep growing
// across record boundaries, so the pen position carries over from one record to the next.
TEST(AsmFonts, LongStringsSplitIntoRecordsOf255Glyphs) {
    auto movie = assembled(std::string("font 1 \"Hand\"") + kHandFont + "text 2\n    font 1 10\n    string \"" +
                           std::string(600, 'A') + "\"\nend\n");
    ASSERT_NE(movie, nullptr);
    int count = 0;
    int32_t lastX = -1;
    uint32_t records = 0;
    ASSERT_TRUE(walkStaticTextGlyphs(*movie->entry(2), [&](const StaticTextGlyph& g) {
        EXPECT_GT(g.x, lastX);
        lastX = g.x;
        // g.record is zero-based, so after the walk records holds the number of records seen.
        records = g.record + 1;
        ++count;
        return WalkStep::Continue;
    }));
    EXPECT_EQ(count, 600);
    EXPECT_EQ(records, 3u);
}

// Each row is matched as a substring of the first error, so only the distinctive part of each
// message is listed.
TEST(AsmFonts, Errors) {
    const std::string font = std::string("font 1 \"Hand\"") + kHandFont;
    // The rows cover:  a drawing command before any glyph;  a tag code other than 10, 48 or 75;  a
    // missing ttf file;  text with no font selected;  a character the font lacks;  text in a font
    // without advances;  an alpha colour in tag 11;  a glyphs entry without ':';  a reused
    // character id.
    const std::pair<std::string, std::string> rows[] = {
        {"font 1 \"F\"\n    line 1 1\nend\n", "start one with 'glyph CODE'"},
        {"font 1 \"F\" tag 12\nend\n", "the font tags are 10, 48 and 75"},
        {"font 1 \"F\"\n    ttf \"missing.ttf\"\nend\n", "cannot read"},
        {font + "text 2\n    string \"A\"\nend\n", "needs a font"},
        {font + "text 2\n    font 1 10\n    string \"Z\"\nend\n", "no glyph for U+90"},
        {"font 1 \"F\" nolayout\nend\ntext 2\n    font 1 10\n    string \"A\"\nend\n", "has no advances"},
        {font + "text 2 tag 11\n    color #ff000080\nend\n", "tag 11 cannot hold colours with alpha"},
        {font + "text 2\n    glyphs 1 2\nend\n", "expected ':'"},
        {font + "font 1 \"Again\"\nend\n", "character 1 is already defined (as font"},
    };
    for (const auto& [source, message] : rows) {
        const std::string error = errorOf(source);
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

} // namespace
} // namespace vexel::assembler

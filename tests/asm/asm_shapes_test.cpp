// The shape and morph directives (gradient and bitmap fills, extended line styles, the tag
// choice, morph blocks): what they write, read back by the renderer's own ShapeParser and
// MorphShapeParser, and the messages for bad uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asm/parsed_movie.h"
#include "movie/character_entry.h"
#include "movie/tag_reader.h"
#include "render/morph_shape.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/stroker.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

using testing::ParsedTag;
using testing::parseMovie;

// The first definition tag (shape or morph) of an assembled source.
ParsedTag definitionOf(const std::string& source) {
    AssemblyResult result = assembleText(source, "test.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    auto movie = parseMovie(result.movie);
    if (movie) {
        for (const ParsedTag& tag : movie->tags) {
            // The accepted codes are the shape tags 2, 22, 32 and 83 and the morph tags 46 and 84;
            // any other tag before them is skipped, so the first match is the definition even when
            // other tags come first.
            if (tag.code == 2 || tag.code == 22 || tag.code == 32 || tag.code == 83 || tag.code == 46 ||
                tag.code == 84) {
                return tag;
            }
        }
    }
    // Only reached when assembly or parsing failed or no definition was written; the empty
    // ParsedTag returned then has code 0, which makes the callers' tag-code checks fail too.
    ADD_FAILURE() << "no definition tag in:\n" << source;
    return ParsedTag{};
}

// Records the line styles the parser hands to the stroker.
class RecordingStroker : public Stroker {
public:
    // Only beginPath records anything, so paths.size() counts the strokes the parser started: one
    // per stroked path in these sources.
    void beginPath(const LineStyle& style) override { paths.push_back(style); }
    void addSegment(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, EdgeShape) override {}
    void finishPath() override {}
    std::vector<LineStyle> paths;
};

// Answers only for id 5, the id used by every "bitmap 5" fill below; any other id gets nullptr,
// and makeReady reports every bitmap as ready.
class FakeBitmaps : public BitmapSource {
public:
    FakeBitmaps() {
        bitmap.id = 5;
        bitmap.kind = CharacterKind::Bitmap;
    }
    const CharacterEntry* findBitmap(uint16_t id) override { return id == bitmap.id ? &bitmap : nullptr; }
    bool makeReady(const CharacterEntry&) override { return true; }
    CharacterEntry bitmap;
};

// A definition built the way the player builds a display instance of it (identity device
// matrix: edges in twips).
struct Built {
    // The fields are kept together because params holds pointers to bitmaps and stroker; build
    // hands back a unique_ptr so these members never move after those pointers are taken.
    ParsedTag tag;
    CharacterEntry entry;
    FakeBitmaps bitmaps;
    RecordingStroker stroker;
    ShapeBuildParams params;
    ShapeEdges out;
    bool ok = false;

    // Styles in fill order (fills first, then line colours).
    std::vector<const FillStyle*> styles() const {
        // The order of out.styles() is not relied on; sorting by fillOrder gives the stable index
        // the tests use, so styles()[0] is the first fill.
        std::vector<const FillStyle*> result;
        for (const auto& style : out.styles()) {
            result.push_back(style.get());
        }
        std::sort(result.begin(), result.end(),
                  [](const FillStyle* a, const FillStyle* b) { return a->fillOrder < b->fillOrder; });
        return result;
    }
    std::vector<EdgeRecord> edges() const {
        std::vector<EdgeRecord> result;
        // Edge records are copied by value while walking the list from its head to the end, then
        // reversed, so callers index a plain vector instead of following next pointers.
        for (const EdgeRecord* e = out.edges().head(); e != nullptr; e = e->next) {
            result.push_back(*e);
        }
        std::reverse(result.begin(), result.end());
        return result;
    }
};

std::unique_ptr<Built> build(const std::string& source, uint16_t ratio = 0) {
    auto built = std::make_unique<Built>();
    built->tag = definitionOf(source);
    // Codes 46 and 84 are built as morph shapes, so ratio matters only for them; for plain shapes
    // it is passed along but the tests always leave it at 0.
    bool morph = built->tag.code == 46 || built->tag.code == 84;
    // Id 1 matches the "shape 1" or "morph 1" every source here defines.
    built->entry.id = 1;
    built->entry.kind = morph ? CharacterKind::MorphShape : CharacterKind::Shape;
    built->entry.tagCode = static_cast<uint16_t>(built->tag.code);
    // The tag body without its header is what ensureBuilt parses, with tagCode telling it which
    // layout to read.
    built->entry.data = built->tag.body;
    built->params.bitmaps = &built->bitmaps;
    built->params.stroker = &built->stroker;
    // ok stays false if ensureBuilt fails, which is why every test asserts it before reading
    // styles or edges.
    built->ok = built->out.ensureBuilt(built->entry, built->params, ratio);
    return built;
}

// A 40-pixel square (800 twips a side) drawn clockwise from the origin; most tests wrap a fill or
// stroke directive around it.
const std::string kSquare = " move 0 0\n line 40 0\n line 40 40\n line 0 40\n close\n";

// Gradient and bitmap fills: the kind, the tag chosen, and every field as the parser reads it.
TEST(AsmShapes, FillsReadBackByTheShapeParser) {
    struct Case {
        const char* fill;
        // The tag code the assembler should choose for that fill alone: 2 unless the fill needs
        // alpha (32) or something only tag 83 holds, such as focal gradients, spread or
        // interpolation options, or more than 8 stops.
        int tag;
        FillKind kind;
        uint8_t type;
        // Compared as one byte because the parser keeps spread and interpolation packed together.
        uint8_t spreadInterpolation;
        std::vector<std::pair<int, uint32_t>> stops; // ratio, 0xRRGGBBAA
        // Focal points are stored times 256, so "focal -0.5" is expected as -128.
        int16_t focal;
        int32_t a, b, c, d, tx, ty; // 16.16 terms, translation in twips
    };
    // A 40 x 20 pixel box (800 x 400 twips) from (10, 20): the square's 32768 twips become
    // 800 and 400, so the terms are 800/32768 and 400/32768 (1600 and 800 in 16.16), centred at
    // (30, 30) pixels = (600, 600) twips.
    const Case cases[] = {
        {"linear box 10 20 40 20 0 #ff0000 255 #0000ff",
         2,
         FillKind::Gradient,
         0x10,
         0,
         {{0, 0xff0000ff}, {255, 0x0000ffff}},
         0,
         1600,
         0,
         0,
         800,
         600,
         600},
        {"radial box 10 20 40 20 0 #ffffff 128 #00ff0080 255 #000000",
         32,
         FillKind::Gradient,
         0x12,
         0,
         {{0, 0xffffffff}, {128, 0x00ff0080}, {255, 0x000000ff}},
         0,
         1600,
         0,
         0,
         800,
         600,
         600},
        // Turned a quarter: x of the square runs down the box (scaled by its height), y runs left.
        {"linear box 10 20 40 20 rotate 90 spread reflect 0 #ff0000 255 #0000ff",
         83,
         FillKind::Gradient,
         0x10,
         0x4,
         {{0, 0xff0000ff}, {255, 0x0000ffff}},
         0,
         0,
         800,
         -1600,
         0,
         600,
         600},
        {"focal -0.5 box 10 20 40 20 spread repeat interp linear 0 #ff0000 255 #0000ff",
         83,
         FillKind::Gradient,
         0x13,
         0x9,
         {{0, 0xff0000ff}, {255, 0x0000ffff}},
         -128,
         1600,
         0,
         0,
         800,
         600,
         600},
        {"linear matrix 0.5 0.25 -0.25 2 3 4 10 #102030 20 #405060",
         2,
         FillKind::Gradient,
         0x10,
         0,
         {{10, 0x102030ff}, {20, 0x405060ff}},
         0,
         32768,
         16384,
         -16384,
         131072,
         60,
         80},
        {"linear 0 #000000 1 #000000 2 #000000 3 #000000 4 #000000 5 #000000 6 #000000 7 #000000 8 #ffffff",
         83,
         FillKind::Gradient,
         0x10,
         0,
         {{0, 0xff},
          {1, 0xff},
          {2, 0xff},
          {3, 0xff},
          {4, 0xff},
          {5, 0xff},
          {6, 0xff},
          {7, 0xff},
          {8, 0xffffffff}},
         0,
         65536,
         0,
         0,
         65536,
         0,
         0},
        // Bitmap fills: one texel is 20 twips at scale 1.
        {"bitmap 5", 2, FillKind::Bitmap, 0x40, 0, {}, 0, 20 << 16, 0, 0, 20 << 16, 0, 0},
        {"bitmap 5 clip smooth off at 10 10 scale 2 0.5",
         2,
         FillKind::Bitmap,
         0x43,
         0,
         {},
         0,
         40 << 16,
         0,
         0,
         10 << 16,
         200,
         200},
    };
    // Each case becomes "shape 1, fill ..., the square, end", so any difference between cases
    // comes from the fill text alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        auto built = build(std::string("shape 1\n fill ") + c.fill + "\n" + kSquare + "end\n");
        ASSERT_TRUE(built->ok);
        EXPECT_EQ(built->tag.code, c.tag);
        auto styles = built->styles();
        // A filled, unstroked square has exactly one style; a second would mean the fill was split
        // or a line colour was added.
        ASSERT_EQ(styles.size(), 1u);
        const FillStyle& style = *styles[0];
        ASSERT_EQ(style.kind, c.kind);
        const Matrix* matrix = nullptr;
        if (c.kind == FillKind::Gradient) {
            // Only gradient fills have the gradient pointer set and only bitmap fills the bitmap
            // pointer, which is why kind is asserted before either is dereferenced.
            const GradientFill& gradient = *style.gradient;
            EXPECT_EQ(gradient.type, c.type);
            EXPECT_EQ(gradient.spreadInterpolation, c.spreadInterpolation);
            EXPECT_EQ(gradient.focalPoint, c.focal);
            ASSERT_EQ(gradient.recordCount, c.stops.size());
            for (size_t i = 0; i < c.stops.size(); ++i) {
                EXPECT_EQ(gradient.ratios[i], c.stops[i].first) << i;
                uint32_t rgba = c.stops[i].second;
                // The expected 0xRRGGBBAA word is split into bytes, so "#00ff0080" is compared as
                // fromRgba(0, 255, 0, 128) and a six-digit colour gets alpha 255.
                EXPECT_EQ(gradient.colors[i],
                          Color::fromRgba(static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                                          static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)))
                    << i;
            }
            matrix = &gradient.matrix;
        } else {
            // For bitmaps the fill type goes in the same type column: 0x40 with no options and
            // 0x43 with clip and smooth off.
            EXPECT_EQ(style.bitmap->fillType, c.type);
            EXPECT_EQ(style.bitmap->bitmapId, 5);
            matrix = &style.bitmap->matrix;
        }
        // Worked example for the explicit matrix case: 0.5, 0.25, -0.25 and 2 become 32768, 16384,
        // -16384 and 131072 in 16.16, and the translation 3, 4 pixels becomes 60, 80 twips.
        EXPECT_EQ(matrix->fixedA, c.a);
        EXPECT_EQ(matrix->fixedB, c.b);
        EXPECT_EQ(matrix->fixedC, c.c);
        EXPECT_EQ(matrix->fixedD, c.d);
        EXPECT_EQ(matrix->tx, c.tx);
        EXPECT_EQ(matrix->ty, c.ty);
        // The two vertical sides, 800 sub-pixels each, stored in pieces; horizontal ones add none.
        int32_t height = 0;
        // Summing y1 - y0 over all records gives the total vertical extent however the sides were
        // cut into pieces; horizontal edges add zero.
        for (const EdgeRecord& e : built->edges()) {
            height += e.y1 - e.y0;
        }
        // Every case draws the same square, so this height is 1600 for gradient and bitmap fills
        // alike: the fill must not change the outline.
        EXPECT_EQ(height, 1600);
    }
}

// Line styles as the stroker receives them: width, cap, join and scaling flags, miter limit,
// and a fill in place of the colour.
TEST(AsmShapes, LineStylesReachTheStroker) {
    struct Case {
        const char* stroke;
        int tag;
        uint16_t width;
        // The flags the parser puts on the LineStyle; the stroke texts of the cases show which
        // options give which values.
        uint16_t flags;
        // Miter limits are stored times 256: "join miter 4" gives 1024, "join miter 2.5" gives
        // 640, and a stroke with no limit reads back as 768.
        uint16_t miterLimit;
        FillKind kind;
    };
    const Case cases[] = {
        {"2 #000000", 2, 40, 0, 768, FillKind::Solid},
        {"0 #00000080", 32, 0, 0, 768, FillKind::Solid},
        {"2 #000000 cap square join miter 4", 83, 40, 0x2A0, 1024, FillKind::Solid},
        {"2 #000000 join miter", 83, 40, 0x20, 768, FillKind::Solid},
        {"1 #000000 startcap none endcap square join bevel scale none hinting noclose", 83, 20,
         0x40 | 0x200 | 0x10 | 0x06 | 0x01 | 0x400, 768, FillKind::Solid},
        {"1 #000000 scale horizontal", 83, 20, 0x02, 768, FillKind::Solid},
        {"1 #000000 scale vertical cap none", 83, 20, 0x04 | 0x40 | 0x100, 768, FillKind::Solid},
        {"3 fill radial box 0 0 10 10 0 #ff0000 255 #0000ff join miter 2.5", 83, 60, 0x08 | 0x20, 640,
         FillKind::Gradient},
    };
    // As in the fill test, each stroke is put on the square alone, so exactly one path is expected
    // at the stroker.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stroke);
        auto built = build(std::string("shape 1\n stroke ") + c.stroke + "\n" + kSquare + "end\n");
        ASSERT_TRUE(built->ok);
        EXPECT_EQ(built->tag.code, c.tag);
        ASSERT_EQ(built->stroker.paths.size(), 1u);
        const LineStyle& line = built->stroker.paths[0];
        EXPECT_EQ(line.flags, c.flags);
        EXPECT_EQ(line.miterLimit, c.miterLimit);
        // A LineStyle always carries a fill, even for a plain colour (kind Solid), which is how a
        // gradient stroke such as the last case reaches the stroker.
        ASSERT_NE(line.fill, nullptr);
        EXPECT_EQ(line.fill->kind, c.kind);
        // Widths that do not scale become the anti-aliasing factor over 20 of the width.
        if ((c.flags & 0x06) != 0x06) {
            EXPECT_EQ(line.width, c.width);
        }
    }
}

// Tag 83 has edge bounds beside the stroked bounds, and the winding flag.
TEST(AsmShapes, Tag83HeaderHoldsEdgeBoundsAndWinding) {
    // The "nonzero" option alone forces tag 83, since only that tag has a winding flag; the
    // 4-pixel stroke gives the stroked bounds something to widen.
    ParsedTag tag = definitionOf("shape 1 nonzero\n stroke 4 #000000\n" + kSquare + "end\n");
    ASSERT_EQ(tag.code, 83);
    // Passing code 83 makes readShapeHeader read the extra edge-bounds rectangle and the flags
    // byte that older shape tags do not have.
    ShapeHeader header = readShapeHeader(tag.body, 83);
    ASSERT_TRUE(header.valid);
    // Worked example: the stroke is 4 pixels = 80 twips, half of it is 40, so the 0..800 square
    // grows to -40..840 on each axis.
    EXPECT_EQ(header.bounds, Rect::fromEdges(-40, 840, -40, 840));
    // Edge bounds hold the outline alone, without the stroke.
    EXPECT_EQ(header.edgeBounds, Rect::fromEdges(0, 800, 0, 800));
    EXPECT_EQ(header.flags, ShapeHeader::kNonZeroWinding);
}

// The start and end paths have the same sequence of moves and edges (three lines and a curve plus
// close), because morph edges must pair one for one; the end path is the start moved by 10 pixels
// and stretched.
const std::string kMorph = "morph 1\n"
                           " fill #ff0000 to #0000ff80\n"
                           " stroke 2 to 6 #000000 to #ffffff\n"
                           " move 0 0\n line 40 0\n curve 50 20 40 40\n line 0 40\n close\n"
                           " endpath\n"
                           " move 10 10\n line 60 10\n curve 70 30 60 60\n line 10 60\n close\n"
                           "end\n";
// kMorphStart and kMorphEnd draw each morph path as an ordinary tag-32 shape with that side's
// styles, so a morph built at ratio 0 or 65535 can be checked against them.
const std::string kMorphStart = "shape 1 tag 32\n fill #ff0000\n stroke 2 #000000\n"
                                " move 0 0\n line 40 0\n curve 50 20 40 40\n line 0 40\n close\nend\n";
const std::string kMorphEnd = "shape 1 tag 32\n fill #0000ff80\n stroke 6 #ffffff\n"
                              " move 10 10\n line 60 10\n curve 70 30 60 60\n line 10 60\n close\nend\n";

void expectSameEdges(const Built& morph, const Built& shape, int32_t tolerance) {
    auto a = morph.edges();
    auto b = shape.edges();
    // Equal counts are asserted first because the per-edge loop indexes both vectors by the same
    // i.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        for (auto [p, q] : {std::pair{a[i].x0, b[i].x0},
                            {a[i].y0, b[i].y0},
                            {a[i].cx, b[i].cx},
                            {a[i].cy, b[i].cy},
                            {a[i].x1, b[i].x1},
                            {a[i].y1, b[i].y1}}) {
            // Each of the six coordinates (start, control and end point) is compared on its own,
            // so one off value shows up as one failure under its edge index.
            EXPECT_LE(std::abs(p - q), tolerance);
        }
    }
}

// A morph at ratio 0 is its start path and styles; at 65535 its end ones (within rounding).
TEST(AsmShapes, MorphEndsMatchShapesOfEachPath) {
    auto start = build(kMorphStart);
    auto end = build(kMorphEnd);
    // Ratio 0 is the start of the morph, 65535 its end, and 32768 about halfway.
    auto atStart = build(kMorph, 0);
    auto atEnd = build(kMorph, 65535);
    auto halfway = build(kMorph, 32768);
    ASSERT_TRUE(start->ok && end->ok && atStart->ok && atEnd->ok && halfway->ok);
    EXPECT_EQ(atStart->tag.code, 46);
    expectSameEdges(*atStart, *start, 0);
    // The end side is allowed 1 unit of difference, as interpolating at 65535 can round
    // differently from drawing the end path directly; the start side must match exactly.
    expectSameEdges(*atEnd, *end, 1);

    // Fill colours (premultiplied) and line widths at both ends and halfway.
    EXPECT_EQ(atStart->styles()[0]->color, start->styles()[0]->color);
    EXPECT_EQ(atEnd->styles()[0]->color, end->styles()[0]->color);
    ASSERT_FALSE(atStart->stroker.paths.empty());
    EXPECT_EQ(atStart->stroker.paths[0].width, 40);
    // Worked example: the stroke goes from 2 to 6 pixels, 40 to 120 twips, so halfway is 40 + (120
    // - 40) / 2 = 80.
    EXPECT_EQ(halfway->stroker.paths[0].width, 80);
    EXPECT_EQ(atEnd->stroker.paths[0].width, 120);
    auto mid = halfway->edges();
    auto first = atStart->edges();
    // Interpolated edges are never split or merged, so the halfway build has as many records as
    // the start one.
    ASSERT_EQ(mid.size(), first.size());
}

// Gradients with start and end stops, extended lines and the end path's extra move.
TEST(AsmShapes, MorphGradientsAndExtendedLines) {
    // The fill options "box", gradient stops and "to" make the morph need tag 84, as do the join
    // and cap options on the stroke.
    std::string source =
        "morph 1\n"
        " fill linear box 0 0 40 40 0 #ff0000 255 #0000ff to box 0 0 80 40 64 #00ff00 192 #ffffff\n"
        " stroke 2 to 4 #000000 join miter 5 cap none\n"
        " move 0 0\n line 40 0\n line 40 40\n line 0 0\n"
        " endpath\n"
        " move 0 0\n line 80 0\n move 80 10\n line 80 40\n line 0 0\n"
        "end\n";
    auto atStart = build(source, 0);
    auto atEnd = build(source, 65535);
    ASSERT_TRUE(atStart->ok && atEnd->ok);
    EXPECT_EQ(atStart->tag.code, 84);
    // Each side's bounds are widened by half of that side's line width; edge bounds are not.
    MorphHeader header = readMorphHeader(atStart->tag.body, 84);
    ASSERT_TRUE(header.valid);
    // Worked example: the start stroke is 2 pixels = 40 twips, so the start bounds grow by 20
    // around the 0..800 outline; the end stroke is 4 pixels = 80 twips, so the end bounds grow by
    // 40 around 0..1600 by 0..800.
    EXPECT_EQ(header.startBounds, Rect::fromEdges(-20, 820, -20, 820));
    EXPECT_EQ(header.endBounds, Rect::fromEdges(-40, 1640, -40, 840));
    EXPECT_EQ(header.startEdgeBounds, Rect::fromEdges(0, 800, 0, 800));
    EXPECT_EQ(header.endEdgeBounds, Rect::fromEdges(0, 1600, 0, 800));
    const GradientFill& g0 = *atStart->styles()[0]->gradient;
    const GradientFill& g1 = *atEnd->styles()[0]->gradient;
    // Both ends have two stops; the end side gets ratios 64 and 192 from its own stop list after
    // "to".
    EXPECT_EQ(g0.recordCount, 2);
    EXPECT_EQ(g0.ratios[0], 0);
    EXPECT_EQ(g1.ratios[0], 64);
    EXPECT_EQ(g1.ratios[1], 192);
    EXPECT_EQ(g0.colors[0], Color::fromRgba(255, 0, 0, 255));
    EXPECT_EQ(g1.colors[1], Color::fromRgba(255, 255, 255, 255));
    // Worked example: a 40-pixel box is 800 twips, and 800 / 32768 in 16.16 is 1600; the end box
    // is 80 pixels wide, so 3200.
    EXPECT_EQ(g0.matrix.fixedA, 1600);
    EXPECT_EQ(g1.matrix.fixedA, 3200);
    ASSERT_FALSE(atEnd->stroker.paths.empty());
    // The flags come from the start path's stroke line ("join miter 5 cap none") and are the same
    // on both sides.
    EXPECT_EQ(atEnd->stroker.paths[0].flags, 0x20 | 0x40 | 0x100);
    EXPECT_EQ(atEnd->stroker.paths[0].miterLimit, 5 * 256);
    // The end path's second edge starts at its own move (80, 10), not where the first ended.
    bool found = false;
    for (const EdgeRecord& e : atEnd->edges()) {
        // 1600 and 200 twips are the end path's x = 80 and y = 10 pixels; an edge starting there
        // shows the extra move was kept rather than joined to the end of the previous line.
        found = found || (e.x0 == 1600 && e.x1 == 1600 && e.y0 == 200);
    }
    EXPECT_TRUE(found);
}

TEST(AsmShapes, TagChoice) {
    struct Case {
        const char* source;
        int tag;
    };
    // One style line per case isolates which option forces which tag; the same square is added
    // below to each.
    const Case cases[] = {
        {"shape 1\n fill #ff0000\n", 2},
        {"shape 1\n fill #ff000080\n", 32},
        {"shape 1\n fill linear 0 #ff0000 255 #00000080\n", 32},
        {"shape 1\n fill radial spread pad 0 #ff0000\n", 2},
        {"shape 1\n fill radial interp linear 0 #ff0000\n", 83},
        {"shape 1 nonzero\n fill #ff0000\n", 83},
        {"shape 1 tag 83\n fill #ff0000\n", 83},
        {"shape 1 tag 32\n stroke 1 #000000\n", 32},
        {"shape 1\n stroke 1 #000000 hinting\n", 83},
        {"morph 1\n fill #ff0000\n", 46},
        {"morph 1 tag 84\n fill #ff0000\n", 84},
        {"morph 1\n fill focal 0.5 0 #ff0000\n", 84},
        {"morph 1 nonzero\n", 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string source = std::string(c.source) + kSquare;
        // Morph sources also need an end path, so a second copy of the square follows "endpath" to
        // give the same number of edges on each side.
        if (source.starts_with("morph")) {
            source += " endpath\n" + kSquare;
        }
        // Only the tag code is checked here; the fills and strokes themselves are read back in the
        // tests above.
        EXPECT_EQ(definitionOf(source + "end\n").code, c.tag);
    }
}

TEST(AsmShapes, BadUsesAreReported) {
    struct Case {
        const char* source;
        const char* message;
    };
    // Checks that depend on the tag (the "tag 32", "tag 2" and "tag 46" cases) are reported on the
    // line of "end", once the whole definition is known, while bad arguments are reported on their
    // own line.
    const Case cases[] = {
        {"shape 1\n fill linear box 0 0 10 10\nend",
         "bad.vxa:2: fill: missing gradient stops (RATIO #RRGGBB[AA] ...)"},
        {"shape 1\n fill linear 10 #000000 5 #ffffff\nend",
         "bad.vxa:2: fill: gradient stop ratios must not decrease"},
        {"shape 1\n fill linear 0 #0 1 #0\nend",
         "bad.vxa:2: fill: expected a stop colour as #RRGGBB or #RRGGBBAA, found '#0'"},
        {"shape 1\n fill linear rotate 5 0 #000000\nend",
         "bad.vxa:2: fill: rotate turns a gradient box: give the box too"},
        {"shape 1\n fill linear box 0 0 1 1 matrix 1 0 0 1 0 0 0 #000000\nend",
         "bad.vxa:2: fill: give a gradient either a box (with rotate) or a matrix, not both"},
        {"shape 1\n fill focal 2 0 #000000\nend",
         "bad.vxa:2: fill: expected a focal point from -1 to 1, found '2'"},
        {"shape 1\n fill radial focal 0.5 0 #000000\nend",
         "bad.vxa:2: fill: only focal gradients have a focal point"},
        {"shape 1\n fill linear spread wrap 0 #000000\nend",
         "bad.vxa:2: fill: expected a spread mode (pad, reflect or repeat), found 'wrap'"},
        {"shape 1\n fill conic 0 #000000\nend",
         "bad.vxa:2: fill: expected a fill (#RRGGBB[AA], linear, radial, focal or bitmap), found 'conic'"},
        {"shape 1\n fill #000000 to #ffffff\nend", "bad.vxa:2: fill: unexpected 'to'"},
        {"shape 1 tag 32\n fill focal 0 0 #000000\nend\n",
         "bad.vxa:3: shape: tag 32 cannot hold focal gradients (use tag 83)"},
        {"shape 1 tag 32\n fill linear 0 #000000 1 #000000 2 #000000 3 #000000 4 #000000 5 #000000 6 #000000 "
         "7 #000000 8 #000000\nend\n",
         "bad.vxa:3: shape: tag 32 cannot hold more than 8 gradient stops (use tag 83)"},
        {"shape 1 tag 2\n stroke 1 #000000 cap square\nend\n",
         "bad.vxa:3: shape: tag 2 cannot hold line caps, joins, scaling, hinting and noclose (use tag 83)"},
        {"shape 1\n stroke 1 #000000 cap flat\nend",
         "bad.vxa:2: stroke: expected a cap (round, none or square), "
         "found 'flat'"},
        {"shape 1\n stroke 1 #000000 join miter 300\nend",
         "bad.vxa:2: stroke: expected a miter limit from 1 to 255, found '300'"},
        {"shape 1\n stroke 1 #000000 dashed\nend", "bad.vxa:2: stroke: expected a line option (cap, "
                                                   "startcap, endcap, join, scale, hinting or noclose), "
                                                   "found 'dashed'"},
        {"shape 1 wide\nend", "bad.vxa:1: shape: expected 'tag' or 'nonzero', found 'wide'"},
        {"morph 1\n move 0 0\n line 1 0\n line 1 1\n endpath\n move 0 0\n line 2 0\nend",
         "bad.vxa:4: morph: this start edge has no end edge to pair with: the start path has 2 edges and the "
         "end path 1; the two paths must pair up edge by edge"},
        {"morph 1\n move 0 0\n line 1 0\n endpath\n line 2 0\n close\nend",
         "bad.vxa:6: morph: this end edge has no start edge to pair with: the start path has 1 edges and the "
         "end path 2; the two paths must pair up edge by edge"},
        {"morph 1\n fill #000000\nend",
         "bad.vxa:3: morph: the end path is missing (start it with 'endpath')"},
        {"morph 1\n fill #000000\n endpath\n fill 1\nend",
         "bad.vxa:4: fill: styles are chosen in the start path; the end path only moves and draws"},
        {"morph 1\n fill #000000 to\nend", "bad.vxa:2: fill: missing an end colour as #RRGGBB or #RRGGBBAA"},
        {"morph 1\n fill linear 0 #000000 to 0 #000000 255 #ffffff\nend",
         "bad.vxa:2: fill: the end of a gradient needs as many stops as its start (1)"},
        {"morph 1 tag 46\n stroke 1 #000000 join bevel\n endpath\nend",
         "bad.vxa:4: morph: tag 46 cannot hold line caps, joins, scaling, hinting and noclose (use tag 84)"},
        {"morph 1\n move 0 0\n line 4000 0\n endpath\nend",
         "bad.vxa:3: line: a morph edge must end within 65535 twips (3276.75 pixels) of its start (morph "
         "edges "
         "are never split, so that both paths pair up); split it"},
        {"morph 1 tag 2\nend", "bad.vxa:1: morph: expected a morph tag (46 or 84) from 46 to 84, found '2'"},
    };
    // Only the first error is compared, so each case holds exactly one mistake and the assembler
    // may report more after it.
    for (const Case& c : cases) {
        AssemblyResult result = assembleText(c.source, "bad.vxa");
        EXPECT_FALSE(result.ok) << c.source;
        ASSERT_FALSE(result.errors.empty()) << c.source;
        EXPECT_EQ(result.errors.front(), c.message) << c.source;
    }
}

} // namespace
} // namespace vexel::assembler

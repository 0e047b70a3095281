// ShapeParser and ShapeEdges: style arrays, records, colour transforms, device mapping, the
// record loop and malformed input, on shape bodies written here with MovieWriter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/color.h"
#include "base/matrix.h"
#include "base/rect.h"
#include "movie/character_entry.h"
#include "movie/movie_writer.h"
#include "render/shape_parser.h"
#include "render/stroker.h"

namespace vexel {
namespace {

// Writes a shape tag body: the header, style arrays and records.
class ShapeTestWriter {
public:
    // Field widths used for edges (4-bit count 15: 17-bit deltas) and move-to (20 bits).
    static constexpr int kEdgeBits = 17;
    // Move-to coordinates are absolute and signed, so 20 bits hold -524288 to 524287; the
    // HugeCoordinates test moves to (-500000, 500000), which still fits.
    static constexpr int kMoveBits = 20;

    explicit ShapeTestWriter(uint16_t tagCode, uint8_t flags = 0,
                             Rect bounds = Rect::fromEdges(0, 2000, 0, 2000))
        : m_tagCode(tagCode) {
        // The id 7 is the same id that entry() sets and that the header test expects back from
        // readShapeHeader.
        w.writeU16(7);
        w.writeRect(bounds);
        // Only tag 83 carries a second rectangle, the edge bounds, and a flags byte; for other
        // tags the header test expects edgeBounds to equal bounds.
        if (tagCode == 83) {
            w.writeRect(Rect::fromEdges(10, 1990, 10, 1990));
            w.writeU8(flags);
        }
    }

    // Tags 32 and 83 store RGBA colours and the others store RGB, so a colour's alpha is dropped
    // when writing tag 22; SolidFillsPremultiply depends on that.
    bool hasAlpha() const { return m_tagCode == 32 || m_tagCode == 83; }

    void count(uint32_t n) {
        // Any count of 0xFF or more takes the escape: the byte 0xFF and then a 16-bit count. So
        // 255 takes three bytes, and 300 is written as 0xFF followed by 300.
        if (n >= 0xFF) {
            w.writeU8(0xFF);
            w.writeU16(static_cast<uint16_t>(n));
        } else {
            w.writeU8(static_cast<uint8_t>(n));
        }
    }
    void color(Color c) {
        if (hasAlpha()) {
            w.writeRgba(c);
        } else {
            w.writeRgb(c);
        }
    }
    void solid(Color c) {
        // Fill type 0x00 marks a solid fill, which holds only a colour.
        w.writeU8(0x00);
        color(c);
    }
    void gradient(uint8_t type, const Matrix& m, uint8_t spreadInterpolation, std::vector<std::pair<uint8_t, Color>> records,
                  int16_t focal = 0) {
        w.writeU8(type);
        w.writeMatrix(m);
        // The high nibble holds spread and interpolation and the low nibble holds the record
        // count, so at most 15 records fit. For example, 0x5 with two records gives 0x52, which
        // the parser reads as spread 1 and interpolation 1.
        w.writeU8(static_cast<uint8_t>((spreadInterpolation << 4) | records.size()));
        for (const auto& [ratio, c] : records) {
            w.writeU8(ratio);
            color(c);
        }
        // Only the focal type 0x13 appends its signed 16-bit focal point after the records.
        if (type == 0x13) {
            w.writeS16(focal);
        }
    }
    void bitmap(uint8_t type, uint16_t id, const Matrix& m) {
        w.writeU8(type);
        w.writeU16(id);
        w.writeMatrix(m);
    }
    void plainLine(uint16_t width, Color c) {
        // This is the plain line form, width then colour. The tag-83 tests write the extended form
        // field by field through w.
        w.writeU16(width);
        color(c);
    }
    void nibbles(int fillBits, int lineBits) {
        // The widths are kept because every later change() writes its style indices at these
        // widths; after new style arrays, call this again so the new widths take effect.
        w.writeUnsignedBits(static_cast<uint32_t>(fillBits), 4);
        w.writeUnsignedBits(static_cast<uint32_t>(lineBits), 4);
        m_fillBits = fillBits;
        m_lineBits = lineBits;
    }

    // A style change; -1 leaves a field unchanged. With newStyles the caller writes the new
    // arrays (byte aligned) and nibbles right after.
    void change(int fill0, int fill1, int line, bool moveTo = false, int32_t x = 0, int32_t y = 0,
                bool newStyles = false) {
        // A leading 0 marks a non-edge record. The five flags follow in the order new styles,
        // line, fill 1, fill 0, move-to. With all of them clear this is the six-zero-bit end
        // record that end() writes.
        w.writeBit(false);
        w.writeBit(newStyles);
        w.writeBit(line >= 0);
        w.writeBit(fill1 >= 0);
        w.writeBit(fill0 >= 0);
        w.writeBit(moveTo);
        if (moveTo) {
            // The 5-bit field gives the width of each coordinate; this always writes 20.
            w.writeUnsignedBits(kMoveBits, 5);
            w.writeSignedBits(x, kMoveBits);
            w.writeSignedBits(y, kMoveBits);
        }
        // An index of 0 is written and means "no style" on that side; -1 omits the field, so the
        // side keeps its previous style.
        if (fill0 >= 0) {
            w.writeUnsignedBits(static_cast<uint32_t>(fill0), m_fillBits);
        }
        if (fill1 >= 0) {
            w.writeUnsignedBits(static_cast<uint32_t>(fill1), m_fillBits);
        }
        if (line >= 0) {
            w.writeUnsignedBits(static_cast<uint32_t>(line), m_lineBits);
        }
        if (newStyles) {
            // The new style arrays that follow start on a byte boundary, so the remaining bits of
            // the current byte are padded out.
            w.flushBits();
        }
    }
    void line(int32_t dx, int32_t dy) {
        // Edge flag 1 and straight flag 1. The 4-bit value 15 gives 17-bit deltas (-65536 to
        // 65535), and the next 1 selects the general form that carries both dx and dy.
        w.writeBit(true);
        w.writeBit(true);
        w.writeUnsignedBits(kEdgeBits - 2, 4);
        w.writeBit(true);
        w.writeSignedBits(dx, kEdgeBits);
        w.writeSignedBits(dy, kEdgeBits);
    }
    // The short forms: only dx or only dy.
    void axisLine(bool vertical, int32_t delta) {
        w.writeBit(true);
        w.writeBit(true);
        w.writeUnsignedBits(kEdgeBits - 2, 4);
        // A 0 in the general-line bit selects the short form, and the next bit picks which single
        // delta follows.
        w.writeBit(false);
        w.writeBit(vertical);
        w.writeSignedBits(delta, kEdgeBits);
    }
    void curve(int32_t controlDx, int32_t controlDy, int32_t anchorDx, int32_t anchorDy) {
        w.writeBit(true);
        // Straight flag 0 makes a curve: the control delta comes first, measured from the current
        // point, and then the anchor delta, measured from the control point.
        w.writeBit(false);
        w.writeUnsignedBits(kEdgeBits - 2, 4);
        w.writeSignedBits(controlDx, kEdgeBits);
        w.writeSignedBits(controlDy, kEdgeBits);
        w.writeSignedBits(anchorDx, kEdgeBits);
        w.writeSignedBits(anchorDy, kEdgeBits);
    }
    void end() {
        // Six zero bits make the end record; flushing pads the last byte so the parser's final
        // read stays within the body.
        w.writeUnsignedBits(0, 6);
        w.flushBits();
    }

    // The finished body, kept alive by the writer; entry() points at it.
    const std::vector<uint8_t>& finish() {
        // Flushing first makes sure a partly filled last byte is included in the copy.
        w.flushBits();
        m_body = w.bytes();
        return m_body;
    }
    CharacterEntry entry() {
        // The returned entry's data only views m_body, so the writer must outlive the entry and
        // everything built from it.
        finish();
        CharacterEntry e;
        e.id = 7;
        e.kind = CharacterKind::Shape;
        e.tagCode = m_tagCode;
        e.data = m_body;
        return e;
    }

    // This is public so tests can write raw fields that the helpers do not cover, such as escaped
    // counts, extended line styles and bad fill types.
    MovieWriter w;

private:
    uint16_t m_tagCode;
    // Both widths stay 0 until nibbles() is called, so any change() made before that writes
    // zero-width indices.
    int m_fillBits = 0;
    int m_lineBits = 0;
    std::vector<uint8_t> m_body;
};

using Writer = ShapeTestWriter;

// A parse kept alive with its inputs, so the parser's tables can be inspected afterwards.
struct Parse {
    CharacterEntry entry;
    ShapeBuildParams params;
    ShapeEdges out;
    // The parser is built over params and out in this same heap object, and Parse is handed around
    // by pointer, so those members never move while the parser exists.
    std::unique_ptr<ShapeParser> parser;
    bool ok = false;

    // The edge list is walked from its head and then reversed, so the result runs in the order the
    // records were read; the curve test indexes edges[0] as the first curve.
    std::vector<EdgeRecord> edges() const {
        std::vector<EdgeRecord> result;
        for (const EdgeRecord* e = out.edges().head(); e != nullptr; e = e->next) {
            result.push_back(*e);
        }
        std::reverse(result.begin(), result.end());
        return result;
    }
};

std::unique_ptr<Parse> parse(Writer& writer, ShapeBuildParams params = {}) {
    auto result = std::make_unique<Parse>();
    result->entry = writer.entry();
    result->params = params;
    // The header is read separately because the parser is given only the bytes from stylesOffset
    // on, where the fill array starts.
    const ShapeHeader header = readShapeHeader(result->entry.data, result->entry.tagCode);
    EXPECT_TRUE(header.valid);
    result->parser = std::make_unique<ShapeParser>(
        result->entry.data.subspan(static_cast<size_t>(header.stylesOffset)), result->entry.tagCode, result->params,
        result->out);
    // ok keeps build()'s result. On failure the edges already added stay in out, and
    // MalformedShapes counts them.
    result->ok = result->parser->build();
    return result;
}

// Entries own their decoded cache and are not copyable: copy the fields the parser reads.
CharacterEntry shapeEntry(const CharacterEntry& from, std::span<const uint8_t> data) {
    CharacterEntry entry;
    entry.id = from.id;
    entry.kind = from.kind;
    entry.tagCode = from.tagCode;
    entry.data = data;
    return entry;
}

Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return Color::fromRgba(r, g, b, a);
}

// A closed 200 x 200 square at (100, 100) drawn with fill 0 = 1.
void writeSquare(Writer& s) {
    // The four sides run clockwise from (100, 100) to (300, 300). Only the two vertical sides
    // become edges; the horizontal ones add nothing.
    s.change(1, -1, -1, true, 100, 100);
    s.line(200, 0);
    s.line(0, 200);
    s.line(-200, 0);
    s.line(0, -200);
}

TEST(ShapeParser, SolidFillsPremultiplyAndNumberTheirOrder) {
    struct Case {
        uint16_t tag;
        Color color;
        WideColor expected;
        bool transparent;
    };
    // WideColor fields run blue, green, red, alpha, so rgba(255, 128, 0) is expected as {0, 128,
    // 255, 255}.
    const Case cases[] = {
        {22, rgba(255, 128, 0), WideColor{0, 128, 255, 255}, false},
        // Alpha is dropped by tags without alpha.
        {22, rgba(255, 128, 0, 10), WideColor{0, 128, 255, 255}, false},
        // 255 * 129 >> 8 = 128, 128 * 129 >> 8 = 64.
        {32, rgba(255, 128, 0, 128), WideColor{0, 64, 128, 128}, true},
        {83, rgba(10, 20, 30, 0), WideColor{0, 0, 0, 0}, true},
        {32, rgba(10, 20, 30, 255), WideColor{30, 20, 10, 255}, false},
    };
    for (const Case& c : cases) {
        Writer s(c.tag);
        s.count(2);
        s.solid(c.color);
        s.solid(rgba(1, 2, 3));
        s.count(0);
        // Two fills need 2-bit fill indices; no lines means a 0-bit line index.
        s.nibbles(2, 0);
        s.end();
        auto p = parse(s);
        ASSERT_TRUE(p->ok) << c.tag;
        const FillStyle* style = p->parser->fillSlot(1);
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->kind, FillKind::Solid);
        EXPECT_EQ(style->color, c.expected) << c.tag;
        EXPECT_EQ(style->hasTransparency, c.transparent);
        // Fill orders count from 1 in the order styles are read, and slot 0 means no fill, so it
        // has no style.
        EXPECT_EQ(style->fillOrder, 1u);
        EXPECT_EQ(p->parser->fillSlot(2)->fillOrder, 2u);
        EXPECT_EQ(p->parser->fillSlot(0), nullptr);
    }
}

TEST(ShapeParser, GradientsKeepRecordsMatrixAndSpread) {
    const Matrix matrix = Matrix::fromFixed(0x20000, 0, 0, 0x8000, 100, -50);
    Writer s(32);
    // Four fills need 3-bit indices, which is why nibbles(3, 0) is used below.
    s.count(4);
    s.gradient(0x10, matrix, 0x5, {{0, rgba(255, 0, 0)}, {255, rgba(0, 0, 255, 100)}});
    // A radial gradient with spread 0 stays radial, while the same gradient with spread 0x8
    // (spread 2) below is turned into a focal one.
    s.gradient(0x12, matrix, 0x0, {{10, rgba(1, 2, 3)}});
    s.gradient(0x12, matrix, 0x8, {{10, rgba(1, 2, 3)}});
    s.gradient(0x13, matrix, 0x0, {{0, rgba(9, 9, 9)}, {128, rgba(8, 8, 8)}, {255, rgba(7, 7, 7)}}, -128);
    s.count(0);
    s.nibbles(3, 0);
    s.end();
    auto p = parse(s);
    ASSERT_TRUE(p->ok);

    const FillStyle& linear = *p->parser->fillSlot(1);
    EXPECT_EQ(linear.kind, FillKind::Gradient);
    EXPECT_EQ(linear.color, WideColor::opaqueRed());
    // The second record has alpha 100, which makes the whole gradient transparent.
    EXPECT_TRUE(linear.hasTransparency);
    ASSERT_TRUE(linear.gradient);
    EXPECT_EQ(linear.gradient->type, 0x10);
    EXPECT_EQ(linear.gradient->matrix, matrix);
    EXPECT_EQ(linear.gradient->spreadMode(), 1);
    EXPECT_EQ(linear.gradient->interpolationMode(), 1);
    ASSERT_EQ(linear.gradient->recordCount, 2);
    EXPECT_EQ(linear.gradient->ratios[1], 255);
    // Record colours stay straight; the ramp premultiplies them.
    EXPECT_EQ(linear.gradient->colors[1], rgba(0, 0, 255, 100));

    const FillStyle& radial = *p->parser->fillSlot(2);
    EXPECT_EQ(radial.gradient->type, 0x12);
    // The radial gradient's only record is opaque, so it has no transparency.
    EXPECT_FALSE(radial.hasTransparency);
    // A radial gradient with reflect or repeat spread becomes focal with focal point 0.
    const FillStyle& reflected = *p->parser->fillSlot(3);
    EXPECT_EQ(reflected.gradient->type, 0x13);
    EXPECT_EQ(reflected.gradient->focalPoint, 0);
    EXPECT_EQ(reflected.gradient->spreadMode(), 2);

    const FillStyle& focal = *p->parser->fillSlot(4);
    EXPECT_EQ(focal.gradient->type, 0x13);
    EXPECT_EQ(focal.gradient->focalPoint, -128);
    EXPECT_EQ(focal.gradient->recordCount, 3);
    EXPECT_EQ(focal.gradient->colors[2], rgba(7, 7, 7));
}

class FakeBitmaps : public BitmapSource {
public:
    // Only the configured id is found; makeReady counts each decode request and reports decodable.
    const CharacterEntry* findBitmap(uint16_t id) override { return id == bitmap.id ? &bitmap : nullptr; }
    bool makeReady(const CharacterEntry&) override {
        ++readyCalls;
        return decodable;
    }
    CharacterEntry bitmap;
    bool decodable = true;
    int readyCalls = 0;
};

TEST(ShapeParser, BitmapFillsNameTheirBitmapOrPaintRed) {
    FakeBitmaps bitmaps;
    bitmaps.bitmap.id = 5;
    bitmaps.bitmap.kind = CharacterKind::Bitmap;
    const Matrix matrix = Matrix::fromFixed(20 << 16, 0, 0, 20 << 16, 40, 60);
    ShapeBuildParams params;
    params.bitmaps = &bitmaps;
    params.colorTransform.redMultiplier = 128;

    Writer s(22);
    s.count(3);
    // Type 0x41 names bitmap 5, which exists. Id 9 in the next fill is unknown, so that slot
    // becomes an opaque red solid.
    s.bitmap(0x41, 5, matrix);
    s.bitmap(0x42, 9, matrix);
    s.bitmap(0x40, 5, Matrix::identity());
    s.count(0);
    s.nibbles(2, 0);
    s.end();
    auto p = parse(s, params);
    ASSERT_TRUE(p->ok);
    const FillStyle& clipped = *p->parser->fillSlot(1);
    EXPECT_EQ(clipped.kind, FillKind::Bitmap);
    ASSERT_TRUE(clipped.bitmap);
    EXPECT_EQ(clipped.bitmap->fillType, 0x41);
    EXPECT_EQ(clipped.bitmap->bitmapId, 5);
    EXPECT_EQ(clipped.bitmap->bitmap, &bitmaps.bitmap);
    EXPECT_EQ(clipped.bitmap->matrix, matrix);
    EXPECT_EQ(clipped.bitmap->colorTransform.redMultiplier, 128);
    EXPECT_FALSE(clipped.hasTransparency);
    const FillStyle& missing = *p->parser->fillSlot(2);
    EXPECT_EQ(missing.kind, FillKind::Solid);
    EXPECT_EQ(missing.color, WideColor::opaqueRed());
    EXPECT_FALSE(missing.bitmap);
    // Two readies are counted: slots 1 and 3 both name bitmap 5, while the missing id 9 is never
    // readied.
    EXPECT_EQ(bitmaps.readyCalls, 2);

    // A transform that can lower alpha makes bitmap fills transparent.
    params.colorTransform.alphaAddend = -1;
    // The same writer is parsed again with new params; the body is unchanged because entry() only
    // flushes and copies it.
    auto faded = parse(s, params);
    ASSERT_TRUE(faded->ok);
    EXPECT_TRUE(faded->parser->fillSlot(1)->hasTransparency);

    // A bitmap that cannot be decoded is malformed data.
    bitmaps.decodable = false;
    auto failed = parse(s, params);
    EXPECT_FALSE(failed->ok);
}

TEST(ShapeParser, PlainLineWidthsScaleWithTheMatrix) {
    struct Case {
        Matrix matrix;
        uint16_t width;
        uint16_t expected;
    };
    const Case cases[] = {
        {Matrix::identity(), 20, 20},
        {Matrix::fromFixed(0x20000, 0, 0, 0x20000, 0, 0), 20, 40},
        // Rotated 90 degrees: same length.
        {Matrix::fromFixed(0, 0x10000, -0x10000, 0, 0, 0), 20, 20},
        // A scaled-down line never vanishes.
        {Matrix::fromFixed(0x100, 0, 0, 0x100, 0, 0), 1, 1},
        {Matrix::identity(), 0, 0},
        // Huge widths saturate instead of wrapping.
        {Matrix::fromFloat(1000.0, 0, 0, 1000.0, 0, 0), 60000, 65535},
        {Matrix::fromFloat(std::nan(""), 0, 0, 1.0, 0, 0), 0, 0},
        {Matrix::fromFloat(std::nan(""), 0, 0, 1.0, 0, 0), 10, 1},
    };
    for (const Case& c : cases) {
        Writer s(22);
        s.count(1);
        s.solid(rgba(0, 0, 0));
        s.count(2);
        s.plainLine(c.width, rgba(10, 20, 30));
        s.plainLine(5, rgba(0, 0, 0));
        // One fill needs a 1-bit index, and two lines need 2 bits.
        s.nibbles(1, 2);
        s.end();
        ShapeBuildParams params;
        params.deviceMatrix = c.matrix;
        auto p = parse(s, params);
        ASSERT_TRUE(p->ok);
        const LineStyle* line = p->parser->lineEntry(1);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->width, c.expected) << c.width;
        // Plain lines always get miter limit 768 and no flags, whatever the matrix.
        EXPECT_EQ(line->miterLimit, 768);
        EXPECT_EQ(line->flags, 0);
        ASSERT_NE(line->fill, nullptr);
        // Line colour rgba(10, 20, 30) is stored blue first, like the fills.
        EXPECT_EQ(line->fill->color, (WideColor{30, 20, 10, 255}));
        // Lines are numbered after the fills of their array.
        EXPECT_EQ(line->fill->fillOrder, 2u);
        EXPECT_EQ(p->parser->lineEntry(2)->fill->fillOrder, 3u);
        EXPECT_EQ(p->parser->lineEntry(0)->fill, nullptr);
    }
}

TEST(ShapeParser, ExtendedLineStyles) {
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFixed(0x20000, 0, 0, 0x30000, 0, 0);
    params.antialiasFactor = 4;
    Writer s(83);
    s.count(0);
    s.count(5);
    // Miter join (join 2 in bits 5-4) with a limit below 1.0, round caps at both ends.
    s.w.writeU16(100);
    s.w.writeU16(0x0020 | 0x0040 | 0x0100);
    s.w.writeU16(100);
    s.w.writeRgba(rgba(1, 2, 3, 4));
    // No vertical scale: the transformed x. No horizontal scale: the transformed y. Both: hairline.
    for (uint16_t flags : {uint16_t{0x0002}, uint16_t{0x0004}, uint16_t{0x0006}}) {
        s.w.writeU16(100);
        s.w.writeU16(flags);
        s.w.writeRgba(rgba(9, 9, 9));
    }
    // A line filled with a gradient.
    s.w.writeU16(40);
    s.w.writeU16(0x0008);
    s.gradient(0x10, Matrix::identity(), 0, {{0, rgba(0, 0, 0)}, {255, rgba(255, 255, 255)}});
    s.nibbles(0, 3);
    s.end();
    auto p = parse(s, params);
    ASSERT_TRUE(p->ok);
    const LineStyle& miter = *p->parser->lineEntry(1);
    EXPECT_EQ(miter.join(), 2);
    EXPECT_EQ(miter.startCap(), 1);
    EXPECT_EQ(miter.endCap(), 1);
    EXPECT_EQ(miter.miterLimit, 256);
    // |(2 * 100, 3 * 100)| / sqrt(2), rounded.
    EXPECT_EQ(miter.width, 255);
    // 4 * 1 >> 8 premultiplied blue; alpha 4.
    EXPECT_EQ(miter.fill->color.alpha, 4);
    EXPECT_TRUE(miter.fill->hasTransparency);
    EXPECT_EQ(p->parser->lineEntry(2)->width, 200);
    EXPECT_EQ(p->parser->lineEntry(3)->width, 300);
    EXPECT_EQ(p->parser->lineEntry(4)->width, 20);
    const LineStyle& filled = *p->parser->lineEntry(5);
    EXPECT_EQ(filled.fill->kind, FillKind::Gradient);
    ASSERT_TRUE(filled.fill->gradient);
    EXPECT_EQ(filled.fill->gradient->recordCount, 2);
    // With no fills in the array, this fifth line takes fill order 5.
    EXPECT_EQ(filled.fill->fillOrder, 5u);
}

TEST(ShapeParser, ColorTransformAppliesWhileReadingWithClamping) {
    ShapeBuildParams params;
    // Multipliers are in 256ths: 512 doubles red, 128 halves alpha, and -256 negates blue.
    params.colorTransform.redMultiplier = 512;
    params.colorTransform.greenAddend = 100;
    params.colorTransform.blueMultiplier = -256;
    params.colorTransform.alphaMultiplier = 128;
    Writer s(32);
    s.count(2);
    s.solid(rgba(100, 200, 50, 255));
    s.gradient(0x10, Matrix::identity(), 0, {{0, rgba(200, 0, 7, 255)}});
    s.count(1);
    s.plainLine(20, rgba(10, 10, 10, 255));
    s.nibbles(2, 1);
    s.end();
    auto p = parse(s, params);
    ASSERT_TRUE(p->ok);
    // red 100 * 2 = 200, green 200 + 100 -> 255, blue -50 -> 0, alpha 255 * 128 >> 8 = 127;
    // then premultiplied by (127 + 1) / 256.
    const FillStyle& solid = *p->parser->fillSlot(1);
    EXPECT_EQ(solid.color, (WideColor{0, 127, 100, 127}));
    EXPECT_TRUE(solid.hasTransparency);
    // Gradient records: transformed, straight; the alpha multiplier below 1 makes it transparent.
    const FillStyle& gradient = *p->parser->fillSlot(2);
    // The gradient record rgba(200, 0, 7) becomes red 400, clamped to 255; green 0 + 100; blue -7,
    // clamped to 0; and alpha 127. It stays unpremultiplied.
    EXPECT_EQ(gradient.gradient->colors[0], rgba(255, 100, 0, 127));
    EXPECT_TRUE(gradient.hasTransparency);
    // The line colour 10, 10, 10 becomes red 20, green 110, blue -10 clamped to 0, alpha 127.
    // Premultiplying by 128/256 gives {0, 55, 10, 127}.
    EXPECT_EQ(p->parser->lineEntry(1)->fill->color, (WideColor{0, 55, 10, 127}));
}

TEST(ShapeParser, EdgesAreMappedThroughTheDeviceMatrix) {
    struct Case {
        Matrix matrix;
        // Expected vertical edges: x, top, bottom, direction.
        int32_t leftX, rightX, top, bottom;
    };
    // With scale 2 and offsets (10, 20), the square's 100 and 300 map to x 210 and 610 and to y
    // 220 and 620. At 0.25 plus 1 they map to 26 and 76.
    const Case cases[] = {
        {Matrix::identity(), 100, 300, 100, 300},
        {Matrix::fromFixed(0x20000, 0, 0, 0x20000, 10, 20), 210, 610, 220, 620},
        // Half scale rounds to nearest: 50, 150.
        {Matrix::fromFixed(0x8000, 0, 0, 0x8000, 0, 0), 50, 150, 50, 150},
        {Matrix::fromFloat(0.25, 0, 0, 0.25, 1, 1), 26, 76, 26, 76},
    };
    for (const Case& c : cases) {
        Writer s(22);
        s.count(1);
        s.solid(rgba(0, 0, 0));
        s.count(0);
        s.nibbles(1, 0);
        writeSquare(s);
        s.end();
        ShapeBuildParams params;
        params.deviceMatrix = c.matrix;
        auto p = parse(s, params);
        ASSERT_TRUE(p->ok);
        const auto edges = p->edges();
        int64_t height = 0;
        bool sawLeft = false;
        bool sawRight = false;
        for (const EdgeRecord& e : edges) {
            // A square has only vertical edges that count, so every edge must have a constant x.
            ASSERT_EQ(e.x0, e.x1);
            EXPECT_EQ(e.fill0, p->parser->fillSlot(1));
            EXPECT_EQ(e.rule, EdgeRule::EvenOdd);
            height += e.y1 - e.y0;
            EXPECT_GE(e.y0, c.top);
            EXPECT_LE(e.y1, c.bottom);
            // The left side is drawn upward, from bottom to top, and carries direction -1; the
            // right side is drawn downward and carries +1.
            sawLeft = sawLeft || (e.x0 == c.leftX && e.direction == -1);
            sawRight = sawRight || (e.x0 == c.rightX && e.direction == 1);
        }
        EXPECT_TRUE(sawLeft && sawRight);
        // Each of the two sides covers the full height once, so the total is twice bottom minus
        // top.
        EXPECT_EQ(height, 2 * (c.bottom - c.top));
    }
}

TEST(ShapeParser, CurvesMapTheirPointsNotTheirDeltas) {
    // Three times a third of a twip: mapping deltas would lose the rounding, points do not.
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFixed(0x5555, 0, 0, 0x5555, 0, 0);
    params.rootVersion = 7;
    Writer s(22);
    s.count(1);
    s.solid(rgba(0, 0, 0));
    s.count(0);
    s.nibbles(1, 0);
    s.change(1, -1, -1, true, 0, 0);
    // The first curve runs from (0, 0) through control (301, 0) to (301, 301); the second returns
    // to x 0 at y 602; the line closes the path.
    s.curve(301, 0, 0, 301);
    s.curve(0, 301, -301, 0);
    s.line(0, -602);
    s.end();
    auto p = parse(s, params);
    ASSERT_TRUE(p->ok);
    const auto edges = p->edges();
    // There are two curves and the closing vertical line; that line runs upward, so its direction
    // is -1.
    ASSERT_EQ(edges.size(), 3u);
    // (301 * 0x5555 + 0x8000) >> 16 = 100, but 602 maps to 201, not 100 + 100.
    EXPECT_EQ(edges[0].x0, 0);
    EXPECT_EQ(edges[0].cx, 100);
    EXPECT_EQ(edges[0].cy, 0);
    EXPECT_EQ(edges[0].x1, 100);
    EXPECT_EQ(edges[0].y1, 100);
    EXPECT_EQ(edges[1].x0, 100);
    EXPECT_EQ(edges[1].cy, 201);
    EXPECT_EQ(edges[1].x1, 0);
    EXPECT_EQ(edges[1].y1, 201);
    EXPECT_EQ(edges[2].y0, 0);
    EXPECT_EQ(edges[2].y1, 201);
    EXPECT_EQ(edges[2].direction, -1);
}

TEST(ShapeParser, FillSidesChooseTheEdgeRule) {
    struct Case {
        uint16_t tag;
        uint8_t flags;
        uint8_t version;
        int fill0, fill1;
        EdgeRule rule;
        int stored0, stored1;
    };
    const Case cases[] = {
        {22, 0, 10, 1, 2, EdgeRule::TwoSided, 1, 2},
        // Only fill 1: moved into the fill-0 position.
        {22, 0, 10, 0, 2, EdgeRule::EvenOdd, 2, 0},
        // The same style on both sides toggles twice: no visible boundary.
        {22, 0, 10, 1, 1, EdgeRule::TwoSided, 1, 1},
        {83, ShapeHeader::kNonZeroWinding, 10, 1, 0, EdgeRule::NonZero, 1, 0},
        {83, ShapeHeader::kNonZeroWinding, 9, 1, 0, EdgeRule::EvenOdd, 1, 0},
        {83, 0, 10, 0, 1, EdgeRule::EvenOdd, 1, 0},
    };
    for (const Case& c : cases) {
        Writer s(c.tag, c.flags);
        s.count(2);
        s.solid(rgba(0, 0, 0));
        s.solid(rgba(255, 255, 255));
        s.count(0);
        s.nibbles(2, 0);
        // An index of 0 sets a side to "no fill", so the cases cover both sides set, only fill 1
        // set, and the same style on both sides.
        s.change(c.fill0, c.fill1, -1, true, 0, 0);
        s.line(0, 400);
        s.end();
        CharacterEntry entry = s.entry();
        ShapeEdges edges;
        ShapeBuildParams params;
        params.movieVersion = c.version;
        // ensureBuilt reads the header itself, so here the whole entry is passed instead of a span
        // starting at the styles.
        ASSERT_TRUE(edges.ensureBuilt(entry, params));
        ASSERT_EQ(edges.edges().size(), 2u);
        const EdgeRecord& e = *edges.edges().head();
        // Styles are listed newest first: the second style read heads the list.
        FillStyle* second = edges.styleHead();
        FillStyle* first = second->next;
        // The lambda maps an index to its style: 0 to no style, 1 to the first style read, 2 to
        // the second.
        auto slot = [&](int index) { return index == 0 ? nullptr : (index == 1 ? first : second); };
        EXPECT_EQ(e.rule, c.rule) << c.tag << " " << int(c.version);
        EXPECT_EQ(e.fill0, slot(c.stored0));
        EXPECT_EQ(e.fill1, slot(c.stored1));
    }
}

TEST(ShapeParser, NewStylesRestartTheTablesAboveTheStyleBase) {
    Writer s(22);
    s.count(2);
    s.solid(rgba(1, 0, 0));
    s.solid(rgba(2, 0, 0));
    s.count(1);
    s.plainLine(20, rgba(3, 0, 0));
    s.nibbles(2, 1);
    s.change(2, -1, -1, true, 0, 0);
    s.line(0, 100);
    // New arrays: the fill index in the same record refers to the new table.
    s.change(1, -1, 1, true, 500, 0, true);
    s.count(1);
    s.solid(rgba(4, 0, 0));
    s.count(1);
    s.plainLine(40, rgba(5, 0, 0));
    // The new arrays set their own index widths before the next edge record.
    s.nibbles(1, 1);
    s.line(0, 100);
    s.end();
    auto p = parse(s);
    ASSERT_TRUE(p->ok);
    // The base of 3 is the two old fills plus the old line; the new fill and line are numbered 4
    // and 5 on top of it.
    EXPECT_EQ(p->parser->styleBase(), 3u);
    EXPECT_EQ(p->parser->fillCount(), 1u);
    const FillStyle* newFill = p->parser->fillSlot(1);
    EXPECT_EQ(newFill->color.red, 4);
    EXPECT_EQ(newFill->fillOrder, 4u);
    EXPECT_EQ(p->parser->lineEntry(1)->fill->fillOrder, 5u);
    EXPECT_EQ(p->parser->lineEntry(1)->width, 40);
    EXPECT_EQ(p->out.styleCount(), 5u);
    const auto edges = p->edges();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].fill0->color.red, 2);
    EXPECT_EQ(edges[0].fill0->fillOrder, 2u);
    EXPECT_EQ(edges[1].fill0, newFill);
    EXPECT_EQ(edges[1].x0, 500);
}

TEST(ShapeParser, NewShorterArraysDropIndicesOfTheOldOnes) {
    Writer s(22);
    s.count(3);
    s.solid(rgba(1, 0, 0));
    s.solid(rgba(2, 0, 0));
    s.solid(rgba(3, 0, 0));
    s.count(2);
    s.plainLine(20, rgba(0, 0, 0));
    s.plainLine(20, rgba(0, 0, 0));
    s.nibbles(2, 2);
    s.change(3, 2, 2, true, 0, 0);
    s.line(0, 100);
    // New arrays with one fill and no line; only fill 1 is set: the old fill-0 and line
    // indices (3 and 2) are out of the new tables' range but no longer in use.
    s.change(-1, 1, -1, false, 0, 0, true);
    s.count(1);
    s.solid(rgba(4, 0, 0));
    s.count(0);
    s.nibbles(1, 0);
    s.line(0, 100);
    s.end();
    auto p = parse(s);
    ASSERT_TRUE(p->ok);
    const auto edges = p->edges();
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].fill0->color.red, 3);
    EXPECT_EQ(edges[0].fill1->color.red, 2);
    // Only the new fill, one-sided.
    EXPECT_EQ(edges[1].fill0, p->parser->fillSlot(1));
    EXPECT_EQ(edges[1].fill1, nullptr);
    // After the new arrays only fill 1 is set, so the edge becomes one-sided and is stored as fill
    // 0 with the even-odd rule.
    EXPECT_EQ(edges[1].rule, EdgeRule::EvenOdd);
}

TEST(ShapeParser, CountEscapeIsReadExactlyAndLargeTablesAreAllocated) {
    // 0xFF 0x05 0x00 announces five styles, and five are read: the bytes after them are the
    // line array, not more fill styles.
    {
        Writer s(22);
        s.w.writeU8(0xFF);
        s.w.writeU16(5);
        for (int i = 0; i < 5; ++i) {
            s.solid(rgba(static_cast<uint8_t>(i), 0, 0));
        }
        s.count(0);
        // Three bits are enough for index 5.
        s.nibbles(3, 0);
        s.change(5, -1, -1, true, 0, 0);
        s.line(0, 100);
        s.end();
        auto p = parse(s);
        ASSERT_TRUE(p->ok);
        EXPECT_EQ(p->parser->fillCount(), 5u);
        ASSERT_EQ(p->edges().size(), 1u);
        // Index 5 is the fifth solid, written with i = 4.
        EXPECT_EQ(p->edges()[0].fill0->color.red, 4);
    }
    {
        Writer s(22);
        s.count(300);
        for (int i = 0; i < 300; ++i) {
            s.solid(rgba(static_cast<uint8_t>(i), 0, 0));
        }
        // count(200) would write a single byte, so the escape is written by hand to check that a
        // count below 0xFF is also read through the escape.
        s.w.writeU8(0xFF);
        s.w.writeU16(200);
        for (int i = 0; i < 200; ++i) {
            s.plainLine(20, rgba(0, static_cast<uint8_t>(i), 0));
        }
        s.nibbles(9, 8);
        s.change(300, -1, 200, true, 0, 0);
        s.line(0, 100);
        s.end();
        auto p = parse(s);
        ASSERT_TRUE(p->ok);
        EXPECT_EQ(p->parser->fillCount(), 300u);
        // The red channel keeps only the low byte of i, so fill 300 has red 299 & 0xFF = 43.
        EXPECT_EQ(p->parser->fillSlot(300)->color.red, 299 & 0xFF);
        EXPECT_EQ(p->parser->lineEntry(200)->fill->color.green, 199);
        // This line's fill comes after all 300 fills and 199 earlier lines, so its order is 500.
        EXPECT_EQ(p->parser->lineEntry(200)->fill->fillOrder, 500u);
        ASSERT_EQ(p->edges().size(), 1u);
        EXPECT_EQ(p->edges()[0].fill0, p->parser->fillSlot(300));
    }
}

TEST(ShapeParser, MalformedShapesStopWithAnError) {
    struct Case {
        const char* name;
        void (*write)(Writer&);
        size_t edgesKept;
    };
    const Case cases[] = {
        {"unknown fill type",
         [](Writer& s) {
             s.count(1);
             // 0x05 is not a fill type the parser accepts, so it fails while reading the array and
             // no edges are made.
             s.w.writeU8(0x05);
             s.w.writeRgb(rgba(0, 0, 0));
             s.count(0);
             s.nibbles(1, 0);
             s.end();
         },
         0},
        {"fill index beyond the table",
         [](Writer& s) {
             s.count(1);
             s.solid(rgba(0, 0, 0));
             s.count(0);
             // With 2-bit indices, index 3 can be written even though the table holds one fill.
             // The square's two edges are kept before the bad index stops the parse.
             s.nibbles(2, 0);
             writeSquare(s);
             s.change(3, -1, -1);
             s.line(0, 100);
             s.end();
         },
         2},
        {"line index beyond the table",
         [](Writer& s) {
             s.count(1);
             s.solid(rgba(0, 0, 0));
             s.count(0);
             s.nibbles(1, 1);
             // Line index 1 with an empty line array fails on the first style change, before any
             // edge.
             s.change(1, -1, 1, true, 0, 0);
             s.line(0, 100);
             s.end();
         },
         0},
        {"huge fill count",
         [](Writer& s) {
             s.w.writeU8(0xFF);
             // The count claims 65535 styles but the body holds one, and the parser must not
             // allocate for the claim.
             s.w.writeU16(0xFFFF);
             s.solid(rgba(0, 0, 0));
         },
         0},
        {"huge line count",
         [](Writer& s) {
             s.count(0);
             s.w.writeU8(0xFF);
             s.w.writeU16(0xFFFF);
             s.plainLine(1, rgba(0, 0, 0));
         },
         0},
        {"no end record", [](Writer& s) {
             // Without the end record the parse fails after the records run out, but the square's
             // two edges stay.
             s.count(1);
             s.solid(rgba(0, 0, 0));
             s.count(0);
             s.nibbles(1, 0);
             writeSquare(s);
         },
         2},
    };
    for (const Case& c : cases) {
        Writer s(22);
        c.write(s);
        auto p = parse(s);
        EXPECT_FALSE(p->ok) << c.name;
        EXPECT_EQ(p->edges().size(), c.edgesKept) << c.name;
        // Counts that the bytes cannot hold allocate no styles.
        EXPECT_LE(p->out.styleCount(), 2u) << c.name;
    }
}

TEST(ShapeParser, EveryTruncationIsAnErrorWithoutOverrun) {
    Writer s(83);
    s.count(3);
    s.solid(rgba(1, 2, 3, 4));
    // The body mixes every kind of field, so that cutting it short lands inside each one at some
    // length.
    s.gradient(0x13, Matrix::fromFixed(0x10000, 5, 6, 0x10000, 7, 8), 0x9, {{0, rgba(1, 1, 1)}, {99, rgba(2, 2, 2)}}, 40);
    s.bitmap(0x40, 3, Matrix::identity());
    s.count(1);
    s.w.writeU16(20);
    // Join bits 0x0020 make this a miter join, which is why a 16-bit limit (512) follows the
    // flags.
    s.w.writeU16(0x0020);
    s.w.writeU16(512);
    s.w.writeRgba(rgba(0, 0, 0));
    s.nibbles(2, 1);
    s.change(1, 2, 1, true, 10, 10);
    s.curve(100, 0, 0, 100);
    s.line(-50, 30);
    s.axisLine(true, 40);
    s.axisLine(false, -60);
    s.end();
    const CharacterEntry whole = s.entry();
    const ShapeHeader header = readShapeHeader(whole.data, 83);
    ASSERT_TRUE(header.valid);
    {
        ShapeEdges out;
        ASSERT_TRUE(out.ensureBuilt(whole, ShapeBuildParams{}));
        EXPECT_GT(out.edges().size(), 0u);
    }
    // Every prefix from the start of the styles up to one byte short of the whole body must fail.
    for (size_t length = static_cast<size_t>(header.stylesOffset); length < whole.data.size(); ++length) {
        // A copy of exactly `length` bytes, so reading past it would be caught by the sanitizers.
        std::vector<uint8_t> bytes(whole.data.begin(), whole.data.begin() + static_cast<ptrdiff_t>(length));
        const CharacterEntry entry = shapeEntry(whole, bytes);
        ShapeEdges out;
        EXPECT_FALSE(out.ensureBuilt(entry, ShapeBuildParams{})) << length;
        // hadError separates a truncated body from a body that was simply empty of edges.
        EXPECT_TRUE(out.hadError());
    }
}

TEST(ShapeParser, EndRecordInTheMiddleEndsTheShape) {
    Writer s(22);
    s.count(1);
    s.solid(rgba(0, 0, 0));
    s.count(0);
    s.nibbles(1, 0);
    writeSquare(s);
    s.end();
    // Garbage after the end record is never read.
    s.w.writeU8(0xFF);
    s.w.writeU8(0x13);
    auto p = parse(s);
    EXPECT_TRUE(p->ok);
    // The two vertical sides of the square (horizontal ones add nothing).
    EXPECT_EQ(p->edges().size(), 2u);
}

TEST(ShapeParser, HeaderGivesBoundsEdgeBoundsAndFlags) {
    // The bounds, flags 0x05 and the writer's fixed edge bounds must all come back from the
    // header.
    Writer s83(83, 0x05, Rect::fromEdges(-20, 400, 0, 300));
    s83.count(0);
    s83.count(0);
    s83.nibbles(0, 0);
    s83.end();
    const CharacterEntry e83 = s83.entry();
    ShapeHeader h = readShapeHeader(e83.data, 83);
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.id, 7);
    EXPECT_EQ(h.bounds, Rect::fromEdges(-20, 400, 0, 300));
    EXPECT_EQ(h.edgeBounds, Rect::fromEdges(10, 1990, 10, 1990));
    EXPECT_EQ(h.flags, 0x05);

    // A tag-2 body holding only the header is enough for readShapeHeader.
    Writer s2(2, 0, Rect::fromEdges(1, 2, 3, 4));
    const CharacterEntry e2 = s2.entry();
    h = readShapeHeader(e2.data, 2);
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.edgeBounds, h.bounds);
    // The same bytes are rejected when read as tag 46, and when cut to 2 bytes, which is too short
    // for the id and the rectangle.
    EXPECT_FALSE(readShapeHeader(e2.data, 46).valid);
    EXPECT_FALSE(readShapeHeader(std::span<const uint8_t>(e2.data.data(), 2), 2).valid);
}

class RecordingStroker : public Stroker {
public:
    // Only the width and segment end points are logged; control points and the edge shape are
    // ignored.
    void beginPath(const LineStyle& style) override { log.push_back("begin " + std::to_string(style.width)); }
    void addSegment(int32_t x0, int32_t y0, int32_t, int32_t, int32_t x1, int32_t y1, EdgeShape) override {
        log.push_back("segment " + std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1) + "," +
                      std::to_string(y1));
    }
    void finishPath() override { log.push_back("finish"); }
    std::vector<std::string> log;
};

TEST(ShapeParser, LinesGoToTheStroker) {
    Writer s(22);
    s.count(1);
    s.solid(rgba(0, 0, 0));
    s.count(2);
    s.plainLine(20, rgba(0, 0, 0));
    s.plainLine(60, rgba(0, 0, 0));
    s.nibbles(1, 2);
    // No fill side is set, so these segments feed only the stroker.
    s.change(-1, -1, 1, true, 0, 0);
    s.line(100, 0);
    s.change(-1, -1, 2);
    s.line(0, 100);
    // Line index 0 turns stroking off, so the third segment reaches neither the stroker nor the
    // edge list.
    s.change(-1, -1, 0);
    s.line(-100, 0);
    s.end();
    RecordingStroker stroker;
    ShapeBuildParams params;
    params.stroker = &stroker;
    auto p = parse(s, params);
    ASSERT_TRUE(p->ok);
    // No fill is active: no fill edges.
    EXPECT_EQ(p->edges().size(), 0u);
    const std::vector<std::string> expected = {"begin 20", "segment 0,0 100,0", "finish", "begin 60",
                                               "segment 100,0 100,100", "finish"};
    EXPECT_EQ(stroker.log, expected);

    RecordingStroker ignored;
    params.stroker = &ignored;
    // With lines ignored, the stroker receives nothing and the parse still succeeds.
    params.lines = LineHandling::Ignore;
    auto quiet = parse(s, params);
    EXPECT_TRUE(quiet->ok);
    EXPECT_TRUE(ignored.log.empty());
}

TEST(ShapeParser, ClipLayerFillsWithOneMaskAndDrawsNoLines) {
    Writer s(22);
    s.count(2);
    s.solid(rgba(0, 0, 0));
    s.solid(rgba(9, 9, 9));
    s.count(1);
    s.plainLine(20, rgba(0, 0, 0));
    s.nibbles(2, 1);
    s.change(1, 2, 1, true, 0, 0);
    s.line(0, 100);
    s.change(2, -1, -1);
    s.line(50, 100);
    s.end();
    RecordingStroker stroker;
    ShapeBuildParams params;
    params.stroker = &stroker;
    // In a clip layer, every fill index resolves to one shared mask style, and lines are not
    // stroked.
    params.clipLayer = ClipLayer::Yes;
    auto p = parse(s, params);
    ASSERT_TRUE(p->ok);
    const FillStyle* mask = p->parser->fillSlot(1);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->kind, FillKind::ClipMask);
    EXPECT_TRUE(mask->hasTransparency);
    EXPECT_EQ(p->parser->fillSlot(2), mask);
    for (const EdgeRecord& e : p->edges()) {
        EXPECT_EQ(e.fill0, mask);
    }
    EXPECT_TRUE(stroker.log.empty());
}

TEST(ShapeEdges, BuildsOnceUntilInvalidated) {
    Writer s(22);
    s.count(1);
    s.solid(rgba(0, 0, 0));
    s.count(0);
    s.nibbles(1, 0);
    writeSquare(s);
    s.end();
    CharacterEntry entry = s.entry();
    ShapeEdges edges;
    EXPECT_FALSE(edges.isBuilt());
    ASSERT_TRUE(edges.ensureBuilt(entry, ShapeBuildParams{}));
    const EdgeRecord* head = edges.edges().head();
    const size_t count = edges.edges().size();
    ShapeBuildParams scaled;
    scaled.deviceMatrix = Matrix::fromFixed(0x20000, 0, 0, 0x20000, 0, 0);
    // Built already: the new matrix is not applied until the edges are invalidated.
    ASSERT_TRUE(edges.ensureBuilt(entry, scaled));
    EXPECT_EQ(edges.edges().head(), head);
    EXPECT_EQ(edges.styleCount(), 1u);
    // Invalidating also drops the styles, so the rebuild reads them again and counts one style,
    // not two.
    edges.invalidate();
    EXPECT_FALSE(edges.isBuilt());
    EXPECT_EQ(edges.styleHead(), nullptr);
    ASSERT_TRUE(edges.ensureBuilt(entry, scaled));
    EXPECT_EQ(edges.edges().size(), count * 2);
    EXPECT_EQ(edges.styleCount(), 1u);

    // The bytes are those of a shape but the kind says bitmap; the failed build is still marked as
    // built.
    CharacterEntry notAShape = shapeEntry(entry, entry.data);
    notAShape.kind = CharacterKind::Bitmap;
    ShapeEdges other;
    EXPECT_FALSE(other.ensureBuilt(notAShape, ShapeBuildParams{}));
    EXPECT_TRUE(other.isBuilt());
}

TEST(ShapeParser, GlyphOutlinesUseTheGivenFill) {
    MovieWriter w;
    // Glyph records have no style arrays, so the index widths come first: 1 bit for fill and 0 for
    // line.
    w.writeUnsignedBits(1, 4);
    w.writeUnsignedBits(0, 4);
    Writer records(22);
    FillStyle text;
    ShapeBuildParams params;
    params.styleArrays = StyleArrays::Absent;
    params.glyphFill = &text;
    params.nonZeroWinding = true;
    // Glyph records: fill 1 on, a triangle.
    w.writeBit(false);
    // Flags 0x03 set fill 0 and move-to. The move width is 20, then x and y, then fill index 1 in
    // one bit.
    w.writeUnsignedBits(0x03, 5);
    w.writeUnsignedBits(20, 5);
    w.writeSignedBits(0, 20);
    w.writeSignedBits(0, 20);
    w.writeUnsignedBits(1, 1);
    for (auto [dx, dy] : {std::pair{100, 100}, std::pair{-100, 100}, std::pair{0, -200}}) {
        w.writeBit(true);
        w.writeBit(true);
        // Fifteen means 17-bit deltas, as in ShapeTestWriter::line; the three lines close a
        // triangle.
        w.writeUnsignedBits(15, 4);
        w.writeBit(true);
        w.writeSignedBits(dx, 17);
        w.writeSignedBits(dy, 17);
    }
    w.writeUnsignedBits(0, 6);
    const std::vector<uint8_t> bytes = w.takeBytes();
    ShapeEdges out;
    // The bytes start directly at the index widths, with no shape header, and parsing runs over
    // them as tag 22.
    ShapeParser parser(bytes, 22, params, out);
    ASSERT_TRUE(parser.build());
    ASSERT_EQ(out.edges().size(), 3u);
    for (const EdgeRecord* e = out.edges().head(); e != nullptr; e = e->next) {
        EXPECT_EQ(e->fill0, &text);
        EXPECT_EQ(e->rule, EdgeRule::NonZero);
    }
    // Edges point at the caller's glyph fill, so no style is allocated in the output.
    EXPECT_EQ(out.styleCount(), 0u);
}

class RecordingPreparer : public FillStylePreparer {
public:
    void prepareForInstance(FillStyle& style, const Matrix&, const Matrix* extra) override {
        // The style pointer and the extra matrix are recorded; an identity matrix stands in when
        // none is given, and hasExtra tells the two apart.
        calls.push_back({&style, extra != nullptr ? *extra : Matrix::identity(), extra != nullptr});
    }
    struct Call {
        FillStyle* style;
        Matrix extra;
        bool hasExtra;
    };
    std::vector<Call> calls;
};

TEST(ShapeParser, ScalingGridMapsPointsByRegionAndRestretchesFills) {
    ScalingGrid grid;
    grid.grid = Rect::fromEdges(100, 200, 100, 200);
    // Right column moved 1000 to the right, the rest unchanged.
    for (int row = 0; row < 3; ++row) {
        // Matrices are indexed row * 3 + column, so index 2, 5 and 8 form the right column.
        grid.regionMatrices[row * 3 + 2] = Matrix::fromFixed(0x10000, 0, 0, 0x10000, 1000, 0);
    }
    RecordingPreparer preparer;
    ShapeBuildParams params;
    params.scalingGrid = &grid;
    params.preparer = &preparer;
    Writer s(22);
    s.count(1);
    s.gradient(0x10, Matrix::identity(), 0, {{0, rgba(0, 0, 0)}, {255, rgba(9, 9, 9)}});
    s.count(0);
    s.nibbles(1, 0);
    s.change(1, -1, -1, true, 0, 0);
    // The 300 x 200 rectangle reaches into the right column, so its right side at x 300 moves to
    // 1300 while the left side at 0 stays.
    s.line(300, 0);
    s.line(0, 200);
    s.line(-300, 0);
    s.line(0, -200);
    s.end();
    auto p = parse(s, params);
    ASSERT_TRUE(p->ok);
    // Only the grid-mapped geometry is drawn: the right side at x = 1300.
    std::vector<int32_t> xs;
    for (const EdgeRecord& e : p->edges()) {
        xs.push_back(e.x0);
    }
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 1300}));
    const FillStyle* gradient = p->parser->fillSlot(1);
    ASSERT_TRUE(gradient->bounds);
    // The first bounds entry is the rectangle as read; the second is its grid-mapped extent.
    EXPECT_EQ((*gradient->bounds)[0], Rect::fromEdges(0, 300, 0, 200));
    EXPECT_EQ((*gradient->bounds)[1], Rect::fromEdges(0, 1300, 0, 200));
    // Prepared once when read, then again stretched from 300 to 1300 wide.
    ASSERT_EQ(preparer.calls.size(), 2u);
    EXPECT_FALSE(preparer.calls[0].hasExtra);
    ASSERT_TRUE(preparer.calls[1].hasExtra);
    // The stretch is 1300 / 300 = 4.333 horizontally, while the vertical scale stays 1.
    EXPECT_NEAR(preparer.calls[1].extra.a(), 1300.0 / 300.0, 1e-6);
    EXPECT_NEAR(preparer.calls[1].extra.d(), 1.0, 1e-6);
}

TEST(ShapeParser, HugeCoordinatesSaturateIntoValidEdges) {
    ShapeBuildParams params;
    // The matrix uses the extreme fixed-point values, so every mapped point overflows unless it is
    // saturated.
    params.deviceMatrix = Matrix::fromFixed(0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, 0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN);
    Writer s(22);
    s.count(1);
    s.solid(rgba(0, 0, 0));
    s.count(0);
    s.nibbles(1, 0);
    s.change(1, -1, -1, true, -500000, 500000);
    for (int i = 0; i < 50; ++i) {
        // Each delta sits at the end of the 17-bit range (65535 or -65536), so the points run far
        // past any coordinate limit.
        s.curve(65535, -65536, -65536, 65535);
        s.line(-65536, 65535);
    }
    s.end();
    auto p = parse(s, params);
    ASSERT_TRUE(p->ok);
    // The bound caps how many edges the saturated curves may produce: fewer than 2100 for each of
    // the 50 curve-and-line pairs.
    EXPECT_LT(p->out.edges().size(), 50u * 2100u);
    for (const EdgeRecord& e : p->edges()) {
        ASSERT_TRUE(e.isValid(EdgeBuilder::kDefaultCoordinateLimit));
    }
}

TEST(ShapeParser, EdgeCapacityEndsTheParseWithAnError) {
    Writer s(22);
    s.count(1);
    s.solid(rgba(0, 0, 0));
    s.count(0);
    s.nibbles(1, 0);
    s.change(1, -1, -1, true, 0, 0);
    for (int i = 0; i < 20; ++i) {
        // Twenty vertical lines of 4000 each would need more than the 100 edges allowed below.
        s.line(0, 4000);
    }
    s.end();
    ShapeBuildParams params;
    params.maxEdgeRecords = 100;
    auto p = parse(s, params);
    EXPECT_FALSE(p->ok);
    // The edge list is filled exactly to the capacity before the parse reports failure.
    EXPECT_EQ(p->out.edges().size(), 100u);
}

} // namespace
} // namespace vexel

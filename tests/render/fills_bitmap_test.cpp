// Bitmap fills: sampling at the bitmap's edges (clip vs repeat), bilinear smoothing against a
// real-number reference, when smoothing is chosen, colour transforms, half-size levels and
// fills that cannot paint. Bitmaps come from a small test source, as the shape parser finds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "movie/character_entry.h"
#include "render/bitmap_image.h"
#include "render/bitmap_painter.h"
#include "render/fill_preparation.h"
#include "render/shape_parser.h"
#include "render/span_functions.h"

namespace vexel {
namespace {

// A BitmapSource backed by a std::map keyed by character id. findBitmap gives nullptr for ids
// never added, and makeReady always succeeds, so fills take each added entry as it stands,
// including one whose decoded image is null.
class TestBitmaps : public BitmapSource {
public:
    // Creates or overwrites the entry for id and returns a reference to it; std::map nodes do not
    // move when others are inserted, so references from earlier add calls stay valid.
    CharacterEntry& add(uint16_t id, std::unique_ptr<BitmapImage> image) {
        CharacterEntry& entry = m_entries[id];
        entry.id = id;
        entry.kind = CharacterKind::Bitmap;
        entry.decoded = std::move(image);
        return entry;
    }
    const CharacterEntry* findBitmap(uint16_t id) override {
        auto found = m_entries.find(id);
        return found == m_entries.end() ? nullptr : &found->second;
    }
    bool makeReady(const CharacterEntry&) override { return true; }

private:
    std::map<uint16_t, CharacterEntry> m_entries;
};

// An opaque 32-bit image whose texel (x, y) has blue = 20 x + bx, green = 10 y + by.
std::unique_ptr<BitmapImage> rampImage(int32_t width, int32_t height, int bx = 0, int by = 0) {
    auto image = BitmapImage::create(BitmapFormat::Bgra32, width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Packs blue in the low byte and green in the next, with red 0 and alpha 0xFF. Each
            // lane stays below 256 only while 20 x + bx and 10 y + by do; the largest used here is
            // 20 × 7 = 140.
            image->setPixel32(x, y, uint32_t(20 * x + bx) | (uint32_t(10 * y + by) << 8) | 0xFF000000u);
        }
    }
    return image;
}

// Inputs of one bitmap fill: its type, the fill matrix, the device matrix of the instance and the
// target description.
struct FillSetup {
    uint16_t fillType = fill_type::kClippedBitmap;
    Matrix fill;
    Matrix device;
    FillTarget target;
};

// Attaches a new BitmapFill to style and runs the two preparation stages in order: first per
// instance, with the device matrix and no colour transform, then per target. The casts choose
// which interface's method is called on the one FillPreparation. Tests that set a colour transform
// afterwards rerun only the target stage, and their expectations show that this is enough for the
// transform to apply.
FillStyle& prepareBitmapStyle(FillPreparation& prep, FillStyle& style, const CharacterEntry* bitmap, const FillSetup& s) {
    auto fill = std::make_shared<BitmapFill>();
    fill->fillType = s.fillType;
    fill->bitmap = bitmap;
    fill->matrix = s.fill;
    style.kind = FillKind::Bitmap;
    style.bitmap = fill;
    static_cast<FillStylePreparer&>(prep).prepareForInstance(style, s.device, nullptr);
    static_cast<FillTargetPreparer&>(prep).prepareForTarget(style, s.target);
    return style;
}

// Runs the style's own composite function over pixels x0 up to but not including x1 of row y,
// returning one WideColor per pixel; x1 must not be below x0.
std::vector<WideColor> compositeRow(const FillStyle& style, int32_t y, int32_t x0, int32_t x1) {
    std::vector<WideColor> out(size_t(x1 - x0));
    style.compositeRun(style, out.data(), y, x0, x1);
    return out;
}

TEST(BitmapFill, EdgesClampWhenClippedAndWrapWhenRepeated) {
    TestBitmaps bitmaps;
    const CharacterEntry& entry = bitmaps.add(1, rampImage(4, 3));
    const BitmapImage& image = *bitmapImageOf(&entry);
    struct Case {
        uint16_t fillType;
        int32_t x, y;
        int32_t texelX, texelY;
    };
    // Clipped fills clamp to the 4 × 3 texel grid, so (-5, 1) reads texel (0, 1) and (9, -7) reads
    // (3, 0). Repeating fills wrap modulo the size, so (9, -1) reads (1, 2) and (-8, -4) reads (0,
    // 2).
    const Case cases[] = {
        {fill_type::kClippedBitmap, -5, 1, 0, 1},   {fill_type::kClippedBitmap, 0, 0, 0, 0},
        {fill_type::kClippedBitmap, 3, 2, 3, 2},    {fill_type::kClippedBitmap, 4, 2, 3, 2},
        {fill_type::kClippedBitmap, 9, -7, 3, 0},   {fill_type::kClippedBitmapNotSmoothed, 2, 40, 2, 2},
        {fill_type::kRepeatingBitmap, -1, 1, 3, 1}, {fill_type::kRepeatingBitmap, 4, 3, 0, 0},
        {fill_type::kRepeatingBitmap, 9, -1, 1, 2}, {fill_type::kRepeatingBitmapNotSmoothed, -8, -4, 0, 2},
    };
    FillPreparation prep;
    for (const Case& c : cases) {
        FillSetup s;
        s.fillType = c.fillType;
        s.target.movieVersion = 7;
        FillStyle style;
        prepareBitmapStyle(prep, style, &entry, s);
        ASSERT_FALSE(style.hasTransparency);
        const WideColor expected = image.texel(c.texelX, c.texelY);
        // Streaming &c - cases labels a failure with the index of its case.
        EXPECT_EQ(compositeRow(style, c.y, c.x, c.x + 1)[0], expected) << &c - cases;
        uint32_t row[16] = {};
        // paintRun addresses the buffer by absolute x, so the base is shifted by 8 - x to put
        // pixel x in row[8]; its packed result must match compositeRun's.
        style.paintRun(style, row - c.x + 8, c.y, c.x, c.x + 1);
        EXPECT_EQ(row[8], packBgra(expected)) << &c - cases;
    }
}

TEST(BitmapFill, SmoothedEdgesClampOrWrapAcrossTheSeam) {
    TestBitmaps bitmaps;
    const CharacterEntry& entry = bitmaps.add(1, rampImage(4, 4));
    const BitmapImage& image = *bitmapImageOf(&entry);
    FillPreparation prep;
    FillSetup s;
    s.fill = Matrix::fromFixed(4 * 65536, 0, 0, 4 * 65536, 3, 5); // 4 pixels per texel
    s.target.smoothing = true;
    s.target.movieVersion = 8;
    FillStyle clipped;
    prepareBitmapStyle(prep, clipped, &entry, s);
    ASSERT_TRUE(clipped.bitmap->sampling->smooth());
    // Far right of the bitmap (and below it) a clipped fill repeats the edge texels.
    const auto right = compositeRow(clipped, 6, 20, 60);
    for (const WideColor& p : right) {
        EXPECT_EQ(p, image.texel(3, 0));
    }
    // Far below the bitmap, the green lane equals that of the bottom texel row, 10 × 3 = 30.
    const auto below = compositeRow(clipped, 40, 6, 7);
    EXPECT_EQ(below[0].green, image.texel(0, 3).green);
    s.fillType = fill_type::kRepeatingBitmap;
    FillStyle repeated;
    prepareBitmapStyle(prep, repeated, &entry, s);
    // A repeating fill is periodic with the bitmap's size in pixels, seam included.
    for (int32_t y : {-9, 0, 13, 30}) {
        // Shifting both y and the x range by 16 pixels, the bitmap's 4 texels at 4 pixels each,
        // must reproduce the row exactly.
        const auto a = compositeRow(repeated, y, -40, 60);
        const auto b = compositeRow(repeated, y + 16, -24, 76);
        ASSERT_EQ(a, b) << y;
        // Across the seam the last and first columns mix.
        const bool mixed = std::any_of(a.begin(), a.end(), [&](WideColor p) {
            // Every texel's blue is 20 x, so a blue strictly between the first and last columns'
            // values that is not a multiple of 20 can only come from interpolation.
            return p.blue > image.texel(0, 0).blue && p.blue < image.texel(3, 0).blue && p.blue % 20 != 0;
        });
        EXPECT_TRUE(mixed);
    }
}

TEST(BitmapFill, BilinearSamplingMatchesReference) {
    TestBitmaps bitmaps;
    const CharacterEntry& entry = bitmaps.add(1, rampImage(8, 8));
    FillPreparation prep;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int worst = 0;
    int64_t checked = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // 200 random mappings from a fixed seed, so a failure repeats: scales from 1 to 6 pixels
        // per texel, any rotation, offsets from 35 to 45, and movie versions cycling through 8, 9
        // and 10.
        const double scale = 3.5 + 2.5 * unit(rng); // pixels per texel
        const double angle = 3.14159 * unit(rng);
        FillSetup s;
        s.fill = Matrix::fromFloat(scale * std::cos(angle), scale * std::sin(angle), -scale * std::sin(angle),
                                   scale * std::cos(angle), int32_t(40 + 5 * unit(rng)), int32_t(40 + 5 * unit(rng)));
        s.target.smoothing = true;
        s.target.movieVersion = 8 + trial % 3;
        FillStyle style;
        prepareBitmapStyle(prep, style, &entry, s);
        ASSERT_TRUE(style.bitmap->sampling->smooth());
        // The real inverse of the fill matrix (floats as stored), plus the half-texel offset.
        const double a = s.fill.a(), b = s.fill.b(), c = s.fill.c(), d = s.fill.d();
        const double det = a * d - b * c;
        const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        // Worked value: for an unrotated scale of 4, ia is 0.25, so offsetU is -(1 - 0.25) / 2 =
        // -0.375.
        const double offsetU = -(1.0 - std::hypot(ia, ic)) / 2, offsetV = -(1.0 - std::hypot(ib, id)) / 2;
        for (int32_t y = 0; y < 80; y += 3) {
            const auto row = compositeRow(style, y, 0, 80);
            for (int32_t x = 0; x < 80; ++x) {
                const double px = x - s.fill.tx, py = y - s.fill.ty;
                const double u = ia * px + ic * py + offsetU, v = ib * px + id * py + offsetV;
                // Keeping u and v below 7 keeps the right and lower neighbour texels inside the 8
                // × 8 image.
                if (u < 0 || v < 0 || u >= 7 || v >= 7) {
                    continue; // the edges are checked above
                }
                // The texels are linear in x and y, so bilinear interpolation is exact there.
                const int db = std::abs(int(row[size_t(x)].blue) - int(std::lround(20 * u)));
                const int dg = std::abs(int(row[size_t(x)].green) - int(std::lround(10 * v)));
                worst = std::max({worst, db, dg});
                // Fractions are truncated to eighths of a texel and the weights rounded to eighths:
                // for a step of k units per texel, within k x 2.5 / 8 plus 1 for the final shift.
                ASSERT_LE(db, 7) << trial << " " << x << "," << y;
                ASSERT_LE(dg, 4) << trial << " " << x << "," << y;
                ++checked;
            }
        }
    }
    // Makes sure the bounds check did not skip so many pixels that the comparison proved little.
    EXPECT_GT(checked, 10000);
    // Records the worst difference as a test property, so it can be followed without failing the
    // test.
    RecordProperty("worst_lane_difference", worst);
    // For each of the 8 × 8 eighth-texel fractions the four weights must sum to 8, one whole in
    // eighths, so a flat area keeps its colour; at fraction (0, 0) all of the weight goes to the
    // first texel.
    for (int fy = 0; fy < 8; ++fy) {
        for (int fx = 0; fx < 8; ++fx) {
            const uint8_t* w = bilinearWeights(fx, fy);
            EXPECT_EQ(w[0] + w[1] + w[2] + w[3], 8);
        }
    }
    EXPECT_EQ(bilinearWeights(0, 0)[0], 8);
}

TEST(BitmapFill, SmoothingIsChosenOnlyWhenTheMappingIsNotAPixelCopy) {
    TestBitmaps bitmaps;
    const CharacterEntry& plain = bitmaps.add(1, rampImage(8, 8));
    auto externalImage = BitmapImage::create(BitmapFormat::External32, 8, 8);
    const CharacterEntry& external = bitmaps.add(2, std::move(externalImage));
    struct Case {
        int32_t version;
        uint16_t fillType;
        bool targetSmoothing;
        Matrix fill;
        const CharacterEntry* bitmap;
        bool smooth;
    };
    // Factor 4: a fill matrix scaled by 4 maps one texel to one pixel; tx 2 is half a pixel.
    const Matrix one = Matrix::fromFixed(4 * 65536, 0, 0, 4 * 65536, 8, 4);
    const Matrix half = Matrix::fromFixed(4 * 65536, 0, 0, 4 * 65536, 2, 4);
    const Matrix nearlyOne = Matrix::fromFixed(4 * 65536 + 3, 0, 0, 4 * 65536, 0, 0);
    const Matrix twice = Matrix::fromFixed(8 * 65536, 0, 0, 8 * 65536, 8, 4);
    const Matrix rotated = Matrix::fromFixed(0, 4 * 65536, -4 * 65536, 0, 8, 4);
    // With factor 4, a scale of 4 maps one texel to one pixel. An exact pixel copy, or one whose
    // scale is off by 3/65536, stays unsmoothed. A half-pixel offset smooths at version 8 but not
    // at 7. At version 7, scaling or rotating a repeating fill smooths. The NotSmoothed types, a
    // target without smoothing and the External32 bitmap never smooth.
    const Case cases[] = {
        {8, fill_type::kClippedBitmap, true, one, &plain, false},
        {8, fill_type::kClippedBitmap, true, nearlyOne, &plain, false},
        {8, fill_type::kClippedBitmap, true, half, &plain, true},
        {7, fill_type::kClippedBitmap, true, half, &plain, false},
        {7, fill_type::kRepeatingBitmap, true, twice, &plain, true},
        {7, fill_type::kRepeatingBitmap, true, rotated, &plain, true},
        {10, fill_type::kRepeatingBitmapNotSmoothed, true, twice, &plain, false},
        {10, fill_type::kClippedBitmapNotSmoothed, true, half, &plain, false},
        {10, fill_type::kClippedBitmap, false, twice, &plain, false},
        {10, fill_type::kClippedBitmap, true, twice, &external, false},
    };
    FillPreparation prep;
    for (const Case& c : cases) {
        FillSetup s;
        s.fillType = c.fillType;
        s.fill = c.fill;
        s.target.factor = 4;
        s.target.smoothing = c.targetSmoothing;
        s.target.movieVersion = c.version;
        FillStyle style;
        prepareBitmapStyle(prep, style, c.bitmap, s);
        // Every case gets a sampler, and only its smooth() flag differs.
        ASSERT_TRUE(style.bitmap->sampling);
        EXPECT_EQ(style.bitmap->sampling->smooth(), c.smooth) << &c - cases;
    }
}

TEST(BitmapFill, ColourTransformAndTransparency) {
    TestBitmaps bitmaps;
    const CharacterEntry& opaque = bitmaps.add(1, rampImage(4, 4, 5, 5));
    auto alphaImage = rampImage(4, 4);
    alphaImage->setPixel32(1, 1, 0x80204010u);
    alphaImage->setHasAlpha(true);
    const CharacterEntry& translucent = bitmaps.add(2, std::move(alphaImage));
    FillPreparation prep;
    FillSetup s;
    s.target.movieVersion = 7;
    FillStyle plain;
    prepareBitmapStyle(prep, plain, &opaque, s);
    EXPECT_FALSE(plain.hasTransparency);
    FillStyle withAlpha;
    prepareBitmapStyle(prep, withAlpha, &translucent, s);
    EXPECT_TRUE(withAlpha.hasTransparency);
    // The half-transparent texel at (1, 1) reads back lane for lane as it was written, in
    // WideColor's blue, green, red, alpha order.
    EXPECT_EQ(compositeRow(withAlpha, 1, 1, 2)[0], (WideColor{0x10, 0x40, 0x20, 0x80}));

    // Halving alpha: every lane of the opaque texel scales by 128 / 256.
    FillStyle halved;
    prepareBitmapStyle(prep, halved, &opaque, s);
    ColorTransform t;
    t.alphaMultiplier = 128;
    halved.bitmap->colorTransform = t;
    // Only the target stage is rerun after the transform is set, and it recomputes hasTransparency
    // to take the transform into account.
    static_cast<FillTargetPreparer&>(prep).prepareForTarget(halved, s.target);
    EXPECT_TRUE(halved.hasTransparency);
    const WideColor texel = bitmapImageOf(&opaque)->texel(2, 3);
    // Worked value: alpha 255 × 128 / 256 = 127.5 truncates to 127, and the colour lanes halve
    // along with it.
    EXPECT_EQ(compositeRow(halved, 3, 2, 3)[0],
              (WideColor{uint16_t(texel.blue / 2), uint16_t(texel.green / 2), uint16_t(texel.red / 2), 127}));

    // Adding red to an opaque bitmap keeps it opaque and clamps at 255.
    FillStyle reddened;
    prepareBitmapStyle(prep, reddened, &opaque, s);
    t = ColorTransform{};
    t.redAddend = 300;
    reddened.bitmap->colorTransform = t;
    static_cast<FillTargetPreparer&>(prep).prepareForTarget(reddened, s.target);
    EXPECT_FALSE(reddened.hasTransparency);
    // The ramp's red is 0, so adding 300 saturates at 255, while alpha is untouched and stays 255.
    EXPECT_EQ(compositeRow(reddened, 3, 2, 3)[0], (WideColor{texel.blue, texel.green, 255, 255}));
}

TEST(BitmapFill, HalfSizeLevelsForStrongShrinkingFromVersion9) {
    TestBitmaps bitmaps;
    const CharacterEntry& even = bitmaps.add(1, rampImage(8, 8));
    const CharacterEntry& odd = bitmaps.add(2, rampImage(7, 8));
    struct Case {
        const CharacterEntry* bitmap;
        int32_t version;
        int32_t fixedScale;
        int32_t sampledWidth;
    };
    // From version 9, shrinking by 2 or more texels per pixel samples from a halved level, once
    // per factor of 2: 8 → 4 → 2 at 4 texels per pixel. Version 8, 1.5 texels per pixel and the
    // 7-wide bitmap all keep the full image.
    const Case cases[] = {
        {&even, 9, 65536 / 4, 2},     // 4 texels per pixel: two halvings
        {&even, 9, 65536 / 2, 4},     // 2 texels per pixel (a step of 0x20000): one halving
        {&even, 9, 65536 * 2 / 3, 8}, // 1.5 texels per pixel
        {&even, 8, 65536 / 4, 8},
        {&odd, 10, 65536 / 4, 7},
    };
    FillPreparation prep;
    for (const Case& c : cases) {
        FillSetup s;
        s.fill = Matrix::fromFixed(c.fixedScale, 0, 0, c.fixedScale, 0, 0);
        s.target.movieVersion = c.version;
        FillStyle style;
        prepareBitmapStyle(prep, style, c.bitmap, s);
        ASSERT_TRUE(style.bitmap->sampling);
        EXPECT_EQ(style.bitmap->sampling->image->width(), c.sampledWidth) << &c - cases;
    }
    // The half-size level averages 2 x 2 texels.
    const BitmapImage* half = bitmapImageOf(&even)->halfSize();
    ASSERT_NE(half, nullptr);
    // Worked value: texel (1, 2) of the half level averages texels x 2–3, y 4–5, so blue is (40 +
    // 60) / 2 = 50 and green is (40 + 50) / 2 = 45.
    EXPECT_EQ(half->texel(1, 2), (WideColor{50, 45, 0, 255}));
}

TEST(BitmapFill, FillsThatCannotPaintLeaveThePixels) {
    TestBitmaps bitmaps;
    CharacterEntry& undecoded = bitmaps.add(1, nullptr);
    const CharacterEntry& good = bitmaps.add(2, rampImage(4, 4));
    struct Case {
        const CharacterEntry* bitmap;
        Matrix fill;
    };
    // Each case leaves nothing to paint: an entry with no decoded image, no entry at all, an
    // all-zero matrix, and a matrix with equal rows, whose determinant is 0.
    const Case cases[] = {
        {&undecoded, Matrix{}},
        {nullptr, Matrix{}},
        {&good, Matrix::fromFixed(0, 0, 0, 0, 10, 10)},
        {&good, Matrix::fromFixed(65536, 65536, 65536, 65536, 0, 0)},
    };
    FillPreparation prep;
    for (const Case& c : cases) {
        FillSetup s;
        s.fill = c.fill;
        FillStyle style;
        prepareBitmapStyle(prep, style, c.bitmap, s);
        // Such a fill still counts as prepared and is marked transparent, and compositing it over
        // a backdrop must leave every pixel unchanged.
        EXPECT_TRUE(style.isPrepared());
        EXPECT_TRUE(style.hasTransparency);
        const WideColor backdrop{1, 2, 3, 4};
        std::vector<WideColor> buffer(10, backdrop);
        style.compositeRun(style, buffer.data(), 0, 0, 10);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [&](WideColor p) { return p == backdrop; }));
    }
    // Huge but invertible mappings sample without overflow.
    FillSetup s;
    // Translation at the int32 extremes and a device matrix with INT32_MAX in every term; the
    // check is that a 256-pixel run far from the origin completes at full length.
    s.fill = Matrix::fromFixed(1, 0, 0, 1, INT32_MAX, INT32_MIN);
    s.device = Matrix::fromFixed(INT32_MAX, 0, 0, INT32_MAX, INT32_MAX, INT32_MAX);
    s.fillType = fill_type::kRepeatingBitmap;
    FillStyle huge;
    prepareBitmapStyle(prep, huge, &good, s);
    EXPECT_EQ(compositeRow(huge, 100000, -100000, -99744).size(), 256u);
}

} // namespace
} // namespace vexel

// Bitmap fill sampling over random matrices on awkward bitmap sizes (1 x 1, odd sizes, 32768
// wide), clipped and repeated, smoothed and not, on decoded lossless bitmaps: every sampled colour
// stays premultiplied and opaque bitmaps stay opaque. Run under the sanitizers, this also shows
// that no texel outside the image is read.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "movie/character_entry.h"
#include "render/bitmap_decoder.h"
#include "render/bitmap_fixtures.h"
#include "render/fill_preparation.h"

namespace vexel {
namespace {

using namespace bitmap_fixtures;

// A decoded 24-bit (opaque) or 32-bit (premultiplied, partly transparent) lossless bitmap.
std::unique_ptr<BitmapImage> noiseBitmap(uint16_t width, uint16_t height, bool alpha, std::mt19937& random) {
    // Multiplied in size_t, so the 32768 x 1 bitmap needs 32768 x 1 x 4 = 131072 bytes.
    Bytes rows(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rows.size(); i += 4) {
        // Each texel takes four bytes, and the first is `a`. The opaque variant writes it as 0.
        // The other three bytes are random.
        const uint8_t a = alpha ? static_cast<uint8_t>(random()) : 0;
        rows[i] = a;
        rows[i + 1] = static_cast<uint8_t>(random());
        rows[i + 2] = static_cast<uint8_t>(random());
        rows[i + 3] = static_cast<uint8_t>(random());
    }
    // The tag code is 36 with alpha and 20 without, giving the 32-bit and 24-bit variants
    // described above.
    return decodeBitmapTag(
        {static_cast<uint16_t>(alpha ? 36 : 20), losslessBody(5, width, height, {}, 0, rows), std::nullopt},
        BitmapDecodeLimits{});
}

TEST(BitmapSampling, RandomMatricesStayInsideAndPremultiplied) {
    // A fixed seed makes every failing matrix and row repeat from run to run.
    std::mt19937 random(20261213);
    struct Size {
        uint16_t width;
        uint16_t height;
    };
    const Size sizes[] = {{1, 1}, {3, 5}, {7, 1}, {32768, 1}, {1, 9}};
    // The trial number modulo 4 picks the type, so each type gets 6 of the 24 trials per bitmap.
    const uint16_t types[] = {fill_type::kRepeatingBitmap, fill_type::kClippedBitmap,
                              fill_type::kRepeatingBitmapNotSmoothed, fill_type::kClippedBitmapNotSmoothed};
    // Negative scales mirror the fill, and values near zero come close to a singular matrix. The
    // skew terms below are a quarter of this range.
    std::uniform_real_distribution<double> scale(-40.0, 40.0);
    std::uniform_real_distribution<double> offset(-1.0e6, 1.0e6);
    FillPreparation preparation;
    int sampled = 0;
    for (const Size& size : sizes) {
        for (bool alpha : {false, true}) {
            CharacterEntry entry;
            entry.kind = CharacterKind::Bitmap;
            entry.decoded = noiseBitmap(size.width, size.height, alpha, random);
            ASSERT_NE(bitmapImageOf(&entry), nullptr);
            for (int trial = 0; trial < 24; ++trial) {
                FillStyle style;
                style.kind = FillKind::Bitmap;
                style.bitmap = std::make_shared<BitmapFill>();
                style.bitmap->bitmap = &entry;
                style.bitmap->fillType = types[trial % 4];
                // Converts to 16.16 fixed point, so 1.5 becomes 98304.
                auto fixed = [&](double v) { return static_cast<int32_t>(v * 65536.0); };
                style.bitmap->matrix = Matrix::fromFixed(fixed(scale(random)), fixed(scale(random) / 4),
                                                         fixed(scale(random) / 4), fixed(scale(random)),
                                                         static_cast<int32_t>(offset(random)),
                                                         static_cast<int32_t>(offset(random)));
                FillTarget target;
                // The factor alternates between 1 and 4, smoothing is off on every third trial,
                // and the movie version cycles through 7 to 10.
                target.factor = 1 + (trial % 2) * 3;
                target.smoothing = trial % 3 != 0;
                target.movieVersion = 7 + trial % 4;
                // Both preparation steps run in this order before `sampling` is read. A null
                // `sampling` afterwards is skipped.
                static_cast<FillStylePreparer&>(preparation).prepareForInstance(style, Matrix{}, nullptr);
                static_cast<FillTargetPreparer&>(preparation).prepareForTarget(style, target);
                if (style.bitmap->sampling == nullptr) {
                    continue; // a singular matrix paints nothing
                }
                WideColor row[256];
                // Rows and columns fall in [-1000, 999], far outside the small bitmaps, so
                // repeating and clipping are used at large offsets.
                const int32_t y = static_cast<int32_t>(random() % 2000) - 1000;
                const int32_t x = static_cast<int32_t>(random() % 2000) - 1000;
                style.compositeRun(style, row, y, x, x + 256);
                // Each sample must stay premultiplied, with every colour lane at most alpha.
                for (const WideColor& c : row) {
                    ASSERT_LE(c.red, c.alpha);
                    ASSERT_LE(c.green, c.alpha);
                    ASSERT_LE(c.blue, c.alpha);
                    if (!alpha) {
                        ASSERT_EQ(c.alpha, 255);
                    }
                }
                ++sampled;
            }
        }
    }
    // The loops make 5 sizes x 2 alpha settings x 24 trials = 240 tries. More than 150 of them
    // must reach a sampling.
    EXPECT_GT(sampled, 150);
}

} // namespace
} // namespace vexel

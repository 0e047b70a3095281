// JPEG-family bitmap tags with JPEG data: the library's own decode is matched exactly on the
// unfiltered path (every colour form, shared tables, glued streams), alpha planes, the
// deblocking marker and parameter, the filter's pieces, and bad data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render/bitmap_decoder.h"
#include "render/bitmap_fixtures.h"
#include "render/jpeg_bitmap.h"
#include "render/jpeg_deblocking.h"

namespace vexel {
namespace {

using namespace bitmap_fixtures;

std::unique_ptr<BitmapImage> decode(uint16_t code, const Bytes& body,
                                    std::optional<std::span<const uint8_t>> tables = std::nullopt) {
    return decodeBitmapTag({code, body, tables}, BitmapDecodeLimits{});
}

// Largest channel difference between the image and RGB rows; -1 when sizes differ or a pixel is
// not opaque.
int largestDifference(const BitmapImage& image, const Bytes& rgb) {
    if (rgb.size() != static_cast<size_t>(image.width()) * image.height() * 3) {
        return -1;
    }
    int worst = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 0; x < image.width(); ++x) {
            const WideColor c = image.texel(x, y);
            const uint8_t* p = rgb.data() + (static_cast<size_t>(y) * image.width() + x) * 3;
            if (c.alpha != 255) {
                return -1;
            }
            worst =
                std::max({worst, std::abs(c.red - p[0]), std::abs(c.green - p[1]), std::abs(c.blue - p[2])});
        }
    }
    return worst;
}

struct JpegCase {
    std::string name;
    JpegEncodeOptions options;
    int width;
    int height;
};

class JpegForms : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegForms, UnfilteredDecodeMatchesTheLibrary) {
    const JpegCase& c = GetParam();
    const Bytes jpeg = encodeJpeg(c.width, c.height, smoothPicture, c.options);
    auto image = decode(21, jpegFamilyBody(21, jpeg));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
    EXPECT_FALSE(image->hasAlpha());
    EXPECT_EQ(largestDifference(*image, libjpegRgb(jpeg)), 0);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, JpegForms,
                         ::testing::Values(JpegCase{"Subsampled", {}, 37, 21},
                                           JpegCase{"FullChroma", {.subsample = false}, 16, 16},
                                           JpegCase{"Grey", {.color = JpegColor::Grey}, 9, 30},
                                           JpegCase{"Progressive", {.progressive = true}, 40, 17},
                                           JpegCase{"OnePixel", {}, 1, 1}),
                         [](const auto& info) { return info.param.name; });

TEST(JpegBitmap, PrefixedAndGluedStreamsDecodeLikeThePlainOne) {
    const Bytes jpeg = encodeJpeg(24, 16, smoothPicture);
    auto plain = decode(21, jpegFamilyBody(21, jpeg));
    ASSERT_NE(plain, nullptr);
    // The player's own image wrapping puts FF D9 FF D8 in front.
    Bytes prefixed = {0xFF, 0xD9, 0xFF, 0xD8};
    append(prefixed, jpeg);
    // Old tools glue a tables block (SOI ... EOI) in front of the image.
    Bytes tables;
    const Bytes abbreviated = encodeJpeg(24, 16, smoothPicture, {.tables = &tables});
    Bytes glued = tables;
    append(glued, abbreviated);
    for (const Bytes* data : {&prefixed, &glued}) {
        auto image = decode(21, jpegFamilyBody(21, *data));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(largestDifference(*image, libjpegRgb(jpeg)), 0);
    }
}

TEST(JpegBitmap, SharedTablesDecodeTag6) {
    Bytes tables;
    const Bytes abbreviated = encodeJpeg(20, 12, smoothPicture, {.tables = &tables});
    const Bytes full = encodeJpeg(20, 12, smoothPicture);
    auto image = decode(6, jpegFamilyBody(6, abbreviated), std::span<const uint8_t>(tables));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(largestDifference(*image, libjpegRgb(full)), 0);
    // Without the movie's tables tag-6 images stay undecoded; broken tables fail too.
    EXPECT_EQ(decode(6, jpegFamilyBody(6, abbreviated)), nullptr);
    const Bytes brokenTables(tables.begin(), tables.begin() + 20);
    EXPECT_EQ(decode(6, jpegFamilyBody(6, abbreviated), std::span<const uint8_t>(brokenTables)), nullptr);
}

TEST(JpegBitmap, AlphaPlaneLimitsEachChannel) {
    const int w = 16, h = 8;
    const Bytes jpeg = encodeJpeg(w, h, smoothPicture);
    Bytes alpha(static_cast<size_t>(w * h));
    for (size_t i = 0; i < alpha.size(); ++i) {
        alpha[i] = static_cast<uint8_t>(i * 2);
    }
    auto colour = decode(21, jpegFamilyBody(21, jpeg));
    for (uint16_t code : {uint16_t{35}, uint16_t{90}}) {
        auto image = decode(code, jpegFamilyBody(code, jpeg, alpha));
        ASSERT_NE(image, nullptr) << code;
        EXPECT_TRUE(image->hasAlpha());
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint16_t a = alpha[static_cast<size_t>(y * w + x)];
                const WideColor c = colour->texel(x, y);
                const WideColor want{std::min(c.blue, a), std::min(c.green, a), std::min(c.red, a), a};
                ASSERT_EQ(image->texel(x, y), want) << code << " at " << x << "," << y;
            }
        }
    }
}

TEST(JpegBitmap, BrokenOrMisplacedAlphaKeepsTheColour) {
    const Bytes jpeg = encodeJpeg(8, 8, smoothPicture);
    auto colour = decode(21, jpegFamilyBody(21, jpeg));
    // The alpha plane breaks off after its first row: the other rows keep their colour, opaque.
    Bytes body = jpegFamilyBody(35, jpeg, Bytes(64, 7));
    body.resize(body.size() - 8);
    auto cut = decode(35, body);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->texel(7, 7), colour->texel(7, 7));
    // An alpha offset past the tag's end: decoded without alpha.
    Bytes misplaced = jpegFamilyBody(90, jpeg);
    misplaced[2] = 0xFF;
    misplaced[3] = 0xFF;
    auto noAlpha = decode(90, misplaced);
    ASSERT_NE(noAlpha, nullptr);
    EXPECT_FALSE(noAlpha->hasAlpha());
    EXPECT_EQ(noAlpha->texel(3, 3), colour->texel(3, 3));
}

// Sum of the absolute differences of neighbours across the 8-pixel block boundaries (green).
int64_t boundaryStep(const BitmapImage& image) {
    int64_t sum = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        for (int32_t x = 8; x < image.width(); x += 8) {
            sum += std::abs(image.texel(x, y).green - image.texel(x - 1, y).green);
        }
    }
    return sum;
}

TEST(JpegDeblocking, MarkerAndParameterTurnTheFilterOn) {
    // A coarse picture at low quality is blocky.
    auto picture = [](int x, int y, uint8_t rgb[3]) {
        rgb[0] = static_cast<uint8_t>(x * 4);
        rgb[1] = static_cast<uint8_t>((x * 5 + y * 3) & 0xFF);
        rgb[2] = static_cast<uint8_t>(y * 4);
    };
    const Bytes plain = encodeJpeg(64, 48, picture, {.quality = 8});
    const Bytes marked = encodeJpeg(64, 48, picture, {.quality = 8, .deblockingMarker = 256});
    const Bytes markedOff = encodeJpeg(64, 48, picture, {.quality = 8, .deblockingMarker = 0});
    auto unfiltered = decode(90, jpegFamilyBody(90, plain));
    ASSERT_NE(unfiltered, nullptr);
    EXPECT_EQ(largestDifference(*unfiltered, libjpegRgb(plain)), 0) << "parameter 0, no marker: not filtered";
    auto off = decode(21, jpegFamilyBody(21, markedOff));
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(largestDifference(*off, libjpegRgb(markedOff)), 0) << "marker value 0: not filtered";
    auto byMarker = decode(21, jpegFamilyBody(21, marked));
    auto byParameter = decode(90, jpegFamilyBody(90, plain, {}, 256));
    ASSERT_NE(byMarker, nullptr);
    ASSERT_NE(byParameter, nullptr);
    EXPECT_LT(boundaryStep(*byMarker), boundaryStep(*unfiltered) * 9 / 10);
    EXPECT_LT(boundaryStep(*byParameter), boundaryStep(*unfiltered) * 9 / 10);
}

TEST(JpegDeblocking, FilteredPathConvertsColourLikeTheLibrary) {
    // A flat picture is left alone by the filter; only the colour conversion remains.
    auto flat = [](int, int, uint8_t rgb[3]) {
        rgb[0] = 30;
        rgb[1] = 140;
        rgb[2] = 220;
    };
    for (bool subsample : {true, false}) {
        const Bytes jpeg = encodeJpeg(21, 19, flat, {.subsample = subsample});
        auto image = decode(90, jpegFamilyBody(90, jpeg, {}, 512));
        ASSERT_NE(image, nullptr);
        const int difference = largestDifference(*image, libjpegRgb(jpeg));
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, 1);
    }
    const Bytes grey = encodeJpeg(10, 10, flat, {.color = JpegColor::Grey});
    auto image = decode(90, jpegFamilyBody(90, grey, {}, 512));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(largestDifference(*image, libjpegRgb(grey)), 0);
}

TEST(JpegDeblocking, CorrectionTable) {
    const DeblockingCorrection t(40); // s' = 10
    struct Row {
        int32_t x;
        int32_t want;
    };
    for (const Row& r : {Row{0, 0}, Row{9, 9}, Row{-9, -9}, Row{10, 10}, Row{15, 5}, Row{-15, -5}, Row{19, 1},
                         Row{20, 0}, Row{500, 0}}) {
        EXPECT_EQ(t(r.x), r.want) << r.x;
    }
    EXPECT_EQ(DeblockingCorrection(100000).limit(), 127);
    // p x the table sum stays exact past 32 bits.
    uint16_t table[64];
    std::fill(std::begin(table), std::end(table), uint16_t{65535});
    EXPECT_EQ(deblockingStrength(65535, table), int64_t{65535} * 64 * 65535 / 16384);
}

TEST(JpegDeblocking, BoundaryEdgeAndFlatCases) {
    const DeblockingCorrection t(400); // s' = 100
    // A step of 20 between w(-1) and w(0) in a ramp: only those two move, by
    // t((3 x 20 + w(-2) - w(1) + 4) >> 3).
    uint8_t edge[14] = {10, 11, 12, 13, 14, 15, 16, 36, 37, 38, 39, 40, 41, 42};
    uint8_t out[14];
    std::copy(std::begin(edge), std::end(edge), out);
    deblockBoundary(edge + 7, out + 7, 1, t);
    const int delta = (3 * 20 + 15 - 37 + 4) >> 3;
    EXPECT_EQ(out[6], 16 + delta);
    EXPECT_EQ(out[7], 36 - delta);
    EXPECT_EQ(out[5], 15);
    EXPECT_EQ(out[8], 37);
    // Flat: at least 6 of the 7 pairs in w(-4) .. w(3) equal; w(-4) .. w(3) are smoothed.
    uint8_t flat[14] = {0, 0, 0, 0, 0, 0, 0, 80, 0, 0, 0, 0, 0, 0};
    flat[7] = 0;
    flat[10] = 80; // w(3) differs: pairs (w2,w3) only
    std::copy(std::begin(flat), std::end(flat), out);
    deblockBoundary(flat + 7, out + 7, 1, t);
    EXPECT_EQ(out[10], (80 * 2 + 4) >> 3); // w(3): itself twice
    EXPECT_EQ(out[9], (80 + 4) >> 3);      // w(2): w(3) once
    EXPECT_EQ(out[7], (80 + 4) >> 3);      // w(0): w(3) is 3 away
    EXPECT_EQ(out[6], 0);                  // w(-1): w(3) is 4 away
    EXPECT_EQ(out[3], 0);                  // w(-4)
    EXPECT_EQ(out[11], 0);                 // w(4): outside the smoothed range
}

TEST(JpegBadInput, BrokenDataFailsOrKeepsWhatItHolds) {
    const Bytes jpeg = encodeJpeg(32, 32, smoothPicture);
    // Data that ends early is closed by the supplied end-of-image marker.
    size_t scan = 0;
    while (scan + 1 < jpeg.size() && !(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA)) {
        ++scan;
    }
    const Bytes truncated(jpeg.begin(),
                          jpeg.begin() + static_cast<std::ptrdiff_t>(scan + (jpeg.size() - scan) / 2));
    auto partial = decode(21, jpegFamilyBody(21, truncated));
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->width(), 32);
    // Headers cut short, garbage, and an empty body fail.
    const Bytes headerOnly(jpeg.begin(), jpeg.begin() + 100);
    const Bytes garbage(500, 0x5A);
    for (const Bytes* data : {&headerOnly, &garbage}) {
        EXPECT_EQ(decode(21, jpegFamilyBody(21, *data)), nullptr);
    }
    EXPECT_EQ(decode(21, Bytes{1}), nullptr);
    EXPECT_EQ(decode(35, Bytes{1, 0, 5, 0}), nullptr);
    EXPECT_EQ(decode(90, Bytes{1, 0, 5, 0, 0, 0, 0}), nullptr);
    // Corrupt entropy data decodes (with the library's concealment) or fails, never crashes.
    Bytes corrupt = jpeg;
    for (size_t i = jpeg.size() / 2; i < jpeg.size() - 2; i += 7) {
        corrupt[i] = static_cast<uint8_t>(corrupt[i] * 31 + 7);
    }
    auto concealed = decode(21, jpegFamilyBody(21, corrupt));
    if (concealed) {
        EXPECT_EQ(concealed->width(), 32);
    }
}

TEST(JpegBadInput, SizeOverTheLimitsFailsAfterTheHeader) {
    Bytes jpeg = encodeJpeg(16, 16, smoothPicture);
    // Rewrite the frame header's size to 60000 x 60000.
    for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0xEA;
            jpeg[i + 6] = jpeg[i + 8] = 0x60;
            break;
        }
    }
    EXPECT_EQ(decode(21, jpegFamilyBody(21, jpeg)), nullptr);
    BitmapDecodeLimits limits;
    limits.maxSide = 15;
    EXPECT_EQ(
        decodeBitmapTag({21, jpegFamilyBody(21, encodeJpeg(16, 4, smoothPicture)), std::nullopt}, limits),
        nullptr);
}

} // namespace
} // namespace vexel

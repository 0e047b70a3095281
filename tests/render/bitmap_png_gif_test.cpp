// PNG and GIF data inside JPEG-family bitmap tags: colour types, transparency, interlacing,
// gamma and premultiplication for PNG; colour tables, the transparent index, interlacing and the
// logical screen for GIF; and damaged or oversized data of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/bitmap_decoder.h"
#include "render/bitmap_fixtures.h"

namespace vexel {
namespace {

using namespace bitmap_fixtures;

std::unique_ptr<BitmapImage> decodeIn(uint16_t code, const Bytes& data,
                                      const BitmapDecodeLimits& limits = BitmapDecodeLimits{}) {
    return decodeBitmapTag({code, jpegFamilyBody(code, data), std::nullopt}, limits);
}

struct PngCase {
    std::string name;
    int width;
    int height;
    Bytes rows;
    PngEncodeOptions options;
    bool hasAlpha;
    std::vector<std::pair<std::pair<int, int>, WideColor>> texels;
};

std::vector<PngCase> pngCases() {
    PngEncodeOptions rgba;
    PngEncodeOptions palette;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{255, 0, 0}, {0, 0, 255}};
    palette.paletteAlpha = {255, 64};
    PngEncodeOptions grey16;
    grey16.colorType = PNG_COLOR_TYPE_GRAY;
    grey16.bitDepth = 16;
    grey16.interlaced = true;
    PngEncodeOptions keyed;
    keyed.colorType = PNG_COLOR_TYPE_RGB;
    keyed.transparentKey = png_color_16{0, 10, 20, 30, 0};
    PngEncodeOptions neutralGamma = rgba;
    neutralGamma.gamma = 45455;
    PngEncodeOptions darkGamma;
    darkGamma.colorType = PNG_COLOR_TYPE_GRAY;
    darkGamma.gamma = 100000; // encoded at gamma 1.0: values are raised to 1 / 2.2
    return {
        // Premultiplied as channel x (alpha + 1) >> 8: opaque colours keep 255.
        {"Rgba",
         2,
         1,
         {255, 255, 255, 255, 200, 100, 50, 128},
         rgba,
         true,
         {{{0, 0}, {255, 255, 255, 255}}, {{1, 0}, {25, 50, 100, 128}}}},
        {"PaletteWithAlpha",
         2,
         1,
         {0, 1},
         palette,
         true,
         {{{0, 0}, {0, 0, 255, 255}}, {{1, 0}, {64, 0, 0, 64}}}},
        {"Grey16Interlaced", 3, 9, Bytes(3 * 9 * 2, 0x80), grey16, false, {{{2, 8}, {128, 128, 128, 255}}}},
        {"RgbKey",
         2,
         1,
         {10, 20, 30, 10, 20, 31},
         keyed,
         true,
         {{{0, 0}, {0, 0, 0, 0}}, {{1, 0}, {31, 20, 10, 255}}}},
        {"NeutralGammaKeepsWhite",
         1,
         1,
         {255, 255, 255, 255},
         neutralGamma,
         false,
         {{{0, 0}, {255, 255, 255, 255}}}},
        {"Gamma",
         2,
         1,
         {64, 255},
         darkGamma,
         false,
         {{{0, 0}, {136, 136, 136, 255}}, {{1, 0}, {255, 255, 255, 255}}}},
    };
}

class PngInJpegTag : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngInJpegTag, DecodesToPremultipliedTexels) {
    const PngCase& c = GetParam();
    const Bytes png = encodePng(c.width, c.height, c.rows, c.options);
    for (uint16_t code : {uint16_t{21}, uint16_t{35}, uint16_t{90}}) {
        auto image = decodeIn(code, png);
        ASSERT_NE(image, nullptr) << code;
        EXPECT_EQ(image->format(), BitmapFormat::Bgra32);
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        EXPECT_EQ(image->hasAlpha(), c.hasAlpha);
        for (const auto& [at, want] : c.texels) {
            const WideColor got = image->texel(at.first, at.second);
            EXPECT_EQ(got, want) << code << " at " << at.first << "," << at.second << ": " << got.blue << " "
                                 << got.green << " " << got.red << " " << got.alpha;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, PngInJpegTag, ::testing::ValuesIn(pngCases()),
                         [](const auto& info) { return info.param.name; });

TEST(PngBadInput, DamagedDataFailsOrKeepsTheRowsRead) {
    Bytes rows(16 * 16 * 4);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<uint8_t>(i * 7);
    }
    const Bytes png = encodePng(16, 16, rows, {});
    // Cut inside the image data: the bitmap is made, with the rows read before the cut.
    auto cut = decodeIn(21, Bytes(png.begin(), png.end() - 40));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->width(), 16);
    // A damaged header chunk, a header cut short and a size over the limits fail.
    Bytes badHeader = png;
    badHeader[20] ^= 0x01; // IHDR height byte: its checksum no longer matches
    EXPECT_EQ(decodeIn(21, badHeader), nullptr);
    EXPECT_EQ(decodeIn(21, Bytes(png.begin(), png.begin() + 20)), nullptr);
    BitmapDecodeLimits limits;
    limits.maxSide = 15;
    EXPECT_EQ(decodeIn(21, png, limits), nullptr);
    limits = BitmapDecodeLimits{};
    limits.maxBytes = 16 * 16 * 4 - 1;
    EXPECT_EQ(decodeIn(21, png, limits), nullptr);
    // A damaged data checksum keeps the rows before it.
    Bytes badData = png;
    badData[badData.size() - 20] ^= 0x40;
    auto damaged = decodeIn(21, badData);
    if (damaged) {
        EXPECT_EQ(damaged->height(), 16);
    }
}

struct GifCase {
    std::string name;
    int width;
    int height;
    Bytes indices;
    GifEncodeOptions options;
    int expectedWidth;
    int expectedHeight;
    bool hasAlpha;
    std::vector<std::pair<std::pair<int, int>, WideColor>> texels;
};

std::vector<GifCase> gifCases() {
    Bytes ramp(5 * 11);
    for (size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<uint8_t>((i / 5) & 3); // row y holds index y mod 4
    }
    return {
        {"Plain",
         2,
         2,
         {0, 1, 2, 3},
         {},
         2,
         2,
         false,
         {{{0, 0}, {0, 0, 255, 255}}, {{1, 0}, {0, 255, 0, 255}}, {{1, 1}, {40, 30, 20, 255}}}},
        {"TransparentIndex",
         2,
         1,
         {0, 1},
         {.transparentIndex = 1},
         2,
         1,
         true,
         {{{0, 0}, {0, 0, 255, 255}}, {{1, 0}, {0, 0, 0, 0}}}},
        {"Interlaced",
         5,
         11,
         ramp,
         {.interlaced = true},
         5,
         11,
         false,
         {{{0, 1}, {0, 255, 0, 255}}, {{4, 6}, {255, 0, 0, 255}}, {{2, 10}, {255, 0, 0, 255}}}},
        {"OffsetOnLargerScreen",
         1,
         1,
         {1},
         {.screenWidth = 4, .screenHeight = 3, .left = 2, .top = 1},
         4,
         3,
         true,
         {{{2, 1}, {0, 255, 0, 255}}, {{0, 0}, {0, 0, 0, 0}}, {{3, 2}, {0, 0, 0, 0}}}},
        {"LocalColourTable", 1, 1, {3}, {.globalMap = false}, 1, 1, false, {{{0, 0}, {40, 30, 20, 255}}}},
    };
}

class GifInJpegTag : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifInJpegTag, DecodesTheFirstImage) {
    const GifCase& c = GetParam();
    const GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {20, 30, 40}};
    const Bytes gif = encodeGif(c.width, c.height, c.indices, colors, c.options);
    auto image = decodeIn(21, gif);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), c.expectedWidth);
    EXPECT_EQ(image->height(), c.expectedHeight);
    EXPECT_EQ(image->hasAlpha(), c.hasAlpha);
    for (const auto& [at, want] : c.texels) {
        const WideColor got = image->texel(at.first, at.second);
        EXPECT_EQ(got, want) << at.first << "," << at.second << ": " << got.blue << " " << got.green << " "
                             << got.red << " " << got.alpha;
    }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, GifInJpegTag, ::testing::ValuesIn(gifCases()),
                         [](const auto& info) { return info.param.name; });

TEST(GifBadInput, DamagedOrOversizedDataNeverCrashes) {
    // Noise, so that the image data spans many sub-blocks; pixel (0, 0) is index 0.
    Bytes indices(64 * 64);
    uint32_t seed = 12345;
    for (size_t i = 1; i < indices.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        indices[i] = static_cast<uint8_t>((seed >> 16) % 4);
    }
    const GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {20, 30, 40}};
    const Bytes gif = encodeGif(64, 64, indices, colors);
    // Cut inside the image data: the rows decoded before the cut stay.
    auto cut =
        decodeIn(21, Bytes(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(gif.size() * 3 / 4)));
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->texel(0, 0), (WideColor{0, 0, 255, 255}));
    // Only a header, no image: fails.
    EXPECT_EQ(decodeIn(21, Bytes(gif.begin(), gif.begin() + 13)), nullptr);
    // A logical screen of 65535 x 65535 is over the limits.
    Bytes huge = gif;
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    EXPECT_EQ(decodeIn(21, huge), nullptr);
    // Without its colour table flag the table bytes are read as blocks: no crash, maybe no image.
    Bytes noTable = gif;
    noTable[10] &= 0x7F;
    auto image = decodeIn(21, noTable);
    if (image) {
        EXPECT_GE(image->width(), 1);
    }
}

} // namespace
} // namespace vexel

// Lossless bitmap tags: every format and depth decodes to known premultiplied texels, and bad
// headers, short colour tables and broken zlib streams fail or keep what was inflated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/bitmap_decoder.h"
#include "render/bitmap_fixtures.h"

namespace vexel {
namespace {

using namespace bitmap_fixtures;

struct Texel {
    int32_t x;
    int32_t y;
    WideColor color;
};

struct LosslessCase {
    std::string name;
    uint16_t code;
    uint8_t format;
    uint16_t width;
    uint16_t height;
    Bytes table;
    size_t tableEntries;
    Bytes rows;
    BitmapFormat expectedFormat;
    bool hasAlpha;
    std::vector<Texel> texels;
};

std::vector<LosslessCase> losslessCases() {
    return {
        // 8-bit colour-mapped, RGB table; rows padded to 4 bytes (width 3).
        {"Indexed8Rgb",
         20,
         3,
         3,
         2,
         {255, 0, 0, 0, 255, 0, 10, 20, 30},
         3,
         {0, 1, 2, 0, 2, 1, 0, 0},
         BitmapFormat::Indexed8,
         false,
         {{0, 0, {0, 0, 255, 255}},
          {1, 0, {0, 255, 0, 255}},
          {2, 0, {30, 20, 10, 255}},
          {0, 1, {30, 20, 10, 255}}}},
        // RGBA table with a half-transparent entry and a channel above its alpha (clamped).
        {"Indexed8Rgba",
         36,
         3,
         2,
         1,
         {100, 50, 0, 128, 200, 10, 20, 100},
         2,
         {1, 0, 0, 0},
         BitmapFormat::Indexed8,
         true,
         {{0, 0, {20, 10, 100, 100}}, {1, 0, {0, 50, 100, 128}}}},
        // An RGBA table whose entries are all opaque gives a bitmap without alpha.
        {"Indexed8RgbaOpaque",
         36,
         3,
         1,
         1,
         {1, 2, 3, 255},
         1,
         {0, 0, 0, 0},
         BitmapFormat::Indexed8,
         false,
         {{0, 0, {3, 2, 1, 255}}}},
        // 15-bit: bytes 0x7C 0x00 are pure red once swapped; 0x03 0xE0 green; 0x00 0x1F blue.
        {"Rgb15",
         20,
         4,
         3,
         1,
         {},
         0,
         {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0, 0},
         BitmapFormat::Rgb555,
         false,
         {{0, 0, {0, 0, 255, 255}}, {1, 0, {0, 255, 0, 255}}, {2, 0, {255, 0, 0, 255}}}},
        {"Rgb15Lossless2",
         36,
         4,
         1,
         2,
         {},
         0,
         {0x7F, 0xFF, 0, 0, 0x00, 0x01, 0, 0},
         BitmapFormat::Rgb555,
         false,
         {{0, 0, {255, 255, 255, 255}}, {0, 1, {15, 0, 0, 255}}}},
        // 24-bit: the padding byte becomes an opaque alpha.
        {"Rgb24",
         20,
         5,
         2,
         1,
         {},
         0,
         {0, 10, 20, 30, 77, 40, 50, 60},
         BitmapFormat::Bgra32,
         false,
         {{0, 0, {30, 20, 10, 255}}, {1, 0, {60, 50, 40, 255}}}},
        // 32-bit premultiplied; a channel above alpha is clamped to it.
        {"Argb32",
         36,
         5,
         2,
         1,
         {},
         0,
         {128, 100, 200, 0, 0, 0, 0, 0},
         BitmapFormat::Bgra32,
         true,
         {{0, 0, {0, 128, 100, 128}}, {1, 0, {0, 0, 0, 0}}}},
    };
}

class LosslessFormats : public ::testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessFormats, DecodeToKnownTexels) {
    const LosslessCase& c = GetParam();
    const Bytes body = losslessBody(c.format, c.width, c.height, c.table, c.tableEntries, c.rows);
    auto image = decodeBitmapTag({c.code, body, std::nullopt}, BitmapDecodeLimits{});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format(), c.expectedFormat);
    EXPECT_EQ(image->width(), c.width);
    EXPECT_EQ(image->height(), c.height);
    EXPECT_EQ(image->hasAlpha(), c.hasAlpha);
    for (const Texel& t : c.texels) {
        const WideColor got = image->texel(t.x, t.y);
        EXPECT_EQ(got, t.color) << "texel " << t.x << "," << t.y << " is " << got.blue << " " << got.green
                                << " " << got.red << " " << got.alpha;
    }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, LosslessFormats, ::testing::ValuesIn(losslessCases()),
                         [](const auto& info) { return info.param.name; });

TEST(LosslessBadInput, HeadersFormatsAndLimitsFail) {
    const Bytes rows(16, 0);
    struct Bad {
        const char* name;
        Bytes body;
    };
    Bytes shortTable = losslessBody(3, 2, 2, Bytes{1, 2, 3}, 1, {});
    shortTable[7] = 9; // declares 10 entries, holds 1 and no rows
    const std::vector<Bad> cases = {
        {"empty", {}},
        {"header cut", Bytes{1, 0, 5, 2, 0}},
        {"format 2", losslessBody(2, 2, 2, {}, 0, rows)},
        {"format 6", losslessBody(6, 2, 2, {}, 0, rows)},
        {"zero width", losslessBody(5, 0, 2, {}, 0, rows)},
        {"zero height", losslessBody(5, 2, 0, {}, 0, rows)},
        {"table shorter than declared", shortTable},
        {"table without data", Bytes{1, 0, 3, 2, 0, 2, 0, 255}},
    };
    for (const Bad& bad : cases) {
        EXPECT_EQ(decodeBitmapTag({36, bad.body, std::nullopt}, BitmapDecodeLimits{}), nullptr) << bad.name;
    }
}

TEST(LosslessBadInput, SizeOverTheLimitsFailsBeforeAllocating) {
    // 65535 x 65535 at 32 bits would be 16 GiB; the stream is a few bytes.
    const Bytes huge = losslessBody(5, 65535, 65535, {}, 0, Bytes(64, 0));
    EXPECT_EQ(decodeBitmapTag({36, huge, std::nullopt}, BitmapDecodeLimits{}), nullptr);
    BitmapDecodeLimits small;
    small.maxSide = 16;
    EXPECT_EQ(decodeBitmapTag({20, losslessBody(5, 17, 1, {}, 0, Bytes(68, 0)), std::nullopt}, small),
              nullptr);
    small.maxSide = 64;
    small.maxBytes = 63;
    EXPECT_EQ(decodeBitmapTag({20, losslessBody(5, 4, 4, {}, 0, Bytes(64, 0)), std::nullopt}, small),
              nullptr);
    small.maxBytes = 64;
    EXPECT_NE(decodeBitmapTag({20, losslessBody(5, 4, 4, {}, 0, Bytes(64, 0)), std::nullopt}, small),
              nullptr);
}

TEST(LosslessBadInput, BrokenPixelStreamKeepsTheRowsInflated) {
    // Four rows of 8-bit opaque white; the stream is cut in its middle, then corrupted instead.
    Bytes rows(4 * 4, 0);
    const Bytes full = losslessBody(3, 4, 4, Bytes{255, 255, 255}, 1, rows);
    Bytes cut(full.begin(), full.end() - 4);
    auto image = decodeBitmapTag({20, cut, std::nullopt}, BitmapDecodeLimits{});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->palette().size(), 1u);
    Bytes corrupt = full;
    corrupt[8] ^= 0xFF; // the zlib header
    EXPECT_EQ(decodeBitmapTag({20, corrupt, std::nullopt}, BitmapDecodeLimits{}), nullptr);

    // Pixels that inflate before the stream breaks stay; the rest is zero.
    Bytes pixels(4 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0;
        pixels[i + 1] = 10;
        pixels[i + 2] = 20;
        pixels[i + 3] = 30;
    }
    Bytes stored;
    appendU16(stored, 1);
    stored.push_back(5);
    appendU16(stored, 4);
    appendU16(stored, 2);
    // An uncompressed deflate block holding only the first row, and no end.
    const Bytes raw(pixels.begin(), pixels.begin() + 16);
    Bytes deflated = zlibCompress(raw);
    deflated.resize(deflated.size() - 4); // drop the checksum: the stream ends early
    append(stored, deflated);
    auto partial = decodeBitmapTag({20, stored, std::nullopt}, BitmapDecodeLimits{});
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->texel(3, 0), (WideColor{30, 20, 10, 255}));
    EXPECT_EQ(partial->texel(0, 1), (WideColor{0, 0, 0, 255}));
}

} // namespace
} // namespace vexel

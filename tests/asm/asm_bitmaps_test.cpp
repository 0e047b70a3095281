// The bitmap directives: raw lossless pixels in each format, image files stored as they are in
// JPEG-family tags or decoded into lossless tags, read back by the renderer's own decoders; and
// the messages for bad uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/parsed_movie.h"
#include "asm/temporary_directory.h"
#include "render/bitmap_decoder.h"
#include "render/bitmap_fixtures.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

using namespace bitmap_fixtures;
using testing::ParsedTag;
using testing::parseMovie;
using testing::TemporaryDirectory;

// The first bitmap tag of an assembled source.
ParsedTag bitmapTagOf(const std::string& source) {
    // Like the other helpers, this reports the first assembler error but still goes on to look at
    // what was assembled.
    AssemblyResult result = assembleText(source, "test.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    if (auto movie = parseMovie(result.movie)) {
        for (const ParsedTag& tag : movie->tags) {
            // 20, 21, 35, 36 and 90 are the codes the bitmap directives write in these tests; the
            // first tag with any of them is returned.
            if (tag.code == 20 || tag.code == 21 || tag.code == 35 || tag.code == 36 || tag.code == 90) {
                return tag;
            }
        }
    }
    // A default tag comes back after the failure, so callers go on with a code that matches none
    // of the expected ones.
    ADD_FAILURE() << "no bitmap tag in:\n" << source;
    return ParsedTag{};
}

std::unique_ptr<BitmapImage> decodeTag(const ParsedTag& tag) {
    // The decoder gets the tag's code and body, no third value, and default limits.
    return decodeBitmapTag({static_cast<uint16_t>(tag.code), tag.body, std::nullopt}, BitmapDecodeLimits{});
}

// texels pairs an (x, y) position with the colour expected there; the components run blue, green,
// red, alpha, as the rgb15 case shows by reading 0x7c00 back as {0, 0, 255, 255}.
struct RawCase {
    std::string name;
    std::string source;
    int code;
    BitmapFormat format;
    std::vector<std::pair<std::pair<int, int>, WideColor>> texels;
};

// In the first case row 1 is 1 1 0, so texel (2, 1) is index 0, #ff0000, expected as {0, 0, 255,
// 255}. An opaque palette is written to tag 20, a palette entry with alpha moves the second case
// to tag 36, and an explicit tag 36 is kept even for rgb24.
TEST(AsmBitmaps, RawPixelsInEachFormat) {
    const std::vector<RawCase> cases = {
        {"indexed8",
         "bitmap 1 raw 3 2 indexed8\n palette #ff0000 #00ff00\n row 0 1 0\n row 1 1 0\nend\n",
         20,
         BitmapFormat::Indexed8,
         {{{1, 0}, {0, 255, 0, 255}}, {{2, 1}, {0, 0, 255, 255}}}},
        {"indexed8 alpha",
         "bitmap 1 raw 2 1 indexed8\n palette #ff0000 #40000040\n row 0 1\nend\n",
         36,
         BitmapFormat::Indexed8,
         {{{1, 0}, {0, 0, 64, 64}}}},
        {"rgb15",
         "bitmap 1 raw 3 1 rgb15\n row 0x7c00 0x03e0 0x001f\nend\n",
         20,
         BitmapFormat::Rgb555,
         {{{0, 0}, {0, 0, 255, 255}}, {{1, 0}, {0, 255, 0, 255}}, {{2, 0}, {255, 0, 0, 255}}}},
        {"rgb24",
         "bitmap 1 raw 1 2 rgb24\n row #102030\n row #405060\nend\n",
         20,
         BitmapFormat::Bgra32,
         {{{0, 1}, {0x60, 0x50, 0x40, 255}}}},
        {"argb32",
         "bitmap 1 raw 2 1 argb32 tag 36\n row #80000080 #00000000\nend\n",
         36,
         BitmapFormat::Bgra32,
         {{{0, 0}, {0, 0, 128, 128}}, {{1, 0}, {0, 0, 0, 0}}}},
        {"rgb24 in tag 36",
         "bitmap 1 raw 1 1 rgb24 tag 36\n row #0a0b0c\nend\n",
         36,
         BitmapFormat::Bgra32,
         {{{0, 0}, {12, 11, 10, 255}}}},
    };
    for (const RawCase& c : cases) {
        const ParsedTag tag = bitmapTagOf(c.source);
        EXPECT_EQ(tag.code, c.code) << c.name;
        auto image = decodeTag(tag);
        ASSERT_NE(image, nullptr) << c.name;
        EXPECT_EQ(image->format(), c.format) << c.name;
        for (const auto& [at, want] : c.texels) {
            // texel takes x first, then y.
            EXPECT_EQ(image->texel(at.first, at.second), want)
                << c.name << " at " << at.first << "," << at.second;
        }
    }
}

// A 2x1 PNG (opaque red, then blue at alpha 128) and an 8x8 JPEG are written to disk, so the
// directives read real files.
TEST(AsmBitmaps, ImageFilesStoredOrDecoded) {
    TemporaryDirectory directory;
    const Bytes rgba = {255, 0, 0, 255, 0, 0, 255, 128};
    const Bytes png = encodePng(2, 1, rgba, {});
    const std::string pngPath = directory.write("a.png", std::string(png.begin(), png.end()));
    const Bytes jpeg = encodeJpeg(8, 8, smoothPicture);
    const std::string jpegPath = directory.write("b.jpg", std::string(jpeg.begin(), jpeg.end()));

    // file keeps the PNG bytes unchanged: the tag 21 body is the id 4 as two little-endian bytes
    // followed by the whole file.
    const ParsedTag stored = bitmapTagOf("bitmap 4 file \"" + pngPath + "\"\n");
    EXPECT_EQ(stored.code, 21);
    Bytes expected = {4, 0};
    append(expected, png);
    EXPECT_EQ(stored.body, expected);

    // lossless decodes the same PNG into pixels in tag 36 instead of storing the file.
    const ParsedTag lossless = bitmapTagOf("bitmap 4 lossless \"" + pngPath + "\"\n");
    EXPECT_EQ(lossless.code, 36);
    auto image = decodeTag(lossless);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->texel(0, 0), (WideColor{0, 0, 255, 255}));
    // The second pixel's blue of 255 under alpha 128 reads back as 128.
    EXPECT_EQ(image->texel(1, 0), (WideColor{128, 0, 0, 128}));

    // A JPEG with an alpha plane (tag 35), and with a deblocking strength (tag 90, 8.8 fixed).
    const ParsedTag withAlpha =
        bitmapTagOf("bitmap 4 file \"" + jpegPath + "\" alpha u32 0x40404040 u32 0x40404040\n");
    EXPECT_EQ(withAlpha.code, 35);
    auto alphaImage = decodeTag(withAlpha);
    ASSERT_NE(alphaImage, nullptr);
    EXPECT_EQ(alphaImage->texel(7, 0).alpha, 0x40);
    EXPECT_EQ(alphaImage->texel(0, 1).alpha, 255) << "the plane covers the first row only";
    const ParsedTag deblocked = bitmapTagOf("bitmap 4 file \"" + jpegPath + "\" deblock 2\n");
    ASSERT_EQ(deblocked.code, 90);
    ASSERT_GE(deblocked.body.size(), 8u);
    // Bytes 6 and 7 hold the strength, little-endian; deblock 2 in 8.8 fixed point is 2 × 256 =
    // 512.
    EXPECT_EQ(deblocked.body[6] | (deblocked.body[7] << 8), 512);
    EXPECT_NE(decodeTag(deblocked), nullptr);
}

TEST(AsmBitmaps, BadUsesAreReported) {
    TemporaryDirectory directory;
    // The file holds plain text, so every directive that needs an image must refuse it.
    const std::string text = directory.write("not-an-image.txt", "hello");
    struct Bad {
        std::string source;
        std::string message;
    };
    const std::vector<Bad> cases = {
        {"bitmap 1 raw 2 1 rgb48\nend\n", "the formats are"},
        {"bitmap 1 raw 2 2 rgb24\n row #000000 #000000\nend\n", "1 rows given, 2 declared"},
        {"bitmap 1 raw 1 1 rgb24\n palette #000000\n row #000000\nend\n", "only indexed8"},
        {"bitmap 1 raw 1 1 indexed8\n row 0\nend\n", "needs a palette"},
        {"bitmap 1 raw 1 1 argb32 tag 20\n row #00000000\nend\n", "need tag 36"},
        {"bitmap 1 raw 2 1 rgb24\n row #000000\nend\n", "missing"},
        {"bitmap 1 file \"" + text + "\"\n", "not a JPEG, PNG or GIF"},
        {"bitmap 1 file \"" + text + "\" deblock 1 tag 21\n", "needs tag 90"},
        {"bitmap 1 lossless \"" + text + "\"\n", "that can be decoded"},
        {"bitmap 1 raw 1 1 rgb24\n row #000000\nend\nbitmap 1 raw 1 1 rgb24\n row #000000\nend\n", "already"},
        {"bitmap 1 picture\n", "expected 'file', 'lossless' or 'raw'"},
    };
    // Only the first error of each case is checked, as a substring of the message.
    for (const Bad& bad : cases) {
        AssemblyResult result = assembleText(bad.source, "test.vxa");
        EXPECT_FALSE(result.ok) << bad.source;
        ASSERT_FALSE(result.errors.empty()) << bad.source;
        EXPECT_NE(result.errors.front().find(bad.message), std::string::npos)
            << bad.source << " gave: " << result.errors.front();
    }
}

} // namespace
} // namespace vexel::assembler

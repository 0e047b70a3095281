// PNG writing: premultiplied pixels come back straight (RGBA) or as they are (opaque RGB) when
// the file is read with libpng; failures are results and leave no file behind.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/png_writer.h"

namespace vexel {
namespace {

// The process id in the name keeps parallel test processes sharing the temp directory apart. The
// replacement test below counts files by this path as a prefix.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("vexel_png_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// Reads a PNG as 8-bit RGBA with libpng's simplified interface.
bool readRgba(const std::string& path, std::vector<uint8_t>& rgba, png_uint_32& width, png_uint_32& height,
              png_uint_32& format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    // The stored format is captured before it is overwritten. It tells whether the file holds
    // alpha, while the read itself always converts to RGBA, so both tests compare four bytes per
    // pixel.
    format = image.format;
    width = image.width;
    height = image.height;
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE uses the RGBA format just set, so the buffer is width times height times 4
    // bytes.
    rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

// On a little-endian host the bytes in memory come out B, G, R, A, which is the order the expected
// results below assume.
uint32_t bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

// Worked values: bgra(64,0,0,128) gives blue 64*255/128 = 127.5, which rounds to 128.
// bgra(10,20,30,40) gives R 191.25 to 191, G 127.5 to 128 and B 63.75 to 64. Alpha 0 gives all
// zeros, and white at alpha 1 stays 255.
TEST(PngWriter, UnpremultipliesIntoStraightRgba) {
    // Row stride larger than the row, to check it is honoured.
    const std::vector<uint32_t> pixels = {
        bgra(0, 0, 255, 255), bgra(64, 0, 0, 128), bgra(0, 0, 0, 0),       0xDEADBEEFu,
        bgra(10, 20, 30, 40), bgra(0, 0, 0, 255),  bgra(255, 255, 255, 1), 0xDEADBEEFu,
    };
    const std::string path = tempPath("rgba.png");
    // Stride 16 bytes against a 12-byte row of three pixels, so each 0xDEADBEEF padding word must
    // never reach the output.
    const PngWriteResult result = writePng(
        path, PngImageView{reinterpret_cast<const uint8_t*>(pixels.data()), 3, 2, 16}, PngChannels::Rgba);
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<uint8_t> rgba;
    png_uint_32 width = 0, height = 0, format = 0;
    ASSERT_TRUE(readRgba(path, rgba, width, height, format));
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
    EXPECT_NE(format & PNG_FORMAT_FLAG_ALPHA, 0u);
    const std::vector<uint8_t> expected = {
        255, 0,   0,  255, /**/ 0, 0, 128, 128, /**/ 0,   0,   0,   0,
        191, 128, 64, 40,  /**/ 0, 0, 0,   255, /**/ 255, 255, 255, 1,
    };
    EXPECT_EQ(rgba, expected);
    std::filesystem::remove(path);
}

// OpaqueRgb drops alpha and keeps the channels as given, so bgra(1,2,3,255) reads back as R 3, G
// 2, B 1.
TEST(PngWriter, OpaquePicturesAreWrittenAsRgb) {
    const std::vector<uint32_t> pixels = {bgra(1, 2, 3, 255), bgra(200, 100, 50, 255)};
    const std::string path = tempPath("rgb.png");
    const PngWriteResult result = writePng(
        path, PngImageView{reinterpret_cast<const uint8_t*>(pixels.data()), 2, 1, 8}, PngChannels::OpaqueRgb);
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<uint8_t> rgba;
    png_uint_32 width = 0, height = 0, format = 0;
    ASSERT_TRUE(readRgba(path, rgba, width, height, format));
    EXPECT_EQ(format & PNG_FORMAT_FLAG_ALPHA, 0u);
    // Reading an RGB file as RGBA fills alpha with 255.
    EXPECT_EQ(rgba, (std::vector<uint8_t>{3, 2, 1, 255, 50, 100, 200, 255}));
    std::filesystem::remove(path);
}

// The cases are an unwritable directory, null pixels, a 4-byte stride shorter than a 2-pixel
// (8-byte) row, and zero width. Each must fail with a message and leave nothing at its path.
TEST(PngWriter, FailuresAreReportedAndLeaveNoFile) {
    const uint32_t pixel = 0xFF000000u;
    const PngImageView one{reinterpret_cast<const uint8_t*>(&pixel), 1, 1, 4};
    const struct {
        std::string path;
        PngImageView image;
    } cases[] = {
        {"/nonexistent-dir/x.png", one},
        {tempPath("empty.png"), PngImageView{nullptr, 1, 1, 4}},
        {tempPath("narrow.png"), PngImageView{one.pixels, 2, 1, 4}}, // stride shorter than a row
        {tempPath("zero.png"), PngImageView{one.pixels, 0, 1, 4}},
    };
    for (const auto& c : cases) {
        const PngWriteResult result = writePng(c.path, c.image, PngChannels::Rgba);
        EXPECT_FALSE(result.ok) << c.path;
        EXPECT_FALSE(result.error.empty()) << c.path;
        EXPECT_FALSE(std::filesystem::exists(c.path)) << c.path;
    }
}

// A 3-byte placeholder stands in for an earlier file. A failed write must leave it intact, and a
// successful one must replace it.
TEST(PngWriter, ReplacesAnExistingFileOnlyWhenComplete) {
    const std::string path = tempPath("replace.png");
    {
        std::FILE* old = std::fopen(path.c_str(), "wb");
        ASSERT_NE(old, nullptr);
        std::fputs("old", old);
        std::fclose(old);
    }
    // A failed write keeps the old file.
    EXPECT_FALSE(writePng(path, PngImageView{nullptr, 1, 1, 4}, PngChannels::Rgba).ok);
    EXPECT_EQ(std::filesystem::file_size(path), 3u);
    // With the bgra packing, 0xFF336699 is alpha 0xFF, R 0x33, G 0x66, B 0x99, read back below as
    // 0x33, 0x66, 0x99.
    const uint32_t pixel = 0xFF336699u;
    ASSERT_TRUE(writePng(path, PngImageView{reinterpret_cast<const uint8_t*>(&pixel), 1, 1, 4},
                         PngChannels::OpaqueRgb)
                    .ok);
    std::vector<uint8_t> rgba;
    png_uint_32 width = 0, height = 0, format = 0;
    ASSERT_TRUE(readRgba(path, rgba, width, height, format));
    EXPECT_EQ(rgba, (std::vector<uint8_t>{0x33, 0x66, 0x99, 255}));
    // No temporary files are left beside it.
    int siblings = 0;
    // The count includes any entry whose full path starts with the target path, so a leftover name
    // derived by appending to it would raise the count above one.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        siblings += entry.path().string().rfind(path, 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(siblings, 1);
    std::filesystem::remove(path);
}

// Rounding is half up, with clamping. Alpha 0 yields 0 whatever the channel. 64/128 gives 127.5,
// which rounds to 128, and 1/2 does the same. 200/100 gives 510, which clamps to 255. Alpha 255
// leaves the channel as it is.
TEST(PngWriter, UnpremultiplyRoundsAndClamps) {
    const struct {
        uint8_t channel, alpha, expected;
    } cases[] = {{0, 0, 0},       {50, 0, 0},  {128, 128, 255}, {64, 128, 128},
                 {200, 100, 255}, {1, 255, 1}, {1, 2, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(unpremultiplyChannel(c.channel, c.alpha), c.expected)
            << int(c.channel) << "/" << int(c.alpha);
    }
}

} // namespace
} // namespace vexel

// Bitmap fills end to end: movies of tests/movies/bitmaps (assembled by the build) are rendered
// by vexel-render at a given quality and compared with their reference pictures (every channel
// within 2, at most 0.5% of the pixels further off). Where the fill samples nearest texels, every
// pixel well inside a texel is also checked against the texel the fill's matrix maps it to, so
// repeat and clip at rotated matrices are checked by computation, not only by the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "render/bitmap_fixtures.h"
#include "render/reference_picture.h"

namespace vexel {
namespace {

using reference::kChannelTolerance;
using reference::Picture;
using reference::readPng;

// The 4 x 3 bitmap the movies use, row by row (red, green, blue).
constexpr uint8_t kTexels[3][4][3] = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}},
    {{0, 255, 255}, {255, 0, 255}, {0, 0, 0}, {128, 128, 128}},
    {{255, 255, 255}, {128, 64, 0}, {0, 64, 128}, {64, 128, 0}},
};

// A fill that samples nearest texels: bitmap pixel (u, v) lands at `at` + scale x (u, v) turned
// by `degrees` (clockwise on the stage), drawn inside `region` (pixels).
struct NearestFill {
    int x0, y0, x1, y1;
    double atX, atY, scale, degrees;
    bool clip;
};

struct MovieCase {
    std::string movie;
    std::string quality;
    std::vector<NearestFill> nearest;
};

std::filesystem::path binaryDir() {
    if (const char* dir = std::getenv("VEXEL_BINARY_DIR")) {
        return dir;
    }
    // build/tests/render/THIS_TEST
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
}

std::filesystem::path sourceDir() {
    if (const char* dir = std::getenv("VEXEL_SOURCE_DIR")) {
        return dir;
    }
    return VEXEL_TEST_SOURCE_DIR;
}

// Pixels whose centre lies well inside one texel (or beyond a clipped edge) show that texel.
// Returns how many pixels were checked.
int checkNearest(const Picture& picture, const NearestFill& fill) {
    const double angle = fill.degrees * std::numbers::pi / 180.0;
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    auto central = [](double t, int size, bool clip) {
        if (clip && (t < -0.2 || t > size + 0.2)) {
            return true; // clamped to the edge texel
        }
        const double f = t - std::floor(t);
        return f > 0.2 && f < 0.8;
    };
    auto texel = [](double t, int size, bool clip) {
        const int i = static_cast<int>(std::floor(t));
        return clip ? std::clamp(i, 0, size - 1) : ((i % size) + size) % size;
    };
    int checked = 0;
    // One pixel in from the region's edges, where anti-aliasing mixes in the background.
    for (int y = fill.y0 + 1; y < fill.y1 - 1; ++y) {
        for (int x = fill.x0 + 1; x < fill.x1 - 1; ++x) {
            const double dx = x + 0.5 - fill.atX;
            const double dy = y + 0.5 - fill.atY;
            const double u = (cosine * dx + sine * dy) / fill.scale;
            const double v = (-sine * dx + cosine * dy) / fill.scale;
            if (!central(u, 4, fill.clip) || !central(v, 3, fill.clip)) {
                continue;
            }
            const uint8_t* want = kTexels[texel(v, 3, fill.clip)][texel(u, 4, fill.clip)];
            const uint8_t* got = picture.at(x, y);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(got[channel], want[channel], kChannelTolerance)
                    << "pixel " << x << "," << y << " (texel " << u << "," << v << ") channel " << channel;
            }
            ++checked;
        }
    }
    return checked;
}

class BitmapMovie : public ::testing::TestWithParam<MovieCase> {};

TEST_P(BitmapMovie, MatchesReferenceAndMatrix) {
    const MovieCase& c = GetParam();
    const std::string name = c.movie + "-" + c.quality;
    const std::filesystem::path movie = binaryDir() / "tests/movies/bitmaps" / (c.movie + ".qvj");
    const std::filesystem::path referencePath = sourceDir() / "tests/movies/bitmaps" / (name + ".png");
    const std::filesystem::path actual = binaryDir() / "tests/render/bitmap_movies" / (name + ".png");
    ASSERT_TRUE(reference::renderMovie(binaryDir(), movie, actual, c.quality));

    std::optional<Picture> got = reference::readPng(actual.string());
    std::optional<Picture> want = reference::readPng(referencePath.string());
    ASSERT_TRUE(got.has_value()) << "cannot read " << actual;
    ASSERT_TRUE(want.has_value()) << "cannot read " << referencePath;
    ASSERT_EQ(got->width, want->width);
    ASSERT_EQ(got->height, want->height);
    EXPECT_TRUE(reference::matchesReference(*got, *want)) << "the picture is " << actual;

    for (const NearestFill& fill : c.nearest) {
        EXPECT_GT(checkNearest(*got, fill), 40) << "too few pixels checked in " << fill.x0 << "," << fill.y0;
    }
}

// The fills of fills.vxa (quadrants) and rotated.vxa, where they sample nearest texels.
const NearestFill kClipped{0, 0, 40, 40, 4, 4, 6, 0, true};
const NearestFill kRepeated{40, 0, 80, 40, 40, 0, 3, 0, false};
const NearestFill kClippedBelow{0, 40, 40, 80, 4, 44, 6, 0, true};
const NearestFill kRepeatedBelow{40, 40, 80, 80, 40, 40, 3, 0, false};
const NearestFill kRotatedRepeat{0, 0, 60, 60, 30, 20, 8, 30, false};
const NearestFill kRotatedClip{60, 0, 120, 60, 75, 15, 8, -20, true};

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, BitmapMovie,
    ::testing::Values(MovieCase{"fills", "high", {kClipped, kRepeated}},
                      // Without anti-aliasing nothing is smoothed: all four quadrants are nearest.
                      MovieCase{"fills", "low", {kClipped, kRepeated, kClippedBelow, kRepeatedBelow}},
                      MovieCase{"rotated", "high", {kRotatedRepeat, kRotatedClip}},
                      MovieCase{"rotated", "best", {kRotatedRepeat, kRotatedClip}},
                      MovieCase{"rotated_smooth", "high", {}}, MovieCase{"rotated_smooth", "best", {}},
                      MovieCase{"alpha", "high", {}}),
    [](const ::testing::TestParamInfo<MovieCase>& info) {
        return info.param.movie + "_" + info.param.quality;
    });

// Image files take the player's image-wrapping road (a one-frame movie with the file in a bitmap
// tag, JPEG data behind an end/start marker pair) and show their pixels 1:1.
TEST(BitmapImageFile, RendersItsPixels) {
    using namespace bitmap_fixtures;
    const std::filesystem::path dir = binaryDir() / "tests/render/bitmap_movies";
    std::filesystem::create_directories(dir);
    auto picture = [](int x, int y, uint8_t rgb[3]) {
        rgb[0] = static_cast<uint8_t>(x * 20);
        rgb[1] = static_cast<uint8_t>(y * 20);
        rgb[2] = static_cast<uint8_t>(200 - x * y);
    };
    Bytes rgba;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x) {
            uint8_t rgb[3];
            picture(x, y, rgb);
            rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
        }
    }
    const Bytes jpeg = encodeJpeg(12, 9, picture, {.quality = 95, .subsample = false});
    const Bytes jpegRgb = libjpegRgb(jpeg);
    Bytes indices(12 * 9);
    for (size_t i = 0; i < indices.size(); ++i) {
        indices[i] = static_cast<uint8_t>(i % 3);
    }
    const GifColorType colors[3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}};
    struct File {
        const char* name;
        Bytes bytes;
    };
    const File files[] = {{"image.png", encodePng(12, 9, rgba, {})},
                          {"image.jpg", jpeg},
                          {"image.gif", encodeGif(12, 9, indices, colors)}};
    for (const File& file : files) {
        const std::filesystem::path path = dir / file.name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
        std::fclose(out);
        const std::filesystem::path actual = dir / (std::string(file.name) + ".out.png");
        std::filesystem::remove(actual);
        const std::string command = "'" + (binaryDir() / "apps/vexel-render/vexel-render").string() + "' '" +
                                    path.string() + "' -o '" + actual.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::optional<Picture> got = readPng(actual.string());
        ASSERT_TRUE(got.has_value()) << file.name;
        ASSERT_EQ(got->width, 12u) << file.name;
        ASSERT_EQ(got->height, 9u) << file.name;
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 12; ++x) {
                const uint8_t* p = got->at(x, y);
                uint8_t want[3];
                if (file.name == std::string("image.png")) {
                    picture(x, y, want);
                } else if (file.name == std::string("image.jpg")) {
                    std::copy_n(jpegRgb.data() + (y * 12 + x) * 3, 3, want);
                } else {
                    const GifColorType& c = colors[indices[static_cast<size_t>(y * 12 + x)]];
                    want[0] = c.Red;
                    want[1] = c.Green;
                    want[2] = c.Blue;
                }
                for (int channel = 0; channel < 3; ++channel) {
                    ASSERT_NEAR(p[channel], want[channel], 1) << file.name << " at " << x << "," << y;
                }
            }
        }
    }
}

} // namespace
} // namespace vexel

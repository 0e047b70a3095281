// Reference-picture tests: each movie of tests/movies/render that has a
// reference PNG is rendered by vexel-render at high quality and compared with
// it. Rendering is deterministic, but small differences in anti-aliased edges
// and gradient rounding are allowed: every channel of every pixel within
// kChannelTolerance, and at most kMaxOffPixels of the pixels further off.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vexel {
namespace {

constexpr int kChannelTolerance = 2;
constexpr double kMaxOffPixels = 0.005;

std::string sourceDir() {
    const char* dir = std::getenv("VEXEL_SOURCE_DIR");
    return dir ? dir : VEXEL_SOURCE_DIR_FALLBACK;
}

std::string binaryDir() {
    const char* dir = std::getenv("VEXEL_BINARY_DIR");
    return dir ? dir : VEXEL_BINARY_DIR_FALLBACK;
}

std::vector<std::string> movieNames() {
    std::vector<std::string> names;
    std::stringstream list(VEXEL_RENDER_MOVIES);
    for (std::string name; std::getline(list, name, ',');) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

// A decoded picture as 8-bit RGBA rows.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

std::optional<Picture> readPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

class RenderMovie : public ::testing::TestWithParam<std::string> {};

TEST_P(RenderMovie, MatchesReferencePicture) {
    const std::string name = GetParam();
    const std::string movie = binaryDir() + "/tests/movies/render/" + name + ".qvj";
    const std::string reference = sourceDir() + "/tests/movies/render/" + name + ".png";
    const std::filesystem::path outputDir = std::filesystem::path(binaryDir()) / "tests/render_movies/actual";
    std::filesystem::create_directories(outputDir);
    const std::string actual = (outputDir / (name + ".png")).string();
    std::filesystem::remove(actual);

    const std::string command = "'" + binaryDir() + "/apps/vexel-render/vexel-render' '" + movie + "' -o '" +
                                actual + "' --quality high";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::optional<Picture> got = readPng(actual);
    std::optional<Picture> want = readPng(reference);
    ASSERT_TRUE(got.has_value()) << "cannot read " << actual;
    ASSERT_TRUE(want.has_value()) << "cannot read " << reference;
    ASSERT_EQ(got->width, want->width);
    ASSERT_EQ(got->height, want->height);

    size_t offPixels = 0;
    int worst = 0;
    for (size_t pixel = 0; pixel < got->rgba.size() / 4; ++pixel) {
        int difference = 0;
        for (size_t channel = 0; channel < 4; ++channel) {
            difference = std::max(difference,
                                  std::abs(got->rgba[pixel * 4 + channel] - want->rgba[pixel * 4 + channel]));
        }
        worst = std::max(worst, difference);
        offPixels += difference > kChannelTolerance ? 1 : 0;
    }
    const size_t pixels = static_cast<size_t>(got->width) * got->height;
    EXPECT_LE(static_cast<double>(offPixels), kMaxOffPixels * static_cast<double>(pixels))
        << offPixels << " of " << pixels << " pixels differ by more than " << kChannelTolerance
        << " (largest difference " << worst << "); the picture is " << actual;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RenderMovie);
INSTANTIATE_TEST_SUITE_P(Movies, RenderMovie, ::testing::ValuesIn(movieNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace vexel

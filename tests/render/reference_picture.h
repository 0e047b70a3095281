// Reference pictures for movie tests: reading PNG files as 8-bit RGBA, rendering a movie with
// vexel-render, and comparing a picture with its reference under the tolerance the picture tests
// share: every channel of a pixel within kChannelTolerance, and at most kMaxOffPixels of the
// pixels further off (anti-aliased edges and gradient rounding may move slightly).
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexel::reference {

constexpr int kChannelTolerance = 2;
constexpr double kMaxOffPixels = 0.005;

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

inline std::optional<Picture> readPng(const std::string& path) {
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

// Renders `movie` to the PNG `output` with vexel-render of the build tree `binaryDir`.
inline ::testing::AssertionResult renderMovie(const std::filesystem::path& binaryDir,
                                              const std::filesystem::path& movie,
                                              const std::filesystem::path& output, const std::string& quality) {
    std::filesystem::create_directories(output.parent_path());
    std::filesystem::remove(output);
    const std::string command = "'" + (binaryDir / "apps/vexel-render/vexel-render").string() + "' '" +
                                movie.string() + "' -o '" + output.string() + "' --quality " + quality;
    if (std::system(command.c_str()) != 0) {
        return ::testing::AssertionFailure() << "failed: " << command;
    }
    return ::testing::AssertionSuccess();
}

// Compares two pictures under the shared tolerance.
inline ::testing::AssertionResult matchesReference(const Picture& got, const Picture& want) {
    if (got.width != want.width || got.height != want.height) {
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << ", reference "
                                             << want.width << "x" << want.height;
    }
    size_t offPixels = 0;
    int worst = 0;
    for (size_t pixel = 0; pixel < got.rgba.size() / 4; ++pixel) {
        int difference = 0;
        for (size_t channel = 0; channel < 4; ++channel) {
            difference =
                std::max(difference, std::abs(got.rgba[pixel * 4 + channel] - want.rgba[pixel * 4 + channel]));
        }
        worst = std::max(worst, difference);
        offPixels += difference > kChannelTolerance ? 1 : 0;
    }
    const size_t pixels = static_cast<size_t>(got.width) * got.height;
    if (static_cast<double>(offPixels) > kMaxOffPixels * static_cast<double>(pixels)) {
        return ::testing::AssertionFailure() << offPixels << " of " << pixels << " pixels differ by more than "
                                             << kChannelTolerance << " (largest difference " << worst << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace vexel::reference

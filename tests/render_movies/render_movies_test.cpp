// Reference-picture tests: each movie of tests/movies/render and tests/movies/text that has a
// reference PNG is rendered by vexel-render at high quality and compared with it under the shared
// tolerance of render/reference_picture.h. The text movies convert their fonts from the
// installed DejaVu files when they are assembled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "render/reference_picture.h"

namespace vexel {
namespace {

using reference::Picture;

std::filesystem::path sourceDir() {
    const char* dir = std::getenv("VEXEL_SOURCE_DIR");
    return dir ? dir : VEXEL_SOURCE_DIR_FALLBACK;
}

std::filesystem::path binaryDir() {
    const char* dir = std::getenv("VEXEL_BINARY_DIR");
    return dir ? dir : VEXEL_BINARY_DIR_FALLBACK;
}

// "render/NAME" and "text/NAME" entries: the folder under tests/movies and the movie's name.
std::vector<std::string> movieNames() {
    std::vector<std::string> names;
    std::stringstream list(VEXEL_REFERENCE_MOVIES);
    for (std::string name; std::getline(list, name, ',');) {
        if (!name.empty()) {
            names.push_back(name);
        }
    }
    return names;
}

class ReferenceMovie : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceMovie, MatchesReferencePicture) {
    const std::string entry = GetParam();
    const std::filesystem::path movie = binaryDir() / "tests/movies" / (entry + ".qvj");
    const std::filesystem::path referencePath = sourceDir() / "tests/movies" / (entry + ".png");
    const std::filesystem::path actual = binaryDir() / "tests/render_movies/actual" / (entry + ".png");
    ASSERT_TRUE(reference::renderMovie(binaryDir(), movie, actual, "high"));

    std::optional<Picture> got = reference::readPng(actual.string());
    std::optional<Picture> want = reference::readPng(referencePath.string());
    ASSERT_TRUE(got.has_value()) << "cannot read " << actual;
    ASSERT_TRUE(want.has_value()) << "cannot read " << referencePath;
    EXPECT_TRUE(reference::matchesReference(*got, *want)) << "the picture is " << actual;
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReferenceMovie);
INSTANTIATE_TEST_SUITE_P(Movies, ReferenceMovie, ::testing::ValuesIn(movieNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '/', '_');
                             return name;
                         });

} // namespace
} // namespace vexel

// Changed bands between two pictures.
#include <gtest/gtest.h>

#include <vector>

#include "platform/common/picture_diff.h"

namespace vexel {
namespace {

TEST(PictureDiff, FindsTheChangedBands) {
    constexpr int32_t kWidth = 10;
    constexpr int32_t kHeight = 8;
    std::vector<uint32_t> before(kWidth * kHeight, 0xFFFFFFFFu);
    std::vector<uint32_t> after = before;
    EXPECT_TRUE(changedBands(before, after, kWidth, kHeight).empty()) << "nothing changed";

    after[1 * kWidth + 3] = 1;  // row 1, column 3
    after[2 * kWidth + 7] = 2;  // row 2, column 7: same band as row 1
    after[5 * kWidth + 0] = 3;  // row 5 alone, at the left edge
    after[7 * kWidth + 9] = 4;  // the last pixel
    const std::vector<WindowPixelRect> bands = changedBands(before, after, kWidth, kHeight);
    const std::vector<WindowPixelRect> expected = {{3, 1, 5, 2}, {0, 5, 1, 1}, {9, 7, 1, 1}};
    EXPECT_EQ(bands, expected);
}

TEST(PictureDiff, RefusesSizesThatDoNotMatch) {
    std::vector<uint32_t> small(4, 0);
    std::vector<uint32_t> other(4, 1);
    EXPECT_TRUE(changedBands(small, other, 3, 2).empty());
    EXPECT_TRUE(changedBands(small, other, 0, 4).empty());
    EXPECT_TRUE(changedBands(small, other, -2, -2).empty());
    EXPECT_EQ(changedBands(small, other, 2, 2), (std::vector<WindowPixelRect>{{0, 0, 2, 2}}));
}

} // namespace
} // namespace vexel

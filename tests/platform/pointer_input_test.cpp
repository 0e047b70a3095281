// Double clicks and wheel accumulation of the window hosts.
#include <gtest/gtest.h>

#include <limits>

#include "platform/common/pointer_input.h"

namespace vexel {
namespace {

TEST(DoubleClickDetector, SecondPressSoonAndNearIsADoubleClick) {
    struct Press {
        int64_t time;
        int32_t x;
        int32_t y;
        bool isDouble;
    };
    const Press presses[] = {
        {1000, 10, 10, false}, {1400, 12, 13, true},  // within 500 ms and 4 pixels
        {1450, 12, 13, false},                         // a third press starts over
        {2000, 50, 50, false}, {2501, 50, 50, false},  // 501 ms: too late
        {2600, 60, 50, false},                         // too far
        {2700, 60, 50, true},
    };
    DoubleClickDetector detector;
    for (const Press& p : presses) {
        EXPECT_EQ(detector.press(p.time, p.x, p.y), p.isDouble) << p.time;
    }
    detector.press(5000, 0, 0);
    detector.reset();
    EXPECT_FALSE(detector.press(5100, 0, 0));
}

TEST(WheelAccumulator, NotchesAreThreeLinesAndFractionsAddUp) {
    WheelAccumulator wheel;
    EXPECT_EQ(wheel.add(1.0), 3);
    EXPECT_EQ(wheel.add(-2.0), -6);
    // A smooth wheel sending tenths of a notch: nothing is lost.
    int32_t lines = 0;
    for (int i = 0; i < 10; ++i) {
        lines += wheel.add(0.1);
    }
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(wheel.add(0.2), 0);
    // Turning back drops the rest of the other direction.
    EXPECT_EQ(wheel.add(-0.34), -1);
    EXPECT_EQ(wheel.add(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(wheel.add(1.0e300), 1000000);
    EXPECT_EQ(wheel.add(0.0), 0);
}

} // namespace
} // namespace vexel

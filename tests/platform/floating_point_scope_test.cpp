// The floating-point scope of entries into the player: round to nearest with every exception
// masked inside, the caller's state back outside.
#include <gtest/gtest.h>

#include <cfenv>

#include "platform/common/floating_point_scope.h"

namespace vexel {
namespace {

TEST(FloatingPointScope, SetsRoundToNearestAndRestoresTheCaller) {
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    {
        FloatingPointScope scope;
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        volatile double third = 1.0;
        third = third / 3.0;
        EXPECT_EQ(third, 1.0 / 3.0);
    }
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    std::fesetround(FE_TONEAREST);
}

#if defined(__x86_64__)
TEST(FloatingPointScope, MasksExceptionsAndRestoresTheControlWords) {
    const unsigned saved = _mm_getcsr();
    // The caller unmasked division by zero and turned flush-to-zero on.
    _mm_setcsr((saved & ~0x0200u) | 0x8000u);
    uint16_t x87Before = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87Before));
    const uint16_t extended = 0x037F;
    __asm__ volatile("fldcw %0" : : "m"(extended));
    {
        FloatingPointScope scope;
        EXPECT_EQ(_mm_getcsr() & ~0x3Fu, FloatingPointScope::kPlayerMxcsr);
        uint16_t inside = 0;
        __asm__ volatile("fnstcw %0" : "=m"(inside));
        EXPECT_EQ(inside, FloatingPointScope::kPlayerX87ControlWord);
        volatile double zero = 0.0;
        volatile double infinite = 1.0 / zero; // masked: no trap
        EXPECT_GT(infinite, 1.0e308);
    }
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, ((saved & ~0x0200u) | 0x8000u) & ~0x3Fu);
    uint16_t after = 0;
    __asm__ volatile("fnstcw %0" : "=m"(after));
    EXPECT_EQ(after, extended);
    __asm__ volatile("fldcw %0" : : "m"(x87Before));
    _mm_setcsr(saved);
}
#endif

} // namespace
} // namespace vexel

// Number to text and the double-to-integer conversions: golden tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <limits>

#include "script/number_text.h"

namespace vexel::script {
namespace {

struct TextCase {
    double value;
    const char* text;
};

// Both numberToText and numberToTextReference must match the table. Output keeps at most 15
// significant digits, so 0.1 + 0.2 prints 0.3 and 5e-324 prints its exact value rounded to 15
// digits. Negative zero prints as 0.
TEST(NumberTextTest, GoldenTable) {
    const double inf = std::numeric_limits<double>::infinity();
    const TextCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},
        {2.0 / 3.0, "0.666666666666667"},
        {1.0 / 3.0, "0.333333333333333"},
        {0.1, "0.1"},
        {1e15, "1e+15"},
        {999999999999999.4, "999999999999999"},
        {999999999999999.5, "1000000000000000"},
        {100000000000000.5, "100000000000001"},
        {1.23456789012345e14, "123456789012345"},
        {1e-5, "0.00001"},
        {1.2e-5, "0.000012"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {9.999999999999999e-6, "1e-5"},
        {0.09999999999999999, "0.1"},
        {1e21, "1e+21"},
        {-1e21, "-1e+21"},
        {1.2345678901234568e20, "1.23456789012346e+20"},
        {9007199254740992.0, "9.00719925474099e+15"},
        {5e-324, "4.94065645841247e-324"},
        {2.2250738585072014e-308, "2.2250738585072e-308"},
        {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
        {std::nan(""), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {2147483647.0, "2147483647"},
        {-2147483647.0, "-2147483647"},
        {-2147483648.0, "-2147483648"},
        {2147483648.0, "2147483648"},
        {4294967295.0, "4294967295"},
        {-1.5, "-1.5"},
        {123.456, "123.456"},
        {-0.000123, "-0.000123"},
        {1e100, "1e+100"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(numberToText(c.value), c.text) << "value " << c.value;
        EXPECT_EQ(numberToTextReference(c.value), c.text) << "value " << c.value;
    }
}

// The fast digit path against the full exact expansion: random bit patterns, short decimals,
// powers of ten and their neighbours, subnormals.
TEST(NumberTextTest, FastPathMatchesTheExactExpansion) {
    std::vector<double> values;
    // A 64-bit xorshift with shifts 13, 7 and 17 gives a fixed, repeatable sequence from this
    // seed.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 5000; ++i) {
        double value = 0;
        const uint64_t bits = next();
        // Random bits read as a double cover every exponent; NaN and infinity patterns are
        // dropped.
        std::memcpy(&value, &bits, sizeof(value));
        if (std::isfinite(value)) {
            values.push_back(value);
        }
        // These add steps of 1/400 in [-2500, 2500), multiples of 0.1 up to 9999.9, and thirds
        // scaled by 1e-7 up to about 3.3e-5. The last range spans the switch between plain and
        // exponent notation near 1e-6.
        values.push_back(static_cast<double>(static_cast<int64_t>(next() % 2000000) - 1000000) / 400.0);
        values.push_back(static_cast<double>(next() % 100000) * 0.1);
        values.push_back(static_cast<double>(next() % 1000) / 3.0 * 1e-7);
    }
    // Each power of ten from the subnormal 1e-323 to 1e308 is tested with its two neighbouring
    // doubles, a value just under the next power where rounding carries a digit, and one and a
    // half times the power.
    for (int exponent = -323; exponent <= 308; ++exponent) {
        const double power = std::pow(10.0, exponent);
        values.push_back(power);
        values.push_back(std::nextafter(power, 0.0));
        values.push_back(std::nextafter(power, std::numeric_limits<double>::infinity()));
        values.push_back(power * 9.999999999999999);
        values.push_back(power * 1.5);
    }
    for (const double value : values) {
        // ASSERT stops at the first mismatch; the hex float shows the exact bits of the failing
        // value.
        ASSERT_EQ(numberToText(value), numberToTextReference(value)) << std::hexfloat << value;
    }
}

struct IntCase {
    double value;
    int32_t result;
};

// doubleToInt32 truncates, then wraps modulo 2^32 into the signed range. 2^31 becomes INT32_MIN,
// 2^32 - 1 becomes -1, and 4294967296.5 truncates to 2^32 and wraps to 0. Every double from 2^84
// up is a multiple of 2^32, so 1e300 gives 0.
TEST(NumberTextTest, ToInt32WrapsModulo2To32) {
    const double inf = std::numeric_limits<double>::infinity();
    const IntCase cases[] = {
        {1e20, 1661992960},
        {2147483648.0, INT32_MIN},
        {-2147483649.0, INT32_MAX},
        {4294967296.5, 0},
        {4294967295.0, -1},
        {-1.9, -1},
        {1.9, 1},
        {std::nan(""), 0},
        {inf, 0},
        {-inf, 0},
        {-0.0, 0},
        {1e300, 0},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(doubleToInt32(c.value), c.result) << "value " << c.value;
    }
}

// saturatingInt32 truncates toward zero (-2.5 to -2), clamps to the int32 limits instead of
// wrapping, and maps NaN to 0.
TEST(NumberTextTest, SaturatingTruncation) {
    const IntCase cases[] = {
        {std::nan(""), 0}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {-2.5, -2}, {2147483647.9, INT32_MAX},
    };
    for (const IntCase& c : cases) {
        EXPECT_EQ(saturatingInt32(c.value), c.result) << "value " << c.value;
    }
}

} // namespace
} // namespace vexel::script

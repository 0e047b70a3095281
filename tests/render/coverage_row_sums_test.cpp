// CoverageRowSums against a per-sample reference: random runs of random valid colours over the
// sub-rows of one output row, plus per-pixel sums, at factors 2 and 4, over a row of random
// pixels. Each sample's colour is summed one by one, the pixel's average blended over the old
// pixel with blendOver (written when opaque), and the result must match to the bit, on 32-bit
// and 16-bit rows, with rows clipped on the left.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <random>
#include <vector>

#include "render/coverage_row_sums.h"
#include "render/span_functions.h"

namespace vexel {
namespace {

WideColor randomValidColor(std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    const uint16_t alpha = static_cast<uint16_t>(byte(random) < 64 ? 255 : byte(random));
    std::uniform_int_distribution<int> lane(0, alpha);
    return WideColor{static_cast<uint16_t>(lane(random)), static_cast<uint16_t>(lane(random)),
                     static_cast<uint16_t>(lane(random)), alpha};
}

uint64_t lanes(WideColor c) { return std::bit_cast<uint64_t>(c); }

struct Case {
    int32_t shift;
    PixelFormat format;
    int32_t clipLeft;
};

TEST(CoverageRowSums, MatchesPerSampleSums) {
    const Case cases[] = {
        {2, PixelFormat::Bgra32Premultiplied, 0},
        {1, PixelFormat::Bgra32Premultiplied, 0},
        {2, PixelFormat::Bgra32Premultiplied, 5},
        {1, PixelFormat::Rgb565, 3},
        {2, PixelFormat::Rgb555, 0},
    };
    constexpr int32_t kWidth = 37;
    std::mt19937 random(4242);
    for (const Case& c : cases) {
        const int32_t factor = 1 << c.shift;
        const int32_t clipRight = kWidth;
        const int32_t subLeft = c.clipLeft * factor;
        const int32_t subRight = clipRight * factor;
        const int32_t bytes = RasterTarget::bytesPerPixel(c.format);
        const SpanFunctions& spans = spanFunctionsFor(c.format);
        CoverageRowSums sums;
        sums.setUp(subLeft, subRight, c.shift);
        for (int32_t trial = 0; trial < 200; ++trial) {
            std::vector<uint8_t> row(static_cast<size_t>(kWidth) * bytes);
            for (uint8_t& b : row) {
                b = static_cast<uint8_t>(random());
            }
            if (c.format == PixelFormat::Bgra32Premultiplied) {
                // Valid premultiplied pixels: colour lanes at most alpha.
                for (int32_t x = 0; x < kWidth; ++x) {
                    WideColor p;
                    spans.read(row.data(), x, 1, &p);
                    p.blue = std::min(p.blue, p.alpha);
                    p.green = std::min(p.green, p.alpha);
                    p.red = std::min(p.red, p.alpha);
                    spans.write(row.data(), x, 1, &p);
                }
            }
            std::vector<uint8_t> expectedRow = row;
            RasterTarget target;
            target.pixels = row.data();
            target.width = kWidth;
            target.height = 1;
            target.stride = static_cast<ptrdiff_t>(row.size());
            target.format = c.format;

            // Per-pixel sums of samples, 16-bit lanes kept apart.
            std::vector<std::array<uint32_t, 4>> reference(kWidth, {0, 0, 0, 0});
            auto addSample = [&](int32_t column, WideColor color, uint32_t times) {
                auto& s = reference[static_cast<size_t>(column / factor)];
                s[0] += color.blue * times, s[1] += color.green * times, s[2] += color.red * times,
                    s[3] += color.alpha * times;
            };
            for (int32_t subRow = 0; subRow < factor; ++subRow) {
                // Disjoint runs left to right, as a walk emits them; trials with no runs at all too.
                int32_t x = subLeft + static_cast<int32_t>(random() % 8);
                while (trial % 17 != 0 && x < subRight) {
                    const int32_t end = std::min(subRight, x + 1 + static_cast<int32_t>(random() % 24));
                    if (random() % 4 != 0) {
                        const WideColor color = randomValidColor(random);
                        sums.addRun(x, end, lanes(color));
                        for (int32_t column = x; column < end; ++column) {
                            addSample(column, color, 1);
                        }
                    }
                    x = end + static_cast<int32_t>(random() % 6);
                }
            }
            // Samples the caller sums itself (runs whose colour depends on the pixel), within the
            // room the runs above left: one covered sample column of an uncovered sub-row is
            // enough to stay inside a pixel's 16 samples, so give every such pixel at most one.
            if (trial % 3 == 0) {
                const int32_t pixel = c.clipLeft + static_cast<int32_t>(random() % (clipRight - c.clipLeft));
                uint32_t covered = 0;
                for (uint32_t lane : reference[static_cast<size_t>(pixel)]) {
                    covered = std::max(covered, lane);
                }
                if (covered == 0) {
                    const WideColor color = randomValidColor(random);
                    const uint32_t columns = 1 + static_cast<uint32_t>(random() % (factor * factor));
                    sums.addToPixel(pixel, lanes(color) * columns);
                    auto& s = reference[static_cast<size_t>(pixel)];
                    s[0] += color.blue * columns, s[1] += color.green * columns, s[2] += color.red * columns,
                        s[3] += color.alpha * columns;
                }
            }
            sums.resolve(target, spans, row.data());

            for (int32_t px = 0; px < kWidth; ++px) {
                const auto& s = reference[static_cast<size_t>(px)];
                const int32_t shift = 2 * c.shift;
                const WideColor average{static_cast<uint16_t>(s[0] >> shift), static_cast<uint16_t>(s[1] >> shift),
                                        static_cast<uint16_t>(s[2] >> shift), static_cast<uint16_t>(s[3] >> shift)};
                if (average == WideColor{}) {
                    continue;
                }
                if (average.isOpaque()) {
                    spans.write(expectedRow.data(), px, 1, &average);
                } else {
                    blendSpanOver(spans, expectedRow.data(), px, 1, &average);
                }
            }
            ASSERT_EQ(row, expectedRow) << "shift " << c.shift << " format " << static_cast<int>(c.format)
                                        << " trial " << trial;
        }
    }
}

} // namespace
} // namespace vexel

// Per-pixel sample sums of an anti-aliased row and their resolution into pixels.
#include "render/coverage_row_sums.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vexel {

namespace {

// Selects the low byte of each 16-bit lane.
constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull;

// Lane k's low byte becomes byte k of the 32-bit pixel.
uint32_t packLanes(uint64_t lanes) {
    return static_cast<uint32_t>((lanes & 0xFF) | ((lanes >> 8) & 0xFF00) | ((lanes >> 16) & 0xFF0000) |
                                 ((lanes >> 24) & 0xFF000000));
}

// Each pixel byte becomes a 16-bit lane of its own, the inverse of packLanes.
uint64_t unpackLanes(uint32_t pixel) {
    const uint64_t p = pixel;
    return (p & 0xFF) | ((p & 0xFF00) << 8) | ((p & 0xFF0000) << 16) | ((p & 0xFF000000) << 24);
}

} // namespace

// The differences get one slot past the last column for a run's end; the pixel count is columns >>
// shift, truncated.
void CoverageRowSums::setUp(int32_t subLeft, int32_t subRight, int32_t shift) {
    m_subLeft = subLeft;
    m_shift = shift;
    const size_t columns = static_cast<size_t>(std::max(subRight - subLeft, 0));
    m_differences.assign(columns + 1, 0);
    m_pixels.assign(columns >> shift, 0);
    m_firstColumn = SIZE_MAX;
    m_endColumn = 0;
}

void CoverageRowSums::resolve(const RasterTarget& target, const SpanFunctions& spans, uint8_t* row) {
    // Nothing was added since the last resolve.
    if (m_endColumn == 0) {
        return;
    }
    const size_t pixelCount = m_pixels.size();
    const size_t firstPixel = m_firstColumn >> m_shift;
    const size_t endPixel = std::min(pixelCount, (m_endColumn >> m_shift) + 1);
    const int32_t pixelLeft = m_subLeft >> m_shift;
    // The average of 2^(2 shift) samples: each lane shifted, the bits that came down from the
    // lane above masked off.
    const int32_t averageShift = 2 * m_shift;
    // At shift 2, averageShift is 4 and each lane keeps 0x0FFF, masking bits that shifted down
    // from the lane above.
    const uint64_t laneMask = 0xFFFFull >> averageShift;
    const uint64_t averageMask = laneMask | (laneMask << 16) | (laneMask << 32) | (laneMask << 48);
    const bool direct = target.is32Bit();
    uint32_t* pixels32 = reinterpret_cast<uint32_t*>(row) + pixelLeft;
    uint64_t* differences = m_differences.data();
    // Sum of all differences left of this pixel: the colour of the column just before it.
    uint64_t running = 0;
    for (size_t p = firstPixel; p < endPixel; ++p) {
        uint64_t* d = differences + (p << m_shift);
        uint64_t sum = m_pixels[p];
        m_pixels[p] = 0;
        if (m_shift == 2) {
            const uint64_t d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3];
            // Column k's colour is running + d0 + ... + dk, so the four columns together weigh d0
            // four times down to d3 once.
            sum += 4 * running + 4 * d0 + 3 * d1 + 2 * d2 + d3;
            running += d0 + d1 + d2 + d3;
            // Differences and pixel sums are zeroed as they are read, leaving the row clear for
            // the next one.
            d[0] = d[1] = d[2] = d[3] = 0;
        } else {
            const uint64_t d0 = d[0], d1 = d[1];
            sum += 2 * running + 2 * d0 + d1;
            running += d0 + d1;
            d[0] = d[1] = 0;
        }
        // At shift 2, 16 samples of 255 sum to 4080, and 4080 >> 4 = 255.
        const uint64_t average = (sum >> averageShift) & averageMask;
        // An all-zero average is fully transparent and leaves the pixel untouched.
        if (average == 0) {
            continue;
        }
        const uint64_t alpha = average >> 48;
        if (direct) {
            if (alpha >= 255) {
                pixels32[p] = packLanes(average);
            } else {
                // Over the pixel: lane + (pixel lane x (256 - alpha)) >> 8, as blendOver gives for
                // a valid colour (the average of valid colours is valid).
                const uint64_t below = unpackLanes(pixels32[p]);
                // Each 8-bit lane times at most 256 fits its 16-bit lane; shifting by 8 and
                // masking keeps only that lane's result.
                pixels32[p] = packLanes(average + (((below * (256 - alpha)) >> 8) & kLowBytes));
            }
            continue;
        }
        // The packed lanes are taken bit for bit as a WideColor.
        const WideColor color = std::bit_cast<WideColor>(average);
        const int32_t x = pixelLeft + static_cast<int32_t>(p);
        if (alpha >= 255) {
            spans.write(row, x, 1, &color);
        } else {
            blendSpanOver(spans, row, x, 1, &color);
        }
    }
    // Clears the past-the-end slot, which the per-pixel loop does not reach when the row ends on a
    // pixel boundary.
    m_differences[m_endColumn] = 0;
    m_firstColumn = SIZE_MAX;
    m_endColumn = 0;
}

} // namespace vexel

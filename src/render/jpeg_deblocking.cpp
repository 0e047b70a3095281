// Deblocking filter and YCbCr conversion for JPEG planes.
#include "render/jpeg_deblocking.h"

#include <algorithm>
#include <cstring>

namespace vexel {

// The limit is strength / 4 clamped to 0..127; for strength 100 it is 25, so t(10) = 10, t(30) =
// 50 - 30 = 20 and t(60) = 0.
DeblockingCorrection::DeblockingCorrection(int64_t strength)
    : m_limit(static_cast<int32_t>(std::clamp<int64_t>(strength / 4, 0, 127))) {
    // Only -255..255 are filled; entry 0 (x = -256) stays 0, as operator() gives outside the
    // table.
    for (int32_t x = -kRange + 1; x < kRange; ++x) {
        const int32_t magnitude = x < 0 ? -x : x;
        int32_t result = 0;
        if (magnitude < m_limit) {
            result = magnitude;
        } else if (magnitude < 2 * m_limit) {
            result = 2 * m_limit - magnitude;
        }
        m_table[static_cast<size_t>(x + kRange)] = static_cast<int16_t>(x < 0 ? -result : result);
    }
}

// With p = 256 (1.0) and 64 entries of 16, the sum is 1024, so s = 256 x 1024 / 16384 = 16.
int64_t deblockingStrength(uint32_t p, const uint16_t* quantTable) {
    if (quantTable == nullptr) {
        return 0;
    }
    int64_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        sum += quantTable[i];
    }
    return static_cast<int64_t>(p) * sum / 16384;
}

namespace {

inline void filterBoundary(const uint8_t* in, uint8_t* out, int64_t step,
                           const DeblockingCorrection& correction) {
    int32_t w[14];
    for (int i = 0; i < 14; ++i) {
        w[i] = in[(i - 7) * step];
    }
    // w[7 + k] is w(k).
    int equalPairs = 0;
    // Seven neighbour pairs from w(-4) to w(3) are compared; six or more equal pairs mark a flat
    // area.
    for (int k = -4; k < 3; ++k) {
        equalPairs += w[7 + k] == w[7 + k + 1] ? 1 : 0;
    }
    if (equalPairs < 6) {
        // For w(-2) = w(-1) = 10 and w(0) = w(1) = 20 the step is (30 + 10 - 20 + 4) >> 3 = 3,
        // giving 13 and 17.
        const int32_t delta = correction((3 * (w[7] - w[6]) + w[5] - w[8] + 4) >> 3);
        out[-1 * step] = static_cast<uint8_t>(std::clamp(w[6] + delta, 0, 255));
        out[0] = static_cast<uint8_t>(std::clamp(w[7] - delta, 0, 255));
        return;
    }
    // A flat area: each of w(-4) .. w(3) becomes the mean of the 7 samples centred on it, the
    // sample itself counted twice.
    int32_t window = w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6]; // the 7 samples around w(-4)
    for (int k = -4; k < 4; ++k) {
        out[k * step] = static_cast<uint8_t>((window + w[7 + k] + 4) >> 3);
        if (k < 3) {
            // The window gains w(k + 4) and drops w(k - 3); the last step would read past w(6), so
            // it is skipped.
            window += w[7 + k + 4] - w[7 + k - 3];
        }
    }
}

} // namespace

void deblockBoundary(const uint8_t* in, uint8_t* out, int64_t step, const DeblockingCorrection& correction) {
    filterBoundary(in, out, step, correction);
}

void deblockPlane(const SamplePlane& plane, const DeblockingCorrection& correction, uint8_t* scratch) {
    const size_t bytes = static_cast<size_t>(plane.stride * plane.height);
    // Boundaries between columns 8k - 1 and 8k, then between rows.
    std::memcpy(scratch, plane.samples, bytes);
    for (int32_t y = 0; y < plane.height; ++y) {
        const uint8_t* in = scratch + y * plane.stride;
        uint8_t* out = plane.samples + y * plane.stride;
        // Only interior boundaries: an 8-wide plane has none.
        for (int32_t x = 8; x + 8 <= plane.width; x += 8) {
            filterBoundary(in + x, out + x, 1, correction);
        }
    }
    // Refreshing the copy makes the row pass read the column pass's output.
    std::memcpy(scratch, plane.samples, bytes);
    for (int32_t y = 8; y + 8 <= plane.height; y += 8) {
        for (int32_t x = 0; x < plane.width; ++x) {
            filterBoundary(scratch + y * plane.stride + x, plane.samples + y * plane.stride + x, plane.stride,
                           correction);
        }
    }
}

} // namespace vexel

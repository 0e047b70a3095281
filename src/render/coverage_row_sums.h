// CoverageRowSums: the per-pixel sample sums of one anti-aliased output row. A run of a sub-row
// whose visible stack is all solid colours has one colour over its whole extent, so instead of
// being kept as a coverage interval it is added to a difference row (its colour at its first
// sub-pixel column, minus its colour at its end), which costs two additions whatever its length.
// Runs of other stacks add their per-pixel sums directly. Resolving the row turns the differences
// into per-column colours, sums each pixel's factor x factor samples and writes the average: the
// same value, to the bit, as summing every sample's colour one by one.
//
// Sums are four 16-bit lanes (blue, green, red, alpha) in one 64-bit word. A pixel's sum of at
// most 16 samples of at most 255 stays below 2^12 a lane, so lanes never carry; the differences
// may wrap modulo 2^64 on the way, but every prefix is a true sum again.
#pragma once

#include <cstdint>
#include <vector>

#include "render/raster_target.h"
#include "render/span_functions.h"

namespace vexel {

class CoverageRowSums {
public:
    // Sizes the row for the sub-pixel columns [subLeft, subRight) at 2^shift sub-pixels a pixel.
    // Clears everything.
    void setUp(int32_t subLeft, int32_t subRight, int32_t shift);

    // Adds `lanes` (a valid premultiplied colour, packed) to every sample of sub-columns [x0, x1)
    // of one sub-row; x0 < x1 inside the row.
    void addRun(int32_t x0, int32_t x1, uint64_t lanes) {
        const size_t first = static_cast<size_t>(x0 - m_subLeft);
        const size_t end = static_cast<size_t>(x1 - m_subLeft);
        m_differences[first] += lanes;
        m_differences[end] -= lanes;
        m_firstColumn = first < m_firstColumn ? first : m_firstColumn;
        m_endColumn = end > m_endColumn ? end : m_endColumn;
    }
    // Adds a sum of samples (packed lanes) to one pixel.
    void addToPixel(int32_t pixel, uint64_t lanes) {
        const size_t index = static_cast<size_t>(pixel - (m_subLeft >> m_shift));
        m_pixels[index] += lanes;
        const size_t first = index << m_shift;
        const size_t end = (index + 1) << m_shift;
        m_firstColumn = first < m_firstColumn ? first : m_firstColumn;
        m_endColumn = end > m_endColumn ? end : m_endColumn;
    }
    bool empty() const { return m_endColumn == 0; }

    // Writes every pixel with samples to `row` (pixels averaged over the factor x factor samples:
    // opaque averages replace the pixel, others are blended over it) and clears the sums.
    void resolve(const RasterTarget& target, const SpanFunctions& spans, uint8_t* row);

private:
    int32_t m_subLeft = 0;
    int32_t m_shift = 2;
    // One word per sub-pixel column (plus one past the end), and one per pixel.
    std::vector<uint64_t> m_differences;
    std::vector<uint64_t> m_pixels;
    // Columns touched since the last resolve (relative to subLeft; end 0 = none).
    size_t m_firstColumn = SIZE_MAX;
    size_t m_endColumn = 0;
};

} // namespace vexel

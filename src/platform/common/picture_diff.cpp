/*
 * Compares two equally sized pixel buffers row by row and turns each run of consecutive differing
 * rows into one rectangle covering the union of their changed columns, so the rectangles come out
 * top to bottom and never share a row.
 */
#include "platform/common/picture_diff.h"

#include <algorithm>
#include <cstring>

namespace vexel {

std::vector<WindowPixelRect> changedBands(std::span<const uint32_t> before, std::span<const uint32_t> after,
                                          int32_t width, int32_t height) {
    std::vector<WindowPixelRect> bands;
    if (width <= 0 || height <= 0) {
        return bands;
    }
    const size_t rowPixels = static_cast<size_t>(width);
    const size_t rows = static_cast<size_t>(height);
    // The division test rejects sizes whose pixel count would overflow size_t before the spans are
    // checked against that count.
    if (rows > SIZE_MAX / rowPixels || before.size() < rowPixels * rows || after.size() < rowPixels * rows) {
        return bands;
    }
    bool open = false;
    WindowPixelRect band;
    int32_t bandRight = 0;
    for (size_t y = 0; y < rows; ++y) {
        const uint32_t* a = before.data() + y * rowPixels;
        const uint32_t* b = after.data() + y * rowPixels;
        if (std::memcmp(a, b, rowPixels * sizeof(uint32_t)) == 0) {
            if (open) {
                band.width = bandRight - band.x;
                bands.push_back(band);
                open = false;
            }
            continue;
        }
        // Both scans stop inside the row, since memcmp has just found a difference there.
        size_t left = 0;
        while (a[left] == b[left]) {
            ++left;
        }
        size_t right = rowPixels;
        while (a[right - 1] == b[right - 1]) {
            --right;
        }
        if (!open) {
            band = WindowPixelRect{static_cast<int32_t>(left), static_cast<int32_t>(y), 0, 0};
            bandRight = static_cast<int32_t>(right);
            open = true;
        } else {
            band.x = std::min(band.x, static_cast<int32_t>(left));
            bandRight = std::max(bandRight, static_cast<int32_t>(right));
        }
        // For example, row 2 differing in columns 5..9 (left 5, right 10) and row 3 in columns
        // 3..6 (left 3, right 7) give x 3, y 2, width 10 - 3 = 7, height 2.
        band.height = static_cast<int32_t>(y) - band.y + 1;
    }
    if (open) {
        band.width = bandRight - band.x;
        bands.push_back(band);
    }
    return bands;
}

} // namespace vexel

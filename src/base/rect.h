// Rectangle in twips, as movie files store it.
#pragma once

#include <cstdint>

namespace vexel {

struct Rect {
    // A rectangle whose xmin holds this value is empty.
    static constexpr int32_t kEmptyValue = 0x7FFFFFF;
    // Bounds of the rectangle that stands for the whole plane.
    static constexpr int32_t kPlaneMin = -4194304;
    static constexpr int32_t kPlaneMax = 4194303;

    int32_t xmin = kEmptyValue;
    int32_t xmax = kEmptyValue;
    int32_t ymin = kEmptyValue;
    int32_t ymax = kEmptyValue;

    static constexpr Rect empty() { return Rect{}; }
    static constexpr Rect plane() { return Rect{kPlaneMin, kPlaneMax, kPlaneMin, kPlaneMax}; }
    static constexpr Rect fromEdges(int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
        return Rect{xmin, xmax, ymin, ymax};
    }

    constexpr bool isEmpty() const { return xmin == kEmptyValue; }
    // Width and height in twips, computed in 64 bits since hostile records may span the whole int32 range.
    constexpr int64_t width() const { return isEmpty() ? 0 : static_cast<int64_t>(xmax) - xmin; }
    constexpr int64_t height() const { return isEmpty() ? 0 : static_cast<int64_t>(ymax) - ymin; }

    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

} // namespace vexel

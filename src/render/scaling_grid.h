// ScalingGrid: how a shape drawn with a scaling grid maps its points. The grid rectangle (in
// the shape's twips) cuts the plane into nine regions; each region has its own matrix from
// twips to device sub-pixels. The display code derives the nine matrices from the grid and the
// instance's scale; shape parsing only classifies points and maps them.
#pragma once

#include <array>
#include <cstdint>

#include "base/matrix.h"
#include "base/rect.h"

namespace vexel {

struct ScalingGrid {
    Rect grid;
    // Row by row from the top-left region: index = row * 3 + column.
    std::array<Matrix, 9> regionMatrices;
    // The combined outer matrix, used to scale line widths.
    Matrix outerMatrix;

    const Matrix& matrixFor(int64_t x, int64_t y) const {
        const int column = x < grid.xmin ? 0 : (x > grid.xmax ? 2 : 1);
        const int row = y < grid.ymin ? 0 : (y > grid.ymax ? 2 : 1);
        return regionMatrices[static_cast<size_t>(row * 3 + column)];
    }
};

} // namespace vexel

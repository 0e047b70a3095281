// The matrix and colour-transform fields of placements (at, scale, rotate, skew, matrix, cxform),
// shared with directive sets whose records carry the same fields (button records).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/color_transform.h"
#include "base/matrix.h"

namespace vexel::assembler {

class Arguments;

struct TransformFields {
    // The matrix fields as given; buildTransformMatrix turns them into `matrix`.
    bool anyMatrixField = false;
    std::optional<double> scaleX, scaleY, rotate, skewX, skewY;
    std::optional<std::array<double, 4>> terms;
    int32_t tx = 0;
    int32_t ty = 0;
    Matrix matrix;

    bool hasColorTransform = false;
    ColorTransform colorTransform;
    bool colorTransformHasAlpha = false;
};

enum class TransformFieldResult { NotThisField, Read, Failed };

// Reads one matrix field or one `cxform` field at the cursor; NotThisField leaves the cursor
// where it was, Failed follows a reported error.
TransformFieldResult readTransformField(Arguments& args, TransformFields& fields);

// Builds `fields.matrix` from the matrix fields read (the identity when none); false after an error.
bool buildTransformMatrix(Arguments& args, TransformFields& fields);

} // namespace vexel::assembler

// ActiveEdge: an edge crossing the current sub-row of a band, with the state that steps it from
// row to row. Every step is integer arithmetic in 64 bits, and an edge set up at row y has the
// same state as one set up earlier and stepped to row y, so bands that start mid-edge draw
// exactly what a single band would.
#pragma once

#include <cstdint>

#include "render/raster_frame.h"

namespace vexel {

struct ActiveEdge {
    enum Mode : uint8_t {
        kVertical = 0,
        kLine = 1,
        // Curve stepped in halves of a row, x interpolated between the two steps around the row.
        // (Taking the first step at or below the row instead, as one might at 2x2 and 4x4
        // sampling, puts flat curve pieces several sub-pixels off.)
        kCurveExactRow = 3,
    };

    // Lines: x in 16.16. Curves: x and y accumulators in 40.24.
    int64_t x = 0;
    int64_t y = 0;
    // Lines: x increment per row (16.16). Curves: first and second differences (40.24).
    int64_t dx = 0;
    int64_t dy = 0;
    int64_t ddx = 0;
    int64_t ddy = 0;
    // Curves: the step before the current one.
    int64_t previousX = 0;
    int64_t previousY = 0;
    // Lines: the start in 16.16 and its row.
    int64_t lineStartX = 0;
    int32_t lineStartRow = 0;
    int32_t stepsLeft = 0;
    int32_t endX = 0;
    int32_t endY = 0;

    // Current x in whole sub-pixels.
    int32_t xi = 0;
    // The edge leaves the active list before this row.
    int32_t lastRow = 0;
    uint32_t slot0 = kNoSlot;
    uint32_t slot1 = kNoSlot;
    // Index of the frame edge.
    int32_t id = 0;
    int8_t direction = 1;
    EdgeRule rule = EdgeRule::TwoSided;
    uint8_t mode = kVertical;
    uint8_t category = FrameEdge::kComplex;

    // Sets the edge up at `row` (edge.y0 <= row < edge.y1).
    void setUp(const FrameEdge& edge, int32_t edgeId, int32_t row);
    // Moves the edge to `row` (later than its current row).
    void advanceTo(int32_t row);

private:
    void stepCurveTo(int32_t row);
    void updateCurveX(int32_t row);
};

} // namespace vexel

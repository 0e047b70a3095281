// ActiveEdge: an edge crossing the current sub-row of a band, with the state that steps it from
// row to row. Lines step by a 16.16 increment. A curve is cut into chords, each short enough that
// the curve strays from it (shifted to the middle of the piece's bow) by at most kCurveTolerance
// sub-pixels horizontally at every row it spans, and each chord is stepped like a line. The cuts
// are a function of the edge alone and a row's x is computed from its chord's start, so an edge
// set up at row y has the same state as one set up earlier and stepped to row y: bands that start
// mid-edge draw exactly what a single band would.
#pragma once

#include <climits>
#include <cstdint>

#include "render/raster_frame.h"

namespace vexel {

struct ActiveEdge {
    enum Mode : uint8_t {
        kVertical = 0,
        kLine = 1,
        // A quadratic stepped chord by chord.
        kCurve = 2,
    };

    // Largest horizontal distance, in sub-pixels, between a curve and its chord at any row.
    static constexpr double kCurveTolerance = 1.0 / 4;
    // Curve parameter units: chords are dyadic intervals of t, at least 2^-kCurveLevels long.
    static constexpr int32_t kCurveLevels = 16;

    // x at row `startRow` (16.16) and its increment per row: the line, or the current chord.
    int64_t startX = 0;
    int64_t dx = 0;
    int32_t startRow = 0;
    // The chord stops applying at this row (lines: never).
    int32_t chordEndRow = INT32_MAX;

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

    // Curves: the quadratic as P(t) = p0 + b t + a t^2, the end of the current chord (in units of
    // 2^-kCurveLevels) and the point there.
    uint32_t chordEnd = 0;
    double x0 = 0, y0 = 0, bx = 0, by = 0, ax = 0, ay = 0;
    double endX = 0, endY = 0;

    // Sets the edge up at `row` (edge.y0 <= row < edge.y1).
    void setUp(const FrameEdge& edge, int32_t edgeId, int32_t row);
    // Moves the edge to `row` (later than its current row, before lastRow).
    void advanceTo(int32_t row) {
        if (mode == kVertical) {
            return;
        }
        if (row >= chordEndRow) {
            nextChord(row);
        }
        updateX(row);
    }

private:
    void updateX(int32_t row) {
        const int64_t x = startX + (static_cast<int64_t>(row) - startRow) * dx;
        xi = roundX(x);
    }
    // Round to nearest of a 16.16 value; integer x positions stay far inside int32 whatever the
    // coordinates (everything beyond the target is clipped later).
    static int32_t roundX(int64_t x16) {
        constexpr int64_t kLimit = int64_t{1} << 30;
        const int64_t x = (x16 + 0x8000) >> 16;
        return static_cast<int32_t>(x < -kLimit ? -kLimit : x > kLimit ? kLimit : x);
    }
    // Takes chords until one spans `row`.
    void nextChord(int32_t row);
    // The curve parameter within [low, high] where y reaches rowY.
    double crossingIn(double low, double high, double rowY) const;
};

} // namespace vexel

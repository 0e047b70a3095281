// Small vector arithmetic for building stroke outlines. Outline geometry is computed in double
// precision from the integer path points and rounded to whole sub-pixels only when an edge is
// emitted, so every outline point is rounded exactly once and neighbouring edges meet.
#pragma once

#include <algorithm>
#include <cmath>

namespace vexel {

struct StrokePoint {
    double x = 0;
    double y = 0;

    friend StrokePoint operator+(StrokePoint a, StrokePoint b) { return {a.x + b.x, a.y + b.y}; }
    friend StrokePoint operator-(StrokePoint a, StrokePoint b) { return {a.x - b.x, a.y - b.y}; }
    friend StrokePoint operator*(StrokePoint a, double s) { return {a.x * s, a.y * s}; }
    friend StrokePoint operator-(StrokePoint a) { return {-a.x, -a.y}; }
    friend bool operator==(StrokePoint a, StrokePoint b) { return a.x == b.x && a.y == b.y; }
};

inline double dot(StrokePoint a, StrokePoint b) {
    return a.x * b.x + a.y * b.y;
}
// Positive when b turns counter-clockwise from a in x-right, y-second axes (which is clockwise on
// a y-down screen); outlines in this code are built so that their inside winds positively.
inline double cross(StrokePoint a, StrokePoint b) {
    return a.x * b.y - a.y * b.x;
}
inline double length(StrokePoint a) {
    return std::hypot(a.x, a.y);
}
inline StrokePoint midpoint(StrokePoint a, StrokePoint b) {
    return {0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
}
// The vector turned a quarter turn in the positive sense.
inline StrokePoint perpendicular(StrokePoint a) {
    return {-a.y, a.x};
}
inline bool isFinite(StrokePoint a) {
    return std::isfinite(a.x) && std::isfinite(a.y);
}

// Unit vector along a; a must not be zero.
inline StrokePoint unit(StrokePoint a) {
    const double l = length(a);
    return {a.x / l, a.y / l};
}

// The cheap distance estimate used for the curve tests: max + min / 2 of the coordinate
// differences (at most 12% above the true distance).
inline double approximateDistance(StrokePoint a, StrokePoint b) {
    const double dx = std::fabs(a.x - b.x);
    const double dy = std::fabs(a.y - b.y);
    return std::max(dx, dy) + std::min(dx, dy) / 2;
}

// A quadratic curve (or, with straight set, the line from p0 to p1).
struct StrokeQuad {
    StrokePoint p0;
    StrokePoint c;
    StrokePoint p1;

    StrokePoint at(double t) const {
        const double u = 1 - t;
        return p0 * (u * u) + c * (2 * t * u) + p1 * (t * t);
    }
    // The two halves at t = 1/2.
    void split(StrokeQuad& first, StrokeQuad& second) const { splitAt(0.5, first, second); }
    void splitAt(double t, StrokeQuad& first, StrokeQuad& second) const {
        const StrokePoint c0 = p0 + (c - p0) * t;
        const StrokePoint c1 = c + (p1 - c) * t;
        const StrokePoint m = c0 + (c1 - c0) * t;
        first = {p0, c0, m};
        second = {m, c1, p1};
    }
    // The parameter in (0, 1) where the curve turns back in y, or 0 when it is y-monotonic.
    double yTurn() const {
        const double denominator = p0.y - 2 * c.y + p1.y;
        if (denominator == 0) {
            return 0;
        }
        const double t = (p0.y - c.y) / denominator;
        return t > 0 && t < 1 ? t : 0;
    }
    // Direction of travel at the start and the end (the chord where the control point sits on an end).
    StrokePoint startDirection() const { return c == p0 ? p1 - p0 : c - p0; }
    StrokePoint endDirection() const { return c == p1 ? p1 - p0 : p1 - c; }
};

} // namespace vexel

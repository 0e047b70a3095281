// Curve splitting, range clipping and storing of edge records.
#include "render/edge_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "render/fill_style.h"

namespace vexel {
namespace {

struct PointD {
    double x;
    double y;
};

struct QuadD {
    PointD p0, c, p1;

    PointD at(double t) const {
        const double u = 1.0 - t;
        return PointD{u * u * p0.x + 2.0 * t * u * c.x + t * t * p1.x, u * u * p0.y + 2.0 * t * u * c.y + t * t * p1.y};
    }
    // Derivative at t.
    PointD slope(double t) const {
        const double u = 1.0 - t;
        return PointD{2.0 * (u * (c.x - p0.x) + t * (p1.x - c.x)), 2.0 * (u * (c.y - p0.y) + t * (p1.y - c.y))};
    }
};

// Root of a monotonic function on [lo, hi]: the t where value(t) reaches target.
template <typename Value>
double bisect(double lo, double hi, double target, Value value) {
    const bool rising = value(hi) >= value(lo);
    for (int i = 0; i < 64; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((value(mid) < target) == rising) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

int64_t roundToInt64(double value, int64_t lower, int64_t upper) {
    if (!(value >= static_cast<double>(lower))) {
        return lower;
    }
    if (value >= static_cast<double>(upper)) {
        return upper;
    }
    return std::llround(value);
}

// Inside the builder coordinates carry 8 fraction bits, so repeated halving does not drift
// from the curve; they are rounded once, when stored. Rounding is monotonic, so y-monotonic
// pieces stay y-monotonic.
constexpr int kFractionBits = 8;
constexpr int64_t kOne = int64_t{1} << kFractionBits;

int64_t roundToWhole(int64_t value) {
    return (value + kOne / 2) >> kFractionBits;
}

// Rounded 16.16 interpolation from a to b.
int64_t lerp16(int64_t a, int64_t b, int64_t t) {
    return a + (((b - a) * t + 0x8000) >> 16);
}

bool usesBoundsRect(const FillStyle* style) {
    return style != nullptr && (style->kind == FillKind::Bitmap || style->kind == FillKind::Gradient);
}

void unite(Rect& rect, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
    if (rect.isEmpty()) {
        rect = Rect::fromEdges(xmin, xmax, ymin, ymax);
        return;
    }
    rect.xmin = std::min(rect.xmin, xmin);
    rect.xmax = std::max(rect.xmax, xmax);
    rect.ymin = std::min(rect.ymin, ymin);
    rect.ymax = std::max(rect.ymax, ymax);
}

} // namespace

EdgeBuilder::EdgeBuilder(EdgeList& list, uint8_t rootVersion) : m_list(list), m_rootVersion(rootVersion) {}

void EdgeBuilder::setCoordinateLimit(int32_t limit) {
    m_limit = std::clamp(limit, kMaxPieceExtent, kMaxCoordinateLimit);
}

bool EdgeBuilder::addEdge(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1, EdgeShape shape) {
    if (m_failed) {
        return false;
    }
    const Quad q{int64_t{x0} * kOne, int64_t{y0} * kOne, int64_t{cx} * kOne,
                 int64_t{cy} * kOne, int64_t{x1} * kOne, int64_t{y1} * kOne};
    if (m_pathOutput == PathOutput::On) {
        addPathEdge(q, shape);
    } else if (shape == EdgeShape::Curve) {
        addCurve(q, 0);
    } else {
        addMonotonic(q, shape, 0);
    }
    return !m_failed;
}

// Makes a curve y-monotonic: a control point just beyond the end rows is snapped onto them
// (rounding noise); one further out is split at the curve's turning point.
void EdgeBuilder::addCurve(Quad q, int depth) {
    const int64_t top = std::min(q.y0, q.y1);
    const int64_t bottom = std::max(q.y0, q.y1);
    bool split = false;
    if (q.cy < top) {
        if (top - q.cy < 3 * kOne) {
            q.cy = top;
        } else {
            split = true;
        }
    } else if (q.cy > bottom) {
        if (q.cy - bottom < 3 * kOne) {
            q.cy = bottom;
        } else {
            split = true;
        }
    }
    if (!split) {
        addMonotonic(q, EdgeShape::Curve, depth);
        return;
    }
    // t = (y0 - cy) / (y0 + y1 - 2 cy) in 16.16, rounded; numerator and denominator share a sign.
    const int64_t numerator = q.y0 - q.cy;
    const int64_t denominator = q.y0 + q.y1 - 2 * q.cy;
    int64_t t = ((numerator << 16) + denominator / 2) / denominator;
    t = std::clamp<int64_t>(t, 0, 0x10000);
    const int64_t c0x = lerp16(q.x0, q.cx, t);
    const int64_t c0y = lerp16(q.y0, q.cy, t);
    const int64_t c1x = lerp16(q.cx, q.x1, t);
    const int64_t c1y = lerp16(q.cy, q.y1, t);
    const int64_t mx = lerp16(c0x, c1x, t);
    const int64_t my = lerp16(c0y, c1y, t);
    addMonotonic(Quad{q.x0, q.y0, c0x, c0y, mx, my}, EdgeShape::Curve, depth + 1);
    addMonotonic(Quad{mx, my, c1x, c1y, q.x1, q.y1}, EdgeShape::Curve, depth + 1);
}

void EdgeBuilder::addMonotonic(Quad q, EdgeShape shape, int depth) {
    if (m_failed || depth > kMaxDepth) {
        return;
    }
    int8_t direction = 1;
    if (q.y1 < q.y0) {
        std::swap(q.x0, q.x1);
        std::swap(q.y0, q.y1);
        direction = -1;
    }
    // Rounding in the turning-point split can leave the control row a step outside the ends.
    q.cy = std::clamp(q.cy, q.y0, q.y1);
    const int64_t lower = -int64_t{m_limit} * kOne;
    const int64_t upper = (int64_t{m_limit} - 1) * kOne;
    auto inRange = [&](int64_t v) { return v >= lower && v <= upper; };
    if (inRange(q.x0) && inRange(q.y0) && inRange(q.cx) && inRange(q.cy) && inRange(q.x1) && inRange(q.y1)) {
        addInRange(q, shape, direction, depth);
    } else {
        clipToLimit(q, shape, direction);
    }
}

// The piece (top to bottom, y-monotonic) reaches beyond the limit: cut it at the margin rows
// and columns; what lies beyond a margin row is dropped, what lies beyond a margin column
// becomes a vertical edge on it.
void EdgeBuilder::clipToLimit(const Quad& q, EdgeShape shape, int8_t direction) {
    const double low = marginLow();
    const double high = marginHigh();
    constexpr double kScale = 1.0 / static_cast<double>(kOne);
    QuadD curve{{static_cast<double>(q.x0) * kScale, static_cast<double>(q.y0) * kScale},
                {static_cast<double>(q.cx) * kScale, static_cast<double>(q.cy) * kScale},
                {static_cast<double>(q.x1) * kScale, static_cast<double>(q.y1) * kScale}};
    if (curve.p1.y < low || curve.p0.y > high || q.y0 == q.y1) {
        return;
    }
    if (shape == EdgeShape::Straight) {
        // A line as a quadratic whose control point is its midpoint, so t runs evenly along it.
        curve.c = PointD{0.5 * (curve.p0.x + curve.p1.x), 0.5 * (curve.p0.y + curve.p1.y)};
    }
    auto yAt = [&](double t) { return curve.at(t).y; };
    auto xAt = [&](double t) { return curve.at(t).x; };

    // Breakpoints along t: the margin rows, the turning point in x, the margin columns.
    std::array<double, 8> cuts{};
    int count = 0;
    const double tStart = curve.p0.y < low ? bisect(0.0, 1.0, low, yAt) : 0.0;
    const double tEnd = curve.p1.y > high ? bisect(0.0, 1.0, high, yAt) : 1.0;
    cuts[count++] = tStart;
    const double denominator = curve.p0.x - 2.0 * curve.c.x + curve.p1.x;
    if (denominator != 0.0) {
        const double turn = (curve.p0.x - curve.c.x) / denominator;
        if (turn > tStart && turn < tEnd) {
            cuts[count++] = turn;
        }
    }
    cuts[count++] = tEnd;
    const int monotonicEnd = count;
    for (int i = 0; i + 1 < monotonicEnd; ++i) {
        const double ta = cuts[i];
        const double tb = cuts[i + 1];
        for (double column : {low, high}) {
            const double xa = xAt(ta);
            const double xb = xAt(tb);
            if ((xa < column && xb > column) || (xa > column && xb < column)) {
                cuts[count++] = bisect(ta, tb, column, xAt);
            }
        }
    }
    // At most seven breakpoints: insertion sort.
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) {
            std::swap(cuts[j - 1], cuts[j]);
        }
    }

    const int64_t lower = -m_limit;
    const int64_t upper = m_limit - 1;
    const auto lowRow = static_cast<int64_t>(low);
    const auto highRow = static_cast<int64_t>(high);
    // Each breakpoint is rounded once, so neighbouring pieces meet exactly.
    auto pointAt = [&](int index) {
        const double t = cuts[index];
        const PointD p = curve.at(t);
        int64_t y = roundToInt64(p.y, lowRow, highRow);
        if (t == tStart && curve.p0.y < low) {
            y = lowRow;
        } else if (t == tEnd && curve.p1.y > high) {
            y = highRow;
        }
        return std::pair<int64_t, int64_t>{roundToInt64(p.x, lower, upper), y};
    };
    auto previous = pointAt(0);
    for (int i = 0; i + 1 < count && !m_failed; ++i) {
        const auto next = pointAt(i + 1);
        const double ta = cuts[i];
        const double tb = cuts[i + 1];
        const double middleX = xAt(0.5 * (ta + tb));
        Quad piece;
        EdgeShape pieceShape = shape;
        if (middleX < low || middleX > high) {
            const int64_t x = middleX < low ? lowRow : highRow;
            piece = Quad{x, previous.second, x, (previous.second + next.second) >> 1, x, next.second};
            pieceShape = EdgeShape::Straight;
        } else {
            // Control point of the sub-curve [ta, tb]: start + (tb - ta) / 2 * slope(ta).
            const PointD start = curve.at(ta);
            const PointD slope = curve.slope(ta);
            const double half = 0.5 * (tb - ta);
            piece = Quad{previous.first, previous.second, roundToInt64(start.x + half * slope.x, lower, upper),
                         roundToInt64(start.y + half * slope.y, lower, upper), next.first, next.second};
            if (shape == EdgeShape::Straight) {
                piece.cx = (piece.x0 + piece.x1) >> 1;
                piece.cy = (piece.y0 + piece.y1) >> 1;
            }
            piece.cy = std::clamp(piece.cy, piece.y0, piece.y1);
        }
        piece = Quad{piece.x0 * kOne, piece.y0 * kOne, piece.cx * kOne,
                     piece.cy * kOne, piece.x1 * kOne, piece.y1 * kOne};
        addInRange(piece, pieceShape, direction, 0);
        previous = next;
    }
}

// A piece within the limit: halve it until it is at most kMaxPieceExtent rows high (and, for
// movies from version 8 on, as wide), then store it.
void EdgeBuilder::addInRange(const Quad& q, EdgeShape shape, int8_t direction, int depth) {
    if (m_failed || depth > kMaxDepth) {
        return;
    }
    const bool tooTall = q.y1 - q.y0 > kMaxPieceExtent * kOne;
    const bool tooWide = m_rootVersion >= 8 && std::llabs(q.x1 - q.x0) > kMaxPieceExtent * kOne;
    if (tooTall || tooWide) {
        // Halving with floor keeps the halves y-monotonic: y0 <= c0y <= my <= c1y <= y1.
        const int64_t c0x = (q.x0 + q.cx) >> 1;
        const int64_t c0y = (q.y0 + q.cy) >> 1;
        const int64_t c1x = (q.cx + q.x1) >> 1;
        const int64_t c1y = (q.cy + q.y1) >> 1;
        const int64_t mx = (c0x + c1x) >> 1;
        const int64_t my = (c0y + c1y) >> 1;
        addInRange(Quad{q.x0, q.y0, c0x, c0y, mx, my}, shape, direction, depth + 1);
        addInRange(Quad{mx, my, c1x, c1y, q.x1, q.y1}, shape, direction, depth + 1);
        return;
    }
    const Quad whole{roundToWhole(q.x0), roundToWhole(q.y0), roundToWhole(q.cx),
                     roundToWhole(q.cy), roundToWhole(q.x1), roundToWhole(q.y1)};
    if (whole.y0 == whole.y1) {
        return;
    }
    if ((m_flags & (kBoundsToGridRect | kBoundsToPlainRect | kBoundsToBothStyles)) != 0) {
        gatherBounds(whole);
    }
    if ((m_flags & kBoundsOnly) != 0) {
        return;
    }
    store(whole, shape, direction);
}

void EdgeBuilder::addPathEdge(const Quad& q, EdgeShape shape) {
    const int64_t lower = -kPathCoordinateLimit;
    const int64_t upper = kPathCoordinateLimit - 1;
    auto clampValue = [&](int64_t v) { return std::clamp(roundToWhole(v), lower, upper); };
    const Quad clamped{clampValue(q.x0), clampValue(q.y0), clampValue(q.cx),
                       clampValue(q.cy), clampValue(q.x1), clampValue(q.y1)};
    if ((m_flags & (kBoundsToGridRect | kBoundsToPlainRect | kBoundsToBothStyles)) != 0) {
        gatherBounds(clamped);
    }
    if ((m_flags & kBoundsOnly) == 0) {
        store(clamped, shape, 1);
    }
}

void EdgeBuilder::gatherBounds(const Quad& q) {
    std::array<int64_t, 3> xs{q.x0, q.cx, q.x1};
    std::array<int64_t, 3> ys{q.y0, q.cy, q.y1};
    if (m_boundsMatrix != nullptr) {
        for (size_t i = 0; i < 3; ++i) {
            double x = 0;
            double y = 0;
            m_boundsMatrix->transform(static_cast<double>(xs[i]), static_cast<double>(ys[i]), x, y);
            xs[i] = saturatingDoubleToInt32(std::nearbyint(x));
            ys[i] = saturatingDoubleToInt32(std::nearbyint(y));
        }
    }
    const auto [xmin, xmax] = std::minmax({xs[0], xs[1], xs[2]});
    const auto [ymin, ymax] = std::minmax({ys[0], ys[1], ys[2]});
    // The bounds rectangle uses 0x7FFFFFF as its empty marker, so keep values below it.
    constexpr int64_t kBound = Rect::kEmptyValue - 1;
    const auto x0 = static_cast<int32_t>(std::clamp<int64_t>(xmin, -kBound, kBound));
    const auto x1 = static_cast<int32_t>(std::clamp<int64_t>(xmax, -kBound, kBound));
    const auto y0 = static_cast<int32_t>(std::clamp<int64_t>(ymin, -kBound, kBound));
    const auto y1 = static_cast<int32_t>(std::clamp<int64_t>(ymax, -kBound, kBound));
    for (FillStyle* style : {m_fill0, m_fill1}) {
        if (style == nullptr || (style == m_fill1 && m_fill1 == m_fill0)) {
            continue;
        }
        if ((m_flags & kBoundsToBothStyles) != 0) {
            unite(style->boundsPair()[0], x0, x1, y0, y1);
        } else if (usesBoundsRect(style)) {
            if ((m_flags & kBoundsToPlainRect) != 0) {
                unite(style->boundsPair()[0], x0, x1, y0, y1);
            }
            if ((m_flags & kBoundsToGridRect) != 0) {
                unite(style->boundsPair()[1], x0, x1, y0, y1);
            }
        }
    }
}

void EdgeBuilder::store(const Quad& q, EdgeShape shape, int8_t direction) {
    EdgeRecord* record = m_list.push();
    if (record == nullptr) {
        m_failed = true;
        return;
    }
    record->fill0 = m_fill0;
    record->fill1 = m_fill1;
    record->x0 = static_cast<int32_t>(q.x0);
    record->y0 = static_cast<int32_t>(q.y0);
    record->cx = static_cast<int32_t>(q.cx);
    record->cy = static_cast<int32_t>(q.cy);
    record->x1 = static_cast<int32_t>(q.x1);
    record->y1 = static_cast<int32_t>(q.y1);
    if (shape == EdgeShape::Straight) {
        record->straight = 1;
    } else {
        // Flat enough to step as a line: the control point lies within about a sub-pixel of
        // the chord's midpoint.
        const int64_t e = std::llabs(((q.x0 + q.x1) >> 1) - q.cx);
        const int64_t f = std::llabs(((q.y0 + q.y1) >> 1) - q.cy);
        record->straight = e + f - std::min(e, f) / 2 <= 1 ? 1 : 0;
    }
    record->rule = m_rule;
    record->direction = direction;
    record->tag = m_tag;
}

} // namespace vexel

// Point-in-shape tests by the rasterizer's fill rules.
#include "render/shape_hit_test.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/matrix.h"
#include "base/rect.h"
#include "movie/character_entry.h"
#include "movie/movie.h"
#include "render/edge_record.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/stroker.h"

namespace vexel {

namespace {

// Lines are built as the renderer builds them at 4x anti-aliasing, so a hairline is as wide as
// it is drawn (a quarter of the space's unit, twips here, is far thinner; the width rounds up).
constexpr int kHairlineFactor = 4;

// The x where a y-monotonic edge crosses the line y = 0 (the caller checked y0 <= 0 < y1).
double crossingX(const EdgeRecord& edge) {
    const double y0 = edge.y0;
    const double y1 = edge.y1;
    if (edge.straight != 0) {
        return edge.x0 + (edge.x1 - static_cast<double>(edge.x0)) * (0.0 - y0) / (y1 - y0);
    }
    const double cy = edge.cy;
    // y(t) = y0 + 2t(cy - y0) + t^2 (y0 - 2cy + y1) = 0
    const double a = y0 - 2.0 * cy + y1;
    const double b = 2.0 * (cy - y0);
    const double c = y0;
    double t = 0.0;
    if (std::fabs(a) < 1e-9) {
        t = b != 0.0 ? -c / b : 0.0;
    } else {
        const double root = std::sqrt(std::max(0.0, b * b - 4.0 * a * c));
        const double t1 = (-b + root) / (2.0 * a);
        const double t2 = (-b - root) / (2.0 * a);
        t = (t1 >= -1e-9 && t1 <= 1.0 + 1e-9) ? t1 : t2;
    }
    t = std::clamp(t, 0.0, 1.0);
    const double u = 1.0 - t;
    return u * u * edge.x0 + 2.0 * t * u * edge.cx + t * t * edge.x1;
}

// Bounds of a character mapped to the stage, for the quick rejection.
bool boundsMayContain(const CharacterEntry& character, const HitTransform& transform, double x, double y) {
    Rect bounds = character.bounds;
    if (character.kind == CharacterKind::MorphShape && !character.morphEndBounds.isEmpty()) {
        if (bounds.isEmpty()) {
            bounds = character.morphEndBounds;
        } else {
            bounds.xmin = std::min(bounds.xmin, character.morphEndBounds.xmin);
            bounds.xmax = std::max(bounds.xmax, character.morphEndBounds.xmax);
            bounds.ymin = std::min(bounds.ymin, character.morphEndBounds.ymin);
            bounds.ymax = std::max(bounds.ymax, character.morphEndBounds.ymax);
        }
    }
    if (bounds.isEmpty()) {
        return false;
    }
    double localX = 0;
    double localY = 0;
    if (!transform.inverse(x, y, localX, localY)) {
        return false;
    }
    // Strokes reach beyond the edge bounds by half their width; the shape bounds include them,
    // and a small margin covers hairlines and rounding.
    constexpr double kMargin = 40.0;
    const double scale = std::max({std::hypot(transform.a, transform.b), std::hypot(transform.c, transform.d), 1e-9});
    const double margin = kMargin / scale;
    return localX >= bounds.xmin - margin && localX <= bounds.xmax + margin && localY >= bounds.ymin - margin &&
           localY <= bounds.ymax + margin;
}

} // namespace

HitTransform HitTransform::then(const HitTransform& inner) const {
    HitTransform r;
    r.a = a * inner.a + c * inner.b;
    r.b = b * inner.a + d * inner.b;
    r.c = a * inner.c + c * inner.d;
    r.d = b * inner.c + d * inner.d;
    r.tx = a * inner.tx + c * inner.ty + tx;
    r.ty = b * inner.tx + d * inner.ty + ty;
    return r;
}

bool HitTransform::inverse(double x, double y, double& outX, double& outY) const {
    const double det = a * d - b * c;
    if (det == 0.0 || !std::isfinite(det)) {
        return false;
    }
    const double dx = x - tx;
    const double dy = y - ty;
    outX = (d * dx - c * dy) / det;
    outY = (a * dy - b * dx) / det;
    return std::isfinite(outX) && std::isfinite(outY);
}

bool edgesCoverOrigin(const EdgeRecord* head) {
    // Style states along the ray, a handful per shape: a flat list is quickest.
    std::vector<std::pair<const FillStyle*, int32_t>> states;
    auto stateOf = [&states](const FillStyle* style) -> int32_t& {
        for (auto& entry : states) {
            if (entry.first == style) {
                return entry.second;
            }
        }
        states.emplace_back(style, 0);
        return states.back().second;
    };
    for (const EdgeRecord* edge = head; edge != nullptr; edge = edge->next) {
        // Half-open rows, as the scan counts them: an edge that starts on the ray crosses it,
        // one that ends on it does not.
        if (!(edge->y0 <= 0 && edge->y1 > 0)) {
            continue;
        }
        if (crossingX(*edge) > 0.0) {
            continue;
        }
        switch (edge->rule) {
        case EdgeRule::EvenOdd:
            if (edge->fill0 != nullptr) {
                stateOf(edge->fill0) ^= 1;
            }
            break;
        case EdgeRule::NonZero:
            if (edge->fill0 != nullptr) {
                stateOf(edge->fill0) += edge->direction;
            }
            break;
        case EdgeRule::TwoSided:
        default:
            if (edge->fill0 != nullptr) {
                stateOf(edge->fill0) ^= 1;
            }
            if (edge->fill1 != nullptr) {
                stateOf(edge->fill1) ^= 1;
            }
            break;
        }
    }
    return std::any_of(states.begin(), states.end(), [](const auto& entry) { return entry.second != 0; });
}

bool shapeContainsPoint(const CharacterEntry& character, const HitTransform& transform, uint16_t ratio, double x,
                        double y, uint8_t rootVersion) {
    if (character.kind != CharacterKind::Shape && character.kind != CharacterKind::MorphShape) {
        return false;
    }
    if (!std::isfinite(x) || !std::isfinite(y) || !boundsMayContain(character, transform, x, y)) {
        return false;
    }
    // Stage twips with the point at the origin; whole-twip translation keeps the point exact
    // (input positions are whole twips).
    const double tx = std::nearbyint(transform.tx - x);
    const double ty = std::nearbyint(transform.ty - y);
    constexpr double kTranslationLimit = 1e9;
    if (!(std::fabs(tx) < kTranslationLimit && std::fabs(ty) < kTranslationLimit)) {
        return false;
    }
    ShapeBuildParams params;
    params.deviceMatrix = Matrix::fromFloat(transform.a, transform.b, transform.c, transform.d,
                                            static_cast<int32_t>(tx), static_cast<int32_t>(ty));
    params.movieVersion = character.owner != nullptr ? character.owner->version() : rootVersion;
    params.rootVersion = rootVersion;
    // Not built as a mask layer: masks drop the lines, and strokes take the mouse too.
    params.clipLayer = ClipLayer::No;
    params.antialiasFactor = kHairlineFactor;
    params.coordinateLimit = EdgeBuilder::kMaxCoordinateLimit;
    ShapeEdges edges;
    LineStroker stroker(edges.edges(), StrokerSettings::forShape(params));
    params.stroker = &stroker;
    // A malformed shape is tested with what was built before the fault.
    (void)edges.ensureBuilt(character, params, ratio);
    return edgesCoverOrigin(edges.edges().head());
}

} // namespace vexel

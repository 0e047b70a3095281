// Path bookkeeping of the line stroker: width, snapping, closing, caps and dots.
#include "render/stroker.h"

#include <numbers>

#include "render/shape_parser.h"

namespace vexel {

StrokerSettings StrokerSettings::forShape(const ShapeBuildParams& params) {
    StrokerSettings settings;
    settings.antialiasFactor = params.antialiasFactor;
    settings.rootVersion = params.rootVersion;
    settings.coordinateLimit = params.coordinateLimit;
    return settings;
}

LineStroker::LineStroker(EdgeList& list, const StrokerSettings& settings)
    : m_settings(settings), m_builder(list, settings.rootVersion), m_emitter(m_builder), m_outline(m_emitter),
      m_strips(m_emitter) {
    m_builder.setCoordinateLimit(settings.coordinateLimit);
    m_builder.setPathOutput(settings.pathOutput);
}

void LineStroker::beginPath(const LineStyle& style) {
    // An open path is ended first, so its edges still use the previous style and hinting.
    finishPath();
    if (style.fill == nullptr) {
        // No line: the path's edges are ignored.
        m_hinting.reset();
        return;
    }
    m_style = style;
    // The hinting's width and isWide choice made here is read again in addSegment, finishPath and
    // drawDot, so all of one path goes to either the outline or the strips.
    m_hinting.emplace(style.width, style.flags, m_settings.antialiasFactor);
    m_builder.setFills(style.fill, nullptr, EdgeRule::NonZero);
    m_open = true;
    m_stroked = false;
    // Cleared so a dot can only come from a point given in this path.
    m_lastGiven.reset();
    if (m_hinting->isWide()) {
        m_outline.begin(m_hinting->width(), joinStyleFromCode(style.join()),
                        capStyleFromCode(style.startCap()), capStyleFromCode(style.endCap()),
                        style.miterLimit);
    } else {
        m_strips.begin(m_hinting->width());
    }
}

void LineStroker::addSegment(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1,
                             EdgeShape shape) {
    if (!m_open) {
        return;
    }
    // Such segments bypass all stroke state, so finishPath draws neither an ending nor a dot for
    // them.
    if (m_settings.pathOutput == PathOutput::On && m_style.flags == 0) {
        m_builder.addEdge(x0, y0, cx, cy, x1, y1, shape);
        return;
    }
    StrokeSegment s{x0, y0, cx, cy, x1, y1};
    // Snapping comes before the zero-length test, so a short segment that snaps to one point
    // counts as degenerate.
    m_hinting->snap(s, shape == EdgeShape::Straight ? SegmentKind::Straight : SegmentKind::Curve);
    const IntPoint start{s.x0, s.y0};
    const IntPoint end{s.x1, s.y1};
    // Updated even for degenerate segments, so a path made only of them leaves its dot at the last
    // one's end.
    m_lastGiven = end;
    const bool degenerate =
        shape == EdgeShape::Straight ? start == end : start == end && start == IntPoint{s.cx, s.cy};
    if (degenerate) {
        return;
    }
    if (!m_stroked) {
        m_stroked = true;
        m_first = start;
    }
    m_last = end;
    const StrokeQuad quad{{static_cast<double>(s.x0), static_cast<double>(s.y0)},
                          {static_cast<double>(s.cx), static_cast<double>(s.cy)},
                          {static_cast<double>(s.x1), static_cast<double>(s.y1)}};
    if (m_hinting->isWide()) {
        m_outline.addEdge(quad, shape);
    } else {
        m_strips.addEdge(quad, shape);
    }
}

void LineStroker::finishPath() {
    if (!m_open) {
        return;
    }
    m_open = false;
    if (m_stroked) {
        // A square drawn back to its start gets a join there, unless the style forbids closing, in
        // which case it gets two caps like an open path.
        const bool closes = m_last == m_first && (m_style.flags & LineStyle::kNoClose) == 0;
        const PathEnding ending = closes ? PathEnding::Closed : PathEnding::Open;
        if (m_hinting->isWide()) {
            m_outline.finish(ending);
        } else {
            m_strips.finish(ending);
        }
    } else if (m_lastGiven) {
        drawDot(*m_lastGiven);
    }
}

// A dot as wide as the line: a circle for a round start cap, a square otherwise. Thin dots sit
// below and right of the point, like thin strips.
void LineStroker::drawDot(IntPoint point) {
    const double w = m_hinting->width();
    const StrokePoint centre{static_cast<double>(point.x), static_cast<double>(point.y)};
    if (m_hinting->isWide() && capStyleFromCode(m_style.startCap()) == CapStyle::Round) {
        const double r = w / 2;
        const StrokePoint corners[4] = {centre + StrokePoint{r, 0}, centre + StrokePoint{0, r},
                                        centre + StrokePoint{-r, 0}, centre + StrokePoint{0, -r}};
        for (int i = 0; i < 4; ++i) {
            // Four quarter arcs between neighbouring points of the circle together make the full
            // round dot.
            m_emitter.arc(centre, r, corners[i], corners[(i + 1) % 4], std::numbers::pi / 2);
        }
        return;
    }
    // Wide squares are centred on the point; thin ones start at it, so a thin dot of width 2 at
    // (10, 10) covers (10, 10) to (12, 12).
    const StrokePoint topLeft = m_hinting->isWide() ? centre - StrokePoint{w / 2, w / 2} : centre;
    const StrokePoint corners[4] = {topLeft, topLeft + StrokePoint{w, 0}, topLeft + StrokePoint{w, w},
                                    topLeft + StrokePoint{0, w}};
    for (int i = 0; i < 4; ++i) {
        m_emitter.line(corners[i], corners[(i + 1) % 4]);
    }
}

} // namespace vexel

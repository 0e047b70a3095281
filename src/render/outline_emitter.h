// OutlineEmitter: hands the lines, quadratic curves and circular arcs of a stroke outline to an
// EdgeBuilder. Points arrive in double precision and are rounded to whole sub-pixels here, so a
// point shared by two outline pieces (passed as the same value) becomes the same integer point
// and the outline stays closed. Values are clamped far outside any coordinate limit before they
// are converted, so extreme inputs cannot overflow.
#pragma once

#include <cstdint>

#include "render/edge_builder.h"
#include "render/stroke_geometry.h"

namespace vexel {

class OutlineEmitter {
public:
    explicit OutlineEmitter(EdgeBuilder& builder) : m_builder(builder) {}

    void line(StrokePoint from, StrokePoint to);
    void curve(StrokePoint from, StrokePoint control, StrokePoint to);
    // An arc of `radius` around `centre` from `from` (on the circle) turning `sweep` radians in
    // the positive sense, in quadratic steps of at most 45 degrees whose control points lie on
    // tangents at radius / cos(step / 2); the last step ends exactly at `to`.
    void arc(StrokePoint centre, double radius, StrokePoint from, StrokePoint to, double sweep);

    EdgeBuilder& builder() { return m_builder; }

    // Whole sub-pixels, clamped to +-2^30.
    static int32_t toSubPixel(double value);

private:
    void arcSteps(StrokePoint centre, double radius, StrokePoint from, double startAngle, StrokePoint to,
                  double sweep);

    EdgeBuilder& m_builder;
};

} // namespace vexel

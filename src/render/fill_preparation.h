// FillPreparation: turns FillStyles into something the rasterizer can paint. Preparing for an
// instance (called by the shape parser after each style is read) maps gradient and bitmap
// fills into the instance's device space; preparing for a target (called by the rasterizer the
// first time it meets a style in a frame) sets the painter hooks with their kind data: the
// packed colour of solids, the shared colour ramp and inverse matrix of gradients, the sampler
// of bitmaps. A style whose preparation fails (no ramp, singular matrix, bitmap without pixels)
// paints nothing. One FillPreparation per player holds the table of shared gradient ramps.
#pragma once

#include "render/fill_style.h"
#include "render/gradient_ramp.h"
#include "render/shape_parser.h"

namespace vexel {

class FillPreparation final : public FillStylePreparer, public FillTargetPreparer {
public:
    void prepareForInstance(FillStyle& style, const Matrix& deviceMatrix, const Matrix* extraMatrix) override;
    void prepareForTarget(FillStyle& style, const FillTarget& target) override;

    GradientRampCache& ramps() { return m_ramps; }

private:
    void prepareGradient(FillStyle& style, const FillTarget& target);
    void prepareBitmap(FillStyle& style, const FillTarget& target);

    GradientRampCache m_ramps;
};

// Makes the style paint nothing: transparent, with hooks that leave pixels as they are.
void makeStylePaintNothing(FillStyle& style);

} // namespace vexel

// Preparing fill styles for instances and targets.
#include "render/fill_preparation.h"

#include "render/bitmap_image.h"
#include "render/bitmap_painter.h"
#include "render/color_transform_apply.h"
#include "render/gradient_painter.h"
#include "render/solid_painter.h"

namespace vexel {

namespace {

// No-op hooks let the rasterizer call a style that paints nothing exactly like any prepared style.
void paintNothingRun(const FillStyle&, uint32_t*, int32_t, int32_t, int32_t) {}
void compositeNothingRun(const FillStyle&, WideColor*, int32_t, int32_t, int32_t) {}

} // namespace

void makeStylePaintNothing(FillStyle& style) {
    // A zero colour marked transparent, together with the no-op hooks, leaves target pixels as
    // they are; kPrepared marks the style done.
    style.color = WideColor{};
    style.hasTransparency = true;
    style.paintRun = paintNothingRun;
    style.compositeRun = compositeNothingRun;
    style.flags |= FillStyle::kPrepared;
}

void FillPreparation::prepareForInstance(FillStyle& style, const Matrix& deviceMatrix, const Matrix* extraMatrix) {
    // Only gradient and bitmap fills with their data depend on the device matrix; clearing
    // kPrepared makes the next target preparation rebuild from the new mapping.
    if (style.kind == FillKind::Gradient && style.gradient) {
        style.gradient->toDevice = gradientToDevice(*style.gradient, deviceMatrix, extraMatrix);
        style.flags &= static_cast<uint8_t>(~FillStyle::kPrepared);
    } else if (style.kind == FillKind::Bitmap && style.bitmap) {
        style.bitmap->toDevice = bitmapToDevice(*style.bitmap, deviceMatrix, extraMatrix);
        style.flags &= static_cast<uint8_t>(~FillStyle::kPrepared);
    }
}

void FillPreparation::prepareForTarget(FillStyle& style, const FillTarget& target) {
    switch (style.kind) {
    case FillKind::Gradient:
        if (style.gradient) {
            prepareGradient(style, target);
            return;
        }
        break;
    case FillKind::Bitmap:
        if (style.bitmap) {
            prepareBitmap(style, target);
            return;
        }
        break;
    case FillKind::ClipMask:
        // Clip masks need no painter hooks; they are only marked prepared.
        style.flags |= FillStyle::kPrepared;
        return;
    case FillKind::ExternalPainter:
    case FillKind::ExternalPainter4:
    case FillKind::ExternalPainter6:
    case FillKind::ExternalPainter7:
        // External painters bring their own hooks; without them they fall back to their colour.
        if (style.paintRun != nullptr && style.compositeRun != nullptr) {
            style.flags |= FillStyle::kPrepared;
            return;
        }
        break;
    case FillKind::Solid:
        break;
    }
    // Solids, and gradient, bitmap or external styles lacking their data or hooks, all end here
    // and paint with their colour.
    prepareSolidStyle(style);
}

void FillPreparation::prepareGradient(FillStyle& style, const FillTarget& target) {
    GradientFill& gradient = *style.gradient;
    if (!gradient.toDevice.valid) {
        // A gradient never prepared for an instance is mapped with the identity matrix and no
        // extra matrix.
        gradient.toDevice = gradientToDevice(gradient, Matrix{}, nullptr);
    }
    // The inverse depends on the target's factor; a singular mapping gives an invalid inverse, so
    // no ramp is acquired and the style paints nothing.
    gradient.inverse = makeGradientInverse(gradient.toDevice, target.factor);
    gradient.ramp = gradient.inverse.valid ? m_ramps.acquire(gradient) : nullptr;
    if (!gradient.ramp) {
        makeStylePaintNothing(style);
        return;
    }
    style.hasTransparency = gradient.ramp->hasTransparency;
    style.paintRun = paintGradientRun;
    style.compositeRun = compositeGradientRun;
    style.flags |= FillStyle::kPrepared;
}

void FillPreparation::prepareBitmap(FillStyle& style, const FillTarget& target) {
    BitmapFill& fill = *style.bitmap;
    const BitmapImage* image = bitmapImageOf(fill.bitmap);
    std::optional<BitmapSampling> sampling = makeBitmapSampling(fill, image, target);
    if (!sampling) {
        // The old sampler is dropped so none from an earlier preparation stays attached to a style
        // that now paints nothing.
        fill.sampling.reset();
        makeStylePaintNothing(style);
        return;
    }
    // Transparency comes from the colour transform together with whether the image has alpha.
    style.hasTransparency = transparencyAfterTransform(fill.colorTransform, image->hasAlpha());
    fill.sampling = std::make_shared<const BitmapSampling>(std::move(*sampling));
    style.paintRun = paintBitmapRun;
    style.compositeRun = compositeBitmapRun;
    style.flags |= FillStyle::kPrepared;
}

} // namespace vexel

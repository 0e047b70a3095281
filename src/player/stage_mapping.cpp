#include "player/stage_mapping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexel {

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kMaxFactor = 64;

int64_t saturatingMultiply(int64_t a, int64_t b) {
    int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) {
        return (a < 0) != (b < 0) ? kInt64Min : kInt64Max;
    }
    return result;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) {
        return b < 0 ? kInt64Min : kInt64Max;
    }
    return result;
}

// Rounds toward negative infinity; `divisor` > 0.
int64_t floorDivide(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    if (value % divisor != 0 && value < 0) {
        --quotient;
    }
    return quotient;
}

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t roundToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return clampToInt32(static_cast<int64_t>(std::clamp(std::round(value), -9.0e18, 9.0e18)));
}

// A 16.16 scale of `extent` device sub-pixels over `view` twips, rounded to nearest (so a stage
// shown at its own size covers its last pixel), at least one unit so that the inverse mapping
// never divides by zero.
// Combines the two axis scales by the scale mode; `noScale` is the scale of the noScale mode.
template <typename Scale> void applyScaleMode(StageScaleMode mode, Scale noScale, Scale& sx, Scale& sy) {
    switch (mode) {
    case StageScaleMode::ShowAll:
        sx = sy = std::min(sx, sy);
        break;
    case StageScaleMode::NoBorder:
        sx = sy = std::max(sx, sy);
        break;
    case StageScaleMode::ExactFit:
        break;
    case StageScaleMode::NoScale:
        sx = sy = noScale;
        break;
    }
}

int32_t fixedScale(int64_t extent, int64_t view) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(saturatingAdd(saturatingMultiply(extent, 65536), view / 2) / view, 1,
                            std::numeric_limits<int32_t>::max()));
}

float floatScale(int64_t extent, int64_t view) {
    const float scale = static_cast<float>(extent) / static_cast<float>(view);
    return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f / 65536.0f;
}

int64_t saturatingFloor(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9.2e18) {
        return kInt64Max;
    }
    if (value <= -9.2e18) {
        return kInt64Min;
    }
    return static_cast<int64_t>(std::floor(value));
}

} // namespace

// One axis of the mapping: the scale and how twips become unplaced device sub-pixels.
struct StageMapping::Axis {
    ScaleArithmetic arithmetic;
    int32_t fixedScale;
    float floatScale;
    // noScale: exactly m device sub-pixels per 20 twips on both paths, since neither a 16.16
    // nor a float value holds 1/20 and the error would move whole-pixel positions by one.
    int32_t exactFactor;

    // Twips scaled to device sub-pixels, rounded to nearest: neither 16.16 nor float holds
    // ratios such as 1/20 exactly, and flooring a product a hair below a whole pixel would move a
    // stage shown at its own size by one pixel.
    int64_t scaled(int64_t twips) const {
        if (exactFactor != 0) {
            return floorDivide(saturatingAdd(saturatingMultiply(twips, exactFactor), 10), 20);
        }
        if (arithmetic == ScaleArithmetic::Fixed16) {
            return floorDivide(saturatingAdd(saturatingMultiply(fixedScale, twips), 32768), 65536);
        }
        return saturatingFloor(static_cast<double>(floatScale) * static_cast<double>(twips) + 0.5);
    }

    double inverse(int64_t device) const {
        if (exactFactor != 0) {
            return static_cast<double>(device) * 20.0 / exactFactor;
        }
        if (arithmetic == ScaleArithmetic::Fixed16) {
            return static_cast<double>(device) * 65536.0 / fixedScale;
        }
        return static_cast<double>(device) / floatScale;
    }
};

namespace {

// The translation of one axis before rounding to the factor.
int64_t placement(const StageMapping::Axis& axis, int64_t extent, int64_t viewMin, int64_t viewMax,
                  uint32_t mode, uint32_t nearBit, uint32_t farBit) {
    if ((mode & nearBit) != 0) {
        return axis.scaled(-viewMin);
    }
    if ((mode & farBit) != 0) {
        return saturatingAdd(extent, axis.scaled(-viewMax));
    }
    // The view's centre on the window's centre.
    return floorDivide(saturatingAdd(extent, axis.scaled(-(viewMin + viewMax))), 2);
}

} // namespace

StageMapping StageMapping::compute(const StageMappingInput& input) {
    StageMapping mapping;
    const int32_t m = std::clamp(input.factor, 1, kMaxFactor);
    mapping.m_factor = m;
    mapping.m_arithmetic = input.arithmetic;
    mapping.m_clientWidth = std::max(0, input.clientWidth);
    mapping.m_clientHeight = std::max(0, input.clientHeight);

    mapping.m_sourceRect = (input.stageMode & kStageFullScreenSource) != 0 && input.fullScreenSource.isSet();
    mapping.m_pictureWidth = mapping.m_sourceRect ? input.fullScreenSource.width : mapping.m_clientWidth;
    mapping.m_pictureHeight = mapping.m_sourceRect ? input.fullScreenSource.height : mapping.m_clientHeight;

    Rect view = input.zoomRect.isEmpty() ? input.frameRect : input.zoomRect;
    if (view.isEmpty()) {
        // No movie: one pixel per 20 twips, the window's own size.
        view = Rect::fromEdges(0, clampToInt32(int64_t{mapping.m_pictureWidth} * 20), 0,
                               clampToInt32(int64_t{mapping.m_pictureHeight} * 20));
    }
    const int64_t viewWidth = std::max(kMinViewExtent, view.width());
    const int64_t viewHeight = std::max(kMinViewExtent, view.height());
    const int64_t width = int64_t{mapping.m_pictureWidth} * m;
    const int64_t height = int64_t{mapping.m_pictureHeight} * m;

    uint32_t scaleMode = input.stageMode & kStageScaleModeMask;
    if (scaleMode > static_cast<uint32_t>(StageScaleMode::NoScale)) {
        scaleMode = static_cast<uint32_t>(StageScaleMode::ShowAll);
    }
    if (input.arithmetic == ScaleArithmetic::Fixed16) {
        int32_t sx = fixedScale(width, viewWidth);
        int32_t sy = fixedScale(height, viewHeight);
        // noScale: m / 20 rounded to the nearest 16.16 unit.
        applyScaleMode(static_cast<StageScaleMode>(scaleMode),
                       static_cast<int32_t>((int64_t{m} * 65536 + 10) / 20), sx, sy);
        mapping.m_fixedScaleX = sx;
        mapping.m_fixedScaleY = sy;
    } else {
        float sx = floatScale(width, viewWidth);
        float sy = floatScale(height, viewHeight);
        applyScaleMode(static_cast<StageScaleMode>(scaleMode), static_cast<float>(m) / 20.0f, sx, sy);
        mapping.m_floatScaleX = sx;
        mapping.m_floatScaleY = sy;
    }

    mapping.m_exactFactor = scaleMode == static_cast<uint32_t>(StageScaleMode::NoScale) ? m : 0;
    const Axis axisX = mapping.axisX();
    const Axis axisY = mapping.axisY();
    int64_t tx = 0;
    int64_t ty = 0;
    if (mapping.m_sourceRect) {
        // The source rectangle's top-left corner (stage pixels from the view's corner) at the origin.
        tx = axisX.scaled(-(int64_t{view.xmin} + int64_t{input.fullScreenSource.x} * 20));
        ty = axisY.scaled(-(int64_t{view.ymin} + int64_t{input.fullScreenSource.y} * 20));
    } else {
        tx =
            placement(axisX, width, view.xmin, view.xmax, input.stageMode, kStageAlignLeft, kStageAlignRight);
        ty = placement(axisY, height, view.ymin, view.ymax, input.stageMode, kStageAlignTop,
                       kStageAlignBottom);
    }
    mapping.m_translateX = saturatingMultiply(floorDivide(tx, m), m);
    mapping.m_translateY = saturatingMultiply(floorDivide(ty, m), m);

    if (mapping.m_sourceRect) {
        // Stretched uniformly to the window and centred, in the single precision of the
        // mouse mapping so that the picture and the pointer agree.
        const PixelBox& source = input.fullScreenSource;
        const float a = static_cast<float>(mapping.m_clientHeight) / static_cast<float>(source.height);
        const float b = static_cast<float>(mapping.m_clientWidth) / static_cast<float>(source.width);
        if (a > b) {
            const int32_t h = roundToInt32(static_cast<double>(static_cast<float>(source.height) * b));
            mapping.m_presentation = PixelBox{0, (mapping.m_clientHeight - h) / 2, mapping.m_clientWidth, h};
        } else {
            const int32_t w = roundToInt32(static_cast<double>(static_cast<float>(source.width) * a));
            mapping.m_presentation = PixelBox{(mapping.m_clientWidth - w) / 2, 0, w, mapping.m_clientHeight};
        }
    } else {
        mapping.m_presentation = PixelBox{0, 0, mapping.m_clientWidth, mapping.m_clientHeight};
    }
    return mapping;
}

StageMapping::Axis StageMapping::axisX() const {
    return Axis{m_arithmetic, m_fixedScaleX, m_floatScaleX, m_exactFactor};
}

StageMapping::Axis StageMapping::axisY() const {
    return Axis{m_arithmetic, m_fixedScaleY, m_floatScaleY, m_exactFactor};
}

double StageMapping::scaleX() const {
    if (m_exactFactor != 0) {
        return m_exactFactor / 20.0;
    }
    return m_arithmetic == ScaleArithmetic::Fixed16 ? m_fixedScaleX / 65536.0 : m_floatScaleX;
}

double StageMapping::scaleY() const {
    if (m_exactFactor != 0) {
        return m_exactFactor / 20.0;
    }
    return m_arithmetic == ScaleArithmetic::Fixed16 ? m_fixedScaleY / 65536.0 : m_floatScaleY;
}

int64_t StageMapping::deviceX(int64_t twipsX) const {
    return saturatingAdd(axisX().scaled(twipsX), m_translateX);
}

int64_t StageMapping::deviceY(int64_t twipsY) const {
    return saturatingAdd(axisY().scaled(twipsY), m_translateY);
}

int64_t StageMapping::pictureX(int64_t twipsX) const {
    return floorDivide(deviceX(twipsX), m_factor);
}

int64_t StageMapping::pictureY(int64_t twipsY) const {
    return floorDivide(deviceY(twipsY), m_factor);
}

int32_t StageMapping::twipsFromPictureX(double pictureX) const {
    if (m_fixedScaleX == 0 && m_floatScaleX == 0.0f) {
        return 0;
    }
    const double device = pictureX * m_factor - static_cast<double>(m_translateX);
    return roundToInt32(axisX().inverse(1) * device);
}

int32_t StageMapping::twipsFromPictureY(double pictureY) const {
    if (m_fixedScaleY == 0 && m_floatScaleY == 0.0f) {
        return 0;
    }
    const double device = pictureY * m_factor - static_cast<double>(m_translateY);
    return roundToInt32(axisY().inverse(1) * device);
}

void StageMapping::windowToPicture(int32_t clientX, int32_t clientY, int32_t& pictureX,
                                   int32_t& pictureY) const {
    if (!m_sourceRect) {
        pictureX = clientX;
        pictureY = clientY;
        return;
    }
    const float a = static_cast<float>(m_clientHeight) / static_cast<float>(m_pictureHeight);
    const float b = static_cast<float>(m_clientWidth) / static_cast<float>(m_pictureWidth);
    float x = static_cast<float>(clientX);
    float y = static_cast<float>(clientY);
    float scale = a;
    if (a > b) {
        y -=
            static_cast<float>((m_clientHeight - roundToInt32(static_cast<double>(m_pictureHeight * b))) / 2);
        scale = b;
    } else {
        x -= static_cast<float>((m_clientWidth - roundToInt32(static_cast<double>(m_pictureWidth * a))) / 2);
    }
    if (!(scale > 0.0f)) {
        pictureX = 0;
        pictureY = 0;
        return;
    }
    pictureX = roundToInt32(static_cast<double>(x / scale));
    pictureY = roundToInt32(static_cast<double>(y / scale));
}

StageMapping::TwipsPoint StageMapping::windowToStage(int32_t clientX, int32_t clientY) const {
    int32_t px = 0;
    int32_t py = 0;
    windowToPicture(clientX, clientY, px, py);
    return TwipsPoint{twipsFromPictureX(px), twipsFromPictureY(py)};
}

} // namespace vexel

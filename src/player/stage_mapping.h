// StageMapping: how the stage's twips land on the window's pixels, and back.
//
// The view (the zoom rectangle when one is set, else the root movie's frame rectangle) is
// scaled into the window by the stage's scale mode and placed by its alignment bits. Output
// coordinates are device sub-pixels: window pixels times the quality factor m, which is what
// the renderer draws in. Every 16.16 product is computed in 64 bits, saturates and rounds to the
// nearest sub-pixel; translations are then rounded down (floor, also for negative values) to a
// multiple of m, and picture pixels are device sub-pixels divided by m, rounded down.
//
// In full screen a source rectangle (stage pixels) may be set: the picture is then that
// rectangle's size, its top-left corner at the picture's origin, and the picture is stretched
// uniformly into the window and centred.
#pragma once

#include <cstdint>

#include "base/rect.h"
#include "player/window_overlay.h"

namespace vexel {

// The stage mode: the scale mode (StageScaleMode) in the low four bits, then the alignment bits
// and the full-screen source rectangle switch.
constexpr uint32_t kStageScaleModeMask = 0x0F;
constexpr uint32_t kStageAlignLeft = 0x10;
constexpr uint32_t kStageAlignRight = 0x20;
constexpr uint32_t kStageAlignTop = 0x40;
constexpr uint32_t kStageAlignBottom = 0x80;
constexpr uint32_t kStageFullScreenSource = 0x100;

// Scales are 16.16 fixed point for movies of the older script engine and single-precision
// floats for movies of the bytecode engine.
enum class ScaleArithmetic : uint8_t { Fixed16, Float32 };

// A rectangle in whole pixels. A width or height of 0 or less means "none".
struct PixelBox {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool isSet() const { return width > 0 && height > 0; }
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

struct StageMappingInput {
    // The root movie's frame rectangle in twips (empty when no movie is loaded).
    Rect frameRect = Rect::empty();
    // The context menu's zoom rectangle in twips; empty when not zoomed.
    Rect zoomRect = Rect::empty();
    // The window's client area in pixels.
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    // The quality factor m (1, 2, 4, ...).
    int32_t factor = 1;
    // Scale mode, alignment bits and the full-screen source switch.
    uint32_t stageMode = 0;
    ScaleArithmetic arithmetic = ScaleArithmetic::Fixed16;
    // Only used when the stage mode carries kStageFullScreenSource and the window is in full
    // screen (the caller passes an unset box otherwise).
    PixelBox fullScreenSource;
};

class StageMapping {
public:
    // Views narrower or lower than this many twips are taken as this size.
    static constexpr int64_t kMinViewExtent = 16;

    StageMapping() = default;
    static StageMapping compute(const StageMappingInput& input);

    // The picture the renderer draws, in pixels: the client size, or the source rectangle's
    // size in full screen with a source rectangle. At least 1 x 1 unless the client is empty.
    int32_t pictureWidth() const { return m_pictureWidth; }
    int32_t pictureHeight() const { return m_pictureHeight; }
    // Where the picture goes in the window (pixels): the whole client area, or the centred
    // uniformly stretched box of the full-screen source rectangle.
    PixelBox presentationBox() const { return m_presentation; }
    int32_t factor() const { return m_factor; }
    bool usesSourceRectangle() const { return m_sourceRect; }

    // Scale in device sub-pixels per twip, and translation in device sub-pixels, as doubles
    // for the renderer (exactly the values the integer mapping uses).
    double scaleX() const;
    double scaleY() const;
    int64_t translateX() const { return m_translateX; }
    int64_t translateY() const { return m_translateY; }
    // The 16.16 scales of the fixed path (0 on the float path).
    int32_t fixedScaleX() const { return m_fixedScaleX; }
    int32_t fixedScaleY() const { return m_fixedScaleY; }

    // Twips to device sub-pixels, saturating.
    int64_t deviceX(int64_t twipsX) const;
    int64_t deviceY(int64_t twipsY) const;
    // Twips to picture pixels (floor of device / m).
    int64_t pictureX(int64_t twipsX) const;
    int64_t pictureY(int64_t twipsY) const;

    // A point in picture pixels back to twips, rounded to nearest and saturated to int32.
    int32_t twipsFromPictureX(double pictureX) const;
    int32_t twipsFromPictureY(double pictureY) const;

    // A window client point (pixels) to twips: through the presentation box when a source
    // rectangle stretches the picture, else directly.
    struct TwipsPoint {
        int32_t x = 0;
        int32_t y = 0;
    };
    TwipsPoint windowToStage(int32_t clientX, int32_t clientY) const;
    // The picture pixel of a window client point (the first step of windowToStage).
    void windowToPicture(int32_t clientX, int32_t clientY, int32_t& pictureX, int32_t& pictureY) const;

    // One axis of the mapping (defined in the source file).
    struct Axis;

private:
    Axis axisX() const;
    Axis axisY() const;

    ScaleArithmetic m_arithmetic = ScaleArithmetic::Fixed16;
    int32_t m_factor = 1;
    int32_t m_fixedScaleX = 0;
    int32_t m_fixedScaleY = 0;
    float m_floatScaleX = 0.0f;
    float m_floatScaleY = 0.0f;
    // m in noScale mode (exactly m / 20 device sub-pixels per twip), else 0.
    int32_t m_exactFactor = 0;
    int64_t m_translateX = 0;
    int64_t m_translateY = 0;
    int32_t m_pictureWidth = 0;
    int32_t m_pictureHeight = 0;
    int32_t m_clientWidth = 0;
    int32_t m_clientHeight = 0;
    bool m_sourceRect = false;
    PixelBox m_presentation;
};

} // namespace vexel

// FillStyle: the drawable colour of one fill style, line colour or mask, as the rasterizer
// paints with it. Shapes, glyphs and strokes make one per style; the rasterizer takes a
// per-band copy (copyForBand) as its colour-stack entry, and span painters fill in the two
// painter hooks when the style is prepared for a target.
//
// Kind-specific data (GradientFill, BitmapFill, an external painter) is shared between a style
// and its band copies: it is written only while preparing, on the calling thread, and read by
// the painters of every band.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/color.h"
#include "base/color_transform.h"
#include "base/matrix.h"
#include "base/rect.h"
#include "render/wide_color.h"

namespace vexel {

class Rasterizer;
struct BitmapSampling;
struct CharacterEntry;
struct FillStyle;
struct GradientRamp;

enum class FillKind : uint8_t {
    Solid = 0,
    Bitmap = 1,
    Gradient = 2,
    // Painter objects made outside shape definitions (device text runs, script bitmaps, video).
    ExternalPainter = 3,
    ExternalPainter4 = 4,
    // Clip-mask style of a mask layer: paints nothing, only gates the styles it clips.
    ClipMask = 5,
    ExternalPainter6 = 6,
    ExternalPainter7 = 7,
};

// Fill style type bytes of shape definitions.
namespace fill_type {
constexpr uint8_t kSolid = 0x00;
constexpr uint8_t kLinearGradient = 0x10;
constexpr uint8_t kRadialGradient = 0x12;
constexpr uint8_t kFocalGradient = 0x13;
constexpr uint8_t kRepeatingBitmap = 0x40;
constexpr uint8_t kClippedBitmap = 0x41;
constexpr uint8_t kRepeatingBitmapNotSmoothed = 0x42;
constexpr uint8_t kClippedBitmapNotSmoothed = 0x43;
} // namespace fill_type

// Paints [xStart, xEnd) of row y straight into the target: `row` points at pixel 0 of that row
// (32-bit premultiplied pixels, blue in the lowest byte). Used when the style is the only,
// opaque colour of a run.
using PaintRunHook = void (*)(const FillStyle& style, uint32_t* row, int32_t y, int32_t xStart, int32_t xEnd);
// Composites the style's colours for [xStart, xEnd) of row y over `buffer`, whose first entry
// is pixel xStart (runs are at most 256 pixels).
using CompositeRunHook = void (*)(const FillStyle& style, WideColor* buffer, int32_t y, int32_t xStart,
                                  int32_t xEnd);

// An affine map in double precision (x' = a x + c y + tx, y' = b x + d y + ty): a fill's own
// space to device sub-pixels, made when a style is prepared for an instance.
struct FillMapping {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;
    // False until the style has been prepared for an instance.
    bool valid = false;
};

// Pixel space to fill space, made when a style is prepared for a target: coefficients are
// 16.16 fixed point saturated to the int32 range, held in 64 bits so that products with pixel
// coordinates cannot overflow. A singular map leaves it invalid and the style paints nothing.
struct FixedInverse {
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    int64_t d = 0;
    int64_t tx = 0;
    int64_t ty = 0;
    bool valid = false;
};

struct GradientFill {
    static constexpr int kMaxRecords = 16;

    // The fill style type byte: linear, radial or focal radial.
    uint8_t type = fill_type::kLinearGradient;
    Matrix matrix;
    // Number of records (the file's 4-bit count, so 0 to 15).
    uint8_t recordCount = 0;
    std::array<uint8_t, kMaxRecords> ratios{};
    // Record colours, straight (not premultiplied), after the colour transform.
    std::array<Color, kMaxRecords> colors{};
    // High nibble of the gradient header byte: spread in bits 3-2, interpolation in bits 1-0.
    uint8_t spreadInterpolation = 0;
    // Focal point, 8.8 fixed (0 unless the type is focal).
    int16_t focalPoint = 0;

    uint8_t spreadMode() const { return static_cast<uint8_t>((spreadInterpolation >> 2) & 3); }
    uint8_t interpolationMode() const { return static_cast<uint8_t>(spreadInterpolation & 3); }

    // Filled by the fill preparation (fill_preparation.h). Gradient space (the square's
    // half-width scaled by 256) to device sub-pixels.
    FillMapping toDevice;
    // Pixel positions (x << 8, row << 8) to gradient space, where the square's half-width is 2^22.
    FixedInverse inverse;
    // The shared colour ramp (null when the gradient paints nothing).
    std::shared_ptr<const GradientRamp> ramp;
};

struct BitmapFill {
    // The fill style type byte (0x40 to 0x43).
    uint16_t fillType = fill_type::kRepeatingBitmap;
    uint16_t bitmapId = 0;
    // The bitmap character, owned by the movie's dictionary.
    const CharacterEntry* bitmap = nullptr;
    // Bitmap pixels to twips.
    Matrix matrix;
    ColorTransform colorTransform;

    // Filled by the fill preparation (fill_preparation.h). Bitmap pixels to device sub-pixels.
    FillMapping toDevice;
    // Output pixels to bitmap texels (16.16).
    FixedInverse inverse;
    // The sampler, image level and colour transform table chosen for the current target.
    std::shared_ptr<const BitmapSampling> sampling;
};

// What preparing a style for a frame's target needs to know about that frame.
struct FillTarget {
    // The target's pixel format code (PixelFormat in raster_target.h).
    uint8_t format = 8;
    // Anti-aliasing factor: edge and device coordinates are in 1/factor pixel.
    int32_t factor = 1;
    // Root movie version (bitmap sampling positions from 8 on, half-size bitmaps from 9 on).
    int32_t movieVersion = 10;
    // The rasterizer's bitmap smoothing flag (factor above 1 and not switched off by the stage).
    bool smoothing = false;
    // The best-quality flag of the stage quality.
    bool bestQuality = false;
};

// Prepares styles for a frame's target: sets the painter hooks and kind data (packed colour,
// gradient ramp, bitmap sampler) and marks the style prepared. The rasterizer calls it on the
// calling thread for each style it meets that is not prepared yet.
class FillTargetPreparer {
public:
    virtual ~FillTargetPreparer() = default;
    virtual void prepareForTarget(FillStyle& style, const FillTarget& target) = 0;
};

// A painter object of kinds 3, 4, 6 and 7; only its destruction is common to all of them.
class ExternalPainter {
public:
    virtual ~ExternalPainter() = default;
};

struct FillStyle {
    // One slot per rasterizer band: the main rasterizer and up to 15 workers.
    static constexpr int kMaxBands = 16;
    // Bit of `flags` set once the style is prepared for the current target.
    static constexpr uint8_t kPrepared = 0x80;

    FillStyle() = default;
    FillStyle(const FillStyle&) = delete;
    FillStyle& operator=(const FillStyle&) = delete;

    // Style index + style base: larger orders paint above smaller ones within one object.
    uint32_t fillOrder = 0;
    // Premultiplied colour; opaque red for gradient and bitmap kinds (used only as a fallback).
    WideColor color = WideColor::opaqueRed();
    // The rasterizer drawing with this style (null until drawing).
    Rasterizer* owner = nullptr;
    // Next style of the same owner (display instance, glyph run, stroke).
    FillStyle* next = nullptr;
    // Any alpha below 255, or a colour transform that can lower alpha.
    bool hasTransparency = false;
    FillKind kind = FillKind::Solid;
    uint8_t flags = 0;

    PaintRunHook paintRun = nullptr;
    CompositeRunHook compositeRun = nullptr;

    // For a clip-mask style that draws one shape of a mask made of several: the mask style whose
    // area is the union of its members' areas (null = the style is a mask of its own). Chains
    // name the group style; it needs no edges.
    FillStyle* maskGroup = nullptr;

    // Device bounds of the edges that use this style: [0] without a scaling grid, [1] with it.
    // Allocated on first use (boundsPair()), both empty.
    std::unique_ptr<std::array<Rect, 2>> bounds;

    // Kind data. Solid: the packed target pixel made when preparing for a target.
    uint32_t solidPixel = 0;
    std::shared_ptr<GradientFill> gradient;
    std::shared_ptr<BitmapFill> bitmap;
    std::shared_ptr<ExternalPainter> external;

    // For a band copy: the style it was copied from (null for an original).
    const FillStyle* original = nullptr;
    // The per-band copies, made on first use.
    std::array<std::unique_ptr<FillStyle>, kMaxBands> bandCopies;

    bool isPrepared() const { return (flags & kPrepared) != 0; }

    std::array<Rect, 2>& boundsPair() {
        if (!bounds) {
            bounds = std::make_unique<std::array<Rect, 2>>();
        }
        return *bounds;
    }

    // The copy of this style for rasterizer band `band` (0 to kMaxBands - 1), made on first use.
    // Returns null for a band out of range or on a band copy.
    FillStyle* copyForBand(int band);

    // Makes a copy sharing the kind data, without band copies or bounds.
    std::unique_ptr<FillStyle> makeBandCopy() const;
};

} // namespace vexel

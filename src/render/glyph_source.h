// GlyphSource: one font as text layout and text drawing see it, the same interface for fonts
// embedded in a movie (EmbeddedFont, render/font_definition.h) and for the system's device fonts
// loaded through FreeType (DeviceFont, render/device_font.h).
//
// Units: glyph outlines, advances, metrics and kerning are in font units of 1/emSize() em.
// Embedded fonts of codes 10 and 48 and every device font use 1024 units to the em, fonts of
// code 75 use 20480. To draw a glyph `height` twips high at (x, y) twips of a text's space,
// map glyph units with the matrix (s, 0, 0, s, x, y), s = height / emSize(), followed by the
// text's matrix and the instance's device matrix (see glyphMatrix()). Outline y grows downwards,
// like every other coordinate of a movie: the baseline is y = 0 and ascenders are negative.
//
// Sources are immutable once made; several text instances may share one. This interface is a
// seam other subsystems code against; keep it stable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/matrix.h"

namespace vexel {

class ShapeEdges;
struct FillStyle;
struct ShapeBuildParams;

struct FontMetrics {
    // Distances from the baseline up and down, and the extra gap between lines, in font units.
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
};

class GlyphSource {
public:
    // Font style bits (as in the movie's font-name table).
    static constexpr uint8_t kBold = 0x01;
    static constexpr uint8_t kItalic = 0x02;

    virtual ~GlyphSource() = default;

    // Font units per em.
    virtual int32_t emSize() const = 0;
    virtual const std::string& name() const = 0;
    virtual uint8_t style() const = 0;
    // False for device fonts.
    virtual bool isEmbedded() const = 0;

    virtual uint32_t glyphCount() const = 0;
    // The glyph index showing a character code (a Unicode code point for device fonts and for
    // embedded fonts with wide codes, the movie's 8-bit code otherwise), or nullopt.
    virtual std::optional<uint32_t> glyphForCode(uint32_t code) const = 0;
    // The character code of a glyph, or nullopt when the font has no code table entry for it.
    virtual std::optional<uint32_t> codeForGlyph(uint32_t glyph) const = 0;

    // True when advances and metrics are known (embedded fonts without a layout block have
    // neither; their advances read 0 and layout must come from the text itself).
    virtual bool hasLayout() const = 0;
    // Advance of a glyph in font units (0 for an index out of range).
    virtual int32_t advance(uint32_t glyph) const = 0;
    virtual FontMetrics metrics() const = 0;
    // Kerning adjustment between two character codes, in font units (0 when none).
    virtual int32_t kerning(uint32_t firstCode, uint32_t secondCode) const = 0;

    // Appends the outline of `glyph` to `out` as edges filled by `fill` (a style owned by `out`,
    // or one that outlives it) under the non-zero winding rule. params.deviceMatrix maps font
    // units to device sub-pixels; the versions, coordinate limit and edge capacity of `params`
    // apply, style arrays and lines are ignored. Returns false when the glyph is out of range or
    // its outline data is malformed (edges added before the fault stay).
    virtual bool appendGlyphEdges(uint32_t glyph, const ShapeBuildParams& params, FillStyle& fill,
                                  ShapeEdges& out) const = 0;
};

// Concatenates `first` then `second` (a point is mapped by `first`, then by `second`). The result
// is in float mode when either is, else in fixed mode (terms rounded, saturated).
Matrix concatMatrices(const Matrix& first, const Matrix& second);

// The matrix mapping font units of `font` to device sub-pixels for a glyph `height` twips high
// with its origin at (x, y) twips in a space that `toDevice` maps to device sub-pixels.
Matrix glyphMatrix(const GlyphSource& font, int32_t height, int32_t x, int32_t y, const Matrix& toDevice);

} // namespace vexel

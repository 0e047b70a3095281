// TextFieldDrawer: builds the edges and fill styles that show a text field: its background and
// border, the selection, the glyphs of its visible lines and the caret.
//
// Glyph outlines come from the fonts the field's TextLayoutFonts choose (embedded or device
// fonts, through GlyphSource). Only lines that fit the field are drawn (the first visible line
// always), and only characters wholly inside it across, so text never spills out of the field.
// A focused field shows its selection as light text on dark and its caret, when asked to, as
// a thin bar in the colour of the text it stands in.
#pragma once

#include <cstdint>

#include "base/color.h"

namespace vexel {

class ShapeEdges;
class TextField;
struct ShapeBuildParams;

enum class CaretShown : uint8_t { No, Yes };

class TextFieldDrawer {
public:
    static constexpr Color kBackground = Color::fromRgba(255, 255, 255, 255);
    static constexpr Color kBorder = Color::fromRgba(0, 0, 0, 255);
    static constexpr Color kSelection = Color::fromRgba(0, 0, 0, 255);
    static constexpr Color kSelectedText = Color::fromRgba(255, 255, 255, 255);
    // Border and caret widths, in twips (one pixel at scale 1).
    static constexpr int32_t kLineWidth = 20;

    // Appends the field's edges to `out`; params.deviceMatrix maps the field's twips to device
    // sub-pixels. Returns false when a glyph could not be built (what was built is kept).
    static bool build(TextField& field, const ShapeBuildParams& params, ShapeEdges& out, CaretShown caret);
};

} // namespace vexel

// Static text (codes 11 and 33): walking the text records of a definition and building the
// edges of a static text instance from the glyph outlines of its embedded fonts.
//
// The records are read on demand from the definition bytes with a reader bounded by the tag:
// a record that runs past the end stops the walk there. Glyph and advance fields wider than
// 32 bits draw nothing. A record naming something that is not a usable font (a missing id, a
// shape, a code-91 font) leaves the font unset: its glyphs are not drawn but still advance.
// A glyph index at or past the font's glyph count is skipped without advancing.
#pragma once

#include <cstdint>
#include <functional>

#include "base/color.h"
#include "base/matrix.h"
#include "base/rect.h"

namespace vexel {

class EmbeddedFont;
class ShapeEdges;
struct CharacterEntry;
struct ShapeBuildParams;

// One glyph entry of a static text, as the walk meets it.
struct StaticTextGlyph {
    // The record's font (null when unset), its id, and the glyph index within it.
    const EmbeddedFont* font = nullptr;
    uint16_t fontId = 0;
    uint32_t glyph = 0;
    // Pen position (the glyph's origin on the baseline) and height, in twips of the text's space.
    int32_t x = 0;
    int32_t y = 0;
    uint16_t height = 0;
    int32_t advance = 0;
    // The record's colour (opaque black until a record gives one) and whether one was given.
    Color color = Color::fromRgba(0, 0, 0, 255);
    bool hasColor = false;
    // Index of the glyph's text record, counted from 0.
    uint32_t record = 0;
    // Font units to the text character's own space (the glyph's scale and place, then the
    // text matrix); the identity when no font is set.
    Matrix matrix;
};

struct StaticTextHeader {
    uint16_t id = 0;
    Rect bounds;
    Matrix textMatrix;
    uint8_t glyphBits = 0;
    uint8_t advanceBits = 0;
    // Offset of the first text record within the definition body.
    int32_t recordsOffset = 0;
    bool valid = false;
};

enum class WalkStep : uint8_t { Continue, Stop };

StaticTextHeader readStaticTextHeader(const CharacterEntry& text);

// Calls `visit` for every glyph entry in order, with the glyph's record state. Skipped glyphs
// (index past the font's glyph count) are not visited. Returns false when the records were
// malformed (bit widths over 32, a record running past the tag); the glyphs visited before
// the fault stand.
bool walkStaticTextGlyphs(const CharacterEntry& text, const std::function<WalkStep(const StaticTextGlyph&)>& visit);

// Appends the edges of a static text instance to `out`: each glyph outline mapped by its glyph
// matrix, then the text matrix, then params.deviceMatrix, filled with its record's colour (the
// instance's colour transform applied) under the non-zero winding rule. Returns false on
// malformed records or glyph outlines; what was built before the fault stays.
bool buildStaticTextEdges(const CharacterEntry& text, const ShapeBuildParams& params, ShapeEdges& out);

} // namespace vexel

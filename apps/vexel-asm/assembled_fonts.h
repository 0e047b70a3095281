// AssembledFonts: what the static text directives need to know of the fonts assembled earlier
// in the same source (code table, advances, glyph bounds, kerning), kept by the font directives.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/rect.h"
#include "vexel-asm/assembly_context.h"

namespace vexel::assembler {

struct AssembledFont {
    // Font units per em (1024, or 20480 for tag 75).
    int32_t em = 1024;
    // Whether the source gave advances (a layout block, a converted file or `advance` on a
    // glyph), so text can be laid out with the font even where its tag keeps none (tag 10).
    bool advancesKnown = false;
    std::map<uint32_t, uint32_t> codeToGlyph;
    // Per glyph, in font units.
    std::vector<int32_t> advances;
    std::vector<Rect> bounds;
    // (first code << 16) | second code -> adjustment in font units.
    std::map<uint32_t, int32_t> kerning;
};

struct AssembledFonts : DirectiveState {
    std::map<uint16_t, AssembledFont> fonts;
};

} // namespace vexel::assembler

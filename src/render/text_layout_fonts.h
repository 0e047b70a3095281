// TextLayoutFonts: which font draws a character format, as text layout and text drawing ask.
// The field's owner answers: embedded fonts of the movie for fields that use outlines, device
// fonts otherwise.
#pragma once

namespace vexel {

class GlyphSource;
struct CharFormat;

class TextLayoutFonts {
public:
    virtual ~TextLayoutFonts() = default;
    // The font for this format, or null when none can draw it (its characters then take no
    // room and draw nothing).
    virtual const GlyphSource* fontFor(const CharFormat& format) const = 0;
};

} // namespace vexel

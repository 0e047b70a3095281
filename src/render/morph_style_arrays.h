// MorphStyleArrays: reads the fill and line style arrays of a morph shape (tags 46 and 84),
// where every value has a start and an end, and writes them out at one ratio as the style
// arrays of an ordinary shape: the tag-32 form (RGBA colours, plain lines) for tag 46 and the
// tag-83 form (extended lines) for tag 84. The shape parser then reads that form, so morph
// styles go through exactly the colour transform, premultiplication, gradient, bitmap,
// line-width, clip-layer and preparation steps of shape styles.
//
// Counts are checked against the bytes left before anything is reserved; the written form is
// never larger than the morph form it comes from.
#pragma once

#include <cstdint>
#include <vector>

#include "movie/movie_writer.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {

class MorphStyleArrays {
public:
    struct Line {
        // Interpolated width in twips, before any scaling.
        uint16_t width = 0;
        // Flags of the extended form (0 for tag 46).
        uint16_t flags = 0;
        // The line's own fill is a gradient with a start alpha below 255 or an end alpha not 255.
        bool gradientWithAlpha = false;
    };

    // `movieVersion` is the defining movie's version: before 8 bitmap fill matrices are not
    // interpolated (the start matrix is used).
    MorphStyleArrays(uint16_t tagCode, uint16_t ratio, uint8_t movieVersion);

    // Reads both arrays from `reader` (at the fill count) and appends their shape form to `out`.
    // False on malformed data; the reader's error flag is then set.
    bool convert(TagReader& reader, MovieWriter& out);

    // The shape tag whose style form convert writes.
    uint16_t shapeTagCode() const {
        return m_tagCode == tag::DefineMorphShape2 ? tag::DefineShape4 : tag::DefineShape3;
    }

    // Per fill style, in order: a gradient with a start alpha below 255 or an end alpha not 255.
    const std::vector<bool>& fillsWithAlpha() const { return m_fillsWithAlpha; }
    const std::vector<Line>& lines() const { return m_lines; }

private:
    uint32_t readCount(TagReader& reader, MovieWriter& out, int32_t minBytesEach);
    void convertFill(TagReader& reader, MovieWriter& out, bool& gradientWithAlpha);
    void convertGradient(TagReader& reader, MovieWriter& out, uint8_t type, bool& gradientWithAlpha);
    void convertColor(TagReader& reader, MovieWriter& out);
    void convertLine(TagReader& reader, MovieWriter& out, Line& line);

    uint16_t m_tagCode;
    uint16_t m_ratio;
    uint8_t m_movieVersion;
    std::vector<bool> m_fillsWithAlpha;
    std::vector<Line> m_lines;
};

} // namespace vexel

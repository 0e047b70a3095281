// Fill and line styles of the `shape` and `morph` directives: their syntax, read from the rest
// of a `fill` or `stroke` line, and their bytes in the shape form (tags 2, 22, 32, 83) and the
// morph form (tags 46, 84). A style has a start and an end side; in shapes only the start is
// used, and in morphs a side without `to` ends as it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/color.h"
#include "base/matrix.h"
#include "movie/movie_writer.h"

namespace vexel::assembler {

class Arguments;

namespace style_type {
constexpr uint8_t kSolid = 0x00;
constexpr uint8_t kLinear = 0x10;
constexpr uint8_t kRadial = 0x12;
constexpr uint8_t kFocal = 0x13;
constexpr uint8_t kBitmap = 0x40;
// Added to kBitmap.
constexpr uint8_t kClipped = 0x01;
constexpr uint8_t kNotSmoothed = 0x02;
} // namespace style_type

// Gradient records: tags before 83 and 84 hold at most 8, those at most 15.
constexpr size_t kMaxStopsBefore83 = 8;
constexpr size_t kMaxStops = 15;

struct GradientStop {
    uint8_t ratio = 0;
    Color color;
};

// The values of one side of a fill style.
struct FillSide {
    Color color;
    Matrix matrix;
    std::vector<GradientStop> stops;
    // 8.8 fixed; focal gradients only.
    int16_t focal = 0;
};

struct FillSpec {
    uint8_t type = style_type::kSolid;
    // Spread (0 pad, 1 reflect, 2 repeat) and interpolation (0 normal, 1 linear RGB).
    uint8_t spread = 0;
    uint8_t interpolation = 0;
    uint16_t bitmapId = 0;
    FillSide start;
    FillSide end;

    bool isGradient() const { return (type & 0x10) != 0; }
    bool isBitmap() const { return (type & 0x40) != 0; }
    bool hasAlpha() const;
    // Why the fill needs tag 83 (or 84): null when an older tag holds it.
    const char* needsNewestTag() const;
};

// Extended line style flags (first flag byte in the low half).
namespace line_flag {
constexpr uint16_t kPixelHinting = 0x0001;
constexpr uint16_t kNoVerticalScale = 0x0002;
constexpr uint16_t kNoHorizontalScale = 0x0004;
constexpr uint16_t kHasFill = 0x0008;
constexpr int kJoinShift = 4;
constexpr int kStartCapShift = 6;
constexpr int kEndCapShift = 8;
constexpr uint16_t kNoClose = 0x0400;
constexpr uint16_t kMiterJoin = 2 << kJoinShift;
constexpr uint16_t kJoinMask = 3 << kJoinShift;
} // namespace line_flag

struct LineSpec {
    static constexpr uint16_t kDefaultMiterLimit = 3 * 256;

    uint16_t startWidth = 0;
    uint16_t endWidth = 0;
    uint16_t flags = 0;
    // 8.8 fixed, written for miter joins.
    uint16_t miterLimit = kDefaultMiterLimit;
    Color startColor;
    Color endColor;
    // With line_flag::kHasFill.
    FillSpec fill;

    bool hasFill() const { return (flags & line_flag::kHasFill) != 0; }
    bool hasAlpha() const;
    // Why the line needs the extended form of tag 83 (or 84): null when the plain form holds it.
    const char* needsNewestTag() const;
};

enum class StyleSides : uint8_t { StartOnly, StartAndEnd };

// Reads a fill: #RRGGBB[AA] | linear|radial|focal F FIELDS | bitmap ID FIELDS, each side
// followed by `to` and the end side when both sides are read. Stops at the first token that is
// none of its fields (the caller checks for leftovers).
bool readFill(Arguments& args, StyleSides sides, FillSpec& fill);

// Reads a new line style after its first width: [to WIDTH] COLOUR [to COLOUR] or fill FILL,
// and the options cap, startcap, endcap, join, scale, hinting, noclose. Leaves nothing over.
bool readLine(Arguments& args, StyleSides sides, LineSpec& line);

// The most styles of each kind one shape or morph may hold (indices are written in 15 bits).
constexpr size_t kMaxStylesPerKind = 32767;

// The rest of a path's "fill" or "line" line: "none" (style 0), a new style (appended to `fills`
// or `lines` and selected) or the number of a style defined before. `holder` ("shape", "morph")
// names what holds the styles in the error for too many. Null after an error.
std::optional<uint32_t> readStyleSelection(Arguments& args, bool isFill, StyleSides sides,
                                           std::vector<FillSpec>& fills, std::vector<LineSpec>& lines,
                                           std::string_view holder);

enum class ColorBytes : uint8_t { Rgb, Rgba };

// Shape form (tags 2, 22, 32, 83).
void writeFillStyle(MovieWriter& out, const FillSpec& fill, ColorBytes colors);
void writePlainLineStyle(MovieWriter& out, const LineSpec& line, ColorBytes colors);
void writeExtendedLineStyle(MovieWriter& out, const LineSpec& line);
// Morph form (tags 46, 84): colours are always RGBA.
void writeMorphFillStyle(MovieWriter& out, const FillSpec& fill);
void writeMorphLineStyle(MovieWriter& out, const LineSpec& line, bool extended);
// A style count with the 0xFF escape for 255 or more.
void writeStyleCount(MovieWriter& out, size_t count);

} // namespace vexel::assembler

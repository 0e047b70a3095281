// Fill and line styles: syntax and bytes.
#include "vexel-asm/shape_styles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "vexel-asm/arguments.h"
#include "vexel-asm/shape_records.h"

namespace vexel::assembler {
namespace {

// Matrix terms are written as 16.16 fixed point in fields of at most 31 bits.
constexpr double kMaxTerm = 16383.99998;
// Half the width of the gradient square, in twips.
constexpr double kGradientSquare = 32768.0;
constexpr double kTwipsPerPixel = 20.0;
// Rotations are accepted within ±36000 degrees, which is 100 full turns either way.
constexpr double kMaxDegrees = 36000.0;

// Colour literals are words starting with '#'. A null token, at the end of the statement, is never
// a colour.
bool isColorToken(const Token* token) {
    return token != nullptr && token->kind == TokenKind::Word && !token->text.empty() &&
           token->text[0] == '#';
}

// A gradient stop is a number followed by a colour.
bool stopAhead(const Arguments& args) {
    // This is a two-token lookahead: a number counts as a stop ratio only when a colour follows
    // it. Numbers that belong to other options are therefore not taken as stops.
    const Token* first = args.peek();
    return first != nullptr && first->kind == TokenKind::Number && isColorToken(args.peek(1));
}

// Rounds to 16.16 fixed point, so 1.5 becomes 98304 and -0.25 becomes -16384.
int32_t toFixed16(double value) {
    return static_cast<int32_t>(std::llround(value * 65536.0));
}

bool makeMatrix(Arguments& args, double a, double b, double c, double d, int64_t tx, int64_t ty,
                Matrix& matrix) {
    // The terms are checked here as well as at input, because box and bitmap placement derive
    // terms by multiplication. The negated comparison also rejects NaN.
    for (double term : {a, b, c, d}) {
        if (!(std::fabs(term) <= kMaxTerm)) {
            return args.error("a matrix term is outside -16384 to 16384");
        }
    }
    // The translation arrives as 64-bit, so a rounded box centre beyond the coordinate range is
    // reported rather than truncated.
    if (tx < kMinCoordinate || tx > kMaxCoordinate || ty < kMinCoordinate || ty > kMaxCoordinate) {
        return args.error("a matrix translation is outside the coordinate range");
    }
    matrix = Matrix::fromFixed(toFixed16(a), toFixed16(b), toFixed16(c), toFixed16(d),
                               static_cast<int32_t>(tx), static_cast<int32_t>(ty));
    return true;
}

// matrix A B C D TX TY: the four terms as decimals, the translation as lengths.
bool readMatrixTerms(Arguments& args, Matrix& matrix) {
    double terms[4];
    for (double& term : terms) {
        // Terms are read in the order a, b, c, d. The y translation is read only after the x one
        // succeeded, and any failure has already been reported.
        auto value = args.decimal("a matrix term", -kMaxTerm, kMaxTerm);
        if (!value) {
            return false;
        }
        term = *value;
    }
    auto tx = args.twips("a matrix x translation", kMinCoordinate, kMaxCoordinate);
    auto ty = tx ? args.twips("a matrix y translation", kMinCoordinate, kMaxCoordinate) : std::nullopt;
    return ty && makeMatrix(args, terms[0], terms[1], terms[2], terms[3], *tx, *ty, matrix);
}

std::optional<uint8_t> readChoice(Arguments& args, std::string_view what,
                                  std::initializer_list<const char*> names) {
    // Returns the position of the matched word in `names`, and callers store that position as the
    // field value. For example, 'reflect' among pad, reflect and repeat yields 1.
    uint8_t index = 0;
    for (const char* name : names) {
        if (args.takeWord(name)) {
            return index;
        }
        ++index;
    }
    args.expected(what);
    return std::nullopt;
}

// One side of a gradient: box X Y W H, rotate DEG, matrix ..., spread, interp, focal F, stops.
bool readGradientSide(Arguments& args, FillSpec& fill, FillSide& side) {
    std::optional<int32_t> box[4];
    std::optional<double> rotate;
    bool matrixGiven = false;
    // Options may come in any order and may repeat: a later box or rotate replaces an earlier one,
    // while stops accumulate. The loop stops at the first token it does not recognise and leaves
    // that token to the caller.
    while (!args.atEnd()) {
        if (stopAhead(args)) {
            auto ratio = args.integer("a stop ratio", 0, 255);
            auto color = ratio ? args.color("a stop colour", ColorForm::Rgba) : std::nullopt;
            if (!color) {
                return false;
            }
            // Equal ratios are allowed; only a drop is rejected. The count check runs before the
            // push, so a 16th stop is refused.
            if (!side.stops.empty() && *ratio < side.stops.back().ratio) {
                return args.error("gradient stop ratios must not decrease");
            }
            if (side.stops.size() == kMaxStops) {
                return args.error("a gradient holds at most 15 stops");
            }
            side.stops.push_back(GradientStop{static_cast<uint8_t>(*ratio), *color});
        } else if (args.takeOption("box")) {
            // Each part is read only if the one before it succeeded, and width and height may not
            // be negative.
            box[0] = args.twips("a box x", kMinCoordinate, kMaxCoordinate);
            box[1] = box[0] ? args.twips("a box y", kMinCoordinate, kMaxCoordinate) : std::nullopt;
            box[2] = box[1] ? args.twips("a box width", 0, kMaxCoordinate) : std::nullopt;
            box[3] = box[2] ? args.twips("a box height", 0, kMaxCoordinate) : std::nullopt;
            if (!box[3]) {
                return false;
            }
        } else if (args.takeOption("rotate")) {
            rotate = args.decimal("an angle in degrees", -kMaxDegrees, kMaxDegrees);
            if (!rotate) {
                return false;
            }
        } else if (args.takeOption("matrix")) {
            if (!readMatrixTerms(args, side.matrix)) {
                return false;
            }
            matrixGiven = true;
        } else if (args.takeOption("spread")) {
            auto spread =
                readChoice(args, "a spread mode (pad, reflect or repeat)", {"pad", "reflect", "repeat"});
            if (!spread) {
                return false;
            }
            // Spread and interpolation live on the fill, not the side. On a fill with both sides,
            // the value given last, on either side, applies to both.
            fill.spread = *spread;
        } else if (args.takeOption("interp")) {
            auto interpolation =
                readChoice(args, "an interpolation (normal or linear)", {"normal", "linear"});
            if (!interpolation) {
                return false;
            }
            fill.interpolation = *interpolation;
        } else if (args.takeOption("focal")) {
            // Only focal gradients accept this option. The value is stored times 256, so 0.5
            // becomes 128 and -1 becomes -256.
            if (fill.type != style_type::kFocal) {
                return args.error("only focal gradients have a focal point");
            }
            auto focal = args.decimal("a focal point", -1, 1);
            if (!focal) {
                return false;
            }
            side.focal = static_cast<int16_t>(std::lround(*focal * 256));
        } else {
            break;
        }
    }
    // These rules are checked only after the loop, so options and stops can appear in any order
    // before them.
    if (side.stops.empty()) {
        return args.expected("gradient stops (RATIO #RRGGBB[AA] ...)");
    }
    if (matrixGiven && (box[0] || rotate)) {
        return args.error("give a gradient either a box (with rotate) or a matrix, not both");
    }
    if (rotate && !box[0]) {
        return args.error("rotate turns a gradient box: give the box too");
    }
    if (box[0]) {
        // The square -16384..16384 is turned, scaled onto the box's width and height, and
        // centred on the box (as the drawing API's gradient boxes are).
        double angle = rotate.value_or(0) * std::numbers::pi / 180.0;
        // Example: an unrotated box at 0 0 of 2000 by 1000 twips gives a = 2000/32768 ≈ 0.061 and
        // d ≈ 0.031. It also gives b = c = 0 and a translation of 1000, 500, the box centre.
        double sx = *box[2] / kGradientSquare;
        double sy = *box[3] / kGradientSquare;
        int64_t tx = std::llround(*box[0] + *box[2] / 2.0);
        int64_t ty = std::llround(*box[1] + *box[3] / 2.0);
        return makeMatrix(args, sx * std::cos(angle), sy * std::sin(angle), -sx * std::sin(angle),
                          sy * std::cos(angle), tx, ty, side.matrix);
    }
    // Without a box or matrix, the side keeps whatever matrix it already held.
    return true;
}

// One side of a bitmap fill: at X Y, scale S [SY], rotate DEG, matrix ..., clip, smooth on|off.
bool readBitmapSide(Arguments& args, FillSpec& fill, FillSide& side) {
    // The defaults are a placement at 0 0, scale 1 and no rotation.
    int32_t at[2] = {0, 0};
    double scale[2] = {1, 1};
    double rotate = 0;
    bool partsGiven = false;
    bool matrixGiven = false;
    while (!args.atEnd()) {
        if (args.takeOption("at")) {
            auto x = args.twips("an x position", kMinCoordinate, kMaxCoordinate);
            auto y = x ? args.twips("a y position", kMinCoordinate, kMaxCoordinate) : std::nullopt;
            if (!y) {
                return false;
            }
            at[0] = *x;
            at[1] = *y;
        } else if (args.peek(1) && args.peek(1)->kind == TokenKind::Number && args.takeOption("scale")) {
            auto sx = args.decimal("a scale", -kMaxTerm / kTwipsPerPixel, kMaxTerm / kTwipsPerPixel);
            if (!sx) {
                return false;
            }
            scale[0] = scale[1] = *sx;
            // A second number gives a separate vertical scale; with one number, both axes share
            // it.
            if (args.peek() && args.peek()->kind == TokenKind::Number) {
                auto sy =
                    args.decimal("a vertical scale", -kMaxTerm / kTwipsPerPixel, kMaxTerm / kTwipsPerPixel);
                if (!sy) {
                    return false;
                }
                scale[1] = *sy;
            }
            partsGiven = true;
        } else if (args.takeOption("rotate")) {
            auto angle = args.decimal("an angle in degrees", -kMaxDegrees, kMaxDegrees);
            if (!angle) {
                return false;
            }
            rotate = *angle;
            partsGiven = true;
        } else if (args.takeOption("matrix")) {
            if (!readMatrixTerms(args, side.matrix)) {
                return false;
            }
            matrixGiven = true;
        } else if (args.takeWord("clip")) {
            fill.type |= style_type::kClipped;
        } else if (args.takeOption("smooth")) {
            auto smooth = args.onOff("on or off");
            if (!smooth) {
                return false;
            }
            // smooth on clears the not-smoothed bit, and smooth off sets it.
            fill.type = static_cast<uint8_t>(*smooth ? fill.type & ~style_type::kNotSmoothed
                                                     : fill.type | style_type::kNotSmoothed);
        } else {
            break;
        }
    }
    if (matrixGiven) {
        // at is checked by value, so an explicit 'at 0 0' given alongside a matrix is accepted.
        if (partsGiven || at[0] != 0 || at[1] != 0) {
            return args.error("give a bitmap fill either at, scale and rotate or a matrix, not both");
        }
        return true;
    }
    // One bitmap pixel is 20 twips at scale 1; the axes turn as a placement's do.
    double angle = rotate * std::numbers::pi / 180.0;
    // Example: scale 2 and rotate 0 give a = d = 40 and b = c = 0. Rotate 90 gives a = d = 0, b =
    // 40 and c = -40 after fixed-point rounding.
    double sx = scale[0] * kTwipsPerPixel;
    double sy = scale[1] * kTwipsPerPixel;
    return makeMatrix(args, sx * std::cos(angle), sx * std::sin(angle), -sy * std::sin(angle),
                      sy * std::cos(angle), at[0], at[1], side.matrix);
}

// The Rgb form leaves out the alpha byte.
void writeColor(MovieWriter& out, Color color, ColorBytes colors) {
    if (colors == ColorBytes::Rgba) {
        out.writeRgba(color);
    } else {
        out.writeRgb(color);
    }
}

uint8_t gradientHeader(const FillSpec& fill) {
    // Packs spread into bits 6–7, interpolation into bits 4–5 and the stop count into the low four
    // bits. Reflect, linear and 3 stops give 0x53. The count comes from the start side; readFill
    // makes the end side match it.
    return static_cast<uint8_t>((fill.spread << 6) | (fill.interpolation << 4) | fill.start.stops.size());
}

} // namespace

bool FillSpec::hasAlpha() const {
    // Solid fills compare both colours. Bitmap fills have no stops, so they report no alpha.
    if (type == style_type::kSolid) {
        return start.color.alpha() != 255 || end.color.alpha() != 255;
    }
    for (const FillSide* side : {&start, &end}) {
        for (const GradientStop& stop : side->stops) {
            if (stop.color.alpha() != 255) {
                return true;
            }
        }
    }
    return false;
}

// Names the first feature, checked in this order, that needs the newest tag version, or returns
// null. Solid and bitmap fills need none.
const char* FillSpec::needsNewestTag() const {
    if (!isGradient()) {
        return nullptr;
    }
    if (type == style_type::kFocal) {
        return "focal gradients";
    }
    if (spread != 0 || interpolation != 0) {
        return "gradient spread and interpolation modes";
    }
    if (start.stops.size() > kMaxStopsBefore83) {
        return "more than 8 gradient stops";
    }
    return nullptr;
}

bool LineSpec::hasAlpha() const {
    // A filled line defers to its fill, while a plain line checks both of its colours.
    return hasFill() ? fill.hasAlpha() : startColor.alpha() != 255 || endColor.alpha() != 255;
}

const char* LineSpec::needsNewestTag() const {
    // The fill is reported before the flags, since its kHasFill bit would also make flags nonzero.
    if (hasFill()) {
        return "line fills";
    }
    if (flags != 0) {
        return "line caps, joins, scaling, hinting and noclose";
    }
    return nullptr;
}

bool readFill(Arguments& args, StyleSides sides, FillSpec& fill) {
    // Only StartAndEnd sides accept 'to' and an end part; otherwise the end copies the start.
    bool both = sides == StyleSides::StartAndEnd;
    if (isColorToken(args.peek())) {
        auto color = args.color("a fill colour", ColorForm::Rgba);
        if (!color) {
            return false;
        }
        fill.type = style_type::kSolid;
        fill.start.color = fill.end.color = *color;
        // The end colour stays equal to the start colour unless 'to' gives another.
        if (both && args.takeWord("to")) {
            auto end = args.color("an end colour", ColorForm::Rgba);
            if (!end) {
                return false;
            }
            fill.end.color = *end;
        }
        return true;
    }
    if (args.takeWord("bitmap")) {
        auto id = args.integer("a bitmap character id", 1, 65535);
        if (!id) {
            return false;
        }
        fill.type = style_type::kBitmap;
        fill.bitmapId = static_cast<uint16_t>(*id);
        if (!readBitmapSide(args, fill, fill.start)) {
            return false;
        }
        // The end side starts as a copy of the start, including its matrix, and is read again
        // after 'to'.
        fill.end = fill.start;
        return !both || !args.takeWord("to") || readBitmapSide(args, fill, fill.end);
    }
    if (args.takeWord("linear")) {
        fill.type = style_type::kLinear;
    } else if (args.takeWord("radial")) {
        fill.type = style_type::kRadial;
    } else if (args.takeWord("focal")) {
        fill.type = style_type::kFocal;
        // The focal point is read straight after the word 'focal', before any side options, and
        // goes to the start side.
        auto focal = args.decimal("a focal point", -1, 1);
        if (!focal) {
            return false;
        }
        fill.start.focal = static_cast<int16_t>(std::lround(*focal * 256));
    } else {
        return args.expected("a fill (#RRGGBB[AA], linear, radial, focal or bitmap)");
    }
    if (!readGradientSide(args, fill, fill.start)) {
        return false;
    }
    if (!both || !args.takeWord("to")) {
        fill.end = fill.start;
        return true;
    }
    // The end gets the start's focal point as its default before its own options are read.
    fill.end.focal = fill.start.focal;
    if (!readGradientSide(args, fill, fill.end)) {
        return false;
    }
    // Morph gradients pair stops one to one, so both sides need the same number of stops.
    if (fill.end.stops.size() != fill.start.stops.size()) {
        return args.error("the end of a gradient needs as many stops as its start (" +
                          std::to_string(fill.start.stops.size()) + ")");
    }
    return true;
}

bool readLine(Arguments& args, StyleSides sides, LineSpec& line) {
    bool both = sides == StyleSides::StartAndEnd;
    // Widths range from 0 to 65535 twips, and the end width defaults to the start width.
    auto width = args.twips("a line width", 0, 65535);
    if (!width) {
        return false;
    }
    line.startWidth = line.endWidth = static_cast<uint16_t>(*width);
    if (both && args.takeWord("to")) {
        auto end = args.twips("an end line width", 0, 65535);
        if (!end) {
            return false;
        }
        line.endWidth = static_cast<uint16_t>(*end);
    }
    // 'fill' reads a whole fill style, with the same sides, in place of a colour.
    if (args.takeWord("fill")) {
        if (!readFill(args, sides, line.fill)) {
            return false;
        }
        line.flags |= line_flag::kHasFill;
    } else {
        auto color = args.color("a line colour", ColorForm::Rgba);
        if (!color) {
            return false;
        }
        line.startColor = line.endColor = *color;
        if (both && args.takeWord("to")) {
            auto end = args.color("an end line colour", ColorForm::Rgba);
            if (!end) {
                return false;
            }
            line.endColor = *end;
        }
    }
    const std::initializer_list<const char*> caps = {"round", "none", "square"};
    const char* capsWanted = "a cap (round, none or square)";
    // Line options run to the end of the statement, and any unrecognised token is an error here.
    // The fill readers instead stop at such a token.
    while (!args.atEnd()) {
        if (args.takeOption("cap")) {
            auto cap = readChoice(args, capsWanted, caps);
            if (!cap) {
                return false;
            }
            // cap gives the start and end caps the same value. It first clears both cap fields
            // with the mask 0x03C0.
            line.flags = static_cast<uint16_t>((line.flags & ~0x03C0) | (*cap << line_flag::kStartCapShift) |
                                               (*cap << line_flag::kEndCapShift));
        } else if (const Token* next = args.peek();
                   next && (next->isWord("startcap") || next->isWord("endcap"))) {
            // The option word is peeked to choose which cap field to set, and only then consumed.
            int shift = next->isWord("startcap") ? line_flag::kStartCapShift : line_flag::kEndCapShift;
            args.takeOption(std::string(next->text));
            auto cap = readChoice(args, capsWanted, caps);
            if (!cap) {
                return false;
            }
            line.flags = static_cast<uint16_t>((line.flags & ~(3 << shift)) | (*cap << shift));
        } else if (args.takeOption("join")) {
            auto join = readChoice(args, "a join (round, bevel or miter)", {"round", "bevel", "miter"});
            if (!join) {
                return false;
            }
            line.flags = static_cast<uint16_t>((line.flags & ~line_flag::kJoinMask) |
                                               (*join << line_flag::kJoinShift));
            // A number after miter is its limit, unless a colour follows it (a gradient stop).
            const Token* next = args.peek();
            if (*join == 2 && next && next->kind == TokenKind::Number && !isColorToken(args.peek(1))) {
                auto limit = args.decimal("a miter limit", 1, 255);
                if (!limit) {
                    return false;
                }
                // The limit is stored times 256, so 2.5 becomes 640.
                line.miterLimit = static_cast<uint16_t>(std::lround(*limit * 256));
            }
        } else if (args.takeOption("scale")) {
            auto scale = readChoice(args, "a scaling (normal, none, horizontal or vertical)",
                                    {"normal", "none", "horizontal", "vertical"});
            if (!scale) {
                return false;
            }
            // The table is indexed by the choice. normal sets no bits and none sets both, while
            // horizontal sets only kNoVerticalScale and vertical only kNoHorizontalScale.
            const uint16_t noScale[] = {0, line_flag::kNoHorizontalScale | line_flag::kNoVerticalScale,
                                        line_flag::kNoVerticalScale, line_flag::kNoHorizontalScale};
            line.flags = static_cast<uint16_t>(
                (line.flags & ~(line_flag::kNoHorizontalScale | line_flag::kNoVerticalScale)) |
                noScale[*scale]);
        } else if (args.takeWord("hinting")) {
            line.flags |= line_flag::kPixelHinting;
        } else if (args.takeWord("noclose")) {
            line.flags |= line_flag::kNoClose;
        } else {
            return args.expected("a line option (cap, startcap, endcap, join, scale, hinting or noclose)");
        }
    }
    return true;
}

void writeStyleCount(MovieWriter& out, size_t count) {
    // Counts of 255 or more write 0xFF and then a 16-bit count, so 255 itself takes the long form.
    // A count of 300 writes 0xFF, then 300.
    if (count >= 255) {
        out.writeU8(0xFF);
        out.writeU16(static_cast<uint16_t>(count));
    } else {
        out.writeU8(static_cast<uint8_t>(count));
    }
}

void writeFillStyle(MovieWriter& out, const FillSpec& fill, ColorBytes colors) {
    // The type byte decides the body that follows. It is a colour, a bitmap id with its matrix, or
    // a gradient. A gradient is its matrix, the header and the stops, plus the focal point for
    // focal gradients.
    out.writeU8(fill.type);
    if (fill.type == style_type::kSolid) {
        writeColor(out, fill.start.color, colors);
    } else if (fill.isBitmap()) {
        out.writeU16(fill.bitmapId);
        out.writeMatrix(fill.start.matrix);
    } else {
        out.writeMatrix(fill.start.matrix);
        out.writeU8(gradientHeader(fill));
        for (const GradientStop& stop : fill.start.stops) {
            out.writeU8(stop.ratio);
            writeColor(out, stop.color, colors);
        }
        if (fill.type == style_type::kFocal) {
            out.writeS16(fill.start.focal);
        }
    }
}

void writePlainLineStyle(MovieWriter& out, const LineSpec& line, ColorBytes colors) {
    out.writeU16(line.startWidth);
    writeColor(out, line.startColor, colors);
}

void writeExtendedLineStyle(MovieWriter& out, const LineSpec& line) {
    out.writeU16(line.startWidth);
    // The 16 flag bits go out low byte first. The miter limit follows only when the join field
    // holds miter.
    out.writeU8(static_cast<uint8_t>(line.flags & 0xFF));
    out.writeU8(static_cast<uint8_t>(line.flags >> 8));
    if ((line.flags & line_flag::kJoinMask) == line_flag::kMiterJoin) {
        out.writeU16(line.miterLimit);
    }
    if (line.hasFill()) {
        // Line fills and colours are always RGBA here, whatever form a plain style would use.
        writeFillStyle(out, line.fill, ColorBytes::Rgba);
    } else {
        out.writeRgba(line.startColor);
    }
}

void writeMorphFillStyle(MovieWriter& out, const FillSpec& fill) {
    // Morph styles interleave start and end values, and the bitmap id is written once. Each stop
    // writes its start ratio and colour, then its end ratio and colour.
    out.writeU8(fill.type);
    if (fill.type == style_type::kSolid) {
        out.writeRgba(fill.start.color);
        out.writeRgba(fill.end.color);
    } else if (fill.isBitmap()) {
        out.writeU16(fill.bitmapId);
        out.writeMatrix(fill.start.matrix);
        out.writeMatrix(fill.end.matrix);
    } else {
        out.writeMatrix(fill.start.matrix);
        out.writeMatrix(fill.end.matrix);
        out.writeU8(gradientHeader(fill));
        for (size_t i = 0; i < fill.start.stops.size(); ++i) {
            out.writeU8(fill.start.stops[i].ratio);
            out.writeRgba(fill.start.stops[i].color);
            out.writeU8(fill.end.stops[i].ratio);
            out.writeRgba(fill.end.stops[i].color);
        }
        if (fill.type == style_type::kFocal) {
            out.writeS16(fill.start.focal);
            out.writeS16(fill.end.focal);
        }
    }
}

void writeMorphLineStyle(MovieWriter& out, const LineSpec& line, bool extended) {
    out.writeU16(line.startWidth);
    out.writeU16(line.endWidth);
    // A non-extended style, or an extended one with a plain colour, ends with the start and end
    // RGBA colours. A filled extended line writes its morph fill instead.
    if (extended) {
        out.writeU8(static_cast<uint8_t>(line.flags & 0xFF));
        out.writeU8(static_cast<uint8_t>(line.flags >> 8));
        if ((line.flags & line_flag::kJoinMask) == line_flag::kMiterJoin) {
            out.writeU16(line.miterLimit);
        }
        if (line.hasFill()) {
            writeMorphFillStyle(out, line.fill);
            return;
        }
    }
    out.writeRgba(line.startColor);
    out.writeRgba(line.endColor);
}

std::optional<uint32_t> readStyleSelection(Arguments& args, bool isFill, StyleSides sides,
                                           std::vector<FillSpec>& fills, std::vector<LineSpec>& lines,
                                           std::string_view holder) {
    // Lookahead decides whether this defines a new style. A new fill starts with a word other than
    // none. A new line has a word as its second token, after its width: the colour or 'fill'.
    const size_t count = isFill ? fills.size() : lines.size();
    const Token* first = args.peek();
    const Token* second = args.peek(1);
    const bool newStyle = isFill ? first && first->kind == TokenKind::Word && !first->isWord("none")
                                 : second && second->kind == TokenKind::Word;
    uint32_t style = 0;
    // Style 0 selects no style.
    if (args.takeWord("none")) {
        style = 0;
    } else if (newStyle && isFill) {
        FillSpec fill;
        if (!readFill(args, sides, fill) || !args.finish()) {
            return std::nullopt;
        }
        fills.push_back(fill);
        // A new style gets the next 1-based index.
        style = static_cast<uint32_t>(count + 1);
    } else if (newStyle) {
        LineSpec line;
        if (!readLine(args, sides, line)) {
            return std::nullopt;
        }
        lines.push_back(line);
        style = static_cast<uint32_t>(count + 1);
    } else {
        // With no styles yet, the accepted range is 1 to 1. The check below then reports the
        // number as undefined instead of giving an empty range.
        auto index = args.integer(isFill ? "a fill style number" : "a line style number", 1,
                                  std::max<int64_t>(static_cast<int64_t>(count), 1));
        if (!index) {
            return std::nullopt;
        }
        if (static_cast<size_t>(*index) > count) {
            args.error("no style " + std::to_string(*index) + " is defined yet");
            return std::nullopt;
        }
        style = static_cast<uint32_t>(*index);
    }
    if (!args.finish()) {
        return std::nullopt;
    }
    // The limit is checked after a new style has been added, so the new one counts towards it.
    if (fills.size() > kMaxStylesPerKind || lines.size() > kMaxStylesPerKind) {
        args.error("a " + std::string(holder) + " holds at most " + std::to_string(kMaxStylesPerKind) +
                   " styles of each kind");
        return std::nullopt;
    }
    return style;
}

} // namespace vexel::assembler

// Directives for shape definitions (tags 2, 22, 32, 83): `rect` for a filled rectangle and a
// `shape ... end` block with fill styles (solid, gradient, bitmap), line styles (plain or
// extended) and move/line/curve path commands. The tag is the smallest that holds every style
// used; the bounds are computed from the edges and widened by half the line width where edges
// are stroked.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "movie/tag_table.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"
#include "vexel-asm/shape_records.h"
#include "vexel-asm/shape_styles.h"

namespace vexel::assembler {
namespace {

// A style count of 255 or more needs the escape byte 0xFF, which tag 2 does not have.
constexpr size_t kStyleCountEscape = 255;
// Tag-83 flag: fill one-sided paths with the non-zero winding rule.
constexpr uint8_t kNonZeroWindingFlag = 0x04;

// This is the fill rule for the shape. NonZero forces tag 83 through the tag choice in
// ShapeBuilder::write.
enum class Winding : uint8_t { EvenOdd, NonZero };

// Gathers the styles and the path of one shape, then writes its definition.
class ShapeBuilder {
public:
    // The shape block or rect fills these vectors before write is called. path holds style
    // selections and edges in the order they were given.
    std::vector<FillSpec> fills;
    std::vector<LineSpec> lines;
    std::vector<PathCommand> path;
    Winding winding = Winding::EvenOdd;

    // Writes the whole tag. `requestedTag` is 0 to choose the smallest that fits.
    bool write(AssemblyContext& context, uint16_t id, uint16_t requestedTag) {
        // newest keeps the first reason found that needs tag 83: the winding rule, then fills,
        // then lines, in order. A null result from needsNewestTag counts as no such need.
        const char* newest = winding == Winding::NonZero ? "the non-zero winding rule" : nullptr;
        bool alpha = false;
        for (const FillSpec& fill : fills) {
            alpha = alpha || fill.hasAlpha();
            newest = newest ? newest : fill.needsNewestTag();
        }
        for (const LineSpec& line : lines) {
            alpha = alpha || line.hasAlpha();
            newest = newest ? newest : line.needsNewestTag();
        }
        // A count of 255 or more needs the escape form. For example, 300 opaque fills with no
        // newer features select tag 22.
        bool manyStyles = fills.size() >= kStyleCountEscape || lines.size() >= kStyleCountEscape;
        // The conditions are checked from the newest tag down, so the strongest need wins. For
        // example, a shape with alpha colours and 300 line styles gets tag 32.
        uint16_t needed = newest       ? tag::DefineShape4
                          : alpha      ? tag::DefineShape3
                          : manyStyles ? tag::DefineShape2
                                       : tag::DefineShape;
        uint16_t code = requestedTag != 0 ? requestedTag : needed;
        // Tags are compared by number, which relies on 2 < 22 < 32 < 83. Asking for tag 22 when
        // alpha is used fails with 'tag 22 cannot hold colours with alpha (use tag 32)'. A
        // requested tag larger than needed is accepted.
        if (code < needed) {
            std::string what = newest  ? std::string(newest) + " (use tag 83)"
                               : alpha ? "colours with alpha (use tag 32)"
                                       : "255 styles or more (use tag 22)";
            return context.error("shape: tag " + std::to_string(code) + " cannot hold " + what);
        }
        // The colour size follows the tag, not the colours: tags 32 and 83 write alpha bytes even
        // when every colour is opaque.
        ColorBytes colors = code >= tag::DefineShape3 ? ColorBytes::Rgba : ColorBytes::Rgb;

        // The start widths are passed one per line style, in order, so the record writer can
        // account for stroked edges in the bounds.
        std::vector<uint16_t> widths;
        for (const LineSpec& line : lines) {
            widths.push_back(line.startWidth);
        }
        // The records go into a separate writer first because the bounds they produce must be
        // written into the tag before them.
        MovieWriter records;
        ShapeRecordWriter recordWriter(static_cast<uint32_t>(fills.size()), std::move(widths),
                                       EdgeSplitting::SplitLongLines, StyleRecords::Write);
        if (!recordWriter.write(context, path, records)) {
            return false;
        }
        MovieWriter& writer = context.timeline().writer();
        writer.beginTag(code);
        writer.writeU16(id);
        writer.writeRect(recordWriter.bounds());
        // Only tag 83 adds a second rectangle, from edgeBounds, and a flag byte holding the
        // winding bit.
        if (code == tag::DefineShape4) {
            writer.writeRect(recordWriter.edgeBounds());
            writer.writeU8(winding == Winding::NonZero ? kNonZeroWindingFlag : 0);
        }
        writeStyleCount(writer, fills.size());
        for (const FillSpec& fill : fills) {
            writeFillStyle(writer, fill, colors);
        }
        writeStyleCount(writer, lines.size());
        // Tag 83 uses the extended line style layout. The other tags use the plain layout with the
        // chosen colour size.
        for (const LineSpec& line : lines) {
            if (code == tag::DefineShape4) {
                writeExtendedLineStyle(writer, line);
            } else {
                writePlainLineStyle(writer, line, colors);
            }
        }
        writer.writeBytes(records.takeBytes());
        writer.endTag();
        return true;
    }
};

// X is read first, and Y only if X succeeded. On failure, point is left unchanged.
bool readPoint(Arguments& args, PathPoint& point) {
    auto x = args.twips("an x coordinate", kMinCoordinate, kMaxCoordinate);
    auto y = x ? args.twips("a y coordinate", kMinCoordinate, kMaxCoordinate) : std::nullopt;
    if (!y) {
        return false;
    }
    point = PathPoint{*x, *y};
    return true;
}

// shape ID [tag 2|22|32|83] [nonzero] ... end
//     fill FILL | fill N | fill none       a new fill style (selected), or a choice
//     stroke WIDTH COLOUR|fill FILL [OPTIONS] | stroke N | stroke none
//     move X Y,  line X Y,  curve CX CY X Y,  close
class ShapeBlock : public Block {
public:
    ShapeBlock(uint16_t id, uint16_t requestedTag, Winding winding) : m_id(id), m_requestedTag(requestedTag) {
        m_shape.winding = winding;
    }
    std::string_view name() const override { return "shape"; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        Arguments args(context, statement);
        const Token& head = statement.tokens[0];
        bool ok = false;
        if (head.isWord("fill") || head.isWord("stroke")) {
            ok = style(args, head.isWord("fill"));
        } else if (head.isWord("move") || head.isWord("line")) {
            // The pen and start update through addPoint, so a move also becomes the point that
            // close returns to.
            PathCommand command{head.isWord("move") ? PathCommand::Kind::Move : PathCommand::Kind::Line};
            ok = readPoint(args, command.to) && args.finish();
            addPoint(command);
        } else if (head.isWord("curve")) {
            PathCommand command{PathCommand::Kind::Curve};
            ok = readPoint(args, command.control) && readPoint(args, command.to) && args.finish();
            // curveFits is checked against the pen position before this command, which is where
            // the curve starts.
            if (ok && !curveFits(m_pen, command.control, command.to)) {
                ok = args.error(kCurveTooLong);
            }
            addPoint(command);
        } else if (head.isWord("close")) {
            ok = args.finish();
            // close draws a straight line from the pen back to the target of the last move. Before
            // any move, that target is the default-constructed m_start.
            addPoint(PathCommand{PathCommand::Kind::Line, 0, {}, m_start, {}});
        } else {
            return LineResult::NotHandled;
        }
        return ok ? LineResult::Handled : LineResult::Failed;
    }

    bool end(AssemblyContext& context) override { return m_shape.write(context, m_id, m_requestedTag); }

private:
    // The pen is kept at the end of each command so the next curve is checked from the right
    // point. Each move target is remembered for close.
    void addPoint(const PathCommand& command) {
        if (command.kind == PathCommand::Kind::Move) {
            m_start = command.to;
        }
        m_pen = command.to;
        m_shape.path.push_back(command);
    }

    // Style lines do not move the pen. They add a selection command so the chosen style applies to
    // the edges that follow it in the path.
    bool style(Arguments& args, bool isFill) {
        const std::optional<uint32_t> style =
            readStyleSelection(args, isFill, StyleSides::StartOnly, m_shape.fills, m_shape.lines, "shape");
        if (!style) {
            return false;
        }
        PathCommand select{isFill ? PathCommand::Kind::SelectFill : PathCommand::Kind::SelectLine};
        select.style = *style;
        m_shape.path.push_back(select);
        return true;
    }

    uint16_t m_id;
    uint16_t m_requestedTag;
    // This collects the styles and path; they are written only when the block ends.
    ShapeBuilder m_shape;
    // m_start is the last move target and m_pen the end point of the last path command.
    PathPoint m_start;
    PathPoint m_pen;
};

// Without a 'tag' option, code is left untouched, so the caller's 0 (choose the smallest tag)
// stands.
bool readShapeTag(Arguments& args, uint16_t& code) {
    if (!args.takeOption("tag")) {
        return true;
    }
    // Values outside 2 to 83 fail the range check. The set check then names the allowed tags, so
    // 'tag 40' fails there.
    auto value = args.integer("a shape tag (2, 22, 32 or 83)", 2, 83);
    if (!value) {
        return false;
    }
    if (*value != tag::DefineShape && *value != tag::DefineShape2 && *value != tag::DefineShape3 &&
        *value != tag::DefineShape4) {
        return args.error("the shape tags written here are 2, 22, 32 and 83, not " + std::to_string(*value));
    }
    code = static_cast<uint16_t>(*value);
    return true;
}

bool shape(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    uint16_t code = 0;
    Winding winding = Winding::EvenOdd;
    if (!id) {
        return false;
    }
    // Options come in any order and may repeat. A later 'tag' replaces an earlier one, and
    // 'nonzero' only ever switches the rule on.
    while (!args.atEnd()) {
        if (args.takeWord("nonzero")) {
            winding = Winding::NonZero;
        } else if (args.peek()->isWord("tag")) {
            if (!readShapeTag(args, code)) {
                return false;
            }
        } else {
            return args.expected("'tag' or 'nonzero'");
        }
    }
    // The id is defined only after the whole header line parses. The block then receives the
    // following lines until 'end'.
    if (!context.defineCharacter(static_cast<uint32_t>(*id), "shape")) {
        return false;
    }
    context.pushBlock(std::make_unique<ShapeBlock>(static_cast<uint16_t>(*id), code, winding));
    return true;
}

// rect ID [X Y] WIDTH HEIGHT #RRGGBB[AA] [tag 2|22|32|83]
bool rect(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    if (!id) {
        return false;
    }
    // The numeric tokens ahead are counted without being consumed. Exactly four means an origin X
    // Y comes before WIDTH HEIGHT; any other count leaves the origin at its default and reads
    // WIDTH HEIGHT.
    size_t lengths = 0;
    while (args.peek(lengths) && args.peek(lengths)->kind == TokenKind::Number) {
        ++lengths;
    }
    PathPoint origin;
    if (lengths == 4 && !readPoint(args, origin)) {
        return false;
    }
    auto width = args.twips("a width", 0, kMaxCoordinate);
    auto height = width ? args.twips("a height", 0, kMaxCoordinate) : std::nullopt;
    auto color = height ? args.color("a fill colour", ColorForm::Rgba) : std::nullopt;
    uint16_t code = 0;
    if (!color || !readShapeTag(args, code) || !args.finish()) {
        return false;
    }
    // The sums are done in 64 bits so a large origin plus size cannot overflow before the
    // comparison. Origins may be negative, so only the far edges need checking.
    if (int64_t{origin.x} + *width > kMaxCoordinate || int64_t{origin.y} + *height > kMaxCoordinate) {
        return args.error("the rectangle reaches beyond " + std::to_string(kMaxCoordinate) + " twips");
    }
    if (!context.defineCharacter(static_cast<uint32_t>(*id), "shape")) {
        return false;
    }
    // No block is used here: one fill spec with the given colour as both its start and end colour
    // is the shape's only style.
    ShapeBuilder shape;
    FillSpec fill;
    fill.start.color = fill.end.color = *color;
    shape.fills.push_back(fill);
    // The corners run from the origin around to itself. For example, origin (10,20), width 100 and
    // height 50 give (110,20), (110,70), (10,70), then (10,20) again, which closes the outline.
    PathPoint corners[4] = {{origin.x + *width, origin.y},
                            {origin.x + *width, origin.y + *height},
                            {origin.x, origin.y + *height},
                            origin};
    // Style 1, the one fill added above, is selected before the move so every edge of the outline
    // uses it.
    shape.path.push_back(PathCommand{PathCommand::Kind::SelectFill, 1, {}, {}, {}});
    shape.path.push_back(PathCommand{PathCommand::Kind::Move, 0, {}, origin, {}});
    for (const PathPoint& corner : corners) {
        shape.path.push_back(PathCommand{PathCommand::Kind::Line, 0, {}, corner, {}});
    }
    // There are no line styles, so unless a tag was requested, the choice depends only on the
    // colour's alpha.
    return shape.write(context, static_cast<uint16_t>(*id), code);
}

} // namespace

void registerShapesDirectives(DirectiveRegistry& registry) {
    registry.add("rect", DirectivePlace::Timeline, "rect ID [X Y] WIDTH HEIGHT #RRGGBB[AA] [tag 2|22|32|83]",
                 rect);
    registry.add(
        "shape", DirectivePlace::Timeline,
        "shape ID [tag 2|22|32|83] [nonzero] ... end  (lines: fill COLOUR|GRADIENT|BITMAP|N|none, "
        "stroke WIDTH COLOUR|fill FILL [OPTIONS]|N|none, move X Y, line X Y, curve CX CY X Y, close)",
        shape);
}

} // namespace vexel::assembler

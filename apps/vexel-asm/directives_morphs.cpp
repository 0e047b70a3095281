// The `morph ID ... end` block: a morph shape (tags 46 and 84) whose styles hold a start and an
// end value and whose start and end paths are written with the shape block's path commands.
// The player pairs the two paths edge by edge, so the block checks that both have as many
// edges and writes exactly one edge record per edge command (no splitting, no dropping).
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

// Bit of the tag 84 flags byte, set when `nonzero` is given.
constexpr uint8_t kNonZeroWindingFlag = 0x04;
constexpr const char* kLineTooLong = "a morph edge must end within 65535 twips (3276.75 pixels) of its start "
                                     "(morph edges are never split, so that both paths pair up); split it";

// One path of the morph with the pen state its commands need.
struct MorphPath {
    std::vector<PathCommand> commands;
    std::vector<SourceLocation> edgeLocations;
    PathPoint start;
    PathPoint pen;
};

// Path lines go into the start path until `endpath` and into the end path after it. Style
// selections are allowed only in the start path and are stored in it.
class MorphBlock : public Block {
public:
    MorphBlock(uint16_t id, uint16_t requestedTag, bool nonZero)
        : m_id(id), m_requestedTag(requestedTag), m_nonZero(nonZero) {}
    std::string_view name() const override { return "morph"; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        Arguments args(context, statement);
        const Token& head = statement.tokens[0];
        bool ok = false;
        if (head.isWord("startpath") || head.isWord("endpath")) {
            ok = section(args, head.isWord("endpath"));
        } else if (head.isWord("fill") || head.isWord("stroke")) {
            ok = m_inEnd
                     ? args.error("styles are chosen in the start path; the end path only moves and draws")
                     : style(args, head.isWord("fill"));
        } else if (head.isWord("move") || head.isWord("line") || head.isWord("curve") ||
                   head.isWord("close")) {
            ok = pathCommand(context, args, head);
        } else {
            return LineResult::NotHandled;
        }
        return ok ? LineResult::Handled : LineResult::Failed;
    }

    bool end(AssemblyContext& context) override;

private:
    MorphPath& path() { return m_inEnd ? m_end : m_start; }

    bool section(Arguments& args, bool toEnd) {
        if (!args.finish()) {
            return false;
        }
        if (!toEnd) {
            // `startpath` is optional, because `path()` already returns the start path before
            // `endpath`. When it is given, it must be the first line and may appear only once.
            if (m_sawStartPath || m_inEnd || !m_start.commands.empty()) {
                return args.error("'startpath' must come first, once, before any path or style line");
            }
            m_sawStartPath = true;
            return true;
        }
        if (m_inEnd) {
            return args.error("the end path was already started");
        }
        // There is no way back: once this is set, every later path line goes to the end path.
        m_inEnd = true;
        return true;
    }

    bool readPoint(Arguments& args, PathPoint& point) {
        auto x = args.twips("an x coordinate", kMinCoordinate, kMaxCoordinate);
        auto y = x ? args.twips("a y coordinate", kMinCoordinate, kMaxCoordinate) : std::nullopt;
        if (!y) {
            return false;
        }
        point = PathPoint{*x, *y};
        return true;
    }

    // Records the line's source location and checks each edge's reach from the current pen before
    // storing it. The pen then moves to the command's end point, including after a `move`.
    bool pathCommand(AssemblyContext& context, Arguments& args, const Token& head) {
        MorphPath& side = path();
        PathCommand command{PathCommand::Kind::Line};
        command.where = context.location();
        if (head.isWord("move")) {
            command.kind = PathCommand::Kind::Move;
            if (!readPoint(args, command.to) || !args.finish()) {
                return false;
            }
            side.start = command.to;
        } else if (head.isWord("line")) {
            if (!readPoint(args, command.to) || !args.finish()) {
                return false;
            }
        } else if (head.isWord("curve")) {
            command.kind = PathCommand::Kind::Curve;
            if (!readPoint(args, command.control) || !readPoint(args, command.to) || !args.finish()) {
                return false;
            }
            // A curve is measured from the pen through its control point to its end, since morph
            // edges are never split.
            if (!curveFits(side.pen, command.control, command.to)) {
                return args.error(kCurveTooLong);
            }
        } else {
            if (!args.finish()) {
                return false;
            }
            command.to = side.start;
        }
        // `close` is stored as a Line back to the last move point, so it is length-checked here as
        // well.
        if (command.kind == PathCommand::Kind::Line && !lineFits(side.pen, command.to)) {
            return args.error(kLineTooLong);
        }
        // Only edges are counted, so moves and style selections do not affect the pairing check in
        // `end`.
        if (command.isEdge()) {
            side.edgeLocations.push_back(command.where);
        }
        side.pen = command.to;
        side.commands.push_back(command);
        return true;
    }

    // Each style is read with a start value and an end value. The selection command goes into the
    // start path; `endPathWithStyles` replays it for the end bounds.
    bool style(Arguments& args, bool isFill) {
        const std::optional<uint32_t> style =
            readStyleSelection(args, isFill, StyleSides::StartAndEnd, m_fills, m_lines, "morph");
        if (!style) {
            return false;
        }
        PathCommand select{isFill ? PathCommand::Kind::SelectFill : PathCommand::Kind::SelectLine};
        select.style = *style;
        m_start.commands.push_back(select);
        return true;
    }

    // The end path with the start path's style choices placed before the edges they apply to,
    // so that the end bounds know which line strokes each end edge.
    std::vector<PathCommand> endPathWithStyles() const {
        // Copies the start path's style selections into the end path, dropping the start moves.
        // Each start edge pulls end commands up to and including the next end edge, and any end
        // commands left over are appended. For example, start [fill 1, move, line, stroke 2, line]
        // with end [move, line, line] gives [fill 1, move, line, stroke 2, line].
        std::vector<PathCommand> merged;
        size_t next = 0;
        for (const PathCommand& command : m_start.commands) {
            if (!command.isEdge()) {
                if (command.kind != PathCommand::Kind::Move) {
                    merged.push_back(command);
                }
                continue;
            }
            while (next < m_end.commands.size()) {
                merged.push_back(m_end.commands[next]);
                if (m_end.commands[next++].isEdge()) {
                    break;
                }
            }
        }
        merged.insert(merged.end(), m_end.commands.begin() + static_cast<std::ptrdiff_t>(next),
                      m_end.commands.end());
        return merged;
    }

    uint16_t m_id;
    uint16_t m_requestedTag;
    bool m_nonZero;
    bool m_inEnd = false;
    bool m_sawStartPath = false;
    std::vector<FillSpec> m_fills;
    std::vector<LineSpec> m_lines;
    MorphPath m_start;
    MorphPath m_end;
};

// Checks that the end path exists and that both paths have the same number of edges, chooses tag
// 46 or 84, then writes the bounds, styles, start records and end records.
bool MorphBlock::end(AssemblyContext& context) {
    size_t startEdges = m_start.edgeLocations.size();
    size_t endEdges = m_end.edgeLocations.size();
    if (!m_inEnd) {
        return context.error("morph: the end path is missing (start it with 'endpath')");
    }
    if (startEdges != endEdges) {
        std::string counts = "the start path has " + std::to_string(startEdges) + " edges and the end path " +
                             std::to_string(endEdges) + "; the two paths must pair up edge by edge";
        // Points at the first edge without a partner. For example, with 5 start edges and 3 end
        // edges, the error names the location of the fourth start edge.
        if (startEdges > endEdges) {
            return context.errorAt(m_start.edgeLocations[endEdges],
                                   "morph: this start edge has no end edge to pair with: " + counts);
        }
        return context.errorAt(m_end.edgeLocations[startEdges],
                               "morph: this end edge has no start edge to pair with: " + counts);
    }

    // `newest` records the first feature that needs tag 84: the winding rule first, then fills,
    // then lines.
    const char* newest = m_nonZero ? "the non-zero winding rule" : nullptr;
    for (const FillSpec& fill : m_fills) {
        newest = newest ? newest : fill.needsNewestTag();
    }
    for (const LineSpec& line : m_lines) {
        newest = newest ? newest : line.needsNewestTag();
    }
    uint16_t code = m_requestedTag;
    // A code of 0 means no `tag` option was given, so the tag is chosen from the features used.
    if (code == 0) {
        code = newest ? tag::DefineMorphShape2 : tag::DefineMorphShape;
    }
    if (code == tag::DefineMorphShape && newest) {
        return context.error(std::string("morph: tag 46 cannot hold ") + newest + " (use tag 84)");
    }
    // Tag 84 also changes the line style format and adds the edge bounds and the flags byte.
    bool extended = code == tag::DefineMorphShape2;

    // Line widths are passed to each writer per side, so that the stroke widths widen that side's
    // bounds.
    std::vector<uint16_t> startWidths, endWidths;
    for (const LineSpec& line : m_lines) {
        startWidths.push_back(line.startWidth);
        endWidths.push_back(line.endWidth);
    }
    // `rest` holds the styles followed by the start records. Its size becomes the end-edges
    // offset, counted from just after that offset field.
    MovieWriter rest;
    writeStyleCount(rest, m_fills.size());
    for (const FillSpec& fill : m_fills) {
        writeMorphFillStyle(rest, fill);
    }
    writeStyleCount(rest, m_lines.size());
    for (const LineSpec& line : m_lines) {
        writeMorphLineStyle(rest, line, extended);
    }
    ShapeRecordWriter startWriter(static_cast<uint32_t>(m_fills.size()), startWidths,
                                  EdgeSplitting::OneRecordPerEdge, StyleRecords::Write);
    // The end writer leaves out the style records; the merged style selections only tell it which
    // line width applies to each end edge when computing bounds.
    ShapeRecordWriter endWriter(static_cast<uint32_t>(m_fills.size()), endWidths,
                                EdgeSplitting::OneRecordPerEdge, StyleRecords::Omit);
    MovieWriter endRecords;
    if (!startWriter.write(context, m_start.commands, rest) ||
        !endWriter.write(context, endPathWithStyles(), endRecords)) {
        return false;
    }
    uint32_t endOffset = static_cast<uint32_t>(rest.bytes().size());

    MovieWriter& writer = context.timeline().writer();
    writer.beginTag(code);
    writer.writeU16(m_id);
    writer.writeRect(startWriter.bounds());
    writer.writeRect(endWriter.bounds());
    if (extended) {
        writer.writeRect(startWriter.edgeBounds());
        writer.writeRect(endWriter.edgeBounds());
        writer.writeU8(m_nonZero ? kNonZeroWindingFlag : 0);
    }
    writer.writeU32(endOffset);
    writer.writeBytes(rest.takeBytes());
    writer.writeBytes(endRecords.takeBytes());
    writer.endTag();
    return true;
}

// The range check narrows the input; the exact test then accepts only 46 and 84.
bool readMorphTag(Arguments& args, uint16_t& code) {
    auto value = args.integer("a morph tag (46 or 84)", 46, 84);
    if (!value) {
        return false;
    }
    if (*value != tag::DefineMorphShape && *value != tag::DefineMorphShape2) {
        return args.error("the morph tags are 46 and 84, not " + std::to_string(*value));
    }
    code = static_cast<uint16_t>(*value);
    return true;
}

// morph ID [tag 46|84] [nonzero] ... end
bool morph(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    if (!id) {
        return false;
    }
    uint16_t code = 0;
    bool nonZero = false;
    while (!args.atEnd()) {
        if (args.takeWord("nonzero")) {
            nonZero = true;
        } else if (args.takeOption("tag")) {
            if (!readMorphTag(args, code)) {
                return false;
            }
        } else {
            return args.expected("'tag' or 'nonzero'");
        }
    }
    if (!context.defineCharacter(static_cast<uint32_t>(*id), "morph")) {
        return false;
    }
    context.pushBlock(std::make_unique<MorphBlock>(static_cast<uint16_t>(*id), code, nonZero));
    return true;
}

} // namespace

// Registers `morph` as a timeline directive with its usage text.
void registerMorphsDirectives(DirectiveRegistry& registry) {
    registry.add(
        "morph", DirectivePlace::Timeline,
        "morph ID [tag 46|84] [nonzero] ... end  (lines: fill FILL [to FILL], stroke WIDTH [to WIDTH] "
        "COLOUR [to COLOUR]|fill FILL [OPTIONS], fill|stroke N|none, move, line, curve, close, "
        "endpath, then the end path)",
        morph);
}

} // namespace vexel::assembler

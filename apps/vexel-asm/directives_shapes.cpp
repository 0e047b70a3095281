// Directives for shape definitions (tags 2, 22, 32): `rect` for a filled rectangle and a
// `shape ... end` block with solid fill styles, line styles and move/line/curve path commands.
// The shape's bounds are computed from its edges (curves by their extremes) and widened by
// half the line width where edges are stroked.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {
namespace {

constexpr uint16_t kShapeTag = 2;
constexpr uint16_t kShape2Tag = 22;
constexpr uint16_t kShape3Tag = 32;
// Edge deltas are at most 17 bits wide, signed (the field width is a 4-bit count plus 2).
constexpr int64_t kMaxEdgeDelta = (1 << 16) - 1;
constexpr int64_t kMinEdgeDelta = -(1 << 16);
// Coordinates stay well inside the 31-bit fields of move records and rectangles.
constexpr int32_t kMaxCoordinate = (1 << 29) - 1;
constexpr int32_t kMinCoordinate = -(1 << 29);
// Style indices are written with at most 15 bits.
constexpr size_t kMaxStyles = 32767;
constexpr const char* kCurveTooLong = "a curve's control point and end must each lie within 65535 twips "
                                      "(3276.75 pixels) of the point before; split the curve";
// A style count of 255 or more needs the escape byte 0xFF, which tag 2 does not have.
constexpr size_t kStyleCountEscape = 255;

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct LineStyle {
    uint16_t width = 0;
    Color color;
};

struct PathCommand {
    enum class Kind { SelectFill, SelectLine, Move, Line, Curve };
    Kind kind;
    uint32_t style = 0; // SelectFill, SelectLine: 1-based index, 0 for none
    Point control;      // Curve
    Point to;           // Move, Line, Curve
};

// Gathers the styles and the path of one shape, then writes its definition.
class ShapeBuilder {
public:
    std::vector<Color> fills;
    std::vector<LineStyle> lines;
    std::vector<PathCommand> path;

    // Writes the whole tag. `requestedTag` is 0 to choose the smallest that fits.
    bool write(AssemblyContext& context, uint16_t id, uint16_t requestedTag) {
        bool alpha = false;
        for (const Color& color : fills) {
            alpha = alpha || color.alpha() != 255;
        }
        for (const LineStyle& line : lines) {
            alpha = alpha || line.color.alpha() != 255;
        }
        bool manyStyles = fills.size() >= kStyleCountEscape || lines.size() >= kStyleCountEscape;
        uint16_t needed = alpha ? kShape3Tag : manyStyles ? kShape2Tag : kShapeTag;
        uint16_t code = requestedTag != 0 ? requestedTag : needed;
        if (code == kShapeTag && needed != kShapeTag) {
            return context.error(
                std::string("shape: tag 2 cannot hold ") +
                (alpha ? "colours with alpha (use tag 32)" : "255 styles or more (use tag 22)"));
        }
        if (code == kShape2Tag && alpha) {
            return context.error("shape: tag 22 cannot hold colours with alpha (use tag 32)");
        }
        alpha = code == kShape3Tag;

        MovieWriter records;
        Rect bounds;
        if (!writeRecords(context, records, bounds)) {
            return false;
        }
        MovieWriter& writer = context.timeline().writer();
        writer.beginTag(code);
        writer.writeU16(id);
        writer.writeRect(bounds);
        writeCount(writer, fills.size());
        for (const Color& color : fills) {
            writer.writeU8(0); // solid
            writeColor(writer, color, alpha);
        }
        writeCount(writer, lines.size());
        for (const LineStyle& line : lines) {
            writer.writeU16(line.width);
            writeColor(writer, line.color, alpha);
        }
        writer.writeBytes(records.takeBytes());
        writer.endTag();
        return true;
    }

private:
    static void writeCount(MovieWriter& writer, size_t count) {
        if (count >= kStyleCountEscape) {
            writer.writeU8(0xFF);
            writer.writeU16(static_cast<uint16_t>(count));
        } else {
            writer.writeU8(static_cast<uint8_t>(count));
        }
    }

    static void writeColor(MovieWriter& writer, Color color, bool alpha) {
        if (alpha) {
            writer.writeRgba(color);
        } else {
            writer.writeRgb(color);
        }
    }

    void includeX(double x, double margin) {
        m_minX = std::min(m_minX, x - margin);
        m_maxX = std::max(m_maxX, x + margin);
        m_hasBounds = true;
    }
    void includeY(double y, double margin) {
        m_minY = std::min(m_minY, y - margin);
        m_maxY = std::max(m_maxY, y + margin);
        m_hasBounds = true;
    }
    void include(Point point, double margin) {
        includeX(point.x, margin);
        includeY(point.y, margin);
    }

    // The extreme of one coordinate of a quadratic, when it lies inside the curve.
    static std::optional<double> quadraticExtreme(double p0, double c, double p1) {
        double denominator = p0 - 2 * c + p1;
        if (denominator == 0) {
            return std::nullopt;
        }
        double t = (p0 - c) / denominator;
        if (t <= 0 || t >= 1) {
            return std::nullopt;
        }
        return (1 - t) * (1 - t) * p0 + 2 * t * (1 - t) * c + t * t * p1;
    }

    bool writeRecords(AssemblyContext& context, MovieWriter& out, Rect& bounds) {
        int fillBits = MovieWriter::unsignedBitsNeeded(static_cast<uint32_t>(fills.size()));
        int lineBits = MovieWriter::unsignedBitsNeeded(static_cast<uint32_t>(lines.size()));
        out.writeUnsignedBits(static_cast<uint32_t>(fillBits), 4);
        out.writeUnsignedBits(static_cast<uint32_t>(lineBits), 4);
        Point pen;
        uint32_t fill = 0, line = 0, wantedFill = 0, wantedLine = 0;
        std::optional<Point> pendingMove;
        for (const PathCommand& command : path) {
            switch (command.kind) {
            case PathCommand::Kind::SelectFill:
                wantedFill = command.style;
                continue;
            case PathCommand::Kind::SelectLine:
                wantedLine = command.style;
                continue;
            case PathCommand::Kind::Move:
                pendingMove = command.to;
                continue;
            case PathCommand::Kind::Line:
            case PathCommand::Kind::Curve:
                break;
            }
            if (pendingMove || wantedFill != fill || wantedLine != line) {
                uint32_t flags = (pendingMove ? 0x01 : 0) | (wantedFill != fill ? 0x02 : 0) |
                                 (wantedLine != line ? 0x08 : 0);
                out.writeBit(false);
                out.writeUnsignedBits(flags, 5);
                if (pendingMove) {
                    int bits = std::max(MovieWriter::signedBitsNeeded(pendingMove->x),
                                        MovieWriter::signedBitsNeeded(pendingMove->y));
                    out.writeUnsignedBits(static_cast<uint32_t>(bits), 5);
                    out.writeSignedBits(pendingMove->x, bits);
                    out.writeSignedBits(pendingMove->y, bits);
                    pen = *pendingMove;
                    pendingMove.reset();
                }
                if (wantedFill != fill) {
                    out.writeUnsignedBits(wantedFill, fillBits);
                    fill = wantedFill;
                }
                if (wantedLine != line) {
                    out.writeUnsignedBits(wantedLine, lineBits);
                    line = wantedLine;
                }
            }
            double margin = line != 0 ? lines[line - 1].width / 2.0 : 0.0;
            if (command.kind == PathCommand::Kind::Line) {
                writeLine(out, pen, command.to, margin);
            } else if (!writeCurve(context, out, pen, command.control, command.to, margin)) {
                return false;
            }
            pen = command.to;
        }
        out.writeBit(false);
        out.writeUnsignedBits(0, 5);
        out.flushBits();
        bounds = m_hasBounds ? Rect::fromEdges(static_cast<int32_t>(std::floor(m_minX)),
                                               static_cast<int32_t>(std::ceil(m_maxX)),
                                               static_cast<int32_t>(std::floor(m_minY)),
                                               static_cast<int32_t>(std::ceil(m_maxY)))
                             : Rect::fromEdges(0, 0, 0, 0);
        return true;
    }

    // A straight edge; longer than one record can hold, it is split into equal pieces.
    void writeLine(MovieWriter& out, Point from, Point to, double margin) {
        if (from == to) {
            return;
        }
        include(from, margin);
        include(to, margin);
        int64_t dx = int64_t{to.x} - from.x;
        int64_t dy = int64_t{to.y} - from.y;
        int64_t longest = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
        int64_t pieces = std::max<int64_t>((longest + kMaxEdgeDelta - 1) / kMaxEdgeDelta, 1);
        Point at = from;
        for (int64_t i = 1; i <= pieces; ++i) {
            Point next{static_cast<int32_t>(from.x + dx * i / pieces),
                       static_cast<int32_t>(from.y + dy * i / pieces)};
            writeStraight(out, next.x - at.x, next.y - at.y);
            at = next;
        }
    }

    static void writeStraight(MovieWriter& out, int32_t dx, int32_t dy) {
        out.writeBit(true);
        out.writeBit(true);
        if (dx != 0 && dy != 0) {
            int bits = std::max({MovieWriter::signedBitsNeeded(dx), MovieWriter::signedBitsNeeded(dy), 2});
            out.writeUnsignedBits(static_cast<uint32_t>(bits - 2), 4);
            out.writeBit(true);
            out.writeSignedBits(dx, bits);
            out.writeSignedBits(dy, bits);
            return;
        }
        int32_t delta = dx != 0 ? dx : dy;
        int bits = std::max(MovieWriter::signedBitsNeeded(delta), 2);
        out.writeUnsignedBits(static_cast<uint32_t>(bits - 2), 4);
        out.writeBit(false);
        out.writeBit(dx == 0); // vertical
        out.writeSignedBits(delta, bits);
    }

    bool writeCurve(AssemblyContext& context, MovieWriter& out, Point from, Point control, Point to,
                    double margin) {
        int64_t deltas[4] = {int64_t{control.x} - from.x, int64_t{control.y} - from.y,
                             int64_t{to.x} - control.x, int64_t{to.y} - control.y};
        int bits = 2;
        for (int64_t delta : deltas) {
            if (delta < kMinEdgeDelta || delta > kMaxEdgeDelta) {
                return context.error(std::string("shape: ") + kCurveTooLong);
            }
            bits = std::max(bits, MovieWriter::signedBitsNeeded(static_cast<int32_t>(delta)));
        }
        out.writeBit(true);
        out.writeBit(false);
        out.writeUnsignedBits(static_cast<uint32_t>(bits - 2), 4);
        for (int64_t delta : deltas) {
            out.writeSignedBits(static_cast<int32_t>(delta), bits);
        }
        include(from, margin);
        include(to, margin);
        if (auto x = quadraticExtreme(from.x, control.x, to.x)) {
            includeX(*x, margin);
        }
        if (auto y = quadraticExtreme(from.y, control.y, to.y)) {
            includeY(*y, margin);
        }
        return true;
    }

    bool m_hasBounds = false;
    double m_minX = HUGE_VAL, m_maxX = -HUGE_VAL, m_minY = HUGE_VAL, m_maxY = -HUGE_VAL;
};

bool readPoint(Arguments& args, Point& point) {
    auto x = args.twips("an x coordinate", kMinCoordinate, kMaxCoordinate);
    auto y = x ? args.twips("a y coordinate", kMinCoordinate, kMaxCoordinate) : std::nullopt;
    if (!y) {
        return false;
    }
    point = Point{*x, *y};
    return true;
}

// shape ID [tag 2|22|32] ... end
//     fill #RRGGBB[AA] | fill N | fill none       a new solid fill style (selected), or a choice
//     stroke WIDTH #RRGGBB[AA] | stroke N | stroke none
//     move X Y,  line X Y,  curve CX CY X Y,  close
class ShapeBlock : public Block {
public:
    ShapeBlock(uint16_t id, uint16_t requestedTag) : m_id(id), m_requestedTag(requestedTag) {}
    std::string_view name() const override { return "shape"; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        Arguments args(context, statement);
        const Token& head = statement.tokens[0];
        bool ok = false;
        if (head.isWord("fill") || head.isWord("stroke")) {
            ok = style(args, head.isWord("fill"));
        } else if (head.isWord("move") || head.isWord("line")) {
            PathCommand command{head.isWord("move") ? PathCommand::Kind::Move : PathCommand::Kind::Line};
            ok = readPoint(args, command.to) && args.finish();
            addPoint(command);
        } else if (head.isWord("curve")) {
            PathCommand command{PathCommand::Kind::Curve};
            ok = readPoint(args, command.control) && readPoint(args, command.to) && args.finish() &&
                 curveFits(args, command);
            addPoint(command);
        } else if (head.isWord("close")) {
            ok = args.finish();
            addPoint(PathCommand{PathCommand::Kind::Line, 0, {}, m_start});
        } else {
            return LineResult::NotHandled;
        }
        return ok ? LineResult::Handled : LineResult::Failed;
    }

    bool end(AssemblyContext& context) override { return m_shape.write(context, m_id, m_requestedTag); }

private:
    void addPoint(const PathCommand& command) {
        if (command.kind == PathCommand::Kind::Move) {
            m_start = command.to;
        }
        m_pen = command.to;
        m_shape.path.push_back(command);
    }

    // Checked here so the message names the curve's line; the writer checks again.
    bool curveFits(Arguments& args, const PathCommand& command) const {
        int64_t deltas[4] = {int64_t{command.control.x} - m_pen.x, int64_t{command.control.y} - m_pen.y,
                             int64_t{command.to.x} - command.control.x,
                             int64_t{command.to.y} - command.control.y};
        for (int64_t delta : deltas) {
            if (delta < kMinEdgeDelta || delta > kMaxEdgeDelta) {
                return args.error(kCurveTooLong);
            }
        }
        return true;
    }

    bool style(Arguments& args, bool isFill) {
        PathCommand select{isFill ? PathCommand::Kind::SelectFill : PathCommand::Kind::SelectLine};
        size_t count = isFill ? m_shape.fills.size() : m_shape.lines.size();
        if (args.takeWord("none")) {
            select.style = 0;
        } else if (isFill && args.peek() && args.peek()->kind == TokenKind::Word) {
            auto color = args.color("a fill colour", ColorForm::Rgba);
            if (!color) {
                return false;
            }
            m_shape.fills.push_back(*color);
            select.style = static_cast<uint32_t>(count + 1);
        } else if (!isFill && args.remaining() == 2) {
            auto width = args.twips("a line width", 0, 65535);
            auto color = width ? args.color("a line colour", ColorForm::Rgba) : std::nullopt;
            if (!color) {
                return false;
            }
            m_shape.lines.push_back(LineStyle{static_cast<uint16_t>(*width), *color});
            select.style = static_cast<uint32_t>(count + 1);
        } else {
            auto index = args.integer(isFill ? "a fill style number" : "a line style number", 1,
                                      std::max<int64_t>(static_cast<int64_t>(count), 1));
            if (!index) {
                return false;
            }
            if (static_cast<size_t>(*index) > count) {
                return args.error("no style " + std::to_string(*index) + " is defined yet");
            }
            select.style = static_cast<uint32_t>(*index);
        }
        if (!args.finish()) {
            return false;
        }
        if (m_shape.fills.size() > kMaxStyles || m_shape.lines.size() > kMaxStyles) {
            return args.error("a shape holds at most " + std::to_string(kMaxStyles) + " styles of each kind");
        }
        m_shape.path.push_back(select);
        return true;
    }

    uint16_t m_id;
    uint16_t m_requestedTag;
    ShapeBuilder m_shape;
    Point m_start;
    Point m_pen;
};

bool readShapeTag(Arguments& args, uint16_t& code) {
    if (!args.takeOption("tag")) {
        return true;
    }
    auto value = args.integer("a shape tag (2, 22 or 32)", 2, 32);
    if (!value) {
        return false;
    }
    if (*value != kShapeTag && *value != kShape2Tag && *value != kShape3Tag) {
        return args.error("the shape tags written here are 2, 22 and 32, not " + std::to_string(*value));
    }
    code = static_cast<uint16_t>(*value);
    return true;
}

bool shape(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    uint16_t code = 0;
    if (!id || !readShapeTag(args, code) || !args.finish() ||
        !context.defineCharacter(static_cast<uint32_t>(*id), "shape")) {
        return false;
    }
    context.pushBlock(std::make_unique<ShapeBlock>(static_cast<uint16_t>(*id), code));
    return true;
}

// rect ID [X Y] WIDTH HEIGHT #RRGGBB[AA] [tag 2|22|32]
bool rect(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    if (!id) {
        return false;
    }
    size_t lengths = 0;
    while (args.peek(lengths) && args.peek(lengths)->kind == TokenKind::Number) {
        ++lengths;
    }
    Point origin;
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
    if (int64_t{origin.x} + *width > kMaxCoordinate || int64_t{origin.y} + *height > kMaxCoordinate) {
        return args.error("the rectangle reaches beyond " + std::to_string(kMaxCoordinate) + " twips");
    }
    if (!context.defineCharacter(static_cast<uint32_t>(*id), "shape")) {
        return false;
    }
    ShapeBuilder shape;
    shape.fills.push_back(*color);
    Point corners[4] = {{origin.x + *width, origin.y},
                        {origin.x + *width, origin.y + *height},
                        {origin.x, origin.y + *height},
                        origin};
    shape.path.push_back(PathCommand{PathCommand::Kind::SelectFill, 1, {}, {}});
    shape.path.push_back(PathCommand{PathCommand::Kind::Move, 0, {}, origin});
    for (const Point& corner : corners) {
        shape.path.push_back(PathCommand{PathCommand::Kind::Line, 0, {}, corner});
    }
    return shape.write(context, static_cast<uint16_t>(*id), code);
}

} // namespace

void registerShapesDirectives(DirectiveRegistry& registry) {
    registry.add("rect", DirectivePlace::Timeline, "rect ID [X Y] WIDTH HEIGHT #RRGGBB[AA] [tag 2|22|32]",
                 rect);
    registry.add("shape", DirectivePlace::Timeline,
                 "shape ID [tag 2|22|32] ... end  (lines: fill COLOUR|N|none, stroke WIDTH COLOUR|N|none, "
                 "move X Y, line X Y, curve CX CY X Y, close)",
                 shape);
}

} // namespace vexel::assembler

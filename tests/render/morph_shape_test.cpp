// Morph shapes: a morph at ratio 0 and 65535 equals the shapes made of its start and end
// values, midpoints with the exact rounding, pairing of start and end edges of different kinds
// and counts, fill sides, line widths, the per-ratio cache, drawn pixels and malformed bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/color.h"
#include "base/matrix.h"
#include "base/rect.h"
#include "movie/character_entry.h"
#include "movie/movie_writer.h"
#include "render/morph_shape.h"
#include "render/raster_target.h"
#include "render/rasterizer.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/stroker.h"

namespace vexel {
namespace {

// --- Writing morph bodies and the shapes of their two ends ------------------------------------

enum class Side { Start, End };

// One gradient record in both states: the start ratio and colour, and the end ratio and colour it
// moves to.
struct GradientPair {
    uint8_t startRatio;
    Color startColor;
    uint8_t endRatio;
    Color endColor;
};

// A morph fill with both states. type picks the layout the writers use: bit 0x10 gives a gradient
// with matrices and records (0x13 also adds focal points), bit 0x40 gives a bitmap with an id and
// matrices, and any other value gives solid start and end colours.
struct MorphFill {
    uint8_t type = 0;
    Color start;
    Color end;
    Matrix startMatrix;
    Matrix endMatrix;
    // Goes in the high nibble of the byte whose low nibble is records.size(), so at most 15
    // records fit.
    uint8_t spreadInterpolation = 0;
    std::vector<GradientPair> records;
    int16_t startFocal = 0;
    int16_t endFocal = 0;
    uint16_t bitmapId = 0;
};

struct MorphLine {
    uint16_t startWidth = 20;
    uint16_t endWidth = 20;
    Color start;
    Color end;
    // Tag 84 only.
    uint16_t flags = 0;
    uint16_t miterLimit = 0;
    // Must be set whenever flags include LineStyle::kHasFill, because the line writers dereference
    // it in that case; it is then written in place of the start and end colours.
    std::optional<MorphFill> fill;
};

// One side of an edge: straight (dx, dy) or curved (control dx, dy, anchor dx, dy).
struct EdgeSide {
    // Straight edges use only v[0] and v[1]; the other two values are ignored.
    bool curve = false;
    int32_t v[4] = {};
};

EdgeSide lineBy(int32_t dx, int32_t dy) {
    return EdgeSide{false, {dx, dy, 0, 0}};
}
EdgeSide curveBy(int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
    return EdgeSide{true, {cdx, cdy, adx, ady}};
}

// One record of the start edges with its partner in the end edges. A style change appears in
// the end edges only as a move-to, when it moves.
struct Step {
    // Either an edge pair (isEdge) or a style change. In the index fields, -1 means the field is
    // not written, while 0 is written and selects no style.
    bool isEdge = false;
    int fill0 = -1;
    int fill1 = -1;
    int line = -1;
    // A move writes its start coordinates into the start edges and its end coordinates into the
    // end edges.
    bool moveTo = false;
    int32_t startX = 0, startY = 0, endX = 0, endY = 0;
    EdgeSide start;
    EdgeSide end;
};

// A style change without a move; it therefore has no record in the end edges.
Step change(int fill0, int fill1, int line) {
    Step s;
    s.fill0 = fill0;
    s.fill1 = fill1;
    s.line = line;
    return s;
}
Step moveTo(int fill0, int fill1, int line, int32_t sx, int32_t sy, int32_t ex, int32_t ey) {
    Step s = change(fill0, fill1, line);
    s.moveTo = true;
    s.startX = sx;
    s.startY = sy;
    s.endX = ex;
    s.endY = ey;
    return s;
}
// The two sides may be of different kinds, one straight and one curved.
Step edge(EdgeSide start, EdgeSide end) {
    Step s;
    s.isEdge = true;
    s.start = start;
    s.end = end;
    return s;
}

// tag is 46 or 84 and selects the body layout. Fill and line indices in steps count from 1 into
// fills and lines.
struct MorphDef {
    uint16_t tag = 84;
    std::vector<MorphFill> fills;
    std::vector<MorphLine> lines;
    std::vector<Step> steps;
};

// Every edge delta is written in 17 signed bits, so deltas must lie in -65536..65535. Moves use 20
// bits.
constexpr int kEdgeBits = 17;
constexpr int kMoveBits = 20;

// Style indices run from 0 to count, so this many bits hold the largest index; for example, 5
// fills need 3 bits. At least 1 bit is used even when there are no styles.
int bitsFor(size_t count) {
    return std::max(1, MovieWriter::unsignedBitsNeeded(static_cast<uint32_t>(count)));
}

void writeCount(MovieWriter& w, size_t n) {
    // Counts of 255 and up take the escape byte 0xFF followed by a 16-bit count; smaller counts
    // take a single byte.
    if (n >= 0xFF) {
        w.writeU8(0xFF);
        w.writeU16(static_cast<uint16_t>(n));
    } else {
        w.writeU8(static_cast<uint8_t>(n));
    }
}

// Writes a non-edge record: a 0 type bit, then flags for new styles, line, fill1, fill0 and move,
// then whichever move and indices are present. With every flag clear, the six bits are all zero,
// which is the end record, so a change that neither moves nor sets anything cannot be written this
// way.
void writeChange(MovieWriter& w, int fill0, int fill1, int line, bool move, int32_t x, int32_t y,
                 int fillBits, int lineBits, bool newStyles = false) {
    w.writeBit(false);
    w.writeBit(newStyles);
    w.writeBit(line >= 0);
    w.writeBit(fill1 >= 0);
    w.writeBit(fill0 >= 0);
    w.writeBit(move);
    if (move) {
        // The bit width is written in 5 bits, so kMoveBits must stay below 32.
        w.writeUnsignedBits(kMoveBits, 5);
        w.writeSignedBits(x, kMoveBits);
        w.writeSignedBits(y, kMoveBits);
    }
    if (fill0 >= 0) {
        w.writeUnsignedBits(static_cast<uint32_t>(fill0), fillBits);
    }
    if (fill1 >= 0) {
        w.writeUnsignedBits(static_cast<uint32_t>(fill1), fillBits);
    }
    if (line >= 0) {
        w.writeUnsignedBits(static_cast<uint32_t>(line), lineBits);
    }
}

// Writes an edge record: a 1 type bit, a straight bit, then the bit width minus 2 in 4 bits, and
// then the deltas (control first and then anchor for a curve).
void writeEdge(MovieWriter& w, const EdgeSide& e) {
    w.writeBit(true);
    w.writeBit(!e.curve);
    w.writeUnsignedBits(kEdgeBits - 2, 4);
    if (e.curve) {
        for (int32_t v : e.v) {
            w.writeSignedBits(v, kEdgeBits);
        }
    } else {
        // The general-line bit, so both deltas are written even when one of them is zero.
        w.writeBit(true);
        w.writeSignedBits(e.v[0], kEdgeBits);
        w.writeSignedBits(e.v[1], kEdgeBits);
    }
}

// Six zero bits end the list. Flushing pads to a whole byte, so whatever follows starts aligned;
// the end-edge offset relies on this.
void writeEnd(MovieWriter& w) {
    w.writeUnsignedBits(0, 6);
    w.flushBits();
}

// A fill in the shape form, with the values of one side.
void writeShapeFill(MovieWriter& w, const MorphFill& f, Side side) {
    const bool start = side == Side::Start;
    w.writeU8(f.type);
    if ((f.type & 0x10) != 0) {
        w.writeMatrix(start ? f.startMatrix : f.endMatrix);
        // Spread and interpolation go in the high nibble and the record count in the low nibble.
        w.writeU8(static_cast<uint8_t>((f.spreadInterpolation << 4) | f.records.size()));
        for (const GradientPair& r : f.records) {
            w.writeU8(start ? r.startRatio : r.endRatio);
            w.writeRgba(start ? r.startColor : r.endColor);
        }
        // Only the focal type 0x13 carries a focal point.
        if (f.type == 0x13) {
            w.writeS16(start ? f.startFocal : f.endFocal);
        }
    } else if ((f.type & 0x40) != 0) {
        w.writeU16(f.bitmapId);
        w.writeMatrix(start ? f.startMatrix : f.endMatrix);
    } else {
        w.writeRgba(start ? f.start : f.end);
    }
}

// The morph form of a fill. Both matrices come before the records, each record gives its start
// pair and then its end pair, and for type 0x13 the start and end focal points follow. It must
// carry the same values that writeShapeFill writes for one side.
void writeMorphFill(MovieWriter& w, const MorphFill& f) {
    w.writeU8(f.type);
    if ((f.type & 0x10) != 0) {
        w.writeMatrix(f.startMatrix);
        w.writeMatrix(f.endMatrix);
        w.writeU8(static_cast<uint8_t>((f.spreadInterpolation << 4) | f.records.size()));
        for (const GradientPair& r : f.records) {
            w.writeU8(r.startRatio);
            w.writeRgba(r.startColor);
            w.writeU8(r.endRatio);
            w.writeRgba(r.endColor);
        }
        if (f.type == 0x13) {
            w.writeS16(f.startFocal);
            w.writeS16(f.endFocal);
        }
    } else if ((f.type & 0x40) != 0) {
        w.writeU16(f.bitmapId);
        w.writeMatrix(f.startMatrix);
        w.writeMatrix(f.endMatrix);
    } else {
        w.writeRgba(f.start);
        w.writeRgba(f.end);
    }
}

// Checks for join value 2, the only join after which a miter limit is written.
bool isMiter(uint16_t flags) {
    return ((flags & LineStyle::kJoinMask) >> LineStyle::kJoinShift) == 2;
}

// Shape form of a line for one side. Tag 84 (and so 83) adds flags, the miter limit when the join
// calls for it, and a fill in place of the colour when kHasFill is set. Tag 46 writes only the
// width and the colour.
void writeShapeLine(MovieWriter& w, const MorphLine& l, uint16_t morphTag, Side side) {
    const bool start = side == Side::Start;
    w.writeU16(start ? l.startWidth : l.endWidth);
    if (morphTag == 84) {
        w.writeU16(l.flags);
        if (isMiter(l.flags)) {
            w.writeU16(l.miterLimit);
        }
        if ((l.flags & LineStyle::kHasFill) != 0) {
            writeShapeFill(w, *l.fill, side);
            return;
        }
    }
    w.writeRgba(start ? l.start : l.end);
}

// Morph form of a line: both widths first, then the same optional flags, miter limit and fill as
// writeShapeLine, or else both colours.
void writeMorphLine(MovieWriter& w, const MorphLine& l, uint16_t morphTag) {
    w.writeU16(l.startWidth);
    w.writeU16(l.endWidth);
    if (morphTag == 84) {
        w.writeU16(l.flags);
        if (isMiter(l.flags)) {
            w.writeU16(l.miterLimit);
        }
        if ((l.flags & LineStyle::kHasFill) != 0) {
            writeMorphFill(w, *l.fill);
            return;
        }
    }
    w.writeRgba(l.start);
    w.writeRgba(l.end);
}

// A written morph body, together with the offsets that tests patch.
struct MorphBody {
    std::vector<uint8_t> bytes;
    // Offsets within the body: the end-edge offset field and the end edges.
    size_t offsetField = 0;
    size_t endEdges = 0;
};

// Lays out a morph body: id 9, start and end bounds, for tag 84 two more rectangles and a flags
// byte, the end-edge offset, both style arrays, the start edges, and then the end edges. The
// offset is written as zero first and patched at the end, once the position of the end edges is
// known.
MorphBody morphBody(const MorphDef& def) {
    MovieWriter w;
    w.writeU16(9);
    w.writeRect(Rect::fromEdges(0, 4000, 0, 4000));
    w.writeRect(Rect::fromEdges(0, 5000, 0, 5000));
    if (def.tag == 84) {
        w.writeRect(Rect::fromEdges(10, 3990, 10, 3990));
        w.writeRect(Rect::fromEdges(10, 4990, 10, 4990));
        w.writeU8(0x01);
    }
    MorphBody body;
    // Remembered so the placeholder can be patched here and so tests can corrupt it.
    body.offsetField = w.size();
    w.writeU32(0);
    writeCount(w, def.fills.size());
    for (const MorphFill& f : def.fills) {
        writeMorphFill(w, f);
    }
    writeCount(w, def.lines.size());
    for (const MorphLine& l : def.lines) {
        writeMorphLine(w, l, def.tag);
    }
    // The bit widths come from the style counts and are written as two nibbles before the start
    // edges.
    const int fillBits = bitsFor(def.fills.size());
    const int lineBits = bitsFor(def.lines.size());
    w.writeUnsignedBits(static_cast<uint32_t>(fillBits), 4);
    w.writeUnsignedBits(static_cast<uint32_t>(lineBits), 4);
    for (const Step& s : def.steps) {
        if (s.isEdge) {
            writeEdge(w, s.start);
        } else {
            writeChange(w, s.fill0, s.fill1, s.line, s.moveTo, s.startX, s.startY, fillBits, lineBits);
        }
    }
    writeEnd(w);
    // Taken after writeEnd's flush, so the end edges start on a byte boundary.
    body.endEdges = w.size();
    // Both nibbles of the end edges are zero, because their only style records are move-tos, which
    // carry no indices.
    w.writeU8(0);
    // Only edges and move-tos are written here. A change without a move would have every flag
    // clear and would be read as the end record.
    for (const Step& s : def.steps) {
        if (s.isEdge) {
            writeEdge(w, s.end);
        } else if (s.moveTo) {
            writeChange(w, -1, -1, -1, true, s.endX, s.endY, 0, 0);
        }
    }
    writeEnd(w);
    body.bytes = w.takeBytes();
    // Counted from the byte after the offset field to the first byte of the end edges; for
    // example, an offset field at 20 and end edges at 120 give 96.
    const uint32_t offset = static_cast<uint32_t>(body.endEdges - body.offsetField - 4);
    // Stored least significant byte first.
    for (int i = 0; i < 4; ++i) {
        body.bytes[body.offsetField + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    return body;
}

// The shape (tag 32 for tag 46, tag 83 for tag 84) drawn with the values of one side.
std::vector<uint8_t> shapeBody(const MorphDef& def, Side side) {
    // Uses the same id and bounds as the morph body, with its one flags byte set to 0. Each fill,
    // line, edge and move takes the values of one side, while style changes keep the same indices
    // on both sides.
    MovieWriter w;
    w.writeU16(9);
    w.writeRect(Rect::fromEdges(0, 4000, 0, 4000));
    if (def.tag == 84) {
        w.writeRect(Rect::fromEdges(10, 3990, 10, 3990));
        w.writeU8(0);
    }
    writeCount(w, def.fills.size());
    for (const MorphFill& f : def.fills) {
        writeShapeFill(w, f, side);
    }
    writeCount(w, def.lines.size());
    for (const MorphLine& l : def.lines) {
        writeShapeLine(w, l, def.tag, side);
    }
    const int fillBits = bitsFor(def.fills.size());
    const int lineBits = bitsFor(def.lines.size());
    w.writeUnsignedBits(static_cast<uint32_t>(fillBits), 4);
    w.writeUnsignedBits(static_cast<uint32_t>(lineBits), 4);
    const bool start = side == Side::Start;
    for (const Step& s : def.steps) {
        if (s.isEdge) {
            writeEdge(w, start ? s.start : s.end);
        } else {
            writeChange(w, s.fill0, s.fill1, s.line, s.moveTo, start ? s.startX : s.endX,
                        start ? s.startY : s.endY, fillBits, lineBits);
        }
    }
    writeEnd(w);
    return w.takeBytes();
}

// --- Building and describing the results ---------------------------------------------------------

std::string describeFill(const FillStyle* f) {
    // Flattens a fill into text so that vectors of fills compare with EXPECT_EQ and print readably
    // on failure; a null fill reads as none.
    if (f == nullptr) {
        return "none";
    }
    std::ostringstream out;
    out << "order " << f->fillOrder << " kind " << static_cast<int>(f->kind) << " colour " << f->color.red
        << "," << f->color.green << "," << f->color.blue << "," << f->color.alpha << " transparent "
        << f->hasTransparency;
    // Prints only the fixed-point terms and the translation.
    auto matrix = [&out](const Matrix& m) {
        out << " matrix " << m.fixedA << "," << m.fixedB << "," << m.fixedC << "," << m.fixedD << "," << m.tx
            << "," << m.ty;
    };
    if (f->gradient) {
        const GradientFill& g = *f->gradient;
        out << " gradient " << static_cast<int>(g.type) << " spread "
            << static_cast<int>(g.spreadInterpolation) << " focal " << g.focalPoint;
        matrix(g.matrix);
        for (int i = 0; i < g.recordCount; ++i) {
            // Switches back to decimal so that the ratios and every later number print in base
            // ten.
            out << " [" << static_cast<int>(g.ratios[i]) << " " << std::hex << g.colors[i].value << std::dec
                << "]";
        }
    }
    if (f->bitmap) {
        out << " bitmap " << f->bitmap->fillType << " id " << f->bitmap->bitmapId;
        matrix(f->bitmap->matrix);
    }
    return out.str();
}

// Turns each stroker call into a string, so morph and shape stroking can be compared event by
// event, in order.
class RecordingStroker : public Stroker {
public:
    void beginPath(const LineStyle& style) override {
        std::ostringstream out;
        out << "begin width " << style.width << " flags " << style.flags << " miter " << style.miterLimit
            << " fill " << describeFill(style.fill);
        events.push_back(out.str());
    }
    void addSegment(int32_t x0, int32_t y0, int32_t cx, int32_t cy, int32_t x1, int32_t y1,
                    EdgeShape shape) override {
        std::ostringstream out;
        out << "segment " << x0 << "," << y0 << " " << cx << "," << cy << " " << x1 << "," << y1
            << (shape == EdgeShape::Straight ? " straight" : " curve");
        events.push_back(out.str());
    }
    void finishPath() override { events.push_back("finish"); }

    std::vector<std::string> events;
};

// Holds everything one build needs. params.stroker points at this object's own stroker, so a Built
// must not move after build(); build() ensures this by returning it in a unique_ptr.
struct Built {
    std::vector<uint8_t> body;
    CharacterEntry entry;
    ShapeBuildParams params;
    RecordingStroker stroker;
    ShapeEdges out;
    bool ok = false;

    // One line per edge with endpoints, control point, kind, rule, direction and the fill order on
    // each side (0 when absent), listed in the reverse of the list's link order.
    std::vector<std::string> edges() const {
        std::vector<std::string> result;
        for (const EdgeRecord* e = out.edges().head(); e != nullptr; e = e->next) {
            std::ostringstream line;
            line << e->x0 << "," << e->y0 << " " << e->cx << "," << e->cy << " " << e->x1 << "," << e->y1
                 << " straight " << static_cast<int>(e->straight) << " rule " << static_cast<int>(e->rule)
                 << " direction " << static_cast<int>(e->direction) << " fills "
                 << (e->fill0 ? e->fill0->fillOrder : 0) << "," << (e->fill1 ? e->fill1->fillOrder : 0);
            result.push_back(line.str());
        }
        std::reverse(result.begin(), result.end());
        return result;
    }
    // Sorted by fillOrder, so the comparison does not depend on the order in which the styles are
    // held.
    std::vector<std::string> styles() const {
        std::vector<const FillStyle*> sorted;
        for (const auto& s : out.styles()) {
            sorted.push_back(s.get());
        }
        std::sort(sorted.begin(), sorted.end(),
                  [](const FillStyle* a, const FillStyle* b) { return a->fillOrder < b->fillOrder; });
        std::vector<std::string> result;
        for (const FillStyle* s : sorted) {
            result.push_back(describeFill(s));
        }
        return result;
    }
    // Linear search by fill order; returns null if no style has that order.
    const FillStyle* style(uint32_t order) const {
        for (const auto& s : out.styles()) {
            if (s->fillOrder == order) {
                return s.get();
            }
        }
        return nullptr;
    }
    std::vector<const EdgeRecord*> edgeRecords() const {
        std::vector<const EdgeRecord*> result;
        for (const EdgeRecord* e = out.edges().head(); e != nullptr; e = e->next) {
            result.push_back(e);
        }
        std::reverse(result.begin(), result.end());
        return result;
    }
};

// Fills in a character entry with id 9, the id the bodies carry, points the stroker at the
// recorder whatever params held, and builds once at the given ratio. ok holds ensureBuilt's
// result.
std::unique_ptr<Built> build(std::vector<uint8_t> body, CharacterKind kind, uint16_t tag, uint16_t ratio,
                             ShapeBuildParams params) {
    auto built = std::make_unique<Built>();
    built->body = std::move(body);
    built->entry.id = 9;
    built->entry.kind = kind;
    built->entry.tagCode = tag;
    built->entry.data = built->body;
    built->params = params;
    built->params.stroker = &built->stroker;
    built->ok = built->out.ensureBuilt(built->entry, built->params, ratio);
    return built;
}

std::unique_ptr<Built> buildMorph(const MorphDef& def, uint16_t ratio, ShapeBuildParams params = {}) {
    return build(morphBody(def).bytes, CharacterKind::MorphShape, def.tag, ratio, params);
}

std::unique_ptr<Built> buildShape(const MorphDef& def, Side side, ShapeBuildParams params = {}) {
    // A shape has no ratio, so it is built at 0. Tag 83 pairs with 84, and 32 with 46.
    return build(shapeBody(def, side), CharacterKind::Shape, def.tag == 84 ? 83 : 32, 0, params);
}

std::unique_ptr<Built> buildRaw(std::vector<uint8_t> body, uint16_t tag, uint16_t ratio,
                                ShapeBuildParams params = {}) {
    return build(std::move(body), CharacterKind::MorphShape, tag, ratio, params);
}

// Resolves only id 5, the id that richMorph's bitmap fill uses, and reports every bitmap as ready.
class FakeBitmaps : public BitmapSource {
public:
    FakeBitmaps() {
        bitmap.id = 5;
        bitmap.kind = CharacterKind::Bitmap;
    }
    const CharacterEntry* findBitmap(uint16_t id) override { return id == bitmap.id ? &bitmap : nullptr; }
    bool makeReady(const CharacterEntry&) override { return true; }
    CharacterEntry bitmap;
};

Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return Color::fromRgba(r, g, b, a);
}

// type stays 0, so the writers treat this fill as solid.
MorphFill solid(Color start, Color end) {
    MorphFill f;
    f.start = start;
    f.end = end;
    return f;
}

MorphLine plainLine(uint16_t startWidth, uint16_t endWidth, Color start, Color end) {
    MorphLine l;
    l.startWidth = startWidth;
    l.endWidth = endWidth;
    l.start = start;
    l.end = end;
    return l;
}

// Every kind of style, curves, lines, two paths and fills on both sides; the end values stay
// within half a unit of rounding of what ratio 65535 gives.
MorphDef richMorph(uint16_t tag) {
    MorphDef def;
    def.tag = tag;
    def.fills.push_back(solid(rgba(200, 100, 50, 255), rgba(10, 20, 30, 255)));
    MorphFill linear;
    linear.type = 0x10;
    linear.startMatrix = Matrix::fromFixed(0x8000, 0x100, -0x200, 0x9000, 100, -50);
    linear.endMatrix = Matrix::fromFixed(0xC000, 0, 0, 0x7000, 300, 70);
    linear.spreadInterpolation = 0x5;
    linear.records = {{0, rgba(255, 0, 0, 128), 10, rgba(0, 255, 0, 100)},
                      {255, rgba(0, 0, 255, 20), 200, rgba(9, 9, 9, 0)}};
    def.fills.push_back(linear);
    MorphFill focal = linear;
    focal.type = 0x13;
    focal.spreadInterpolation = 0x0;
    focal.records = {{0, rgba(1, 2, 3), 40, rgba(4, 5, 6)}, {128, rgba(7, 8, 9), 250, rgba(10, 11, 12)}};
    focal.startFocal = -200;
    focal.endFocal = 120;
    def.fills.push_back(focal);
    MorphFill reflected = focal;
    reflected.type = 0x12;
    reflected.spreadInterpolation = 0x4;
    def.fills.push_back(reflected);
    MorphFill bitmap;
    bitmap.type = 0x41;
    bitmap.bitmapId = 5;
    bitmap.startMatrix = Matrix::fromFixed(20 << 16, 0, 0, 20 << 16, 40, 60);
    bitmap.endMatrix = Matrix::fromFixed((20 << 16) + 0x4000, 0x10, -0x10, 20 << 16, -40, 600);
    def.fills.push_back(bitmap);

    MorphLine first = plainLine(40, 100, rgba(0, 0, 0, 255), rgba(255, 255, 255, 128));
    MorphLine second = plainLine(200, 60, rgba(50, 60, 70, 255), rgba(70, 60, 50, 255));
    // Tag 46 lines have no flags field, so flags, the miter limit and the filled line are
    // exercised only for tag 84. The miter limit is written only if the flags select join 2.
    if (tag == 84) {
        second.flags = 0x0020 | 0x0040 | 0x0400;
        second.miterLimit = 100;
        first.flags = LineStyle::kHasFill | 0x0010;
        first.fill = focal;
    }
    def.lines = {first, second};

    def.steps = {
        moveTo(1, 0, 1, 100, 100, 300, 200),
        edge(lineBy(2000, 0), lineBy(2500, 100)),
        edge(curveBy(500, 500, -500, 500), curveBy(300, 700, -200, 400)),
        change(2, 3, -1),
        edge(lineBy(-2000, 0), lineBy(-2600, -100)),
        edge(lineBy(0, -1000), lineBy(0, -1100)),
        moveTo(4, 5, 2, 3000, 3000, 3200, 3100),
        edge(curveBy(400, -300, 400, 300), lineBy(700, 20)),
        edge(lineBy(-800, 0), curveBy(-300, 200, -500, -200)),
        change(0, 4, 0),
        edge(lineBy(0, 500), lineBy(10, 600)),
    };
    return def;
}

ShapeBuildParams richParams(FakeBitmaps& bitmaps) {
    ShapeBuildParams params;
    // Twips to 4x sub-pixels, shifted.
    params.deviceMatrix = Matrix::fromFixed(0x3333, 0, 0, 0x3333, 400, -200);
    // A colour transform that is not the identity, so colours pass through it on both the morph
    // and the shape build.
    params.colorTransform.redMultiplier = 200;
    params.colorTransform.blueAddend = 20;
    params.bitmaps = &bitmaps;
    return params;
}

// Ratio 0 must give exactly the start shape, and 65535 exactly the end shape, for both tags. Both
// builds use the same device matrix, colour transform and bitmaps.
TEST(MorphShape, RatioZeroIsTheStartShapeAndTheLastRatioTheEndShape) {
    for (uint16_t tag : {46, 84}) {
        for (Side side : {Side::Start, Side::End}) {
            FakeBitmaps bitmaps;
            const MorphDef def = richMorph(tag);
            const ShapeBuildParams params = richParams(bitmaps);
            auto morph = buildMorph(def, side == Side::Start ? 0 : 65535, params);
            auto shape = buildShape(def, side, params);
            const std::string where =
                "tag " + std::to_string(tag) + (side == Side::Start ? " start" : " end");
            ASSERT_TRUE(morph->ok) << where;
            ASSERT_TRUE(shape->ok) << where;
            // Guards against both builds being empty, which would also compare equal.
            EXPECT_GE(morph->out.edges().size(), 5u);
            EXPECT_EQ(morph->edges(), shape->edges()) << where;
            EXPECT_EQ(morph->styles(), shape->styles()) << where;
            EXPECT_EQ(morph->stroker.events, shape->stroker.events) << where;
        }
    }
}

// At the last ratio values that move by 32768 units or more stop one unit short of the end.
TEST(MorphShape, LastRatioIsWithinOneUnitOfTheEnd) {
    MorphDef def;
    def.fills.push_back(solid(rgba(0, 0, 0), rgba(255, 255, 255)));
    // Deltas of 40000 and 50000 exceed 32768. At 65535, 40000 x 65535 / 65536 + 1/2 is about
    // 39999.89, which floors to 39999, one short. A delta of 100 gives about 100.5 and reaches
    // 100.
    def.steps = {moveTo(1, 0, -1, 0, 0, 0, 0), edge(lineBy(0, 100), lineBy(40000, 50000)),
                 edge(lineBy(100, -100), lineBy(-40000, -50000))};
    auto morph = buildMorph(def, 65535);
    auto shape = buildShape(def, Side::End);
    ASSERT_TRUE(morph->ok);
    const auto m = morph->edgeRecords();
    const auto s = shape->edgeRecords();
    ASSERT_EQ(m.size(), s.size());
    for (size_t i = 0; i < m.size(); ++i) {
        // Only endpoints are compared, through pointers to members; control points are not
        // checked.
        for (auto field : {&EdgeRecord::x0, &EdgeRecord::y0, &EdgeRecord::x1, &EdgeRecord::y1}) {
            EXPECT_LE(std::abs(m[i]->*field - s[i]->*field), 1) << i;
        }
    }
    // 255 x 65535 / 65536 + 1/2 is about 255.496, so a colour that moves by 255 still reaches its
    // end exactly.
    EXPECT_EQ(morph->style(1)->color, (WideColor{255, 255, 255, 255}));
}

TEST(MorphShape, MidpointsRoundToNearestWithHalvesUp) {
    MorphDef def;
    def.tag = 84;
    def.fills.push_back(solid(rgba(0, 255, 10, 200), rgba(255, 0, 11, 255)));
    MorphFill focal;
    focal.type = 0x13;
    focal.startMatrix = Matrix::fromFixed(0x10000, 0, 0, 0x10000, 0, 0);
    focal.endMatrix = Matrix::fromFixed(0x20001, -3, 0x7FFF, -0x10000, -401, 1000);
    focal.records = {{0, rgba(0, 0, 0, 255), 255, rgba(255, 255, 255, 255)},
                     {101, rgba(9, 9, 9), 200, rgba(9, 9, 9)}};
    focal.startFocal = -101;
    focal.endFocal = 0;
    def.fills.push_back(focal);
    MorphLine widening = plainLine(100, 201, rgba(0, 0, 0), rgba(0, 0, 0));
    MorphLine narrowing = plainLine(201, 100, rgba(0, 0, 0), rgba(0, 0, 0));
    def.lines = {widening, narrowing};
    def.steps = {moveTo(1, 2, 1, 0, 0, 1, -1), edge(curveBy(100, 100, 101, -100), curveBy(300, 101, 0, 0)),
                 moveTo(-1, -1, 2, 0, 0, 0, 0), edge(lineBy(0, 100), lineBy(0, 100))};
    auto morph = buildMorph(def, 32768);
    ASSERT_TRUE(morph->ok);

    // Solid: 127.5 -> 128, 127.5 down from 255 -> 128, 10.5 -> 11, alpha 227.5 -> 228; then premultiplied.
    EXPECT_EQ(morph->style(1)->color, WideColor::premultiplied(rgba(128, 128, 11, 228)));
    const GradientFill& g = *morph->style(2)->gradient;
    EXPECT_EQ(g.matrix, Matrix::fromFixed(0x18001, -1, 0x4000, 0, -200, 500));
    // Worked values at 32768: ratio 0 to 255 is 127.5, rounded up to 128; 101 to 200 is 150.5,
    // rounded up to 151; focal -101 to 0 is -50.5, which rounds up to -50.
    EXPECT_EQ(g.ratios[0], 128);
    EXPECT_EQ(g.ratios[1], 151);
    EXPECT_EQ(g.colors[0], rgba(128, 128, 128, 255));
    EXPECT_EQ(g.focalPoint, -50);

    // Identity device matrix: a width scales to itself, and 100.5 rounds up both ways.
    ASSERT_EQ(morph->stroker.events.size(), 6u);
    // The six events are begin, segment and finish for each of the two paths.
    EXPECT_EQ(morph->stroker.events[0].substr(0, 15), "begin width 151");
    EXPECT_EQ(morph->stroker.events[3].substr(0, 15), "begin width 151");
    // Start curve (0,0) (100,100) (201,0); end curve (1,-1) (301,100) (301,100); -0.5 rounds to 0.
    EXPECT_EQ(morph->stroker.events[1], "segment 1,0 201,100 251,50 curve");
}

TEST(MorphShape, EdgesOfDifferentKindsBecomeCurves) {
    struct Case {
        EdgeSide start;
        EdgeSide end;
        std::string segment;
    };
    // Second case worked: the straight start edge has control (500, 0) and anchor (1000, 0), and
    // the end curve has control (0, 1000) and anchor (1000, 0). Halfway gives control (250, 500)
    // and anchor (1000, 0), which lies off the chord, so the edge is a curve.
    const Case cases[] = {
        // A straight edge's control point is its midpoint, and both straight stays straight.
        {lineBy(1000, 0), lineBy(2000, 400), "segment 0,0 750,100 1500,200 straight"},
        {lineBy(1000, 0), curveBy(0, 1000, 1000, -1000), "segment 0,0 250,500 1000,0 curve"},
        {curveBy(0, 1000, 1000, -1000), lineBy(1000, 0), "segment 0,0 250,500 1000,0 curve"},
        {curveBy(0, 1000, 1000, -1000), curveBy(1000, 0, 0, 1000), "segment 0,0 500,500 1000,500 curve"},
        // Where the mix puts the control point on the chord's midpoint the edge is straight.
        {lineBy(1000, 0), curveBy(1000, 0, 1000, 0), "segment 0,0 750,0 1500,0 straight"},
    };
    for (const Case& c : cases) {
        MorphDef def;
        def.lines = {plainLine(20, 20, rgba(0, 0, 0), rgba(0, 0, 0))};
        def.steps = {moveTo(-1, -1, 1, 0, 0, 0, 0), edge(c.start, c.end)};
        auto morph = buildMorph(def, 32768);
        ASSERT_TRUE(morph->ok);
        // One begin, one segment and one finish.
        ASSERT_EQ(morph->stroker.events.size(), 3u);
        EXPECT_EQ(morph->stroker.events[1], c.segment);
    }
}

// Writes a raw morph body: tag-46 header, one solid fill, one line, then the two edge lists.
std::vector<uint8_t> rawMorph(const std::vector<uint8_t>& startEdges, const std::vector<uint8_t>& endEdges) {
    // styleBytes is the fill count byte, one solid fill (a type byte and two colours, 9 bytes),
    // the line count byte and one line (two widths and two colours, 12 bytes): 23 in all. Adding
    // the start list makes the offset, counted from after the offset field itself, land on the
    // first byte of the end list.
    MovieWriter w;
    w.writeU16(9);
    w.writeRect(Rect::fromEdges(0, 100, 0, 100));
    w.writeRect(Rect::fromEdges(0, 100, 0, 100));
    const size_t styleBytes = 1 + 9 + 1 + 12;
    w.writeU32(static_cast<uint32_t>(styleBytes + startEdges.size()));
    w.writeU8(1);
    w.writeU8(0);
    w.writeRgba(rgba(255, 0, 0));
    w.writeRgba(rgba(0, 0, 255));
    w.writeU8(1);
    w.writeU16(20);
    w.writeU16(20);
    w.writeRgba(rgba(0, 0, 0));
    w.writeRgba(rgba(0, 0, 0));
    w.writeBytes(startEdges);
    w.writeBytes(endEdges);
    return w.takeBytes();
}

// Edge lists with one fill bit and one line bit; `records` writes the records after the nibbles.
template <typename Records> std::vector<uint8_t> edgeList(Records records) {
    // Both nibbles are 1, so each index takes one bit and only indices 0 and 1 fit.
    MovieWriter w;
    w.writeUnsignedBits(1, 4);
    w.writeUnsignedBits(1, 4);
    records(w);
    writeEnd(w);
    return w.takeBytes();
}

TEST(MorphShape, EndRecordsPairWithStartEdgesSkippingOneStyleChange) {
    const auto start = edgeList([](MovieWriter& w) {
        writeChange(w, 1, -1, 1, true, 0, 0, 1, 1);
        writeEdge(w, lineBy(1000, 0));
        writeEdge(w, lineBy(0, 1000));
        writeEdge(w, lineBy(-1000, 0));
    });
    struct Case {
        const char* name;
        std::vector<uint8_t> end;
        bool ok;
        std::vector<std::string> segments;
    };
    // First case worked: for the second edge, the start pen is at (1000, 0) while the end pen has
    // moved to (2000, 2000), so the segment starts halfway, at (1500, 1000). In the failing cases,
    // only the segments before the fault are drawn.
    const Case cases[] = {
        {"a move-to in the end edges where the start has none moves the end pen",
         edgeList([](MovieWriter& w) {
             writeEdge(w, lineBy(1000, 0));
             writeChange(w, -1, -1, -1, true, 2000, 2000, 1, 1);
             writeEdge(w, lineBy(0, 1000));
             writeEdge(w, lineBy(-1000, 0));
         }),
         true,
         {"segment 0,0 500,0 1000,0 straight", "segment 1500,1000 1500,1500 1500,2000 straight",
          "segment 1500,2000 1000,2000 500,2000 straight"}},
        {"extra end edges are ignored",
         edgeList([](MovieWriter& w) {
             writeEdge(w, lineBy(1000, 0));
             writeEdge(w, lineBy(0, 1000));
             writeEdge(w, lineBy(-1000, 0));
             writeEdge(w, lineBy(0, -1000));
         }),
         true,
         {"segment 0,0 500,0 1000,0 straight", "segment 1000,0 1000,500 1000,1000 straight",
          "segment 1000,1000 500,1000 0,1000 straight"}},
        {"end edges that run out stop the build",
         edgeList([](MovieWriter& w) { writeEdge(w, lineBy(1000, 0)); }),
         false,
         {"segment 0,0 500,0 1000,0 straight"}},
        {"two style changes in a row are not skipped",
         edgeList([](MovieWriter& w) {
             writeEdge(w, lineBy(1000, 0));
             writeChange(w, -1, -1, -1, true, 0, 0, 1, 1);
             writeChange(w, -1, -1, -1, true, 0, 0, 1, 1);
             writeEdge(w, lineBy(0, 1000));
         }),
         false,
         {"segment 0,0 500,0 1000,0 straight"}},
        {"new styles in the end edges are malformed",
         edgeList([](MovieWriter& w) {
             writeEdge(w, lineBy(1000, 0));
             writeChange(w, -1, -1, -1, false, 0, 0, 1, 1, true);
             w.flushBits();
             w.writeU8(0);
             w.writeU8(0);
             w.writeU8(0x11);
             writeEdge(w, lineBy(0, 1000));
         }),
         false,
         {"segment 0,0 500,0 1000,0 straight"}},
    };
    for (const Case& c : cases) {
        auto morph = buildRaw(rawMorph(start, c.end), 46, 32768);
        EXPECT_EQ(morph->ok, c.ok) << c.name;
        std::vector<std::string> segments;
        for (const std::string& e : morph->stroker.events) {
            // rfind from position 0 checks for the prefix.
            if (e.rfind("segment", 0) == 0) {
                segments.push_back(e);
            }
        }
        EXPECT_EQ(segments, c.segments) << c.name;
        // Even a failed build closes the stroke it began.
        EXPECT_EQ(morph->stroker.events.back(), "finish") << c.name;
        // hadError agrees with ensureBuilt's result in every case.
        EXPECT_EQ(morph->out.hadError(), !c.ok) << c.name;
    }
}

TEST(MorphShape, FillSidesChooseTheEdgeRule) {
    struct Case {
        int fill0;
        int fill1;
        ClipLayer clip;
        EdgeRule rule;
        uint32_t order0;
        uint32_t order1;
    };
    const Case cases[] = {
        {1, 2, ClipLayer::No, EdgeRule::TwoSided, 1, 2},
        // The same fill on both sides bounds that fill (a shape would toggle it twice).
        {2, 2, ClipLayer::No, EdgeRule::EvenOdd, 2, 0},
        {0, 2, ClipLayer::No, EdgeRule::EvenOdd, 2, 0},
        {1, 0, ClipLayer::No, EdgeRule::EvenOdd, 1, 0},
        // In a mask every fill is the mask: different fills still cancel, the same fill does not.
        {1, 2, ClipLayer::Yes, EdgeRule::TwoSided, 0, 0},
        {2, 2, ClipLayer::Yes, EdgeRule::EvenOdd, 0, 0},
    };
    for (const Case& c : cases) {
        MorphDef def;
        def.fills = {solid(rgba(1, 1, 1), rgba(2, 2, 2)), solid(rgba(3, 3, 3), rgba(4, 4, 4))};
        def.lines = {plainLine(20, 20, rgba(0, 0, 0), rgba(0, 0, 0))};
        def.steps = {moveTo(c.fill0, c.fill1, 1, 0, 0, 0, 0), edge(lineBy(0, 1000), lineBy(0, 1000))};
        ShapeBuildParams params;
        params.clipLayer = c.clip;
        // The ratio does not matter here, since both ends place the edge in the same way.
        auto morph = buildMorph(def, 100, params);
        ASSERT_TRUE(morph->ok);
        const auto edges = morph->edgeRecords();
        ASSERT_FALSE(edges.empty());
        for (const EdgeRecord* e : edges) {
            EXPECT_EQ(e->rule, c.rule) << c.fill0 << "," << c.fill1;
            ASSERT_NE(e->fill0, nullptr);
            // A second fill is kept only on two-sided edges.
            EXPECT_EQ(e->fill1 != nullptr, c.rule == EdgeRule::TwoSided);
            for (const FillStyle* fill : {e->fill0, e->fill1}) {
                if (fill != nullptr && c.clip == ClipLayer::Yes) {
                    EXPECT_EQ(fill->kind, FillKind::ClipMask);
                }
            }
            if (c.clip == ClipLayer::No) {
                EXPECT_EQ(e->fill0->fillOrder, c.order0);
                EXPECT_EQ(e->fill1 ? e->fill1->fillOrder : 0, c.order1);
            }
        }
        // A mask draws no lines.
        EXPECT_EQ(morph->stroker.events.empty(), c.clip == ClipLayer::Yes);
    }
}

TEST(MorphShape, ZeroWidthLinesAreNotDrawnAndFixedWidthsFollowTheMorphRule) {
    struct Case {
        const char* name;
        uint16_t tag;
        uint16_t startWidth;
        uint16_t endWidth;
        uint16_t flags;
        Matrix matrix;
        uint16_t ratio;
        int expectedWidth; // -1: not drawn
    };
    const Matrix identity = Matrix::identity();
    // Zero x scale, which the cases expect to hide a fixed-width line.
    const Matrix collapsed = Matrix::fromFixed(0, 0, 0, 0x10000, 0, 0);
    // 45 degrees: (100, 100) maps to (0, 141), which is not a collapsed matrix.
    const Matrix rotated = Matrix::fromFixed(0xB505, 0xB505, -0xB505, 0xB505, 0, 0);
    const uint16_t noScale = LineStyle::kNoHorizontalScale | LineStyle::kNoVerticalScale;
    // Worked widths: 0 to 100 at 32768 is 50, drawn at identity scale. Width 1 under a 1/256 scale
    // falls below one and is raised to 1. Fixed 100 to 300 at 32768 is 200, and 200 x 4 / 16 = 50.
    // A fixed width of 1 gives 0.25, which is raised to 1. A fixed 100 gives 25 on the rotated
    // matrix. A line whose width is 0 at the built ratio is skipped even when its end width is
    // not.
    const Case cases[] = {
        {"zero at both ends, ratio 0", 46, 0, 0, 0, identity, 0, -1},
        {"zero at both ends, mid ratio", 46, 0, 0, 0, identity, 40000, -1},
        {"zero at both ends, last ratio", 84, 0, 0, 0, identity, 65535, -1},
        {"zero at both ends, one direction fixed", 84, 0, 0, LineStyle::kNoVerticalScale, identity, 30000,
         -1},
        {"zero at the start only, ratio 0", 46, 0, 100, 0, identity, 0, -1},
        {"zero at the start only, mid ratio", 46, 0, 100, 0, identity, 32768, 50},
        {"a width that scales to under one sub-pixel is one", 46, 0, 1, 0,
         Matrix::fromFixed(0x100, 0, 0, 0x100, 0, 0), 65535, 1},
        {"fixed width: times 4 over 16", 84, 100, 300, noScale, identity, 32768, 50},
        {"fixed width is at least one", 84, 1, 1, noScale, identity, 0, 1},
        {"fixed width on a collapsed matrix", 84, 100, 100, noScale, collapsed, 0, -1},
        {"fixed width on a rotated matrix", 84, 100, 100, noScale, rotated, 0, 25},
    };
    for (const Case& c : cases) {
        MorphDef def;
        def.tag = c.tag;
        MorphLine line = plainLine(c.startWidth, c.endWidth, rgba(0, 0, 0), rgba(0, 0, 0));
        line.flags = c.flags;
        def.lines = {line};
        def.steps = {moveTo(-1, -1, 1, 0, 0, 0, 0), edge(lineBy(1000, 0), lineBy(1000, 0))};
        ShapeBuildParams params;
        params.deviceMatrix = c.matrix;
        auto morph = buildMorph(def, c.ratio, params);
        ASSERT_TRUE(morph->ok) << c.name;
        if (c.expectedWidth < 0) {
            EXPECT_TRUE(morph->stroker.events.empty()) << c.name;
        } else {
            ASSERT_FALSE(morph->stroker.events.empty()) << c.name;
            // The prefix includes the space after the number, so 50 cannot match 500.
            EXPECT_EQ(morph->stroker.events[0].substr(0, 12 + std::to_string(c.expectedWidth).size() + 1),
                      "begin width " + std::to_string(c.expectedWidth) + " ")
                << c.name << ": " << morph->stroker.events[0];
        }
    }
}

TEST(MorphShape, BitmapMatricesInterpolateFromVersion8AndGradientsKeepEitherEndsAlpha) {
    FakeBitmaps bitmaps;
    MorphDef def;
    MorphFill bitmap;
    bitmap.type = 0x40;
    bitmap.bitmapId = 5;
    bitmap.startMatrix = Matrix::fromFixed(0x10000, 0, 0, 0x10000, 0, 0);
    bitmap.endMatrix = Matrix::fromFixed(0x30000, 0, 0, 0x10000, 1000, 0);
    MorphFill gradient;
    gradient.type = 0x10;
    gradient.records = {{0, rgba(0, 0, 0, 255), 0, rgba(0, 0, 0, 254)}};
    def.fills = {bitmap, gradient};
    def.steps = {moveTo(1, 2, -1, 0, 0, 0, 0), edge(lineBy(0, 100), lineBy(0, 100))};
    // Version 7 keeps the bitmap at its start matrix. From 8 the matrix moves: x scale 1 to 3
    // gives 2 at the half, and tx 0 to 1000 gives 500.
    for (uint8_t version : {7, 8}) {
        ShapeBuildParams params;
        params.bitmaps = &bitmaps;
        params.movieVersion = version;
        auto morph = buildMorph(def, 32768, params);
        ASSERT_TRUE(morph->ok);
        ASSERT_TRUE(morph->style(1)->bitmap);
        EXPECT_EQ(morph->style(1)->bitmap->matrix,
                  version < 8 ? bitmap.startMatrix : Matrix::fromFixed(0x20000, 0, 0, 0x10000, 500, 0));
        // Alpha 255 at ratio 0, but the end has alpha.
        auto atStart = buildMorph(def, 0, params);
        // At ratio 0 the record takes the start alpha of 255, yet the fill is still marked
        // transparent because the end alpha is 254.
        EXPECT_EQ(atStart->style(2)->gradient->colors[0].alpha(), 255);
        EXPECT_TRUE(atStart->style(2)->hasTransparency);
    }
}

TEST(MorphShape, BuiltOncePerRatio) {
    MorphDef def;
    def.fills = {solid(rgba(0, 0, 0), rgba(0, 0, 0))};
    def.steps = {moveTo(1, 0, -1, 0, 0, 0, 0), edge(lineBy(0, 100), lineBy(0, 250))};
    const MorphBody body = morphBody(def);
    CharacterEntry entry;
    entry.kind = CharacterKind::MorphShape;
    entry.tagCode = 84;
    entry.data = body.bytes;
    ShapeEdges out;
    // The body has one edge, so the head's y1 is that edge's end.
    auto lastY = [&out] { return out.edges().head()->y1; };
    ASSERT_TRUE(out.ensureBuilt(entry, ShapeBuildParams{}, 0));
    EXPECT_EQ(lastY(), 100);
    const EdgeRecord* first = out.edges().head();
    // Same ratio again: the head pointer is unchanged, so nothing was rebuilt.
    ASSERT_TRUE(out.ensureBuilt(entry, ShapeBuildParams{}, 0));
    EXPECT_EQ(out.edges().head(), first);
    EXPECT_EQ(out.edges().size(), 1u);
    ASSERT_TRUE(out.ensureBuilt(entry, ShapeBuildParams{}, 32768));
    EXPECT_EQ(out.builtRatio(), 32768);
    // 100 to 250 at 32768 is 175, and the rebuild replaces the edges and styles rather than adding
    // to them.
    EXPECT_EQ(lastY(), 175);
    EXPECT_EQ(out.edges().size(), 1u);
    EXPECT_EQ(out.styleCount(), 1u);
    // After invalidate, the next ensureBuilt rebuilds whatever the ratio.
    out.invalidate();
    EXPECT_FALSE(out.isBuilt());
    ASSERT_TRUE(out.ensureBuilt(entry, ShapeBuildParams{}, 65535));
    EXPECT_EQ(lastY(), 250);
}

// A 4 x 4 pixel square at x 0 grows into an 8 x 4 rectangle at x 8, drawn at 4x anti-aliasing
// with twips as sub-pixels: at the middle ratio it covers x 4 to 10.
TEST(MorphShape, DrawsAtEachRatio) {
    MorphDef def;
    def.fills = {solid(rgba(255, 0, 0), rgba(0, 0, 255))};
    // With twips as sub-pixels at 4x, 16 units are 4 pixels. At 32768, the left edge moving 0 to
    // 32 sits at 16, which is pixel 4, and the width 16 to 32 is 24, so the right edge is at 40,
    // which is pixel 10. Red 255 to 0 and blue 0 to 255 both give 128, which is 0x80.
    def.steps = {moveTo(1, 0, -1, 0, 0, 32, 0), edge(lineBy(16, 0), lineBy(32, 0)),
                 edge(lineBy(0, 16), lineBy(0, 16)), edge(lineBy(-16, 0), lineBy(-32, 0)),
                 edge(lineBy(0, -16), lineBy(0, -16))};
    struct Case {
        uint16_t ratio;
        int32_t left;
        int32_t right;
        uint32_t pixel;
    };
    const Case cases[] = {
        {0, 0, 4, 0xFFFF0000u},
        {32768, 4, 10, 0xFF800080u},
        {65535, 8, 16, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        auto morph = buildMorph(def, c.ratio);
        ASSERT_TRUE(morph->ok);
        OffscreenBitmap bitmap(20, 6);
        Rasterizer rasterizer;
        rasterizer.setWorkers(nullptr, 0);
        // The target starts transparent, so uncovered pixels read 0. Row 5 lies below the 16-unit
        // height, which ends after pixel row 3.
        ASSERT_TRUE(rasterizer.setTarget(bitmap.target(TargetBackdrop::StartsTransparent), nullptr, 4));
        rasterizer.addObject(morph->out.edges().head(), morph->out.styleHead());
        rasterizer.render();
        for (int32_t x = 0; x < 20; ++x) {
            const bool inside = x >= c.left && x < c.right;
            EXPECT_EQ(bitmap.pixel(x, 2), inside ? c.pixel : 0u) << "ratio " << c.ratio << " x " << x;
            EXPECT_EQ(bitmap.pixel(x, 5), 0u);
        }
    }
}

TEST(MorphShape, ScalingGridMapsBothEndsAndInterpolatesTheMappedPoints) {
    MorphDef def;
    def.fills = {solid(rgba(0, 0, 0), rgba(0, 0, 0))};
    def.lines = {plainLine(20, 20, rgba(0, 0, 0), rgba(0, 0, 0))};
    def.steps = {moveTo(1, 0, 1, 0, 0, 0, 0), edge(lineBy(0, 100), lineBy(0, 300)),
                 edge(lineBy(500, 0), lineBy(500, 0))};
    ScalingGrid grid;
    // Every region scales by 2 except region 4, which is the identity. The shape reaches beyond
    // the grid's -10..10, so its far points are mapped by a scaled region.
    grid.grid = Rect::fromEdges(-10, 10, -10, 10);
    for (Matrix& m : grid.regionMatrices) {
        m = Matrix::fromFixed(0x20000, 0, 0, 0x20000, 0, 0);
    }
    grid.regionMatrices[4] = Matrix::identity();
    grid.outerMatrix = grid.regionMatrices[0];
    ShapeBuildParams params;
    params.scalingGrid = &grid;
    auto morph = buildMorph(def, 32768, params);
    ASSERT_TRUE(morph->ok);
    // Only the grid-mapped geometry is drawn: (0,0)-(0,200) at the start, (0,0)-(0,600) at the end.
    ASSERT_EQ(morph->out.edges().size(), 2u);
    EXPECT_EQ(morph->edgeRecords()[0]->y1, 200);
    EXPECT_EQ(morph->edgeRecords()[1]->y1, 400);
    // The mapped ends 200 and 600 interpolate to 400 at the half ratio.
    EXPECT_EQ(morph->stroker.events[1], "segment 0,0 0,200 0,400 straight");
}

// --- Malformed bodies ----------------------------------------------------------------------------------

void expectValidEdges(const Built& built) {
    // Every edge left in the list stays within the coordinate limit, including after a failed
    // build.
    for (const EdgeRecord* e = built.out.edges().head(); e != nullptr; e = e->next) {
        ASSERT_TRUE(e->isValid(built.params.coordinateLimit));
    }
}

TEST(MorphShape, MalformedBodiesFailWithoutCrashing) {
    const MorphDef def = richMorph(84);
    const MorphBody good = morphBody(def);
    auto patched = [&good](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> body = good.bytes;
        std::copy(bytes.begin(), bytes.end(), body.begin() + static_cast<std::ptrdiff_t>(at));
        return body;
    };
    // The first byte after the offset field, which is the fill count.
    const size_t styles = good.offsetField + 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> body;
        uint16_t tag;
    };
    // Offsets past the end, wrapping, landing inside the styles, or zero; fill type 0x20 at the
    // first fill's type byte; the escape 0xFF with a fill count of 65535; correct bytes read as
    // tag 46 or 83; only the first six bytes; and no bytes at all.
    const Case cases[] = {
        {"offset past the end of the tag", patched(good.offsetField, {0xF0, 0xFF, 0xFF, 0x7F}), 84},
        {"offset of 2^32 - 1", patched(good.offsetField, {0xFF, 0xFF, 0xFF, 0xFF}), 84},
        {"offset inside the style arrays", patched(good.offsetField, {10, 0, 0, 0}), 84},
        {"offset of zero", patched(good.offsetField, {0, 0, 0, 0}), 84},
        {"unknown fill type", patched(styles + 1, {0x20}), 84},
        {"fill count beyond the bytes", patched(styles, {0xFF, 0xFF, 0xFF}), 84},
        {"tag 84 body read as tag 46", good.bytes, 46},
        {"wrong tag code", good.bytes, 83},
        {"header only", std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + 6), 84},
        {"empty", {}, 84},
    };
    for (const Case& c : cases) {
        // A mid ratio, so interpolation runs on whatever is read.
        auto morph = buildRaw(c.body, c.tag, 12345);
        EXPECT_FALSE(morph->ok) << c.name;
        // A failed build still counts as built.
        EXPECT_TRUE(morph->out.isBuilt()) << c.name;
        expectValidEdges(*morph);
    }

    // New styles in the start edges.
    const auto start = edgeList([](MovieWriter& w) {
        writeChange(w, 1, -1, -1, true, 0, 0, 1, 1);
        writeEdge(w, lineBy(100, 100));
        writeChange(w, -1, -1, -1, false, 0, 0, 1, 1, true);
        w.flushBits();
        // After the new-styles flag come no fills, no lines, and then nibbles of one bit each.
        w.writeU8(0);
        w.writeU8(0);
        w.writeU8(0x11);
        writeEdge(w, lineBy(100, 100));
    });
    const auto end = edgeList([](MovieWriter& w) {
        writeEdge(w, lineBy(100, 100));
        writeEdge(w, lineBy(100, 100));
    });
    auto morph = buildRaw(rawMorph(start, end), 46, 0);
    EXPECT_FALSE(morph->ok);
    // Only the edge before the new styles is kept.
    EXPECT_EQ(morph->out.edges().size(), 1u);
}

TEST(MorphShape, EveryTruncationFailsCleanly) {
    for (uint16_t tag : {46, 84}) {
        FakeBitmaps bitmaps;
        const MorphBody good = morphBody(richMorph(tag));
        // Every prefix of both rich bodies, from empty up to one byte short.
        for (size_t size = 0; size < good.bytes.size(); ++size) {
            const std::vector<uint8_t> body(good.bytes.begin(),
                                            good.bytes.begin() + static_cast<std::ptrdiff_t>(size));
            auto morph = buildRaw(body, tag, 30000, richParams(bitmaps));
            // Up to the last end edge's bytes, something the build needs is missing.
            if (size + 1 < good.bytes.size()) {
                EXPECT_FALSE(morph->ok) << "tag " << tag << " size " << size;
            }
            expectValidEdges(*morph);
            if (!morph->stroker.events.empty()) {
                // A started stroke is always finished, however early the bytes end.
                EXPECT_EQ(morph->stroker.events.back(), "finish");
            }
        }
    }
}

} // namespace
} // namespace vexel

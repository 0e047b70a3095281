// Fuzz target for shape parsing: arbitrary shape tag bodies (header, style arrays and records)
// built into edge lists under assorted device matrices, colour transforms and options, and
// glyph outlines without style arrays. Every stored edge must keep the edge invariants and
// point at styles of its own shape.
//
// Input: byte 0 = tag selector, byte 1 = options (bit 0 clip layer, bit 1 ignore lines, bit 2
// glyph outline, bit 3 classic coordinate limit, bit 4 scaling grid, bits 5-7 movie version),
// byte 2 = device matrix selector, byte 3 = colour transform selector, then the body.
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "fuzz_movie_stream.h"
#include "fuzz_shape_support.h"
#include "movie/character_entry.h"
#include "movie/movie_writer.h"
#include "render/shape_parser.h"
#include "render/stroker.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

using namespace fuzz;

constexpr size_t kMaxInput = 16 * 1024;
constexpr uint16_t kTags[] = {tag::DefineShape, tag::DefineShape2, tag::DefineShape3, tag::DefineShape4};

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    std::vector<std::vector<uint8_t>> seeds;
    auto withOptions = [](uint8_t tag, uint8_t options, uint8_t matrix, uint8_t transform, MovieWriter& w) {
        std::vector<uint8_t> input{tag, options, matrix, transform};
        const std::vector<uint8_t> body = w.takeBytes();
        input.insert(input.end(), body.begin(), body.end());
        return input;
    };
    auto edgeLine = [](MovieWriter& w, int32_t dx, int32_t dy) {
        w.writeUnsignedBits(0x3, 2);
        w.writeUnsignedBits(10, 4);
        w.writeBit(true);
        w.writeSignedBits(dx, 12);
        w.writeSignedBits(dy, 12);
    };
    auto edgeCurve = [](MovieWriter& w, int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
        w.writeUnsignedBits(0x2, 2);
        w.writeUnsignedBits(10, 4);
        for (int32_t v : {cdx, cdy, adx, ady}) {
            w.writeSignedBits(v, 12);
        }
    };
    auto moveAndStyles = [](MovieWriter& w, int fill0, int fill1, int line, int bits) {
        w.writeBit(false);
        w.writeUnsignedBits(0x0F, 5);
        w.writeUnsignedBits(12, 5);
        w.writeSignedBits(100, 12);
        w.writeSignedBits(100, 12);
        w.writeUnsignedBits(static_cast<uint32_t>(fill0), bits);
        w.writeUnsignedBits(static_cast<uint32_t>(fill1), bits);
        w.writeUnsignedBits(static_cast<uint32_t>(line), bits);
    };
    {
        // Tag 22: a solid square with a plain line.
        MovieWriter w;
        w.writeU16(1);
        w.writeRect(Rect::fromEdges(0, 400, 0, 400));
        w.writeU8(1);
        w.writeU8(0);
        w.writeRgb(Color::fromRgba(200, 10, 10));
        w.writeU8(1);
        w.writeU16(40);
        w.writeRgb(Color::fromRgba(0, 0, 0));
        w.writeUnsignedBits(0x22, 8);
        moveAndStyles(w, 1, 0, 1, 2);
        edgeLine(w, 300, 0);
        edgeLine(w, 0, 300);
        edgeLine(w, -300, 0);
        edgeLine(w, 0, -300);
        w.writeUnsignedBits(0, 6);
        seeds.push_back(withOptions(1, 0xE0, 1, 0, w));
    }
    {
        // Tag 83: gradients, a bitmap and extended lines, curves, new styles.
        MovieWriter w;
        w.writeU16(2);
        w.writeRect(Rect::fromEdges(-400, 400, -400, 400));
        w.writeRect(Rect::fromEdges(-380, 380, -380, 380));
        w.writeU8(0x04);
        w.writeU8(3);
        w.writeU8(0x12);
        w.writeMatrix(Matrix::fromFixed(0x8000, 0, 0, 0x8000, 0, 0));
        w.writeU8(0x42);
        w.writeU8(0);
        w.writeRgba(Color::fromRgba(255, 0, 0, 128));
        w.writeU8(255);
        w.writeRgba(Color::fromRgba(0, 0, 255, 255));
        w.writeU8(0x13);
        w.writeMatrix(Matrix::identity());
        w.writeU8(0x01);
        w.writeU8(0);
        w.writeRgba(Color::fromRgba(1, 2, 3, 4));
        w.writeS16(-200);
        w.writeU8(0x41);
        w.writeU16(1);
        w.writeMatrix(Matrix::fromFixed(20 << 16, 0, 0, 20 << 16, 0, 0));
        w.writeU8(2);
        w.writeU16(60);
        w.writeU16(0x0028);
        w.writeU16(300);
        w.writeU8(0x10);
        w.writeMatrix(Matrix::identity());
        w.writeU8(0x01);
        w.writeU8(128);
        w.writeRgba(Color::fromRgba(9, 9, 9, 9));
        w.writeU16(20);
        w.writeU16(0x0006);
        w.writeRgba(Color::fromRgba(0, 0, 0, 255));
        w.writeUnsignedBits(0x22, 8);
        moveAndStyles(w, 1, 2, 1, 2);
        edgeCurve(w, 200, -300, 200, 300);
        edgeCurve(w, -100, 400, -300, -400);
        edgeLine(w, 0, -50);
        // New styles: one solid fill, no lines (the line index goes back to 0 with them).
        w.writeBit(false);
        w.writeUnsignedBits(0x1A, 5);
        w.writeUnsignedBits(1, 2);
        w.writeUnsignedBits(0, 2);
        w.flushBits();
        w.writeU8(1);
        w.writeU8(0);
        w.writeRgba(Color::fromRgba(5, 5, 5, 255));
        w.writeU8(0);
        w.writeUnsignedBits(0x10, 8);
        edgeLine(w, 100, 100);
        w.writeUnsignedBits(0, 6);
        seeds.push_back(withOptions(3, 0xE0 | 0x10, 3, 1, w));
    }
    {
        // A glyph outline: index bits first, then records.
        MovieWriter w;
        w.writeUnsignedBits(0x10, 8);
        w.writeBit(false);
        w.writeUnsignedBits(0x03, 5);
        w.writeUnsignedBits(12, 5);
        w.writeSignedBits(0, 12);
        w.writeSignedBits(0, 12);
        w.writeBit(true);
        edgeCurve(w, 500, 0, 0, 500);
        edgeLine(w, -500, 0);
        edgeLine(w, 0, -500);
        w.writeUnsignedBits(0, 6);
        seeds.push_back(withOptions(1, 0xE4, 1, 2, w));
    }
    return seeds;
}

void fuzzShapeParser(const uint8_t* data, size_t size) {
    if (size < 4 || size > kMaxInput) {
        return;
    }
    const uint16_t tag = kTags[data[0] % std::size(kTags)];
    const uint8_t options = data[1];
    BuildSetup setup(data[2], data[3], options, ZeroWidthLines::Allowed);
    ShapeBuildParams& params = setup.params;
    CheckingStroker& stroker = setup.stroker;

    // The body is copied so that reads past it are caught by the address sanitizer.
    const std::vector<uint8_t> body(data + 4, data + size);
    ShapeEdges out;
    FillStyle glyphFill;
    if ((options & 4) != 0) {
        params.styleArrays = StyleArrays::Absent;
        params.glyphFill = &glyphFill;
        params.nonZeroWinding = (options & 0x20) != 0;
        ShapeParser parser(body, tag, params, out);
        parser.build();
    } else {
        CharacterEntry entry;
        entry.id = 1;
        entry.kind = CharacterKind::Shape;
        entry.tagCode = tag;
        entry.data = body;
        out.ensureBuilt(entry, params);
        // Built once: a second call must not parse again.
        const size_t edges = out.edges().size();
        out.ensureBuilt(entry, params);
        if (out.edges().size() != edges) {
            __builtin_trap();
        }
    }
    if (stroker.open) {
        __builtin_trap();
    }
    checkEdges(out, params.coordinateLimit, &glyphFill);
    out.invalidate();
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzShapeParser(data, size);
    return 0;
}

// Fuzz target for morph shapes: arbitrary morph tag bodies (header, offset, morph style arrays,
// start and end edges) built into edge lists at a ratio under assorted device matrices, colour
// transforms and options, then built again at a second ratio. Every stored edge must keep the
// edge invariants and point at styles of its own morph; stroker paths must be balanced.
//
// Input: byte 0 = tag selector (even 46, odd 84), byte 1 = options (bit 0 clip layer, bit 1
// ignore lines, bit 3 classic coordinate limit, bit 4 scaling grid, bits 5-7 movie version),
// byte 2 = device matrix selector, byte 3 = colour transform selector, bytes 4-5 = ratio, then
// the body.
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "fuzz_movie_stream.h"
#include "fuzz_shape_support.h"
#include "movie/character_entry.h"
#include "movie/movie_writer.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/stroker.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

using namespace fuzz;

constexpr size_t kHeaderBytes = 6;
constexpr size_t kMaxInput = 16 * 1024;

// Writers for the seeds.
void edgeLine(MovieWriter& w, int32_t dx, int32_t dy) {
    w.writeUnsignedBits(0x3, 2);
    w.writeUnsignedBits(10, 4);
    w.writeBit(true);
    w.writeSignedBits(dx, 12);
    w.writeSignedBits(dy, 12);
}

void edgeCurve(MovieWriter& w, int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
    w.writeUnsignedBits(0x2, 2);
    w.writeUnsignedBits(10, 4);
    for (int32_t v : {cdx, cdy, adx, ady}) {
        w.writeSignedBits(v, 12);
    }
}

void moveTo(MovieWriter& w, int32_t x, int32_t y, int fill0, int line, int bits) {
    w.writeBit(false);
    w.writeUnsignedBits(fill0 >= 0 ? 0x0B : 0x01, 5);
    w.writeUnsignedBits(12, 5);
    w.writeSignedBits(x, 12);
    w.writeSignedBits(y, 12);
    if (fill0 >= 0) {
        w.writeUnsignedBits(static_cast<uint32_t>(fill0), bits);
        w.writeUnsignedBits(static_cast<uint32_t>(line), bits);
    }
}

void endRecord(MovieWriter& w) {
    w.writeUnsignedBits(0, 6);
    w.flushBits();
}

// A morph body: header, offset, styles written by `styles`, start square, end shape with a
// move-to and a curve where the start has a line.
template <typename Styles> std::vector<uint8_t> seedBody(uint16_t code, Styles styles) {
    MovieWriter w;
    w.writeU16(1);
    w.writeRect(Rect::fromEdges(0, 400, 0, 400));
    w.writeRect(Rect::fromEdges(0, 800, 0, 800));
    if (code == tag::DefineMorphShape2) {
        w.writeRect(Rect::fromEdges(0, 400, 0, 400));
        w.writeRect(Rect::fromEdges(0, 800, 0, 800));
        w.writeU8(1);
    }
    const size_t offsetField = w.size();
    w.writeU32(0);
    styles(w);
    w.writeUnsignedBits(0x22, 8);
    moveTo(w, 100, 100, 1, 1, 2);
    edgeLine(w, 300, 0);
    edgeLine(w, 0, 300);
    edgeLine(w, -300, 0);
    edgeLine(w, 0, -300);
    endRecord(w);
    const size_t endEdges = w.size();
    w.writeU8(0);
    moveTo(w, 50, 50, -1, 0, 0);
    edgeLine(w, 600, 0);
    edgeCurve(w, 100, 300, -100, 300);
    edgeLine(w, -600, 0);
    edgeLine(w, 0, -600);
    endRecord(w);
    std::vector<uint8_t> body = w.takeBytes();
    const uint32_t offset = static_cast<uint32_t>(endEdges - offsetField - 4);
    for (int i = 0; i < 4; ++i) {
        body[offsetField + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    return body;
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    std::vector<std::vector<uint8_t>> seeds;
    auto withOptions = [](uint8_t tag, uint8_t options, uint8_t matrix, uint8_t transform, uint16_t ratio,
                          const std::vector<uint8_t>& body) {
        std::vector<uint8_t> input{
            tag, options, matrix, transform, static_cast<uint8_t>(ratio), static_cast<uint8_t>(ratio >> 8)};
        input.insert(input.end(), body.begin(), body.end());
        return input;
    };
    // Tag 46: a solid fill and a plain line.
    seeds.push_back(withOptions(0, 0xE0, 1, 0, 0x8000, seedBody(tag::DefineMorphShape, [](MovieWriter& w) {
                                    w.writeU8(1);
                                    w.writeU8(0);
                                    w.writeRgba(Color::fromRgba(200, 10, 10, 255));
                                    w.writeRgba(Color::fromRgba(10, 200, 10, 128));
                                    w.writeU8(1);
                                    w.writeU16(40);
                                    w.writeU16(0);
                                    w.writeRgba(Color::fromRgba(0, 0, 0, 255));
                                    w.writeRgba(Color::fromRgba(255, 255, 255, 255));
                                })));
    // Tag 84: gradients, a bitmap, an extended line with a gradient fill and a miter line.
    seeds.push_back(
        withOptions(1, 0xE0 | 0x10, 3, 1, 12345, seedBody(tag::DefineMorphShape2, [](MovieWriter& w) {
                        w.writeU8(3);
                        w.writeU8(0x13);
                        w.writeMatrix(Matrix::fromFixed(0x8000, 0, 0, 0x8000, 0, 0));
                        w.writeMatrix(Matrix::fromFixed(0x18000, 0x100, 0, 0x8000, 50, 50));
                        w.writeU8(0x42);
                        w.writeU8(0);
                        w.writeRgba(Color::fromRgba(255, 0, 0, 128));
                        w.writeU8(10);
                        w.writeRgba(Color::fromRgba(0, 255, 0, 255));
                        w.writeU8(255);
                        w.writeRgba(Color::fromRgba(0, 0, 255, 255));
                        w.writeU8(200);
                        w.writeRgba(Color::fromRgba(0, 0, 0, 0));
                        w.writeS16(-200);
                        w.writeS16(100);
                        w.writeU8(0x12);
                        w.writeMatrix(Matrix::identity());
                        w.writeMatrix(Matrix::identity());
                        w.writeU8(0x41);
                        w.writeU8(0);
                        w.writeRgba(Color::fromRgba(1, 2, 3, 4));
                        w.writeU8(255);
                        w.writeRgba(Color::fromRgba(5, 6, 7, 8));
                        w.writeU8(0x41);
                        w.writeU16(1);
                        w.writeMatrix(Matrix::fromFixed(20 << 16, 0, 0, 20 << 16, 0, 0));
                        w.writeMatrix(Matrix::fromFixed(10 << 16, 0, 0, 30 << 16, 100, 0));
                        w.writeU8(2);
                        w.writeU16(60);
                        w.writeU16(120);
                        w.writeU16(0x0028);
                        w.writeU16(300);
                        w.writeU8(0x10);
                        w.writeMatrix(Matrix::identity());
                        w.writeMatrix(Matrix::identity());
                        w.writeU8(0x01);
                        w.writeU8(0);
                        w.writeRgba(Color::fromRgba(9, 9, 9, 9));
                        w.writeU8(255);
                        w.writeRgba(Color::fromRgba(9, 9, 9, 255));
                        w.writeU16(20);
                        w.writeU16(0);
                        w.writeU16(0x0006);
                        w.writeRgba(Color::fromRgba(0, 0, 0, 255));
                        w.writeRgba(Color::fromRgba(0, 0, 0, 255));
                    })));
    return seeds;
}

void fuzzMorphShape(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes || size > kMaxInput) {
        return;
    }
    const uint16_t code = (data[0] & 1) != 0 ? tag::DefineMorphShape2 : tag::DefineMorphShape;
    const uint8_t options = data[1];
    const uint16_t ratio = static_cast<uint16_t>(data[4] | (data[5] << 8));
    BuildSetup setup(data[2], data[3], options, ZeroWidthLines::Trap);
    ShapeBuildParams& params = setup.params;
    CheckingStroker& stroker = setup.stroker;

    // The body is copied so that reads past it are caught by the address sanitizer.
    const std::vector<uint8_t> body(data + kHeaderBytes, data + size);
    CharacterEntry entry;
    entry.id = 1;
    entry.kind = CharacterKind::MorphShape;
    entry.tagCode = code;
    entry.data = body;
    ShapeEdges out;
    out.ensureBuilt(entry, params, ratio);
    // Built once per ratio: the same ratio must not parse again.
    const size_t edges = out.edges().size();
    out.ensureBuilt(entry, params, ratio);
    if (out.edges().size() != edges || stroker.open) {
        __builtin_trap();
    }
    checkEdges(out, params.coordinateLimit);
    // Another ratio builds afresh.
    out.ensureBuilt(entry, params, static_cast<uint16_t>(ratio ^ 0x8000));
    if (stroker.open || out.builtRatio() != static_cast<uint16_t>(ratio ^ 0x8000)) {
        __builtin_trap();
    }
    checkEdges(out, params.coordinateLimit);
    out.invalidate();
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzMorphShape(data, size);
    return 0;
}

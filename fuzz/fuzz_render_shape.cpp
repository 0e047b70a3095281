// Fuzz target for the whole shape drawing road: an arbitrary shape body (style arrays and
// records) parsed under an assorted device matrix, its lines stroked, its fills prepared, and
// the result rasterized into a small bitmap at the chosen quality. The frame is drawn on the
// calling thread alone and, when workers are asked for, again with the worker pool: both
// bitmaps must be identical to the bit. Every stored edge must keep the edge invariants.
//
// Input: byte 0 = options (bits 0-1 tag 2/22/32/83, bit 2 stroke lines, bit 3 background colour,
// bit 4 non-zero winding, bits 5-7 movie version 6..13), byte 1 = device matrix selector,
// byte 2 = quality and threads (bits 0-1 quality level, 3 = best; bits 2-3 workers 0..3;
// bits 4-5 colour transform; bit 6 whole-pixel path off; bit 7 target starts transparent), then
// the body from the fill style array on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_movie_stream.h"
#include "movie/movie_writer.h"
#include "render/fill_preparation.h"
#include "render/raster_target.h"
#include "render/rasterizer.h"
#include "render/render_workers.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/stroker.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

constexpr size_t kHeaderBytes = 3;
constexpr size_t kMaxInput = 16 * 1024;
constexpr size_t kMaxEdges = size_t{1} << 16;
constexpr int32_t kSide = 64;
constexpr uint16_t kTags[] = {tag::DefineShape, tag::DefineShape2, tag::DefineShape3, tag::DefineShape4};
constexpr uint32_t kFill = 0x80402010u;

// Twips to device sub-pixels at `factor`: ordinary, rotated, mirrored, huge, tiny, sheared and
// singular placements, in both matrix modes, and one with saturated fixed terms.
Matrix deviceMatrix(uint8_t selector, int32_t factor) {
    const double f = factor / 20.0;
    const double s = std::sin(0.5), c = std::cos(0.5);
    auto scaled = [factor](double a, double b, double cc, double d, double tx, double ty) {
        return Matrix::fromFloat(a, b, cc, d, static_cast<int32_t>(tx * factor),
                                 static_cast<int32_t>(ty * factor));
    };
    switch (selector % 10) {
    case 0:
        return scaled(f, 0, 0, f, 0, 0);
    case 1:
        return scaled(1.3 * c * f, 1.3 * s * f, -1.3 * s * f, 1.3 * c * f, 32, -10);
    case 2:
        return scaled(-f, 0, 0, f, kSide, 3.5);
    case 3:
        return scaled(1e6 * f, 0, 0, 1e6 * f, -1e5, 1e5);
    case 4:
        return scaled(1e-6 * f, 0, 0, 1e-6 * f, 10, 10);
    case 5:
        return scaled(f, 0, 40 * f, f, -20, 0);
    case 6:
        return scaled(0, 0, 0, 0, 5, 5);
    case 7:
        return Matrix::fromFixed(0x3333 * factor / 4, 0, 0, 0x3333 * factor / 4, 7 * factor, 5 * factor);
    case 8:
        return Matrix::fromFixed(0x7FFFFFFF, INT32_MIN, 0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MAX);
    default:
        return scaled(8 * f, 0, 0, 0.05 * f, -kSide * 3, 30);
    }
}

ColorTransform colorTransform(uint8_t selector) {
    ColorTransform t;
    switch (selector & 3) {
    case 1:
        t.alphaMultiplier = 128;
        t.redAddend = 300;
        break;
    case 2:
        t.redMultiplier = -32768;
        t.greenMultiplier = 32767;
        t.blueAddend = -32768;
        t.alphaAddend = 32767;
        break;
    case 3:
        t.alphaMultiplier = 0;
        t.alphaAddend = 100;
        break;
    default:
        break;
    }
    return t;
}

RenderWorkers& pool() {
    static RenderWorkers workers(3);
    return workers;
}

void checkEdges(const ShapeEdges& shape, int32_t limit) {
    size_t count = 0;
    for (const EdgeRecord* e = shape.edges().head(); e != nullptr; e = e->next) {
        ++count;
        if (!e->isValid(limit)) {
            __builtin_trap();
        }
    }
    if (count != shape.edges().size() || count > kMaxEdges) {
        __builtin_trap();
    }
}

struct Frame {
    uint8_t quality = 0;
    bool background = false;
    bool wholePixelPath = true;
    TargetBackdrop backdrop = TargetBackdrop::KeepPixels;
    uint8_t version = 10;
};

OffscreenBitmap renderFrame(ShapeEdges& shape, FillPreparation& preparation, const Frame& frame,
                            int32_t workers) {
    OffscreenBitmap bitmap(kSide, kSide, kFill);
    Rasterizer rasterizer;
    rasterizer.setWorkers(workers > 0 ? &pool() : nullptr, workers);
    rasterizer.setFillPreparer(&preparation);
    rasterizer.setStageQuality(frame.quality, BitmapSmoothing::Allowed);
    rasterizer.setMovieVersion(frame.version);
    rasterizer.setWholePixelPath(frame.wholePixelPath ? WholePixelPath::Enabled : WholePixelPath::Disabled);
    const int32_t factor = Rasterizer::factorForQuality(frame.quality);
    // A dirty rectangle that cuts the target, so that clipping at all four sides is met.
    const PixelRect dirty{1, 2, kSide - 3, kSide - 1};
    if (!rasterizer.setTarget(bitmap.target(frame.backdrop), &dirty, factor)) {
        __builtin_trap();
    }
    rasterizer.reset();
    if (frame.background) {
        rasterizer.setBackground(Color::fromRgba(10, 200, 30));
    }
    rasterizer.addObject(shape.edges().head(), shape.styleHead());
    rasterizer.render();
    return bitmap;
}

} // namespace

void fuzzRenderShape(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes || size > kMaxInput) {
        return;
    }
    const uint8_t options = data[0];
    const uint8_t threads = data[2];
    Frame frame;
    frame.quality = (threads & 3) == 3 ? 0x12 : threads & 3;
    frame.background = (options & 8) != 0;
    frame.wholePixelPath = (threads & 0x40) == 0;
    frame.backdrop = (threads & 0x80) != 0 ? TargetBackdrop::StartsTransparent : TargetBackdrop::KeepPixels;
    frame.version = static_cast<uint8_t>(6 + (options >> 5));
    const int32_t factor = Rasterizer::factorForQuality(frame.quality);
    const int32_t workers = (threads >> 2) & 3;

    FillPreparation preparation;
    ShapeBuildParams params;
    params.deviceMatrix = deviceMatrix(data[1], factor);
    params.colorTransform = colorTransform(static_cast<uint8_t>(threads >> 4));
    params.movieVersion = frame.version;
    params.rootVersion = frame.version;
    params.nonZeroWinding = (options & 0x10) != 0;
    params.antialiasFactor = factor;
    params.maxEdgeRecords = kMaxEdges;
    params.preparer = &preparation;

    // The body is copied so that reads past it are caught by the address sanitizer.
    const std::vector<uint8_t> body(data + kHeaderBytes, data + size);
    ShapeEdges shape;
    shape.edges().setCapacity(kMaxEdges);
    LineStroker stroker(shape.edges(), StrokerSettings::forShape(params));
    if ((options & 4) != 0) {
        params.stroker = &stroker;
    } else {
        params.lines = LineHandling::Ignore;
    }
    ShapeParser parser(body, kTags[options & 3], params, shape);
    parser.build();
    checkEdges(shape, params.coordinateLimit);

    const OffscreenBitmap alone = renderFrame(shape, preparation, frame, 0);
    // Outside the dirty rectangle nothing may change.
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            const bool inside = x >= 1 && x < kSide - 3 && y >= 2 && y < kSide - 1;
            if (!inside && alone.pixel(x, y) != kFill) {
                __builtin_trap();
            }
        }
    }
    if (workers > 0) {
        const OffscreenBitmap banded = renderFrame(shape, preparation, frame, workers);
        if (banded.pixels() != alone.pixels()) {
            __builtin_trap();
        }
    }
}

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    std::vector<std::vector<uint8_t>> seeds;
    auto withHeader = [](uint8_t options, uint8_t matrix, uint8_t threads, MovieWriter& w) {
        w.flushBits();
        std::vector<uint8_t> input{options, matrix, threads};
        const std::vector<uint8_t> body = w.takeBytes();
        input.insert(input.end(), body.begin(), body.end());
        return input;
    };
    auto moveTo = [](MovieWriter& w, uint32_t flags, int32_t x, int32_t y) {
        w.writeBit(false);
        w.writeUnsignedBits(flags | 1, 5);
        w.writeUnsignedBits(12, 5);
        w.writeSignedBits(x, 12);
        w.writeSignedBits(y, 12);
    };
    auto line = [](MovieWriter& w, int32_t dx, int32_t dy) {
        w.writeUnsignedBits(0x3, 2);
        w.writeUnsignedBits(10, 4);
        w.writeBit(true);
        w.writeSignedBits(dx, 12);
        w.writeSignedBits(dy, 12);
    };
    auto curve = [](MovieWriter& w, int32_t cdx, int32_t cdy, int32_t adx, int32_t ady) {
        w.writeUnsignedBits(0x2, 2);
        w.writeUnsignedBits(10, 4);
        for (int32_t v : {cdx, cdy, adx, ady}) {
            w.writeSignedBits(v, 12);
        }
    };
    {
        // Tag 22: a solid curved square with a thick line, at high quality with two workers.
        MovieWriter w;
        w.writeU8(1);
        w.writeU8(0);
        w.writeRgb(Color::fromRgba(200, 10, 10));
        w.writeU8(1);
        w.writeU16(60);
        w.writeRgb(Color::fromRgba(0, 0, 90));
        w.writeUnsignedBits(0x11, 8);
        moveTo(w, 0x0E, 100, 100);
        w.writeUnsignedBits(1, 1);
        w.writeUnsignedBits(0, 1);
        w.writeUnsignedBits(1, 1);
        curve(w, 500, -200, 500, 200);
        line(w, 0, 900);
        curve(w, -400, 300, -600, -100);
        line(w, -400, -1000);
        w.writeUnsignedBits(0, 6);
        seeds.push_back(withHeader(0x04 | 0x01 | 0x80, 0, 0x02 | (2 << 2), w));
    }
    {
        // Tag 32: a translucent linear gradient and a solid behind it, crossing shapes at
        // medium quality, rotated, with a background.
        MovieWriter w;
        w.writeU8(2);
        w.writeU8(0x10);
        w.writeMatrix(Matrix::fromFixed(0x8000, 0, 0, 0x8000, 600, 600));
        w.writeU8(4);
        const uint8_t ratios[] = {0, 80, 160, 255};
        const Color colors[] = {Color::fromRgba(255, 0, 0, 200), Color::fromRgba(0, 255, 0, 255),
                                Color::fromRgba(0, 0, 255, 90), Color::fromRgba(255, 255, 0, 255)};
        for (int i = 0; i < 4; ++i) {
            w.writeU8(ratios[i]);
            w.writeRgba(colors[i]);
        }
        w.writeU8(0);
        w.writeRgba(Color::fromRgba(20, 40, 60, 255));
        w.writeU8(0);
        w.writeUnsignedBits(0x20, 8);
        moveTo(w, 0x02, 0, 0);
        w.writeUnsignedBits(1, 2);
        curve(w, 1200, 0, 0, 1200);
        line(w, -900, -300);
        line(w, 900, -900);
        moveTo(w, 0x02, 200, 1100);
        w.writeUnsignedBits(2, 2);
        line(w, 600, -1000);
        line(w, 400, 1000);
        line(w, -1000, 0);
        w.writeUnsignedBits(0, 6);
        seeds.push_back(withHeader(0x02 | 0x08 | 0x40, 1, 0x01 | (1 << 2), w));
    }
    {
        // Tag 83: a focal gradient with reflect spread filled with the non-zero rule, a thin
        // line, at best quality under a fixed-point matrix.
        MovieWriter w;
        w.writeU8(1);
        w.writeU8(0x13);
        w.writeMatrix(Matrix::fromFixed(0x6000, 0, 0, 0x6000, 640, 640));
        w.writeU8(0x43);
        w.writeU8(0);
        w.writeRgba(Color::fromRgba(255, 255, 255, 255));
        w.writeU8(128);
        w.writeRgba(Color::fromRgba(255, 0, 128, 128));
        w.writeU8(255);
        w.writeRgba(Color::fromRgba(0, 0, 0, 255));
        w.writeS16(-150);
        w.writeU8(1);
        w.writeU16(1);
        w.writeU16(0x0000);
        w.writeRgba(Color::fromRgba(0, 0, 0, 255));
        w.writeUnsignedBits(0x11, 8);
        moveTo(w, 0x0A, 50, 50);
        w.writeUnsignedBits(1, 1);
        w.writeUnsignedBits(1, 1);
        line(w, 1200, 1100);
        line(w, -1100, 0);
        line(w, 1100, -1100);
        line(w, -1200, 0);
        w.writeUnsignedBits(0, 6);
        seeds.push_back(withHeader(0x03 | 0x04 | 0x10 | 0x80, 7, 0x03 | (3 << 2) | 0x10, w));
    }
    return seeds;
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzRenderShape(data, size);
    return 0;
}

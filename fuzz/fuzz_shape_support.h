// Pieces shared by the shape fuzz targets: device matrices and colour transforms chosen by an
// input byte, a bitmap source, a stroker and a preparer that check the calls they get, and the
// invariants every built edge list must keep. A broken invariant traps, so the fuzzer reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "base/color_transform.h"
#include "base/matrix.h"
#include "movie/character_entry.h"
#include "render/edge_builder.h"
#include "render/fill_style.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/stroker.h"

namespace vexel::fuzz {

constexpr size_t kMaxEdges = size_t{1} << 16;

// Morph lines whose width interpolates to zero are never drawn, so the morph target traps on them.
enum class ZeroWidthLines { Allowed, Trap };

inline Matrix deviceMatrix(uint8_t selector) {
    switch (selector % 8) {
    case 0: return Matrix::identity();
    // Twips to 4x sub-pixels.
    case 1: return Matrix::fromFixed(0x3333, 0, 0, 0x3333, 400, -200);
    case 2: return Matrix::fromFixed(0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, 0x7FFFFFFF, INT32_MAX, INT32_MIN);
    case 3: return Matrix::fromFixed(0xB504, 0xB504, -0xB504, 0xB504, 1000, 1000);
    case 4: return Matrix::fromFloat(1e30, -1e30, 3.0, 0.0, -7, 7);
    case 5: return Matrix::fromFixed(0, 0, 0, 0, 0, 0);
    case 6: return Matrix::fromFixed(-0x10000, 0, 0, 0x40000, -50000, 90000);
    default: return Matrix::fromFloat(0.001, 0.0, 0.0, 250.0, 0, 0);
    }
}

inline ColorTransform colorTransform(uint8_t selector) {
    ColorTransform t;
    switch (selector % 4) {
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
        t.alphaMultiplier = -256;
        break;
    default:
        break;
    }
    return t;
}

class FuzzBitmaps : public BitmapSource {
public:
    FuzzBitmaps() {
        bitmap.id = 1;
        bitmap.kind = CharacterKind::Bitmap;
    }
    const CharacterEntry* findBitmap(uint16_t id) override { return id == 1 || id == 2 ? &bitmap : nullptr; }
    bool makeReady(const CharacterEntry&) override { return (++calls & 3) != 0; }
    CharacterEntry bitmap;
    int calls = 0;
};

class CheckingStroker : public Stroker {
public:
    explicit CheckingStroker(ZeroWidthLines zeroWidth = ZeroWidthLines::Allowed) : m_zeroWidth(zeroWidth) {}

    void beginPath(const LineStyle& style) override {
        if (style.fill == nullptr || open || (m_zeroWidth == ZeroWidthLines::Trap && style.width == 0)) {
            __builtin_trap();
        }
        open = true;
    }
    void addSegment(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, EdgeShape) override {
        if (!open) {
            __builtin_trap();
        }
    }
    void finishPath() override { open = false; }
    bool open = false;

private:
    ZeroWidthLines m_zeroWidth;
};

class CountingPreparer : public FillStylePreparer {
public:
    void prepareForInstance(FillStyle& style, const Matrix&, const Matrix*) override { style.flags |= 1; }
};

inline void checkEdges(const ShapeEdges& out, int32_t limit, const FillStyle* glyphFill = nullptr) {
    std::unordered_set<const FillStyle*> styles;
    for (const FillStyle* style = out.styleHead(); style != nullptr; style = style->next) {
        styles.insert(style);
    }
    if (styles.size() != out.styleCount()) {
        __builtin_trap();
    }
    size_t count = 0;
    for (const EdgeRecord* e = out.edges().head(); e != nullptr; e = e->next) {
        ++count;
        if (!e->isValid(limit)) {
            __builtin_trap();
        }
        for (const FillStyle* fill : {e->fill0, e->fill1}) {
            if (fill != nullptr && fill != glyphFill && styles.count(fill) == 0) {
                __builtin_trap();
            }
        }
    }
    if (count != out.edges().size() || count > kMaxEdges) {
        __builtin_trap();
    }
}

// Everything a fuzzed shape build needs, chosen by input bytes: the device matrix and colour
// transform selectors, and option bits (clip layer, lines ignored, compact coordinates, a scaling
// grid, and the movie version in the top three bits).
struct BuildSetup {
    BuildSetup(uint8_t matrixSelector, uint8_t transformSelector, uint8_t options, ZeroWidthLines zeroWidth)
        : stroker(zeroWidth) {
        grid.grid = Rect::fromEdges(-100, 100, -100, 100);
        for (size_t i = 0; i < grid.regionMatrices.size(); ++i) {
            grid.regionMatrices[i] = deviceMatrix(static_cast<uint8_t>(matrixSelector + i));
        }
        grid.outerMatrix = deviceMatrix(matrixSelector);
        params.deviceMatrix = deviceMatrix(matrixSelector);
        params.colorTransform = colorTransform(transformSelector);
        params.movieVersion = static_cast<uint8_t>(6 + (options >> 5));
        params.rootVersion = params.movieVersion;
        params.clipLayer = (options & 1) != 0 ? ClipLayer::Yes : ClipLayer::No;
        params.lines = (options & 2) != 0 ? LineHandling::Ignore : LineHandling::Draw;
        params.coordinateLimit =
            (options & 8) != 0 ? EdgeBuilder::kCompactCoordinateLimit : EdgeBuilder::kDefaultCoordinateLimit;
        params.scalingGrid = (options & 0x10) != 0 ? &grid : nullptr;
        params.maxEdgeRecords = kMaxEdges;
        params.bitmaps = &bitmaps;
        params.preparer = &preparer;
        params.stroker = &stroker;
    }
    BuildSetup(const BuildSetup&) = delete;
    BuildSetup& operator=(const BuildSetup&) = delete;

    FuzzBitmaps bitmaps;
    CheckingStroker stroker;
    CountingPreparer preparer;
    ScalingGrid grid;
    ShapeBuildParams params;
};

} // namespace vexel::fuzz

// Turning a band's runs into pixels: drawing a visible stack over a pixel span, and resolving an
// anti-aliased row's coverage intervals (whole pixels by span, cut pixels by summed samples).
#include <algorithm>
#include <bit>

#include "render/color_transform_apply.h"
#include "render/fill_style.h"
#include "render/raster_band.h"
#include "render/span_functions.h"

namespace vexel {

namespace {

// Four lanes of at most 255 in one 64-bit word, 16 bits a lane: a pixel's sum of up to 16
// samples (at most 4080 a lane) never carries into the next lane.
constexpr uint64_t kLaneLowBits = 0x00FF00FF00FF00FFull;

uint64_t packedLanes(WideColor c) {
    uint64_t lanes = std::bit_cast<uint64_t>(c);
    if ((lanes & ~kLaneLowBits) != 0) {
        // Lanes are 0..255 everywhere; a painter breaking that is clamped, not carried.
        auto lane = [](uint16_t v) { return static_cast<uint16_t>(std::min<uint16_t>(v, 255)); };
        lanes = std::bit_cast<uint64_t>(WideColor{lane(c.blue), lane(c.green), lane(c.red), lane(c.alpha)});
    }
    return lanes;
}

} // namespace

void RasterBand::drawStack(int32_t pixelRow, int32_t x0, int32_t x1, const uint32_t* slots, int32_t count) {
    const RasterFrame& frame = *m_frame;
    const StyleSlot& top = frame.slots[slots[0]];
    if (count == 1 && (top.flags & StyleSlot::kOpaque) != 0 && frame.target.is32Bit()) {
        top.style->paintRun(*top.style, reinterpret_cast<uint32_t*>(m_rowAddress), pixelRow, x0, x1);
        return;
    }
    compositeStack(pixelRow, x0, x1, slots, count);
}

void RasterBand::compositeStack(int32_t pixelRow, int32_t x0, int32_t x1, const uint32_t* slots, int32_t count) {
    const RasterFrame& frame = *m_frame;
    WideColor buffer[kSpanPiece];
    const StyleSlot& bottom = frame.slots[slots[count - 1]];
    const bool bottomOpaque = (bottom.flags & StyleSlot::kOpaque) != 0;
    // Solid entries at the bottom fold into one colour, upper over lower.
    int32_t next = count - 1;
    WideColor folded;
    const bool fold = (bottom.flags & StyleSlot::kSolid) != 0;
    if (fold) {
        folded = bottom.style->color;
        --next;
        while (next >= 0 && (frame.slots[slots[next]].flags & StyleSlot::kSolid) != 0) {
            folded = blendOver(frame.slots[slots[next]].style->color, folded);
            --next;
        }
    }
    // External painters draw over what is already there even when they are opaque.
    const bool readTarget = !bottomOpaque || bottom.style->kind == FillKind::ExternalPainter;
    for (int32_t x = x0; x < x1; x += kSpanPiece) {
        const int32_t n = std::min(x1 - x, kSpanPiece);
        if (readTarget) {
            frame.spans->read(m_rowAddress, x, n, buffer);
        }
        if (fold) {
            if (bottomOpaque) {
                std::fill(buffer, buffer + n, folded);
            } else {
                for (int32_t i = 0; i < n; ++i) {
                    buffer[i] = blendOver(folded, buffer[i]);
                }
            }
        } else if (!readTarget) {
            std::fill(buffer, buffer + n, WideColor{});
        }
        compositeEntries(pixelRow, x, n, slots, next, 0, 0, buffer);
        frame.spans->write(m_rowAddress, x, n, buffer);
    }
}

void RasterBand::compositeOverZero(int32_t pixelRow, int32_t x0, int32_t x1, const uint32_t* slots, int32_t count,
                                   WideColor* out) const {
    std::fill(out, out + (x1 - x0), WideColor{});
    compositeEntries(pixelRow, x0, x1 - x0, slots, count - 1, 0, 0, out);
}

// Composites the entries slots[bottom] up to slots[top] (bottom >= top; index 0 is the topmost)
// over `buffer`, pixels [x, x + n). Entries whose blend chain goes deeper than `level` are taken
// together with their neighbours of the same group at that level: composited into a cleared
// buffer (recursively for deeper groups), given the group's colour transform and combined with
// what lies below by the group's blend mode. At the outermost level "alpha" and "erase" need a
// layer below them that is a group of its own; the target is not, so such groups are left out.
void RasterBand::compositeEntries(int32_t pixelRow, int32_t x, int32_t n, const uint32_t* slots, int32_t bottom,
                                  int32_t top, uint32_t level, WideColor* buffer) const {
    const RasterFrame& frame = *m_frame;
    int32_t j = bottom;
    while (j >= top) {
        const StyleSlot& slot = frame.slots[slots[j]];
        if (slot.blendLength <= level) {
            slot.style->compositeRun(*slot.style, buffer, pixelRow, x, x + n);
            --j;
            continue;
        }
        const BlendLevel& group = frame.blendLevels[slot.blendOffset + level];
        int32_t groupTop = j;
        while (groupTop - 1 >= top) {
            const StyleSlot& above = frame.slots[slots[groupTop - 1]];
            if (above.blendLength <= level || frame.blendLevels[above.blendOffset + level].group != group.group) {
                break;
            }
            --groupTop;
        }
        const bool needsLayerBelow = group.mode == BlendMode::Alpha || group.mode == BlendMode::Erase;
        if (!(level == 0 && needsLayerBelow)) {
            WideColor layer[kSpanPiece];
            std::fill(layer, layer + n, WideColor{});
            compositeEntries(pixelRow, x, n, slots, j, groupTop, level + 1, layer);
            if (group.transform != nullptr) {
                group.transform->apply(layer, n);
            }
            blendSpan(group.mode, layer, buffer, n);
        }
        j = groupTop - 1;
    }
}

bool RasterBand::snapshotsIdentical(const CoverageRun& run) const {
    const StackSnapshot& first = m_coverage.snapshot(run.snapshots[0]);
    const uint32_t* firstSlots = m_coverage.snapshotSlots(first);
    for (int32_t i = 1; i < run.subRows; ++i) {
        if (run.snapshots[i] == run.snapshots[0]) {
            continue;
        }
        const StackSnapshot& other = m_coverage.snapshot(run.snapshots[i]);
        if (other.count != first.count ||
            !std::equal(firstSlots, firstSlots + first.count, m_coverage.snapshotSlots(other))) {
            return false;
        }
    }
    return true;
}

void RasterBand::resolveRow(int32_t pixelRow) {
    // Intervals hold the runs whose stacks are not all solid; the solid ones are in m_sums already.
    const int32_t factor = m_frame->factor;
    m_cachePixel = -1;
    for (int32_t index = m_coverage.head(); index >= 0;) {
        const CoverageRun& run = m_coverage.run(index);
        index = run.next;
        if (run.subRows == 0) {
            continue;
        }
        int32_t xs = run.xStart;
        const int32_t xe = run.xEnd;
        if ((xs & (factor - 1)) != 0) {
            const int32_t pixel = xs >> m_frame->factorShift;
            const int32_t end = std::min(xe, (pixel + 1) << m_frame->factorShift);
            addPartialPixel(pixelRow, run, pixel, static_cast<uint32_t>(end - xs));
            xs = end;
        }
        if (xs >= xe) {
            continue;
        }
        const int32_t firstWhole = xs >> m_frame->factorShift;
        const int32_t lastWhole = xe >> m_frame->factorShift;
        if (firstWhole < lastWhole) {
            resolveWholePixels(pixelRow, run, firstWhole, lastWhole);
        }
        if ((xe & (factor - 1)) != 0) {
            addPartialPixel(pixelRow, run, lastWhole, static_cast<uint32_t>(xe - (lastWhole << m_frame->factorShift)));
        }
    }
    m_sums.resolve(m_frame->target, *m_frame->spans, m_rowAddress);
}

void RasterBand::addPartialPixel(int32_t pixelRow, const CoverageRun& run, int32_t pixel, uint32_t columns) {
    if (m_cachePixel != pixel) {
        // A new pixel: cached colours of the previous one no longer match their stamp.
        m_cachePixel = pixel;
        if (++m_cacheStamp == 0) {
            m_cacheStamps.fill(0);
            m_foldStamps.fill(0);
            m_cacheStamp = 1;
        }
    }
    uint64_t sum = 0;
    for (int32_t i = 0; i < run.subRows; ++i) {
        // Sub-rows and intervals at one pixel often share a snapshot: its colour there is folded once.
        const uint32_t index = run.snapshots[i];
        const size_t memo = index & (kFoldMemoSize - 1);
        if (m_foldStamps[memo] != m_cacheStamp || m_foldSnapshots[memo] != index) {
            const StackSnapshot& snapshot = m_coverage.snapshot(index);
            WideColor value[1];
            if (!foldAtPixel(pixelRow, pixel, m_coverage.snapshotSlots(snapshot),
                             static_cast<int32_t>(snapshot.count), value[0])) {
                compositeOverZero(pixelRow, pixel, pixel + 1, m_coverage.snapshotSlots(snapshot),
                                  static_cast<int32_t>(snapshot.count), value);
            }
            m_foldStamps[memo] = m_cacheStamp;
            m_foldSnapshots[memo] = index;
            m_foldLanes[memo] = packedLanes(value[0]);
        }
        sum += m_foldLanes[memo] * columns;
    }
    m_sums.addToPixel(pixel, sum);
}

// A cut pixel is composited once per distinct snapshot, but fills are sampled at whole pixels:
// every sub-row sees the same colour of a style there. The colours of the styles met at the
// current pixel (addPartialPixel) are kept, and a stack of plain painters (solid, gradient,
// bitmap: each composites its colour over the buffer) is folded from them, which gives what
// compositing the stack over transparent gives. Returns false for stacks with blend groups or other painters.
bool RasterBand::foldAtPixel(int32_t pixelRow, int32_t pixel, const uint32_t* slots, int32_t count,
                             WideColor& out) {
    const RasterFrame& frame = *m_frame;
    WideColor color;
    for (int32_t j = count - 1; j >= 0; --j) {
        const uint32_t slot = slots[j];
        const size_t entry = slot & (kPixelCacheSize - 1);
        WideColor own;
        if (m_cacheStamps[entry] == m_cacheStamp && m_cacheSlots[entry] == slot) {
            own = m_cacheColors[entry];
        } else {
            const StyleSlot& styleSlot = frame.slots[slot];
            if ((styleSlot.flags & StyleSlot::kHasBlend) != 0 || styleSlot.style->kind > FillKind::Gradient) {
                return false;
            }
            styleSlot.style->compositeRun(*styleSlot.style, &own, pixelRow, pixel, pixel + 1);
            m_cacheStamps[entry] = m_cacheStamp;
            m_cacheSlots[entry] = slot;
            m_cacheColors[entry] = own;
        }
        // Painter colours are valid premultiplied colours.
        color = blendOverValid(own, color);
    }
    out = color;
    return true;
}

void RasterBand::resolveWholePixels(int32_t pixelRow, const CoverageRun& run, int32_t p0, int32_t p1) {
    const int32_t factor = m_frame->factor;
    if (run.subRows == factor && snapshotsIdentical(run)) {
        const StackSnapshot& snapshot = m_coverage.snapshot(run.snapshots[0]);
        drawStack(pixelRow, p0, p1, m_coverage.snapshotSlots(snapshot), static_cast<int32_t>(snapshot.count));
        return;
    }
    // Each whole pixel has `factor` sample columns per recorded sub-row.
    WideColor layer[kSpanPiece];
    uint64_t sums[kSpanPiece];
    for (int32_t x = p0; x < p1; x += kSpanPiece) {
        const int32_t n = std::min(p1 - x, kSpanPiece);
        std::fill(sums, sums + n, uint64_t{0});
        for (int32_t i = 0; i < run.subRows; ++i) {
            const StackSnapshot& snapshot = m_coverage.snapshot(run.snapshots[i]);
            compositeOverZero(pixelRow, x, x + n, m_coverage.snapshotSlots(snapshot),
                              static_cast<int32_t>(snapshot.count), layer);
            for (int32_t k = 0; k < n; ++k) {
                sums[k] += packedLanes(layer[k]);
            }
        }
        for (int32_t k = 0; k < n; ++k) {
            m_sums.addToPixel(x + k, sums[k] * static_cast<uint64_t>(factor));
        }
    }
}

} // namespace vexel

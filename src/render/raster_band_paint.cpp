// Turning a band's runs into pixels: drawing a visible stack over a pixel span, and resolving an
// anti-aliased row's coverage intervals (whole pixels by span, cut pixels by summed samples).
#include <algorithm>

#include "render/fill_style.h"
#include "render/raster_band.h"
#include "render/span_functions.h"

namespace vexel {

namespace {

struct LaneSums {
    uint32_t blue = 0;
    uint32_t green = 0;
    uint32_t red = 0;
    uint32_t alpha = 0;

    void add(WideColor c, uint32_t times = 1) {
        blue += c.blue * times;
        green += c.green * times;
        red += c.red * times;
        alpha += c.alpha * times;
    }
    WideColor shifted(int32_t shift) const {
        return WideColor{static_cast<uint16_t>(std::min<uint32_t>(blue >> shift, 255)),
                         static_cast<uint16_t>(std::min<uint32_t>(green >> shift, 255)),
                         static_cast<uint16_t>(std::min<uint32_t>(red >> shift, 255)),
                         static_cast<uint16_t>(std::min<uint32_t>(alpha >> shift, 255))};
    }
};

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
        for (int32_t j = next; j >= 0; --j) {
            const FillStyle& style = *frame.slots[slots[j]].style;
            style.compositeRun(style, buffer, pixelRow, x, x + n);
        }
        frame.spans->write(m_rowAddress, x, n, buffer);
    }
}

void RasterBand::compositeOverZero(int32_t pixelRow, int32_t x0, int32_t x1, const uint32_t* slots, int32_t count,
                                   WideColor* out) const {
    std::fill(out, out + (x1 - x0), WideColor{});
    for (int32_t j = count - 1; j >= 0; --j) {
        const FillStyle& style = *m_frame->slots[slots[j]].style;
        style.compositeRun(style, out, pixelRow, x0, x1);
    }
}

bool RasterBand::snapshotsIdentical(const CoverageRun& run) const {
    const StackSnapshot& first = m_coverage.snapshot(run.snapshots[0]);
    const uint32_t* firstSlots = m_coverage.snapshotSlots(first);
    for (int32_t i = 1; i < run.subRows; ++i) {
        const StackSnapshot& other = m_coverage.snapshot(run.snapshots[i]);
        if (other.count != first.count ||
            !std::equal(firstSlots, firstSlots + first.count, m_coverage.snapshotSlots(other))) {
            return false;
        }
    }
    return true;
}

void RasterBand::resolveRow(int32_t pixelRow) {
    const int32_t factor = m_frame->factor;
    m_pendingPixel = -1;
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
    flushPendingPixel(pixelRow);
}

void RasterBand::addPartialPixel(int32_t pixelRow, const CoverageRun& run, int32_t pixel, uint32_t columns) {
    if (pixel != m_pendingPixel) {
        flushPendingPixel(pixelRow);
        m_pendingPixel = pixel;
        m_pendingSums = {};
    }
    LaneSums sums;
    WideColor value[1];
    for (int32_t i = 0; i < run.subRows; ++i) {
        const StackSnapshot& snapshot = m_coverage.snapshot(run.snapshots[i]);
        if (snapshot.allSolid) {
            value[0] = snapshot.color;
        } else {
            compositeOverZero(pixelRow, pixel, pixel + 1, m_coverage.snapshotSlots(snapshot),
                              static_cast<int32_t>(snapshot.count), value);
        }
        sums.add(value[0], columns);
    }
    m_pendingSums[0] += sums.blue;
    m_pendingSums[1] += sums.green;
    m_pendingSums[2] += sums.red;
    m_pendingSums[3] += sums.alpha;
}

void RasterBand::flushPendingPixel(int32_t pixelRow) {
    (void)pixelRow;
    if (m_pendingPixel < 0) {
        return;
    }
    const int32_t pixel = m_pendingPixel;
    m_pendingPixel = -1;
    const LaneSums sums{m_pendingSums[0], m_pendingSums[1], m_pendingSums[2], m_pendingSums[3]};
    // A pixel holds factor x factor samples: 16 (shift 4) or 4 (shift 2).
    const WideColor color = sums.shifted(2 * m_frame->factorShift);
    if (color.alpha == 0 && color.red == 0 && color.green == 0 && color.blue == 0) {
        return;
    }
    if (color.isOpaque()) {
        m_frame->spans->write(m_rowAddress, pixel, 1, &color);
    } else {
        blendSpanOver(*m_frame->spans, m_rowAddress, pixel, 1, &color);
    }
}

void RasterBand::resolveWholePixels(int32_t pixelRow, const CoverageRun& run, int32_t p0, int32_t p1) {
    const int32_t factor = m_frame->factor;
    if (run.subRows == factor && snapshotsIdentical(run)) {
        const StackSnapshot& snapshot = m_coverage.snapshot(run.snapshots[0]);
        drawStack(pixelRow, p0, p1, m_coverage.snapshotSlots(snapshot), static_cast<int32_t>(snapshot.count));
        return;
    }
    // Each whole pixel has `factor` sample columns per recorded sub-row: the average over the
    // factor x factor samples is the sum over sub-rows shifted by log2(factor).
    const int32_t shift = m_frame->factorShift;
    bool allSolid = true;
    for (int32_t i = 0; i < run.subRows; ++i) {
        allSolid = allSolid && m_coverage.snapshot(run.snapshots[i]).allSolid;
    }
    WideColor out[kSpanPiece];
    WideColor layer[kSpanPiece];
    if (allSolid) {
        LaneSums sums;
        for (int32_t i = 0; i < run.subRows; ++i) {
            sums.add(m_coverage.snapshot(run.snapshots[i]).color);
        }
        const WideColor value = sums.shifted(shift);
        std::fill(out, out + std::min(p1 - p0, kSpanPiece), value);
        for (int32_t x = p0; x < p1; x += kSpanPiece) {
            const int32_t n = std::min(p1 - x, kSpanPiece);
            if (value.isOpaque()) {
                m_frame->spans->write(m_rowAddress, x, n, out);
            } else {
                blendSpanOver(*m_frame->spans, m_rowAddress, x, n, out);
            }
        }
        return;
    }
    uint32_t sums[4][kSpanPiece];
    for (int32_t x = p0; x < p1; x += kSpanPiece) {
        const int32_t n = std::min(p1 - x, kSpanPiece);
        for (auto& lane : sums) {
            std::fill(lane, lane + n, 0u);
        }
        for (int32_t i = 0; i < run.subRows; ++i) {
            const StackSnapshot& snapshot = m_coverage.snapshot(run.snapshots[i]);
            compositeOverZero(pixelRow, x, x + n, m_coverage.snapshotSlots(snapshot),
                              static_cast<int32_t>(snapshot.count), layer);
            for (int32_t k = 0; k < n; ++k) {
                sums[0][k] += layer[k].blue;
                sums[1][k] += layer[k].green;
                sums[2][k] += layer[k].red;
                sums[3][k] += layer[k].alpha;
            }
        }
        for (int32_t k = 0; k < n; ++k) {
            out[k] = LaneSums{sums[0][k], sums[1][k], sums[2][k], sums[3][k]}.shifted(shift);
        }
        blendSpanOver(*m_frame->spans, m_rowAddress, x, n, out);
    }
}

} // namespace vexel

// The scanline loop of one band: edge activation and stepping, edge rules and the colour stack.
#include "render/raster_band.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "render/fill_style.h"
#include "render/span_functions.h"

namespace vexel {

void RasterBand::render(const RasterFrame& frame, int32_t firstRow, int32_t lastRow) {
    m_frame = &frame;
    m_wholePixelRows = 0;
    m_active.clear();
    m_incoming.clear();
    m_edgePool.clear();
    m_freeEdges.clear();
    m_membersIn.clear();
    m_categoryCounts = {};
    m_stack.resize(frame.slots.size());
    for (size_t i = 0; i < frame.slots.size(); ++i) {
        const StyleSlot& slot = frame.slots[i];
        StackEntry& entry = m_stack[i];
        entry = StackEntry{};
        entry.rank = frame.slotRanks[i];
        entry.color = slot.style != nullptr ? slot.style->color : WideColor{};
        entry.group = slot.group;
        entry.flags = slot.flags;
    }
    m_top = kNoSlot;
    const int32_t factor = frame.factor;
    if (factor > 1) {
        m_sums.setUp(frame.subLeft, frame.subRight, frame.factorShift);
    }

    // Rows of this band start transparent on targets that ask for it.
    if (frame.target.backdrop == TargetBackdrop::StartsTransparent) {
        const int32_t bytes = RasterTarget::bytesPerPixel(frame.target.format);
        for (int32_t py = firstRow >> frame.factorShift; py < (lastRow >> frame.factorShift); ++py) {
            std::memset(frame.target.rowAddress(py) + static_cast<ptrdiff_t>(frame.clipLeft) * bytes, 0,
                        static_cast<size_t>(frame.clipRight - frame.clipLeft) * bytes);
        }
    }

    // Edges that started above the band and reach into it.
    for (int32_t bucketRow = frame.subTop; bucketRow < firstRow; ++bucketRow) {
        activateBucket(bucketRow, firstRow);
    }

    int32_t row = firstRow;
    while (row < lastRow) {
        activateBucket(row, row);
        sortActive();
        if (factor == 4 && (row & 3) == 0 && frame.wholePixelFastPath && tryWholePixelRows(row, lastRow)) {
            continue;
        }
        if (factor > 1 && (row & (factor - 1)) == 0) {
            beginOutputRow(row >> frame.factorShift);
        } else if (factor == 1) {
            beginOutputRow(row);
        }
        m_coverage.beginSubRow();
        walkRow(row, factor == 1 ? PaintMode::SingleSample : PaintMode::Record);
        advanceActive(row + 1);
        if (factor > 1 && ((row + 1) & (factor - 1)) == 0) {
            resolveRow(row >> frame.factorShift);
        }
        ++row;
    }
    m_active.clear();
}

void RasterBand::beginOutputRow(int32_t pixelRow) {
    m_pixelRow = pixelRow;
    m_rowAddress = m_frame->target.rowAddress(pixelRow);
    if (m_frame->factor > 1) {
        m_coverage.reset(m_frame->subLeft, m_frame->subRight);
    }
}

void RasterBand::activateBucket(int32_t bucketRow, int32_t row) {
    const RasterFrame& frame = *m_frame;
    for (int32_t index = frame.bucketHead(bucketRow); index >= 0;) {
        const FrameEdge& edge = frame.edges[static_cast<size_t>(index)];
        if (edge.y1 > row) {
            uint32_t slot;
            if (m_freeEdges.empty()) {
                slot = static_cast<uint32_t>(m_edgePool.size());
                m_edgePool.emplace_back();
            } else {
                slot = m_freeEdges.back();
                m_freeEdges.pop_back();
            }
            ActiveEdge& active = m_edgePool[slot];
            active.setUp(edge, index, row);
            m_incoming.push_back(ActiveRef{active.xi, index, slot});
            ++m_categoryCounts[edge.category];
        }
        index = edge.bucketNext;
    }
}

void RasterBand::sortActive() {
    // advanceActive keeps the list sorted; new edges are sorted and merged in.
    if (m_incoming.empty()) {
        return;
    }
    std::sort(m_incoming.begin(), m_incoming.end());
    if (m_incoming.size() <= 4) {
        // A few new edges: insert each at its place.
        for (const ActiveRef& ref : m_incoming) {
            m_active.insert(std::upper_bound(m_active.begin(), m_active.end(), ref), ref);
        }
        m_incoming.clear();
        return;
    }
    m_merged.clear();
    m_merged.reserve(m_active.size() + m_incoming.size());
    std::merge(m_active.begin(), m_active.end(), m_incoming.begin(), m_incoming.end(), std::back_inserter(m_merged));
    m_active.swap(m_merged);
    m_incoming.clear();
}

void RasterBand::advanceActive(int32_t nextRow) {
    size_t kept = 0;
    for (size_t i = 0; i < m_active.size(); ++i) {
        ActiveRef ref = m_active[i];
        ActiveEdge& edge = m_edgePool[ref.index];
        if (nextRow >= edge.lastRow) {
            --m_categoryCounts[edge.category];
            m_freeEdges.push_back(ref.index);
            continue;
        }
        edge.advanceTo(nextRow);
        ref.xi = edge.xi;
        // Stepping changes the order only locally: move the edge left to its place (insertion sort
        // fused with the step).
        size_t place = kept;
        while (place > 0 && ref < m_active[place - 1]) {
            m_active[place] = m_active[place - 1];
            --place;
        }
        m_active[place] = ref;
        ++kept;
    }
    m_active.resize(kept);
}

bool RasterBand::tryWholePixelRows(int32_t& row, int32_t lastRow) {
    if (m_categoryCounts[FrameEdge::kComplex] != 0) {
        return false;
    }
    // The next row at which an edge starts ends the stretch; it must leave at least one whole row.
    const RasterFrame& frame = *m_frame;
    int32_t nextStart = row + 1;
    while (nextStart < lastRow && frame.bucketHead(nextStart) < 0) {
        ++nextStart;
    }
    if (nextStart - row <= 3) {
        return false;
    }
    const int32_t stop = std::min(nextStart & ~3, lastRow);
    m_wholePixelRows += (stop - row) >> 2;
    for (; row < stop; row += 4) {
        if (m_categoryCounts[FrameEdge::kAlignedNormal] > 0) {
            beginOutputRow(row >> 2);
            walkRow(row, PaintMode::WholePixel);
        }
        // Only vertical edges are active: stepping is retiring the ones that end.
        advanceActive(row + 4);
    }
    return true;
}

void RasterBand::walkRow(int32_t row, PaintMode mode) {
    m_row = row;
    m_mode = mode;
    m_lastX = INT32_MIN;
    for (const ActiveRef& ref : m_active) {
        const ActiveEdge& edge = m_edgePool[ref.index];
        switch (edge.rule) {
        case EdgeRule::EvenOdd:
            toggle(edge.slot0, edge.xi);
            break;
        case EdgeRule::NonZero:
            addWinding(edge.slot0, edge.direction, edge.xi);
            break;
        case EdgeRule::TwoSided:
        default:
            toggle(edge.slot0, edge.xi);
            toggle(edge.slot1, edge.xi);
            break;
        }
    }
    // Edges wholly right of the clip were left out when added: what is still in the stack
    // reaches the clip's right side.
    emit(m_frame->subRight);
    clearStack();
}

// Counts change after link and unlink have emitted the run up to x, so that run still sees the
// masks as they were.
void RasterBand::toggle(uint32_t slot, int32_t x) {
    if (slot == kNoSlot) {
        return;
    }
    if ((m_stack[slot].flags & StyleSlot::kMaskMember) != 0) {
        const bool in = m_stack[slot].count == 0;
        m_stack[slot].count = in ? 1 : 0;
        memberChanged(slot, in, x);
        return;
    }
    if (m_stack[slot].count != 0) {
        unlink(slot, x);
        m_stack[slot].count = 0;
    } else {
        link(slot, x);
        m_stack[slot].count = 1;
    }
}

void RasterBand::addWinding(uint32_t slot, int32_t delta, int32_t x) {
    if (slot == kNoSlot) {
        return;
    }
    const int32_t before = m_stack[slot].count;
    const int32_t after = before + delta;
    if ((m_stack[slot].flags & StyleSlot::kMaskMember) != 0) {
        m_stack[slot].count = after;
        if ((before == 0) != (after == 0)) {
            memberChanged(slot, after != 0, x);
        }
        return;
    }
    if (before == 0 && after != 0) {
        link(slot, x);
    } else if (before != 0 && after == 0) {
        unlink(slot, x);
    }
    m_stack[slot].count = after;
}

// A mask group is in while any of its members is: members are never on the stack themselves,
// the group enters when the first member goes in and leaves when the last one goes out, so
// overlapping member shapes add up instead of cancelling.
void RasterBand::memberChanged(uint32_t slot, bool in, int32_t x) {
    const uint32_t group = m_stack[slot].group;
    StackEntry& entry = m_stack[group];
    if (in) {
        m_membersIn.push_back(slot);
        if (entry.count == 0) {
            link(group, x);
        }
        ++entry.count;
    } else {
        if (entry.count == 1) {
            unlink(group, x);
        }
        entry.count = std::max(entry.count - 1, 0);
    }
}

// The stack is a list ordered by rank, topmost first: a higher rank is a higher order key (equal
// keys by slot), so the order never depends on history.
void RasterBand::link(uint32_t slot, int32_t x) {
    // Walk down from the top to the insertion point, noting whether everything above it lets
    // lower entries show through (then the new entry changes what is seen from x on).
    StackEntry& entry = m_stack[slot];
    bool seen = true;
    uint32_t above = kNoSlot;
    uint32_t below = m_top;
    while (below != kNoSlot) {
        const StackEntry& other = m_stack[below];
        if (other.rank < entry.rank) {
            break;
        }
        if ((other.flags & StyleSlot::kShowsThrough) == 0) {
            seen = false;
        }
        above = below;
        below = other.below;
    }
    if (seen || (entry.flags & StyleSlot::kMask) != 0) {
        emit(x);
    }
    entry.above = above;
    entry.below = below;
    if (above == kNoSlot) {
        m_top = slot;
    } else {
        m_stack[above].below = slot;
    }
    if (below != kNoSlot) {
        m_stack[below].above = slot;
    }
}

void RasterBand::unlink(uint32_t slot, int32_t x) {
    bool seen = true;
    if ((m_stack[slot].flags & StyleSlot::kMask) == 0) {
        for (uint32_t e = m_stack[slot].above; e != kNoSlot; e = m_stack[e].above) {
            if ((m_stack[e].flags & StyleSlot::kShowsThrough) == 0) {
                seen = false;
                break;
            }
        }
    }
    if (seen) {
        emit(x);
    }
    StackEntry& entry = m_stack[slot];
    if (entry.above == kNoSlot) {
        m_top = entry.below;
    } else {
        m_stack[entry.above].below = entry.below;
    }
    if (entry.below != kNoSlot) {
        m_stack[entry.below].above = entry.above;
    }
    entry.above = kNoSlot;
    entry.below = kNoSlot;
}

void RasterBand::clearStack() {
    for (uint32_t slot = m_top; slot != kNoSlot;) {
        StackEntry& entry = m_stack[slot];
        const uint32_t next = entry.below;
        entry.count = 0;
        entry.above = kNoSlot;
        entry.below = kNoSlot;
        slot = next;
    }
    m_top = kNoSlot;
    for (const uint32_t member : m_membersIn) {
        m_stack[member].count = 0;
    }
    m_membersIn.clear();
}

int32_t RasterBand::collectVisible(int32_t limit) {
    const RasterFrame& frame = *m_frame;
    int32_t count = 0;
    for (uint32_t slot = m_top; slot != kNoSlot; slot = m_stack[slot].below) {
        const uint8_t flags = m_stack[slot].flags;
        if ((flags & StyleSlot::kMask) != 0 ||
            ((flags & StyleSlot::kHasChain) != 0 && !frame.chainSatisfied(frame.slots[slot], m_stack))) {
            continue;
        }
        // Past the limit the deepest entries collected overwrite the last slot.
        m_visible[static_cast<size_t>(count < limit ? count++ : limit - 1)] = slot;
        if ((flags & StyleSlot::kOpaque) != 0) {
            break;
        }
    }
    return count;
}

void RasterBand::emit(int32_t x) {
    int32_t x0 = m_lastX;
    m_lastX = x;
    if (m_top == kNoSlot) {
        return;
    }
    const RasterFrame& frame = *m_frame;
    x0 = std::max(x0, frame.subLeft);
    const int32_t x1 = std::min(x, frame.subRight);
    if (x0 >= x1) {
        return;
    }
    const int32_t limit = m_mode == PaintMode::SingleSample ? kMaxVisible : frame.depthLimit;
    const int32_t count = collectVisible(limit);
    if (count == 0) {
        return;
    }
    if (frame.observer != nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            m_visibleStyles[static_cast<size_t>(i)] = frame.slots[m_visible[static_cast<size_t>(i)]].style;
        }
        const std::span<const FillStyle* const> visible(m_visibleStyles.data(), static_cast<size_t>(count));
        const int32_t rows = m_mode == PaintMode::WholePixel ? 4 : 1;
        for (int32_t r = 0; r < rows; ++r) {
            frame.observer->onRun(m_row + r, x0, x1, visible);
        }
    }
    switch (m_mode) {
    case PaintMode::SingleSample:
        drawStack(m_pixelRow, x0, x1, m_visible.data(), count);
        break;
    case PaintMode::WholePixel:
        drawStack(m_pixelRow, x0 >> 2, x1 >> 2, m_visible.data(), count);
        break;
    case PaintMode::Record: {
        bool allSolid = true;
        WideColor color;
        for (int32_t i = count - 1; i >= 0 && allSolid; --i) {
            const StackEntry& entry = m_stack[m_visible[static_cast<size_t>(i)]];
            allSolid = (entry.flags & StyleSlot::kSolid) != 0;
            color = blendOverValid(entry.color, color);
        }
        if (allSolid) {
            // One colour over the whole run: two additions to the row's sums.
            m_sums.addRun(x0, x1, std::bit_cast<uint64_t>(color));
        } else {
            m_coverage.record(x0, x1, m_visible.data(), static_cast<uint32_t>(count));
        }
        break;
    }
    }
}

} // namespace vexel

// RasterBand: renders the sub-rows [first, last) of one frame: activates edges from the
// frame's buckets, keeps them sorted by x, walks them applying the edge rules to a colour
// stack, and paints each run (one sample per pixel), records it for the output row (2x2 or 4x4
// samples: runs of all-solid stacks are added to the row's sample sums, others go into its
// CoverageRuns; both are resolved into pixels after the row's last sub-row), or paints whole
// pixels directly while only pixel-aligned vertical edges are active (factor 4). Each band owns
// its mutable state; all bands of a frame share the read-only RasterFrame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "render/active_edge.h"
#include "render/coverage_row.h"
#include "render/coverage_row_sums.h"
#include "render/raster_frame.h"

namespace vexel {

class RasterBand {
public:
    // The most entries a single-sample run collects.
    static constexpr int32_t kMaxVisible = 255;

    // Renders sub-rows [firstRow, lastRow) of `frame`; both are multiples of the factor.
    void render(const RasterFrame& frame, int32_t firstRow, int32_t lastRow);
    // Output rows the last render covered in the whole-pixel path.
    int32_t wholePixelRows() const { return m_wholePixelRows; }

    // Colour-stack state of one slot.
    struct StackEntry {
        // 0 = out; for non-zero edges the winding sum.
        int32_t count = 0;
        uint32_t above = kNoSlot;
        uint32_t below = kNoSlot;
        // The slot's place in the stack order (Rasterizer::rankSlots), and copies of its flags and
        // (solid) colour, kept together for the stack walks.
        uint32_t rank = 0;
        WideColor color;
        // For a mask member: the group's slot.
        uint32_t group = kNoSlot;
        uint8_t flags = 0;
    };

private:
    enum class PaintMode : uint8_t { SingleSample, WholePixel, Record };

    void activateBucket(int32_t bucketRow, int32_t row);
    void sortActive();
    void walkRow(int32_t row, PaintMode mode);
    void advanceActive(int32_t nextRow);
    bool tryWholePixelRows(int32_t& row, int32_t lastRow);
    void beginOutputRow(int32_t pixelRow);

    void toggle(uint32_t slot, int32_t x);
    void addWinding(uint32_t slot, int32_t delta, int32_t x);
    void memberChanged(uint32_t slot, bool in, int32_t x);
    void link(uint32_t slot, int32_t x);
    void unlink(uint32_t slot, int32_t x);
    void clearStack();
    void emit(int32_t x);
    int32_t collectVisible(int32_t limit);

    // Painting (raster_band_paint.cpp).
    void drawStack(int32_t pixelRow, int32_t x0, int32_t x1, const uint32_t* slots, int32_t count);
    void compositeStack(int32_t pixelRow, int32_t x0, int32_t x1, const uint32_t* slots, int32_t count);
    void compositeEntries(int32_t pixelRow, int32_t x, int32_t n, const uint32_t* slots, int32_t bottom,
                          int32_t top, uint32_t level, WideColor* buffer) const;
    void compositeOverZero(int32_t pixelRow, int32_t x0, int32_t x1, const uint32_t* slots, int32_t count,
                           WideColor* out) const;
    void resolveRow(int32_t pixelRow);
    void resolveWholePixels(int32_t pixelRow, const CoverageRun& run, int32_t p0, int32_t p1);
    void addPartialPixel(int32_t pixelRow, const CoverageRun& run, int32_t pixel, uint32_t columns);
    bool foldAtPixel(int32_t pixelRow, int32_t pixel, const uint32_t* slots, int32_t count, WideColor& out);
    bool snapshotsIdentical(const CoverageRun& run) const;

    const RasterFrame* m_frame = nullptr;
    // The active edges live in a pool; the walk order is a list of small references sorted by
    // (x, edge id), so sorting moves 12 bytes per edge instead of the whole stepping state. The
    // edge id breaks ties in x, so the order is the same in every band.
    struct ActiveRef {
        int32_t xi;
        int32_t id;
        uint32_t index;

        bool operator<(const ActiveRef& other) const { return xi < other.xi || (xi == other.xi && id < other.id); }
    };
    std::vector<ActiveEdge> m_edgePool;
    std::vector<uint32_t> m_freeEdges;
    std::vector<ActiveRef> m_active;
    std::vector<ActiveRef> m_incoming;
    std::vector<ActiveRef> m_merged;
    // Active edges by category (FrameEdge::Category).
    std::array<int32_t, 3> m_categoryCounts{};

    std::vector<StackEntry> m_stack;
    uint32_t m_top = kNoSlot;
    // Mask members that went in during the current sub-row (their counts are reset with the stack).
    std::vector<uint32_t> m_membersIn;
    int32_t m_lastX = 0;
    int32_t m_row = 0;
    PaintMode m_mode = PaintMode::SingleSample;
    uint8_t* m_rowAddress = nullptr;
    int32_t m_pixelRow = 0;

    std::array<uint32_t, kMaxVisible> m_visible{};
    std::array<const FillStyle*, kMaxVisible> m_visibleStyles{};

    CoverageRow m_coverage;
    CoverageRowSums m_sums;
    int32_t m_wholePixelRows = 0;
    // Colours of the styles met at one pixel of the row being resolved (foldAtPixel).
    static constexpr size_t kPixelCacheSize = 32;
    int32_t m_cachePixel = -1;
    uint32_t m_cacheStamp = 1;
    std::array<uint32_t, kPixelCacheSize> m_cacheStamps{};
    std::array<uint32_t, kPixelCacheSize> m_cacheSlots{};
    std::array<WideColor, kPixelCacheSize> m_cacheColors{};
    // Folded colours (packed lanes) of the snapshots met at the same pixel.
    static constexpr size_t kFoldMemoSize = 8;
    std::array<uint32_t, kFoldMemoSize> m_foldStamps{};
    std::array<uint32_t, kFoldMemoSize> m_foldSnapshots{};
    std::array<uint64_t, kFoldMemoSize> m_foldLanes{};
};

} // namespace vexel

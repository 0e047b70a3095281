// Rasterizer: turns the edge lists and FillStyles of the display objects that touch a dirty
// rectangle into pixels of a target. One frame is: setTarget, reset, optionally setBackground,
// addObject for each object back to front, render. Objects added later paint above earlier
// ones; within an object higher fill orders paint above lower ones. With anti-aliasing factor
// 2 or 4 every edge coordinate is in 1/factor pixel and each pixel averages factor x factor
// samples. Rendering splits the rows into bands drawn by a worker pool and the calling thread;
// the pixels do not depend on the number of bands.
//
// The rasterizer copies what it needs from edges and styles when they are added; the styles
// must stay alive and unchanged until render returns (their painters read them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "base/color.h"
#include "render/edge_record.h"
#include "render/fill_style.h"
#include "render/raster_frame.h"
#include "render/raster_target.h"

namespace vexel {

class RasterBand;
class RenderWorkers;

// A rectangle in pixels; right and bottom exclusive.
struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

enum class WholePixelPath : uint8_t { Enabled, Disabled };
// Whether the stage lets bitmap fills be smoothed (they are only when anti-aliasing too).
enum class BitmapSmoothing : uint8_t { Allowed, Off };

class Rasterizer {
public:
    // Quality codes (bits 1-0 the level, bit 3 automatic, bit 4 best) to the anti-aliasing factor.
    static int32_t factorForQuality(uint8_t qualityCode) { return 1 << std::min(qualityCode & 3, 2); }

    Rasterizer();
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

    // Sets the target, the dirty rectangle (null = the whole target) and the anti-aliasing
    // factor (1, 2 or 4; others mean 1). Returns false when nothing can be drawn: no pixels, an
    // empty clip, or a target over 2^20 sub-pixels on a side.
    bool setTarget(const RasterTarget& target, const PixelRect* dirty, int32_t factor);
    // The root movie's version: before 8, anti-aliased rows keep 12 stack entries per sub-row, else 24.
    void setMovieVersion(int32_t version);
    // Clears the objects of the previous frame.
    void reset();
    // Adds an opaque background filling the clip rectangle below every object. Call before addObject.
    void setBackground(Color color);
    // Adds one display object: its edges (linked by `next`), its styles (linked by `next`), the
    // mask styles that must all be in for its styles to show, and the blend groups it is drawn
    // in (outermost first). An object whose styles are all solid with alpha 0 is skipped and
    // returns false.
    bool addObject(const EdgeRecord* edges, FillStyle* styles, std::span<FillStyle* const> clipChain = {},
                   std::span<const BlendLevel> blendChain = {});
    // Draws the added objects.
    void render();

    // Prepares the styles the frame meets that are not prepared yet (null = solid colours only:
    // every style is painted with its colour). Called on the calling thread from addObject.
    void setFillPreparer(FillTargetPreparer* preparer) { m_preparer = preparer; }
    // The stage's quality code (bit 4 = best quality) and bitmap smoothing switch, passed on to
    // the fill preparer.
    void setStageQuality(uint8_t qualityCode, BitmapSmoothing smoothing);

    // The pool to take workers from (null = none) and the most workers to use. Without a call the
    // process-wide pool is used, made on the first render that needs it.
    void setWorkers(RenderWorkers* pool, int32_t maxWorkers);
    void setWholePixelPath(WholePixelPath path) { m_frame.wholePixelFastPath = path == WholePixelPath::Enabled; }
    void setRunObserver(RunObserver* observer) { m_frame.observer = observer; }

    int32_t factor() const { return m_frame.factor; }
    // Bands the last render used (1 = the calling thread alone).
    int32_t lastBandCount() const { return m_lastBandCount; }
    // Output rows the last render drew in the whole-pixel path.
    int32_t lastWholePixelRows() const;

private:
    uint32_t slotFor(FillStyle* style);
    uint32_t addSlot(FillStyle* style);
    uint32_t maskSlotFor(FillStyle* mask);
    void addEdge(const EdgeRecord& edge);
    void addClippedEdge(FrameEdge edge, int depth);
    void clearRows(int32_t firstRow, int32_t lastRow);
    void rankSlots();
    static void renderBandJob(void* context, int band);

    RasterFrame m_frame;
    bool m_ready = false;
    int32_t m_version = 10;
    uint64_t m_objectIndex = 0;
    // Slots of the object being added, by style.
    std::vector<std::pair<const FillStyle*, uint32_t>> m_objectSlots;
    // The latest slot of every style, for clip chains.
    std::unordered_map<const FillStyle*, uint32_t> m_latestSlots;
    std::vector<uint32_t> m_objectChain;
    uint32_t m_objectBlendOffset = 0;
    uint32_t m_objectBlendLength = 0;

    FillTargetPreparer* m_preparer = nullptr;
    FillTarget m_fillTarget;
    bool m_bestQuality = false;
    bool m_smoothingAllowed = true;

    FillStyle m_background;
    EdgeRecord m_backgroundEdges[2];

    RenderWorkers* m_pool = nullptr;
    bool m_useSharedPool = true;
    int32_t m_maxWorkers = 15;
    std::vector<std::unique_ptr<RasterBand>> m_bands;
    std::vector<std::pair<int32_t, int32_t>> m_bandRows;
    int32_t m_lastBandCount = 0;
};

} // namespace vexel

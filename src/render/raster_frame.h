// RasterFrame: everything one frame's bands share while they render: the target and its clip,
// the style slots (each added style with its order key and clip chain), the edges copied from
// the objects' edge lists and the start-row buckets. It is written by the Rasterizer on the
// calling thread while objects are added and only read while bands render.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/blend_modes.h"
#include "render/edge_record.h"
#include "render/raster_target.h"
#include "render/span_functions.h"

namespace vexel {

struct FillStyle;
class ColorTransformTable;

// One level of an object's blend chain, outermost first: the display object that opens a blend
// group (its id, unique in the frame), how the group's composite combines with what lies below
// it, and the colour transform applied to that composite first (null = none). Everything the
// chain points at must stay alive until render returns.
struct BlendLevel {
    uint32_t group = 0;
    BlendMode mode = BlendMode::Normal;
    const ColorTransformTable* transform = nullptr;
};

// Blend chains deeper than this are cut to their outermost levels.
constexpr size_t kMaxBlendLevels = 24;

// Receives every run the scanline walk emits, before it is painted or recorded: sub-row y,
// sub-pixels [xStart, xEnd) and the visible styles, topmost first. Called from the rendering
// threads; an observer that is not thread-safe must be used with no workers.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void onRun(int32_t subRow, int32_t xStart, int32_t xEnd, std::span<const FillStyle* const> visible) = 0;
};

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// One style as added to the frame.
struct StyleSlot {
    enum Flag : uint8_t {
        // Hides what lies below it where it is visible.
        kOpaque = 0x01,
        // Lets lower entries show through: transparency, a clip chain or a mask.
        kShowsThrough = 0x02,
        kMask = 0x04,
        // Painted by the solid painter, so its colour may be folded with its neighbours.
        kSolid = 0x08,
        kHasChain = 0x10,
        // One shape of a mask group: its count only moves the group's count.
        kMaskMember = 0x20,
        // Drawn through blend groups (a blend chain).
        kHasBlend = 0x40,
    };

    FillStyle* style = nullptr;
    // (object index << 32) | fill order: later objects above earlier ones, then higher fill orders.
    uint64_t order = 0;
    // The mask slots that must all be in for this style to show.
    uint32_t chainOffset = 0;
    uint32_t chainLength = 0;
    // For a mask member: the group's slot, in as long as any member is in.
    uint32_t group = kNoSlot;
    // The blend chain in RasterFrame::blendLevels.
    uint32_t blendOffset = 0;
    uint32_t blendLength = 0;
    uint8_t flags = 0;
};

// An edge as the bands step it: the record's coordinates with its styles resolved to slots.
struct FrameEdge {
    enum Category : uint8_t { kAlignedMask = 0, kAlignedNormal = 1, kComplex = 2 };

    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    uint32_t slot0 = kNoSlot;
    uint32_t slot1 = kNoSlot;
    // Next edge of the same start-row bucket (-1 = none).
    int32_t bucketNext = -1;
    uint8_t straight = 0;
    EdgeRule rule = EdgeRule::TwoSided;
    int8_t direction = 1;
    uint8_t category = kComplex;
};

struct RasterFrame {
    RasterTarget target;
    const SpanFunctions* spans = nullptr;
    // Clip rectangle in pixels and in sub-pixels; right and bottom exclusive.
    int32_t clipLeft = 0;
    int32_t clipTop = 0;
    int32_t clipRight = 0;
    int32_t clipBottom = 0;
    int32_t subLeft = 0;
    int32_t subTop = 0;
    int32_t subRight = 0;
    int32_t subBottom = 0;
    // Anti-aliasing factor (1, 2 or 4) and its log2.
    int32_t factor = 1;
    int32_t factorShift = 0;
    // Most stack entries recorded per sub-row when anti-aliasing and in the whole-pixel path.
    int32_t depthLimit = 24;
    bool wholePixelFastPath = true;
    RunObserver* observer = nullptr;

    std::vector<StyleSlot> slots;
    // Each slot's rank in the stack order (by order key, then slot), and the slots by rank.
    std::vector<uint32_t> slotRanks;
    std::vector<uint32_t> rankedSlots;
    std::vector<uint32_t> chainSlots;
    std::vector<BlendLevel> blendLevels;
    std::vector<FrameEdge> edges;
    // One head per sub-row of the clip rectangle (index = start row - subTop, clamped at 0).
    std::vector<int32_t> buckets;

    // Extent of the added edges.
    int64_t minStartRow = INT64_MAX;
    int64_t maxEndRow = INT64_MIN;

    bool hasBuckets() const { return !buckets.empty(); }
    int32_t bucketHead(int32_t row) const { return buckets[static_cast<size_t>(row - subTop)]; }

    // True when every mask of the slot's clip chain is in (a non-zero count in `counts`).
    template <typename Counts>
    bool chainSatisfied(const StyleSlot& slot, const Counts& counts) const {
        for (uint32_t i = 0; i < slot.chainLength; ++i) {
            if (counts[chainSlots[slot.chainOffset + i]].count == 0) {
                return false;
            }
        }
        return true;
    }
};

} // namespace vexel

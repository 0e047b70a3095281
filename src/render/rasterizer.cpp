// Frame set-up, object addition and banded rendering.
#include "render/rasterizer.h"

#include <cstring>

#include "render/raster_band.h"
#include "render/render_workers.h"
#include "render/solid_painter.h"

namespace vexel {

namespace {

// Targets beyond this many sub-pixels a side are refused, which keeps every clip coordinate and
// bucket count far inside int32.
constexpr int64_t kMaxSubPixels = int64_t{1} << 20;
// Curves taller than this are halved before stepping (the edge builder already does so; this
// guards the step count of records made elsewhere).
constexpr int32_t kMaxCurveHeight = 256;
// Clip chains longer than this are cut (deeper mask nesting is not met in practice).
constexpr size_t kMaxChain = 256;

// Rounds down to a multiple of factor for negative values too: v = -5, factor 4 gives (5 + 3) / 4
// = 2, so -8; v = 5 gives 4. ceilToMultiple mirrors it: ceil(5) = -floor(-5) = 8.
int64_t floorToMultiple(int64_t v, int32_t factor) { return v >= 0 ? v / factor * factor : -((-v + factor - 1) / factor) * factor; }
int64_t ceilToMultiple(int64_t v, int32_t factor) { return -floorToMultiple(-v, factor); }

} // namespace

// Fill order 0 gives the background the lowest order key of whatever object index it is added at.
Rasterizer::Rasterizer() { m_background.fillOrder = 0; }

Rasterizer::~Rasterizer() = default;

// Any call, even with a null pool, turns off the process-wide pool; maxWorkers 0 makes render use
// the calling thread alone.
void Rasterizer::setWorkers(RenderWorkers* pool, int32_t maxWorkers) {
    m_pool = pool;
    m_useSharedPool = false;
    m_maxWorkers = std::clamp(maxWorkers, 0, RenderWorkers::kMaxWorkers);
}

// Bands beyond m_lastBandCount are kept for reuse by later renders but are not counted.
int32_t Rasterizer::lastWholePixelRows() const {
    int32_t rows = 0;
    for (int32_t band = 0; band < m_lastBandCount; ++band) {
        rows += m_bands[static_cast<size_t>(band)]->wholePixelRows();
    }
    return rows;
}

// The version is passed on to the fill target as well, for the preparer.
void Rasterizer::setMovieVersion(int32_t version) {
    m_version = version;
    m_frame.depthLimit = version < 8 ? 12 : 24;
    m_fillTarget.movieVersion = version;
}

// Smoothing needs both the stage switch and anti-aliasing; it uses the factor current now, and
// setTarget recomputes it when the factor changes.
void Rasterizer::setStageQuality(uint8_t qualityCode, BitmapSmoothing smoothing) {
    m_bestQuality = (qualityCode & 0x10) != 0;
    m_smoothingAllowed = smoothing == BitmapSmoothing::Allowed;
    m_fillTarget.bestQuality = m_bestQuality;
    m_fillTarget.smoothing = m_smoothingAllowed && m_frame.factor > 1;
}

bool Rasterizer::setTarget(const RasterTarget& target, const PixelRect* dirty, int32_t factor) {
    // The ready flag and the buckets are cleared before any check, so after a failed call
    // addObject and render do nothing until a later call succeeds.
    m_ready = false;
    m_frame.buckets.clear();
    if (!target.isValid()) {
        return false;
    }
    if (factor != 2 && factor != 4) {
        factor = 1;
    }
    // The clip is the target intersected with the dirty rectangle; a dirty rectangle wholly
    // outside the target leaves it empty and the call fails.
    PixelRect clip{0, 0, target.width, target.height};
    if (dirty != nullptr) {
        clip.left = std::max(clip.left, dirty->left);
        clip.top = std::max(clip.top, dirty->top);
        clip.right = std::min(clip.right, dirty->right);
        clip.bottom = std::min(clip.bottom, dirty->bottom);
    }
    // Only right and bottom are checked, since they bound every sub-pixel coordinate: a target
    // 300000 pixels wide at factor 4 gives 1200000 sub-pixels, over 2^20, and is refused.
    if (clip.left >= clip.right || clip.top >= clip.bottom ||
        static_cast<int64_t>(clip.right) * factor > kMaxSubPixels ||
        static_cast<int64_t>(clip.bottom) * factor > kMaxSubPixels) {
        return false;
    }
    m_frame.target = target;
    m_frame.spans = &spanFunctionsFor(target.format);
    m_frame.factor = factor;
    m_frame.factorShift = factor == 4 ? 2 : factor == 2 ? 1 : 0;
    m_frame.clipLeft = clip.left;
    m_frame.clipTop = clip.top;
    m_frame.clipRight = clip.right;
    m_frame.clipBottom = clip.bottom;
    // Sub-pixel clip: a clip left of 10 at factor 4 gives subLeft 40.
    m_frame.subLeft = clip.left * factor;
    m_frame.subTop = clip.top * factor;
    m_frame.subRight = clip.right * factor;
    m_frame.subBottom = clip.bottom * factor;
    m_fillTarget.format = static_cast<uint8_t>(target.format);
    m_fillTarget.factor = factor;
    m_fillTarget.movieVersion = m_version;
    m_fillTarget.smoothing = m_smoothingAllowed && factor > 1;
    m_fillTarget.bestQuality = m_bestQuality;
    // reset runs after the ready flag is set so that it sizes the buckets for the new clip.
    m_ready = true;
    reset();
    return true;
}

void Rasterizer::reset() {
    // slotRanks and rankedSlots are not cleared here; render rebuilds them from the slots.
    m_frame.slots.clear();
    m_frame.chainSlots.clear();
    m_frame.blendLevels.clear();
    m_frame.edges.clear();
    m_frame.minStartRow = INT64_MAX;
    m_frame.maxEndRow = INT64_MIN;
    // Restarting the object index restarts the order keys, so the first object added sorts lowest
    // again.
    m_objectIndex = 0;
    m_latestSlots.clear();
    if (m_ready) {
        // One list head per sub-row plus one, -1 meaning empty: clip rows 2..5 at factor 2 give
        // subTop 4, subBottom 10 and 7 heads.
        m_frame.buckets.assign(static_cast<size_t>(m_frame.subBottom - m_frame.subTop) + 1, -1);
    }
}

void Rasterizer::setBackground(Color color) {
    if (!m_ready) {
        return;
    }
    // Alpha 255 and no transparency make the background's slot opaque, hiding nothing but the
    // target below it.
    m_background.color = WideColor{color.blue(), color.green(), color.red(), 255};
    m_background.hasTransparency = false;
    m_background.kind = FillKind::Solid;
    m_background.flags = 0;
    prepareSolidStyle(m_background);
    // Two straight vertical edges at the clip's left and right sides, the clip's full height, fill
    // the area between them by even-odd with fill0 only; the first links to the second.
    for (int i = 0; i < 2; ++i) {
        EdgeRecord& edge = m_backgroundEdges[i];
        edge = EdgeRecord{};
        edge.x0 = edge.cx = edge.x1 = i == 0 ? m_frame.subLeft : m_frame.subRight;
        edge.y0 = m_frame.subTop;
        edge.y1 = m_frame.subBottom;
        edge.cy = edge.y0;
        edge.straight = 1;
        edge.rule = EdgeRule::EvenOdd;
        edge.fill0 = &m_background;
        edge.next = i == 0 ? &m_backgroundEdges[1] : nullptr;
    }
    // The background goes in as an ordinary object with no chains and takes the next object index;
    // its style and edges are members, so they live until render.
    addObject(&m_backgroundEdges[0], &m_background);
}

// Each call makes a new slot, even for a style already in the frame; m_objectSlots finds it for
// the rest of this object and m_latestSlots for later clip chains.
uint32_t Rasterizer::addSlot(FillStyle* style) {
    if (style->kind != FillKind::ClipMask) {
        if (!style->isPrepared() && m_preparer != nullptr) {
            m_preparer->prepareForTarget(*style, m_fillTarget);
        }
        if (!style->isPrepared() || style->paintRun == nullptr || style->compositeRun == nullptr) {
            // Without a painter of its own a style paints its colour. Only solids count as
            // prepared then, so other kinds still reach a preparer set later.
            prepareSolidStyle(*style);
            if (style->kind != FillKind::Solid) {
                style->flags &= static_cast<uint8_t>(~FillStyle::kPrepared);
            }
        }
    }
    StyleSlot slot;
    slot.style = style;
    // Object 3 with fill order 2 gives 0x0000000300000002; any style of object 4 sorts above it
    // whatever its fill order.
    slot.order = (m_objectIndex << 32) | style->fillOrder;
    // addObject appends the object's chain to chainSlots before any slot is added, so the chain is
    // the last chainLength entries.
    slot.chainOffset = static_cast<uint32_t>(m_frame.chainSlots.size() - m_objectChain.size());
    slot.chainLength = static_cast<uint32_t>(m_objectChain.size());
    if (style->kind == FillKind::ClipMask) {
        slot.flags = StyleSlot::kMask | StyleSlot::kShowsThrough;
        // A mask slot ignores the object's clip chain and always lets lower entries show through.
        slot.chainLength = 0;
        // Members of one group all resolve to the same group slot, found or made by maskSlotFor.
        if (style->maskGroup != nullptr && style->maskGroup != style) {
            slot.flags |= StyleSlot::kMaskMember;
            slot.group = maskSlotFor(style->maskGroup);
        }
    } else {
        if (!style->hasTransparency) {
            slot.flags |= StyleSlot::kOpaque;
        }
        if (style->hasTransparency || slot.chainLength > 0) {
            slot.flags |= StyleSlot::kShowsThrough;
        }
        if (slot.chainLength > 0) {
            slot.flags |= StyleSlot::kHasChain;
        }
        if (m_objectBlendLength > 0) {
            // Blend groups combine with what lies below: never opaque, never folded as a colour.
            slot.blendOffset = m_objectBlendOffset;
            slot.blendLength = m_objectBlendLength;
            slot.flags = static_cast<uint8_t>((slot.flags & ~StyleSlot::kOpaque) | StyleSlot::kShowsThrough |
                                              StyleSlot::kHasBlend);
        } else if (style->paintRun == paintSolidRun && style->compositeRun == compositeSolidRun) {
            // Only styles with no blend chain and both solid painters are marked as foldable
            // colours.
            slot.flags |= StyleSlot::kSolid;
        }
    }
    const uint32_t index = static_cast<uint32_t>(m_frame.slots.size());
    m_frame.slots.push_back(slot);
    m_objectSlots.emplace_back(style, index);
    m_latestSlots[style] = index;
    return index;
}

// Returns the slot made most recently for this style, so a chain points at the latest draw of its
// mask before the object was added.
uint32_t Rasterizer::maskSlotFor(FillStyle* mask) {
    auto found = m_latestSlots.find(mask);
    if (found != m_latestSlots.end()) {
        return found->second;
    }
    // A mask not drawn (yet) in this frame, or the group of mask members: a slot with no edges of
    // its own. A group's members find it here too.
    const uint32_t slot = static_cast<uint32_t>(m_frame.slots.size());
    // The placeholder keeps order key 0; a later addSlot of the same style makes a new slot and
    // replaces the map entry, so only chains added after that use the new slot.
    StyleSlot placeholder;
    placeholder.style = mask;
    placeholder.flags = StyleSlot::kMask | StyleSlot::kShowsThrough;
    m_frame.slots.push_back(placeholder);
    m_latestSlots[mask] = slot;
    return slot;
}

// The search covers only the current object's styles, so an edge whose fill is outside the
// object's list gets a slot of its own from addSlot; a null fill means no slot on that side.
uint32_t Rasterizer::slotFor(FillStyle* style) {
    if (style == nullptr) {
        return kNoSlot;
    }
    for (const auto& [known, slot] : m_objectSlots) {
        if (known == style) {
            return slot;
        }
    }
    return addSlot(style);
}

bool Rasterizer::addObject(const EdgeRecord* edges, FillStyle* styles, std::span<FillStyle* const> clipChain,
                           std::span<const BlendLevel> blendChain) {
    if (!m_ready) {
        return false;
    }
    // A null style list is never skipped; a skipped object takes no object index and adds nothing.
    if (styles != nullptr) {
        bool allInvisible = true;
        for (const FillStyle* style = styles; style != nullptr; style = style->next) {
            if (style->kind != FillKind::Solid || style->color.alpha != 0) {
                allInvisible = false;
                break;
            }
        }
        if (allInvisible) {
            return false;
        }
    }
    // The chain's masks as slots; a mask not added in this frame is never in, so what it clips stays hidden.
    m_objectChain.clear();
    // Null masks are passed over and at most kMaxChain entries are read.
    for (size_t i = 0; i < clipChain.size() && i < kMaxChain; ++i) {
        FillStyle* mask = clipChain[i];
        if (mask == nullptr) {
            continue;
        }
        m_objectChain.push_back(maskSlotFor(mask));
    }
    m_frame.chainSlots.insert(m_frame.chainSlots.end(), m_objectChain.begin(), m_objectChain.end());

    // The offset and length stay in members so that addSlot can give every slot of this object the
    // same blend chain.
    m_objectBlendOffset = static_cast<uint32_t>(m_frame.blendLevels.size());
    m_objectBlendLength = static_cast<uint32_t>(std::min(blendChain.size(), kMaxBlendLevels));
    m_frame.blendLevels.insert(m_frame.blendLevels.end(), blendChain.begin(),
                               blendChain.begin() + m_objectBlendLength);

    // Every style in the list gets a slot, in list order, whether or not an edge uses it.
    m_objectSlots.clear();
    for (FillStyle* style = styles; style != nullptr; style = style->next) {
        addSlot(style);
    }
    for (const EdgeRecord* edge = edges; edge != nullptr; edge = edge->next) {
        addEdge(*edge);
    }
    ++m_objectIndex;
    return true;
}

void Rasterizer::addEdge(const EdgeRecord& record) {
    // Records with zero or upward height are dropped; edges must run downward, y0 < y1.
    if (record.y0 >= record.y1) {
        return;
    }
    FrameEdge edge;
    edge.x0 = record.x0;
    edge.y0 = record.y0;
    edge.cx = record.cx;
    // Clamping the control point into [y0, y1] keeps the curve monotonic in y for the stepping.
    edge.cy = std::clamp(record.cy, record.y0, record.y1);
    edge.x1 = record.x1;
    edge.y1 = record.y1;
    edge.straight = record.straight != 0 ? 1 : 0;
    // Rule values above 2 are read as TwoSided; only a two-sided edge resolves its second fill.
    edge.rule = static_cast<uint8_t>(record.rule) <= 2 ? record.rule : EdgeRule::TwoSided;
    edge.direction = record.direction < 0 ? -1 : 1;
    edge.slot0 = slotFor(record.fill0);
    edge.slot1 = edge.rule == EdgeRule::TwoSided ? slotFor(record.fill1) : kNoSlot;
    // An edge with no fill on either side changes nothing and is dropped.
    if (edge.slot0 == kNoSlot && edge.slot1 == kNoSlot) {
        return;
    }
    addClippedEdge(edge, 0);
}

void Rasterizer::addClippedEdge(FrameEdge edge, int depth) {
    RasterFrame& frame = m_frame;
    // Edges wholly above or below the clip are dropped; halves of split curves are checked again
    // here.
    if (edge.y1 <= frame.subTop || edge.y0 >= frame.subBottom || edge.y0 >= edge.y1) {
        return;
    }
    // Nothing right of the clip can change what is seen inside it (the walk closes every row at
    // the clip's right side).
    if (std::min({edge.x0, edge.cx, edge.x1}) >= frame.subRight) {
        return;
    }
    // The depth limit of 40 bounds the recursion; a curve 1000 sub-rows tall splits into halves of
    // 500, then 250, and stops. Midpoints are summed in 64 bits so a + b cannot overflow.
    if (edge.straight == 0 && static_cast<int64_t>(edge.y1) - edge.y0 > kMaxCurveHeight && depth < 40) {
        // Halve by de Casteljau in 64 bits; each half stays monotonic in y.
        auto mid = [](int64_t a, int64_t b) { return static_cast<int32_t>((a + b) >> 1); };
        const int32_t c0x = mid(edge.x0, edge.cx), c0y = mid(edge.y0, edge.cy);
        const int32_t c1x = mid(edge.cx, edge.x1), c1y = mid(edge.cy, edge.y1);
        const int32_t mx = mid(c0x, c1x), my = mid(c0y, c1y);
        FrameEdge first = edge;
        first.cx = c0x;
        // Each half's control point is clamped into its own y range so both halves stay monotonic.
        first.cy = std::clamp(c0y, edge.y0, my);
        first.x1 = mx;
        first.y1 = my;
        FrameEdge second = edge;
        second.x0 = mx;
        second.y0 = my;
        second.cx = c1x;
        second.cy = std::clamp(c1y, my, edge.y1);
        addClippedEdge(first, depth + 1);
        addClippedEdge(second, depth + 1);
        return;
    }
    // Pixel-aligned vertical edges let whole rows of pixels skip the sub-rows (factor 4).
    const bool alignedEnds = ((edge.y0 & 3) == 0 || edge.y0 <= frame.subTop) &&
                             ((edge.y1 & 3) == 0 || edge.y1 >= frame.subBottom);
    if (edge.straight != 0 && edge.x0 == edge.x1 && (edge.x0 & 3) == 0 && alignedEnds) {
        auto isMask = [&frame](uint32_t slot) {
            return slot == kNoSlot || (frame.slots[slot].flags & StyleSlot::kMask) != 0;
        };
        // An aligned edge is a mask edge when each side is a mask slot or empty.
        edge.category = isMask(edge.slot0) && isMask(edge.slot1) ? FrameEdge::kAlignedMask : FrameEdge::kAlignedNormal;
    } else {
        edge.category = FrameEdge::kComplex;
    }
    // Edges starting above the clip go into the first bucket; each edge is pushed on the front, so
    // a bucket lists its edges newest first.
    const int32_t startRow = std::max(edge.y0, frame.subTop);
    int32_t& head = frame.buckets[static_cast<size_t>(startRow - frame.subTop)];
    edge.bucketNext = head;
    head = static_cast<int32_t>(frame.edges.size());
    frame.edges.push_back(edge);
    // The extent uses the unclipped ends; render clamps it to the clip.
    frame.minStartRow = std::min<int64_t>(frame.minStartRow, edge.y0);
    frame.maxEndRow = std::max<int64_t>(frame.maxEndRow, edge.y1);
}

// Zeroes the clip's columns of pixel rows [firstRow, lastRow); rowAddress maps rows for bottom-up
// storage. Nothing happens when firstRow >= lastRow.
void Rasterizer::clearRows(int32_t firstRow, int32_t lastRow) {
    const RasterFrame& frame = m_frame;
    const int32_t bytes = RasterTarget::bytesPerPixel(frame.target.format);
    for (int32_t row = firstRow; row < lastRow; ++row) {
        std::memset(frame.target.rowAddress(row) + static_cast<ptrdiff_t>(frame.clipLeft) * bytes, 0,
                    static_cast<size_t>(frame.clipRight - frame.clipLeft) * bytes);
    }
}

// Entry point for the workers and the calling thread: each band draws its own sub-row range with
// its own RasterBand, reading the shared frame.
void Rasterizer::renderBandJob(void* context, int band) {
    auto* self = static_cast<Rasterizer*>(context);
    const auto [first, last] = self->m_bandRows[static_cast<size_t>(band)];
    self->m_bands[static_cast<size_t>(band)]->render(self->m_frame, first, last);
}

// Ranks the slots by order key, then by slot: the bands' colour stacks are sets of ranks.
void Rasterizer::rankSlots() {
    // stable_sort keeps equal keys in slot order, so ties rank by slot index. slotRanks inverts
    // rankedSlots: rankedSlots {2, 0, 1} gives slotRanks[2] = 0, [0] = 1, [1] = 2.
    RasterFrame& frame = m_frame;
    const size_t count = frame.slots.size();
    frame.rankedSlots.resize(count);
    for (size_t i = 0; i < count; ++i) {
        frame.rankedSlots[i] = static_cast<uint32_t>(i);
    }
    // Slots are mostly added in order already.
    std::stable_sort(frame.rankedSlots.begin(), frame.rankedSlots.end(), [&frame](uint32_t a, uint32_t b) {
        return frame.slots[a].order < frame.slots[b].order;
    });
    frame.slotRanks.resize(count);
    for (size_t rank = 0; rank < count; ++rank) {
        frame.slotRanks[frame.rankedSlots[rank]] = static_cast<uint32_t>(rank);
    }
}

void Rasterizer::render() {
    // Cleared first so that lastBandCount and lastWholePixelRows report nothing when this render
    // draws nothing.
    m_lastBandCount = 0;
    if (!m_ready) {
        return;
    }
    RasterFrame& frame = m_frame;
    const int32_t factor = frame.factor;
    // With no edges the range is empty at subBottom, so a transparent start clears the whole clip
    // and draws nothing.
    int32_t first = frame.subBottom;
    int32_t last = frame.subBottom;
    if (!frame.edges.empty()) {
        // The extent is widened to whole pixel rows and clamped to the clip: factor 4, minStartRow
        // 13 and maxEndRow 30 give first 12 and last 32, pixel rows 3 to 7.
        first = static_cast<int32_t>(std::max<int64_t>(frame.subTop, floorToMultiple(frame.minStartRow, factor)));
        last = static_cast<int32_t>(std::min<int64_t>(frame.subBottom, ceilToMultiple(frame.maxEndRow, factor)));
        last = std::max(first, last);
    }
    // Only rows outside the drawn range are cleared here; the bands handle the rows inside it.
    if (frame.target.backdrop == TargetBackdrop::StartsTransparent) {
        clearRows(frame.clipTop, first / factor);
        clearRows(last / factor, frame.clipBottom);
    }
    if (first >= last) {
        return;
    }
    rankSlots();

    // k workers cut the rows into k + 1 bands of whole output rows; the calling thread takes the
    // last band with the remainder.
    const int32_t outputRows = (last - first) / factor;
    RenderWorkers::Team team;
    RenderWorkers* pool = m_useSharedPool ? &RenderWorkers::shared() : m_pool;
    // At most outputRows - 1 workers are taken, so each band gets at least one output row.
    if (pool != nullptr && m_maxWorkers > 0 && outputRows > 1) {
        pool->take(std::min(m_maxWorkers, outputRows - 1), team);
    }
    const int32_t workers = team.size();
    // first and last are both multiples of factor, so bands hold whole pixel rows: factor 4, 40
    // sub-rows and 3 workers give 4 * (40 / 16) = 8, bands [0, 8), [8, 16), [16, 24) and the
    // calling thread's [24, 40).
    const int32_t bandHeight = factor * ((last - first) / (factor * (workers + 1)));
    // Bands are kept between renders and only grow in number.
    while (static_cast<int32_t>(m_bands.size()) < workers + 1) {
        m_bands.push_back(std::make_unique<RasterBand>());
    }
    m_bandRows.resize(static_cast<size_t>(workers) + 1);
    for (int32_t band = 0; band <= workers; ++band) {
        m_bandRows[static_cast<size_t>(band)] = {first + band * bandHeight, band == workers ? last : first + (band + 1) * bandHeight};
    }
    for (int32_t band = 0; band < workers; ++band) {
        team.start(band, renderBandJob, this, band);
    }
    // The calling thread draws the last band, then finish waits for the workers before the frame's
    // counts are set.
    renderBandJob(this, workers);
    team.finish();
    m_lastBandCount = workers + 1;
}

} // namespace vexel

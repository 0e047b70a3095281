// FrameRenderer: draws the instance tree of a display list into a raster target, back to front.
//
// Matrices are concatenated down the tree onto the stage mapping (twips to device sub-pixels:
// the stage's top-left corner at pixel (0, 0), 20 twips to the pixel, times the anti-aliasing
// factor), and colour transforms are concatenated the same way. Each shape or morph instance
// keeps its built edges and styles in a side table of the renderer, reused while its full
// matrix, colour transform and the other build inputs stay the same, rebuilt when any changed,
// and dropped after a frame in which the instance was not drawn. An instance with a clip depth
// D is a mask: it paints nothing and limits its later siblings up to depth D (and everything
// under them) to its area; nested masks intersect.
//
// Characters other than shapes and morphs (static text, edit text ...) are drawn the same way
// through a CharacterDrawer registered per character kind (display/character_drawer.h): their
// edges are cached like a shape's, and also rebuilt when the drawer's content stamp changes.
//
// The renderer needs the display list unchanged while render() runs, and is single-threaded
// apart from the rasterizer's band workers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/color_transform.h"
#include "base/rect.h"
#include "render/fill_preparation.h"
#include "render/rasterizer.h"

namespace vexel {

class CharacterDrawer;
class DisplayList;
class Instance;
class ColorTransformTable;
class RenderWorkers;
struct CharacterEntry;
enum class CharacterKind : uint8_t;

// Stage quality codes: bits 1-0 the level (anti-aliasing factor 1 << level), bit 4 best quality.
enum class RenderQuality : uint8_t { Low = 0x00, Medium = 0x01, High = 0x02, Best = 0x12 };

// "low", "medium", "high", "best" (any case), or nullopt.
std::optional<RenderQuality> renderQualityFromName(std::string_view name);

struct FrameSettings {
    // The stage's frame rectangle in twips; its top-left corner is drawn at pixel (0, 0).
    Rect stageRect = Rect::fromEdges(0, 0, 0, 0);
    // Version of the root movie (stacking depth, edge splitting, bitmap sampling).
    uint8_t rootVersion = 10;
    RenderQuality quality = RenderQuality::High;
    // Areas to repaint, in pixels. Empty: the whole target. Otherwise only their bounding box is
    // drawn and pixels outside it are left as they are.
    std::span<const PixelRect> dirty;
    // The window's stage mapping (scale mode, alignment, zoom): device sub-pixels (pixels times
    // the anti-aliasing factor) per twip, and the translation in device sub-pixels. Unset: the
    // stage's top-left corner at pixel (0, 0), 20 twips to the pixel.
    struct StageTransform {
        double scaleX = 1.0;
        double scaleY = 1.0;
        double translateX = 0.0;
        double translateY = 0.0;
    };
    std::optional<StageTransform> stageTransform;
};

class FrameRenderer {
public:
    // Instances nested deeper than this are not drawn (the display list refuses deeper sprites).
    static constexpr int kMaxTreeDepth = 300;

    FrameRenderer();
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    static int32_t factorFor(RenderQuality quality) {
        return Rasterizer::factorForQuality(static_cast<uint8_t>(quality));
    }

    // The pool the rasterizer takes band workers from (null = none) and how many it may take.
    // Without a call the process-wide pool is used.
    void setWorkers(RenderWorkers* pool, int32_t maxWorkers);

    // Draws (and masks with) instances of characters of `kind` through `drawer`, like shapes;
    // null removes it. See display/character_drawer.h. Shapes and morph shapes need none.
    void setDrawer(CharacterKind kind, std::shared_ptr<CharacterDrawer> drawer);
    CharacterDrawer* drawerFor(CharacterKind kind) const;

    // Draws the display list into `target`. With a background colour the drawn area starts from
    // it; without one it starts transparent. Returns false when nothing could be drawn (an
    // invalid target or an empty dirty area).
    bool render(const DisplayList& displayList, const RasterTarget& target, const FrameSettings& settings);

    // Figures of the last render, for tests and tools.
    struct Stats {
        // Display objects handed to the rasterizer (masks included, the background not).
        uint32_t objects = 0;
        // Instances whose edges were built (parsed) during the frame.
        uint32_t builds = 0;
        // Instances whose shape data was malformed (what was built is still drawn).
        uint32_t malformed = 0;
    };
    const Stats& lastStats() const { return m_stats; }
    size_t cachedInstanceCount() const { return m_cache.size(); }

private:
    struct InstanceCache;
    struct Transform;
    struct MaskLayer;

    void drawChildren(const Instance& parent, const Transform& transform, std::vector<FillStyle*>& chain,
                      int depth);
    void drawInstance(const Instance& instance, const Transform& transform, std::vector<FillStyle*>& chain,
                      int depth);
    bool beginBlendGroup(const Instance& instance, Transform& transform);
    FillStyle* addMask(const Instance& mask, const Transform& parentTransform, int depth);
    void collectMaskEdges(const Instance& instance, const Transform& transform, MaskLayer& layer, int depth);
    InstanceCache* builtEdges(const Instance& instance, const CharacterEntry& character,
                              const Transform& transform, bool clipLayer);
    void dropStaleCaches();
    bool isDrawable(const CharacterEntry* character) const;

    Rasterizer m_rasterizer;
    FillPreparation m_preparation;
    // Per-instance edges and styles, keyed by instance; entries not drawn in a frame are dropped
    // after it, so an address reused by a new instance never finds an old entry of a past frame.
    std::unordered_map<const Instance*, std::unique_ptr<InstanceCache>> m_cache;
    // Mask layers of the current frame; they must outlive the rasterizer's render.
    std::vector<std::unique_ptr<MaskLayer>> m_masks;
    // The blend groups around the instance being drawn, outermost first, and the colour transform
    // tables of the frame's groups (kept until the rasterizer has rendered).
    std::vector<BlendLevel> m_blendChain;
    std::vector<std::unique_ptr<ColorTransformTable>> m_blendTables;
    uint32_t m_blendGroups = 0;
    // Drawers of the other drawable kinds, by kind.
    std::unordered_map<uint8_t, std::shared_ptr<CharacterDrawer>> m_drawers;
    uint64_t m_frameStamp = 0;
    int32_t m_factor = 4;
    uint8_t m_rootVersion = 10;
    uint8_t m_format = 0;
    Stats m_stats;
};

} // namespace vexel

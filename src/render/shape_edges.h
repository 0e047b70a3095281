// ShapeEdges: the drawable form of one display instance of a shape (or of a glyph run): its
// edge list and the FillStyles the edges point at. A display instance keeps one, built on the
// first draw and reused until invalidate() is called because its device matrix or colour
// transform changed; the next draw builds it again. Edges point into the style list, so both
// live and die together.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/edge_list.h"
#include "render/fill_style.h"

namespace vexel {

struct CharacterEntry;
struct ShapeBuildParams;

class ShapeEdges {
public:
    ShapeEdges() = default;
    ShapeEdges(const ShapeEdges&) = delete;
    ShapeEdges& operator=(const ShapeEdges&) = delete;

    // Builds from the shape character unless already built. Returns false when the shape data
    // was malformed; what was built before the fault is kept and drawn.
    bool ensureBuilt(const CharacterEntry& shape, const ShapeBuildParams& params);
    // The same for a shape or a morph shape placed with `ratio`: a morph shape is kept for the
    // ratio it was built at and built again for any other (shapes ignore the ratio).
    bool ensureBuilt(const CharacterEntry& character, const ShapeBuildParams& params, uint16_t ratio);

    // Frees the edges and styles; the next ensureBuilt parses again.
    void invalidate();

    bool isBuilt() const { return m_built; }
    // The ratio of the last morph build (0 for shapes).
    uint16_t builtRatio() const { return m_ratio; }
    // True when the last build met malformed data.
    bool hadError() const { return m_error; }

    const EdgeList& edges() const { return m_edges; }
    EdgeList& edges() { return m_edges; }
    // Head of the style list (linked through FillStyle::next, newest first).
    FillStyle* styleHead() const { return m_styleHead; }
    size_t styleCount() const { return m_styles.size(); }
    const std::vector<std::unique_ptr<FillStyle>>& styles() const { return m_styles; }

    // A new style owned by this object, linked at the head of the list; null on allocation failure.
    FillStyle* addStyle();

    void markBuilt(bool error) {
        m_built = true;
        m_error = error;
    }

private:
    EdgeList m_edges;
    std::vector<std::unique_ptr<FillStyle>> m_styles;
    FillStyle* m_styleHead = nullptr;
    bool m_built = false;
    bool m_error = false;
    uint16_t m_ratio = 0;
};

} // namespace vexel

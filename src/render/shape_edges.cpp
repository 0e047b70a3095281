// Lazy building and freeing of an instance's edges and styles.
#include "render/shape_edges.h"

#include <new>

#include "movie/character_entry.h"
#include "movie/tag_table.h"
#include "render/morph_shape.h"
#include "render/shape_parser.h"

namespace vexel {

FillStyle* ShapeEdges::addStyle() {
    std::unique_ptr<FillStyle> style(new (std::nothrow) FillStyle());
    if (!style) {
        return nullptr;
    }
    // Each new style goes at the head, so styleHead() walks newest first; moving the unique_ptr
    // into m_styles keeps the FillStyle at the address that the list and the edges use.
    style->next = m_styleHead;
    m_styleHead = style.get();
    m_styles.push_back(std::move(style));
    return m_styleHead;
}

void ShapeEdges::invalidate() {
    // Edges point at styles: free them first.
    m_edges.clear();
    m_styles.clear();
    m_styleHead = nullptr;
    m_built = false;
    m_error = false;
    // builtRatio() reads 0 again until the next morph build.
    m_ratio = 0;
}

bool ShapeEdges::ensureBuilt(const CharacterEntry& shape, const ShapeBuildParams& params) {
    if (m_built) {
        return !m_error;
    }
    const ShapeHeader header = readShapeHeader(shape.data, shape.tagCode);
    if (!header.valid || shape.kind != CharacterKind::Shape) {
        // An invalid header or a non-shape character is recorded as built with an error, so later
        // calls return false without reading the data again until invalidate().
        markBuilt(true);
        return false;
    }
    ShapeBuildParams effective = params;
    // The winding flag counts only in movies of version 10 or later (of the defining movie).
    if (shape.tagCode == tag::DefineShape4 && (header.flags & ShapeHeader::kNonZeroWinding) != 0 &&
        params.movieVersion >= 10) {
        effective.nonZeroWinding = true;
    }
    ShapeParser parser(shape.data.subspan(static_cast<size_t>(header.stylesOffset)), shape.tagCode, effective,
                       *this);
    const bool ok = parser.build();
    markBuilt(!ok);
    return ok;
}

bool ShapeEdges::ensureBuilt(const CharacterEntry& character, const ShapeBuildParams& params,
                             uint16_t ratio) {
    if (character.kind != CharacterKind::MorphShape) {
        return ensureBuilt(character, params);
    }
    if (m_built) {
        if (m_ratio == ratio) {
            return !m_error;
        }
        invalidate();
    }
    // The ratio is stored before the header check, so a bad morph header stays cached for this
    // ratio and is read again only for another one. Example: built at 100 and asked for 200, the
    // edges are invalidated and parsed again.
    m_ratio = ratio;
    const MorphHeader header = readMorphHeader(character.data, character.tagCode);
    if (!header.valid) {
        markBuilt(true);
        return false;
    }
    MorphShapeParser parser(character.data.subspan(static_cast<size_t>(header.offsetField)),
                            character.tagCode, ratio, params, *this);
    const bool ok = parser.build();
    markBuilt(!ok);
    return ok;
}

} // namespace vexel

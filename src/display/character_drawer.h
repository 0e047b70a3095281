// CharacterDrawer: how FrameRenderer draws characters other than shapes and morph shapes
// (static text, edit text fields, ...).
//
// The renderer keeps one drawer per CharacterKind (FrameRenderer::setDrawer). An instance whose
// character has a drawer is drawn and used as a mask exactly like a shape instance: the
// renderer keeps its ShapeEdges in the per-instance cache and calls build() again only when a
// build input changed: the device matrix, the colour transform, the anti-aliasing factor, the
// movie versions, the clip-layer flag, the target's pixel format, the character's data, or the
// drawer's contentStamp() for the instance. Anything else a drawer reads at run time (the text of
// an edit text field, its scroll position, its formats ...) must change the stamp when it
// changes, or the old edges keep being drawn.
//
// This interface is the seam other subsystems code against; keep it stable.
#pragma once

#include <cstdint>

#include "render/shape_parser.h"

namespace vexel {

class Instance;
class ShapeEdges;
struct CharacterEntry;

class CharacterDrawer {
public:
    virtual ~CharacterDrawer() = default;

    // A value that changes whenever what build() would make for `instance` changes for a reason
    // the renderer does not track itself (see above). Compared for equality with the stamp of
    // the cached build; any different value rebuilds. Characters without run-time state keep 0.
    virtual uint64_t contentStamp(const Instance& instance, const CharacterEntry& character) const {
        (void)instance;
        (void)character;
        return 0;
    }

    // Appends the edges and FillStyles of `instance` showing `character` to `out`, which the
    // renderer hands over empty (invalidated). `params` carries the build inputs exactly as a
    // shape gets them:
    //   deviceMatrix      twips of the character to device sub-pixels (the instance's full matrix);
    //   colorTransform    the concatenated colour transform (identity for masks);
    //   antialiasFactor   sub-pixels per pixel along each axis (1, 2 or 4);
    //   movieVersion      the version of the movie defining the character, rootVersion the root's;
    //   clipLayer         Yes when the edges are collected for a mask (colours do not matter);
    //   preparer          the fill preparation step to call on every FillStyle made (like the
    //                     shape parser does), bitmaps the bitmap lookup of the defining movie;
    //   stroker           a LineStroker writing into out.edges(), for borders and lines.
    // `character` is the drawn entry (imports already resolved). Returns false when the
    // character's data was malformed; whatever was appended is still drawn. The renderer marks
    // `out` built afterwards, so the drawer need not call markBuilt().
    virtual bool build(const Instance& instance, const CharacterEntry& character, const ShapeBuildParams& params,
                       ShapeEdges& out) = 0;
};

} // namespace vexel

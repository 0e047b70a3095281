// Per-band copies of fill styles.
#include "render/fill_style.h"

namespace vexel {

// Copies the fields the rasterizer reads, prepared hooks and kind data included, but no band
// copies of its own; original points back here.
std::unique_ptr<FillStyle> FillStyle::makeBandCopy() const {
    auto copy = std::make_unique<FillStyle>();
    copy->fillOrder = fillOrder;
    copy->color = color;
    copy->owner = owner;
    copy->hasTransparency = hasTransparency;
    copy->kind = kind;
    copy->flags = flags;
    copy->paintRun = paintRun;
    copy->compositeRun = compositeRun;
    copy->solidPixel = solidPixel;
    copy->gradient = gradient;
    copy->bitmap = bitmap;
    copy->external = external;
    copy->original = this;
    return copy;
}

FillStyle* FillStyle::copyForBand(int band) {
    // Only an original style hands out copies; a copy or a band outside [0, kMaxBands) yields
    // null. Each band's copy is made once and then reused.
    if (band < 0 || band >= kMaxBands || original != nullptr) {
        return nullptr;
    }
    if (!bandCopies[band]) {
        bandCopies[band] = makeBandCopy();
    }
    return bandCopies[band].get();
}

} // namespace vexel

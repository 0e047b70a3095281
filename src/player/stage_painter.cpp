/*
 * Renders the player's display list into a backend's target, then draws the keyboard focus
 * rectangle over it. The frame settings take the stage rectangle and version from the root movie
 * only once its header is parsed, and take quality and transform from the caller's view. The focus
 * rectangle's pixel mapping comes from the same view, so it lines up with the frame. The
 * constructor installs a caret-blinking edit text drawer only when a clock is given. Rendering
 * comes first so that the rectangle lies on top.
 */
#include "player/stage_painter.h"

#include <memory>

#include "base/clock.h"
#include "base/twips.h"
#include "display/edit_text_drawer.h"
#include "movie/movie.h"
#include "player/focus_rectangle.h"
#include "player/player.h"

namespace vexel {

StagePainter::StagePainter(const Clock* caretClock) {
    if (caretClock != nullptr) {
        m_renderer.setDrawer(CharacterKind::EditText, std::make_shared<EditTextDrawer>([caretClock] {
                                 return caretClock->nowMilliseconds();
                             }));
    }
}

void StagePainter::paint(Player& player, const RasterTarget& target, const StageView& view) {
    FrameSettings settings;
    const Movie* root = player.rootMovie();
    if (root != nullptr && root->isHeaderParsed()) {
        settings.stageRect = root->frameRect();
        settings.rootVersion = root->version();
    }
    settings.quality = view.quality;
    settings.stageTransform = view.transform;
    m_renderer.render(player.displayList(), target, settings);

    const std::optional<Rect> focus = player.focusRectangle();
    if (!focus) {
        return;
    }
    // The frame is drawn in pixels; the stage mapping is in anti-aliasing sub-pixels.
    FocusMapping mapping;
    if (view.transform) {
        // Scale and translation are in sub-pixels, so dividing by the quality's factor gives
        // pixels; with a factor of 4, translateX 400 becomes 100.
        const double factor = FrameRenderer::factorFor(view.quality);
        mapping = FocusMapping{view.transform->scaleX / factor, view.transform->scaleY / factor,
                               view.transform->translateX / factor, view.transform->translateY / factor};
    } else {
        // No transform: the stage's top-left corner lands at pixel (0, 0). For example, xmin 200
        // twips at 20 twips per pixel gives translateX -10.
        mapping.translateX = -static_cast<double>(settings.stageRect.xmin) / kTwipsPerPixel;
        mapping.translateY = -static_cast<double>(settings.stageRect.ymin) / kTwipsPerPixel;
    }
    drawFocusRectangle(target, *focus, mapping);
}

} // namespace vexel

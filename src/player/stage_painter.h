// StagePainter: draws the player's stage into a target that a backend gives: the display list's
// frame (text fields with their carets included), then the focus rectangle of keyboard
// navigation over it, with one mapping for both. The window and vexel-render paint through it.
#pragma once

#include <optional>

#include "display/frame_renderer.h"

namespace vexel {

class Clock;
class Player;

// How the stage lies in the target.
struct StageView {
    RenderQuality quality = RenderQuality::High;
    // The window's stage mapping in device sub-pixels (see FrameSettings::StageTransform). Unset:
    // the stage's top-left corner at pixel (0, 0), 20 twips to the pixel.
    std::optional<FrameSettings::StageTransform> transform;
};

class StagePainter {
public:
    // Text fields blink their caret on `caretClock`; without one a shown caret stays on.
    explicit StagePainter(const Clock* caretClock = nullptr);

    // Draws the stage; without a root movie whose header is read, an empty stage.
    void paint(Player& player, const RasterTarget& target, const StageView& view);

    FrameRenderer& renderer() { return m_renderer; }

private:
    FrameRenderer m_renderer;
};

} // namespace vexel

// Frames of the stage as PNG files: the display list rendered at the root movie's pixel size
// (20 twips to the pixel, no scaling) and written through the headless PNG writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "player/stage_painter.h"

namespace vexel {

class Player;

// The output path of a frame: every "%d" of the pattern becomes the frame number.
std::string framePngPath(std::string_view pattern, int64_t frame);

class FramePngOutput {
public:
    FramePngOutput(std::string pattern, RenderQuality quality);

    // Paints the player's stage (its root movie must be known) and writes it to the frame's path.
    // Returns false (with the reason in `error`) when the stage has no pixels or the file cannot
    // be written.
    bool writeFrame(Player& player, int64_t frame, std::string& error);

private:
    std::string m_pattern;
    RenderQuality m_quality;
    StagePainter m_painter;
};

} // namespace vexel

// Frames of the stage as PNG files: the display list rendered at the root movie's pixel size
// (20 twips to the pixel, no scaling) and written through the headless PNG writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/frame_renderer.h"

namespace vexel {

class DisplayList;
class Movie;

// The output path of a frame: every "%d" of the pattern becomes the frame number.
std::string framePngPath(std::string_view pattern, int64_t frame);

class FramePngOutput {
public:
    FramePngOutput(std::string pattern, RenderQuality quality);

    // Renders the stage and writes it to the frame's path, with the focus rectangle around
    // `focus` (stage twips) when given. Returns false (with the reason in `error`) when the stage
    // has no pixels or the file cannot be written.
    bool writeFrame(const DisplayList& displayList, const Movie& root, int64_t frame, std::string& error,
                    const std::optional<Rect>& focus = std::nullopt);

private:
    std::string m_pattern;
    RenderQuality m_quality;
    FrameRenderer m_renderer;
};

} // namespace vexel

// Rendering frames into PNG files.
#include "frame_png_output.h"

#include <utility>

#include "base/twips.h"
#include "display/display_list.h"
#include "movie/movie.h"
#include "platform/headless/png_writer.h"
#include "player/player.h"
#include "render/raster_target.h"

namespace vexel {

// Scans the pattern once from left to right. Each "%d" pair becomes the number and both characters
// are skipped, so "f%d%d.png" for frame 7 gives "f77.png". A lone '%' or a '%' at the very end is
// copied as it stands, and a pattern without "%d" yields the same path for every frame.
std::string framePngPath(std::string_view pattern, int64_t frame) {
    const std::string number = std::to_string(frame);
    std::string path;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            path += number;
            ++i;
        } else {
            path += pattern[i];
        }
    }
    return path;
}

FramePngOutput::FramePngOutput(std::string pattern, RenderQuality quality)
    : m_pattern(std::move(pattern)), m_quality(quality) {}

bool FramePngOutput::writeFrame(Player& player, int64_t frame, std::string& error) {
    const Movie& root = *player.rootMovie();
    const Rect& stage = root.frameRect();
    // The twip sizes are saturated to 32 bits before conversion so that a huge stage rectangle
    // cannot wrap. An empty or inverted stage comes out below 1 pixel and is refused before any
    // bitmap is allocated.
    const int32_t width = twipsToPixels(saturateToInt32(stage.width()));
    const int32_t height = twipsToPixels(saturateToInt32(stage.height()));
    if (width < 1 || height < 1 || width > OffscreenBitmap::kMaxSide || height > OffscreenBitmap::kMaxSide) {
        error = "the stage is " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels; frames of 1 to " + std::to_string(OffscreenBitmap::kMaxSide) +
                " pixels a side can be written";
        return false;
    }
    OffscreenBitmap bitmap(width, height);
    StageView view;
    view.quality = m_quality;
    m_painter.paint(player, bitmap.target(), view);
    // Rows are packed at four bytes a pixel with no padding, and the stride is computed in
    // ptrdiff_t rather than int32_t.
    const PngImageView image{reinterpret_cast<const uint8_t*>(bitmap.pixels().data()), width, height,
                             static_cast<ptrdiff_t>(width) * 4};
    // Over a background colour every pixel is opaque.
    const PngChannels channels = player.displayList().backgroundColor() ? PngChannels::OpaqueRgb : PngChannels::Rgba;
    // The writer's message is passed through unchanged as the reason for the failure.
    const PngWriteResult result = writePng(framePngPath(m_pattern, frame), image, channels);
    if (!result.ok) {
        error = result.error;
        return false;
    }
    return true;
}

} // namespace vexel

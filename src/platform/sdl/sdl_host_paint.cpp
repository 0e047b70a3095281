// SdlHost: the stage mapping, drawing the picture, copying what changed to the texture, and
// presenting it with the overlay on top.
#include <algorithm>
#include <optional>
#include <utility>

#include "display/display_list.h"
#include "movie/movie_definitions.h"
#include "platform/common/floating_point_scope.h"
#include "platform/common/picture_diff.h"
#include "platform/sdl/sdl_host.h"
#include "player/player.h"

namespace vexel {

namespace {

RenderQuality renderQualityOf(WindowQuality quality) {
    switch (quality) {
    case WindowQuality::Low:
        return RenderQuality::Low;
    case WindowQuality::Medium:
        return RenderQuality::Medium;
    case WindowQuality::High:
        return RenderQuality::High;
    case WindowQuality::Best:
        return RenderQuality::Best;
    }
    return RenderQuality::High;
}

// Bytes of a 32-bit picture, or 0 when the size is empty or does not fit in memory sizes.
size_t pictureBytes(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const size_t w = static_cast<size_t>(width);
    const size_t h = static_cast<size_t>(height);
    // Dividing SIZE_MAX first tests whether w*h*4 would overflow without computing the product; h
    // is at least 1 here, so the division is defined. Example with a 32-bit size_t: for 65536 x
    // 16384, 4294967295/4/16384 = 65535, and w is larger, so the result is 0.
    if (w > SIZE_MAX / 4 / h) {
        return 0;
    }
    return w * h * 4;
}

// Where the movie sets no background colour the stage is white: the transparent parts of the
// picture are laid over white (premultiplied: each channel gains what alpha lacks).
void layOverWhite(OffscreenBitmap& bitmap) {
    RasterTarget target = bitmap.target();
    for (int32_t y = 0; y < target.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(target.rowAddress(y));
        for (int32_t x = 0; x < target.width; ++x) {
            const uint32_t pixel = row[x];
            const uint32_t alpha = pixel >> 24;
            // Opaque pixels are left as they are: they gain nothing.
            if (alpha == 255) {
                continue;
            }
            // Example: the half-transparent black pixel 0x80000000 gets a gain of 127 and becomes
            // 0xFF7F7F7F, a mid grey. The min keeps every channel at 255 or below.
            const uint32_t gain = 255 - alpha;
            const uint32_t b = std::min<uint32_t>(255, (pixel & 0xFF) + gain);
            const uint32_t g = std::min<uint32_t>(255, ((pixel >> 8) & 0xFF) + gain);
            const uint32_t r = std::min<uint32_t>(255, ((pixel >> 16) & 0xFF) + gain);
            row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
}

} // namespace

// A closed overlay counts the same as none, so callers only ever see an overlay that is open.
WindowOverlay* SdlHost::overlay() const {
    WindowOverlay* found = m_commands != nullptr ? m_commands->overlay() : nullptr;
    return found != nullptr && found->isOpen() ? found : nullptr;
}

// Gathers the inputs of StageMapping::compute from the root movie's header, the zoom, the client
// size, the quality factor and the stage mode. Until the header is parsed, frameRect and
// arithmetic keep their defaults.
void SdlHost::updateMapping() {
    const WindowPixelRect area = clientArea();
    StageMappingInput input;
    const Movie* root = m_player != nullptr ? m_player->rootMovie() : nullptr;
    if (root != nullptr && root->isHeaderParsed()) {
        input.frameRect = root->frameRect();
        // Root movies that use bytecode scripts get Float32 scale arithmetic; all others get
        // Fixed16.
        input.arithmetic = usesBytecodeScripts(*root) ? ScaleArithmetic::Float32 : ScaleArithmetic::Fixed16;
    }
    input.zoomRect = m_zoom;
    input.clientWidth = area.width;
    input.clientHeight = area.height;
    input.factor = FrameRenderer::factorFor(renderQualityOf(m_quality));
    input.stageMode = m_stageMode;
    // The full-screen source takes part only while the window is full screen.
    if (isFullScreen()) {
        input.fullScreenSource = m_fullScreenSource;
    }
    m_mapping = StageMapping::compute(input);
    // paint recomputes the mapping only after something marks it stale again.
    m_mappingStale = false;
}

// Keeps the texture when its size already matches, and otherwise destroys it and creates a new
// one; created tells callers that the new texture holds nothing yet. The sizes are zeroed before
// creation, so a failure leaves a null texture with size 0 and the next call tries again.
bool SdlHost::ensureTexture(SDL_Texture*& texture, int32_t& width, int32_t& height, int32_t wantWidth,
                            int32_t wantHeight, bool& created) {
    created = false;
    if (texture != nullptr && width == wantWidth && height == wantHeight) {
        return true;
    }
    created = true;
    if (texture != nullptr) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    width = 0;
    height = 0;
    // ARGB8888 is stored blue, green, red, alpha in memory on little-endian machines: the
    // picture's byte order.
    texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, wantWidth,
                                wantHeight);
    if (texture == nullptr) {
        return false;
    }
    width = wantWidth;
    height = wantHeight;
    return true;
}

void SdlHost::uploadRect(const WindowPixelRect& rect) {
    const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
    // Points at the rectangle's top-left pixel, and the pitch is one full picture row. Example: a
    // rectangle at (10,20) in a 640-wide picture starts at pixel 20*640+10 = 12810, with a
    // 2560-byte pitch.
    const uint32_t* first = m_shown.pixels().data() + static_cast<size_t>(rect.y) * m_shown.width() + rect.x;
    SDL_UpdateTexture(m_texture, &area, first, m_shown.width() * 4);
    ++m_figures.uploadedRects;
    m_figures.uploadedPixels += static_cast<uint64_t>(rect.width) * static_cast<uint64_t>(rect.height);
}

// Recomputes a stale mapping, then sizes the bitmaps and the texture to the picture. When a
// repaint is wanted it draws into m_drawn, swaps it with m_shown and uploads only the bands that
// changed, and it presents only when something new reached the texture.
void SdlHost::paint() {
    if (m_renderer == nullptr) {
        return;
    }
    if (m_mappingStale) {
        updateMapping();
        m_repaintWanted = true;
    }
    // Each side is clamped to OffscreenBitmap::kMaxSide before the size is checked.
    const int32_t width = std::min(m_mapping.pictureWidth(), OffscreenBitmap::kMaxSide);
    const int32_t height = std::min(m_mapping.pictureHeight(), OffscreenBitmap::kMaxSide);
    // An empty or overflowing picture is not drawn, but present still clears the window and draws
    // the overlay.
    if (pictureBytes(width, height) == 0) {
        m_repaintWanted = false;
        present();
        return;
    }
    // A size change replaces both bitmaps with white ones and forces a full upload and a repaint,
    // since the old texture contents no longer match.
    if (m_shown.width() != width || m_shown.height() != height) {
        m_shown = OffscreenBitmap(width, height, 0xFFFFFFFFu);
        m_drawn = OffscreenBitmap(width, height, 0xFFFFFFFFu);
        m_uploadAll = true;
        m_repaintWanted = true;
    }
    if (m_shown.width() == 0) {
        return;
    }
    bool created = false;
    // If the texture cannot be created, paint returns with the flags untouched, so the next paint
    // tries again.
    if (!ensureTexture(m_texture, m_textureWidth, m_textureHeight, width, height, created)) {
        return;
    }
    if (created) {
        // The stage is opaque: its alpha is never blended.
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
        // A new texture holds none of the picture yet, so all of it is uploaded below.
        m_uploadAll = true;
    }

    if (m_repaintWanted && m_player != nullptr) {
        m_repaintWanted = false;
        ++m_figures.paints;
        // The scope lasts for the rest of this branch and covers every player call below.
        FloatingPointScope scope;
        // If the player refuses entry, nothing is drawn, uploaded or presented, and the repaint
        // request is already cleared.
        if (!m_player->beginHostEntry()) {
            return;
        }
        StageView view;
        view.quality = renderQualityOf(m_quality);
        view.transform = FrameSettings::StageTransform{m_mapping.scaleX(), m_mapping.scaleY(),
                                                       static_cast<double>(m_mapping.translateX()),
                                                       static_cast<double>(m_mapping.translateY())};
        // m_drawn is reset to opaque white before the stage painter draws into it.
        m_drawn.fill(0xFFFFFFFFu);
        m_stagePainter.paint(*m_player, m_drawn.target(), view);
        if (!m_player->displayList().backgroundColor()) {
            layOverWhite(m_drawn);
        }
        // Must run before the swap, while m_shown still holds the old picture. When everything is
        // uploaded anyway, the comparison is skipped.
        const std::vector<WindowPixelRect> bands =
            m_uploadAll ? std::vector<WindowPixelRect>{} : changedBands(m_shown.pixels(), m_drawn.pixels(), width, height);
        // After the swap, m_shown holds the new picture that uploadRect reads, and m_drawn holds
        // the old one, to be refilled by the next repaint.
        std::swap(m_shown, m_drawn);
        for (const WindowPixelRect& band : bands) {
            uploadRect(band);
        }
        if (!bands.empty()) {
            m_presentWanted = true;
        }
    } else {
        // Without a player, the repaint request is dropped rather than kept.
        m_repaintWanted = false;
    }
    // The full upload comes after any repaint, so it carries the newest picture; it also runs when
    // no repaint happened, such as for a new texture.
    if (m_uploadAll) {
        uploadRect(WindowPixelRect{0, 0, width, height});
        m_uploadAll = false;
        m_presentWanted = true;
    }
    if (m_presentWanted) {
        present();
    }
}

void SdlHost::present() {
    // The flag is cleared first, so even the early return drops the request.
    m_presentWanted = false;
    if (m_renderer == nullptr) {
        return;
    }
    // The window is cleared to black, which shows around the presentation box into which the
    // texture is stretched.
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    if (m_texture != nullptr) {
        const PixelBox box = m_mapping.presentationBox();
        const SDL_Rect target{box.x, box.y, box.width, box.height};
        SDL_RenderCopy(m_renderer, m_texture, nullptr, &target);
    }
    paintOverlay();
    SDL_RenderPresent(m_renderer);
    ++m_figures.presents;
}

// Clips the overlay's bounds to the client area and fills a canvas for the overlay to paint into.
// The canvas is uploaded to the overlay's own texture and drawn at the clipped position, on top of
// the picture.
void SdlHost::paintOverlay() {
    WindowOverlay* open = overlay();
    if (open == nullptr) {
        return;
    }
    const WindowPixelRect area = clientArea();
    WindowPixelRect bounds = open->bounds();
    const int32_t left = std::max(bounds.x, 0);
    const int32_t top = std::max(bounds.y, 0);
    // The 64-bit sums keep x + width from overflowing. Example: bounds at x = -20 with width 100,
    // in a 50-wide area, give left 0, right 50 and a clipped width of 50.
    const int64_t right = std::min<int64_t>(int64_t{bounds.x} + bounds.width, area.width);
    const int64_t bottom = std::min<int64_t>(int64_t{bounds.y} + bounds.height, area.height);
    // An overlay that lies wholly outside the window draws nothing.
    if (right <= left || bottom <= top) {
        return;
    }
    bounds = WindowPixelRect{left, top, static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
    bool created = false;
    if (pictureBytes(bounds.width, bounds.height) == 0 ||
        !ensureTexture(m_overlayTexture, m_overlayWidth, m_overlayHeight, bounds.width, bounds.height, created)) {
        return;
    }
    // The canvas starts as what the window shows there: the picture when it covers the window
    // pixel for pixel, else transparent (blended over the stretched picture below).
    const size_t count = static_cast<size_t>(bounds.width) * static_cast<size_t>(bounds.height);
    m_overlayPixels.assign(count, 0);
    // The canvas is seeded with the picture only when there is no source rectangle and the
    // picture's size equals the client area.
    const bool pictureUnder = !m_mapping.usesSourceRectangle() && m_shown.width() == area.width &&
                              m_shown.height() == area.height;
    if (pictureUnder) {
        for (int32_t y = 0; y < bounds.height; ++y) {
            // Canvas row y comes from picture row bounds.y + y, starting at column bounds.x. The
            // bounds lie inside the client area, which has the picture's size here, so every read
            // stays inside the picture.
            const uint32_t* from = m_shown.pixels().data() + static_cast<size_t>(bounds.y + y) * m_shown.width() + bounds.x;
            std::copy(from, from + bounds.width, m_overlayPixels.begin() + static_cast<ptrdiff_t>(y) * bounds.width);
        }
    }
    OverlayCanvas canvas;
    canvas.pixels = reinterpret_cast<uint8_t*>(m_overlayPixels.data());
    canvas.width = bounds.width;
    canvas.height = bounds.height;
    canvas.strideBytes = bounds.width * 4;
    // The origin tells the overlay where its canvas sits in the window.
    canvas.originX = bounds.x;
    canvas.originY = bounds.y;
    open->paint(canvas);
    SDL_UpdateTexture(m_overlayTexture, nullptr, m_overlayPixels.data(), bounds.width * 4);
    // Premultiplied pixels: source over with a factor of one for the source.
    const SDL_BlendMode premultiplied =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    // If the renderer rejects the custom mode, the canvas is drawn unblended when it already
    // carries the picture underneath, and with standard alpha blending otherwise.
    if (SDL_SetTextureBlendMode(m_overlayTexture, premultiplied) != 0) {
        SDL_SetTextureBlendMode(m_overlayTexture, pictureUnder ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    }
    const SDL_Rect target{bounds.x, bounds.y, bounds.width, bounds.height};
    SDL_RenderCopy(m_renderer, m_overlayTexture, nullptr, &target);
}

} // namespace vexel

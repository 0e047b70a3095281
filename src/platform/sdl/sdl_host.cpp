// SdlHost: window, frame clock and painting of the desktop player on SDL.
#include "platform/sdl/sdl_host.h"

#include <algorithm>
#include <cmath>

#include "base/twips.h"
#include "display/display_list.h"
#include "platform/headless/posix_file.h"
#include "player/player.h"

namespace vexel {

namespace {

constexpr int32_t kMinWindowSide = 1;

// The stage scaled into the window keeping its aspect ratio, centred.
SDL_Rect letterbox(int32_t stageWidth, int32_t stageHeight, int32_t windowWidth, int32_t windowHeight) {
    SDL_Rect rect{0, 0, windowWidth, windowHeight};
    if (stageWidth <= 0 || stageHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) {
        return rect;
    }
    const double scale = std::min(static_cast<double>(windowWidth) / stageWidth,
                                  static_cast<double>(windowHeight) / stageHeight);
    rect.w = std::max(1, static_cast<int>(std::lround(stageWidth * scale)));
    rect.h = std::max(1, static_cast<int>(std::lround(stageHeight * scale)));
    rect.x = (windowWidth - rect.w) / 2;
    rect.y = (windowHeight - rect.h) / 2;
    return rect;
}

} // namespace

std::unique_ptr<SdlHost> SdlHost::create(std::string& error) {
    // SDL falls back to drivers that draw nowhere (or onto a console) when there is no desktop
    // session; a window only makes sense on X11 or Wayland unless a driver is asked for by name.
    const auto isSet = [](const char* name) {
        const char* value = SDL_getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("SDL_VIDEODRIVER")) {
        error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // A movie player should not keep the screen saver away while it sits in a window.
    SDL_EnableScreenSaver();
    const uint32_t tickEvent = SDL_RegisterEvents(1);
    if (tickEvent == static_cast<uint32_t>(-1)) {
        error = "no SDL user event left";
        SDL_Quit();
        return nullptr;
    }
    return std::unique_ptr<SdlHost>(new SdlHost(tickEvent));
}

SdlHost::SdlHost(uint32_t tickEvent) : m_tickEvent(tickEvent) {}

SdlHost::~SdlHost() {
    stopFrameClock();
    if (m_texture != nullptr) {
        SDL_DestroyTexture(m_texture);
    }
    if (m_renderer != nullptr) {
        SDL_DestroyRenderer(m_renderer);
    }
    if (m_window != nullptr) {
        SDL_DestroyWindow(m_window);
    }
    SDL_Quit();
}

void SdlHost::setTitle(const std::string& title) {
    m_title = title;
    if (m_window != nullptr) {
        SDL_SetWindowTitle(m_window, m_title.c_str());
    }
}

uint32_t SdlHost::timerCallback(uint32_t interval, void* self) {
    SdlHost* host = static_cast<SdlHost*>(self);
    // At most one tick waits in the queue: a slow frame is not followed by a burst of ticks.
    if (!host->m_tickPending.exchange(true)) {
        SDL_Event event{};
        event.type = host->m_tickEvent;
        if (SDL_PushEvent(&event) != 1) {
            host->m_tickPending = false;
        }
    }
    return interval;
}

void SdlHost::startFrameClock(double frameIntervalMilliseconds) {
    stopFrameClock();
    double period = frameIntervalMilliseconds / 10.0;
    if (!std::isfinite(period) || period < 1.0) {
        period = 1.0;
    }
    period = std::min(period, 60000.0);
    m_timer = SDL_AddTimer(static_cast<uint32_t>(period), &SdlHost::timerCallback, this);
}

void SdlHost::stopFrameClock() {
    if (m_timer != 0) {
        SDL_RemoveTimer(m_timer);
        m_timer = 0;
    }
}

void SdlHost::setMovieSize(int32_t widthPixels, int32_t heightPixels) {
    m_stageWidth = std::clamp(widthPixels, kMinWindowSide, OffscreenBitmap::kMaxSide);
    m_stageHeight = std::clamp(heightPixels, kMinWindowSide, OffscreenBitmap::kMaxSide);
    if (m_window != nullptr) {
        SDL_SetWindowSize(m_window, m_stageWidth, m_stageHeight);
    }
    m_repaintWanted = true;
}

void SdlHost::requestRepaint() {
    m_repaintWanted = true;
}

bool SdlHost::askContinueScript(const std::string& message) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Stop script"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Continue"},
    };
    const SDL_MessageBoxData data{SDL_MESSAGEBOX_WARNING, m_window, "Vexel Player", message.c_str(),
                                  SDL_arraysize(buttons), buttons, nullptr};
    int chosen = 0;
    if (SDL_ShowMessageBox(&data, &chosen) != 0) {
        return true;
    }
    return chosen != 1;
}

std::unique_ptr<HostFile> SdlHost::openFile(const std::string& path) {
    return PosixFile::open(path);
}

bool SdlHost::createWindow(std::string& error) {
    int width = m_stageWidth;
    int height = m_stageHeight;
    // A huge stage opens in a window that fits the screen; the stage is scaled into it.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        SDL_Rect fitted = letterbox(width, height, std::min(width, usable.w), std::min(height, usable.h));
        width = fitted.w;
        height = fitted.h;
    }
    m_window = SDL_CreateWindow(m_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (m_window == nullptr) {
        error = SDL_GetError();
        return false;
    }
    m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    if (m_renderer == nullptr) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

bool SdlHost::run(Player& player, std::string& error) {
    if (m_window == nullptr && !createWindow(error)) {
        return false;
    }
    player.setQuitHook([this](PlayerExitStatus) {
        // Tear-down waits until the current entry has returned to the loop.
        m_running = false;
    });
    m_running = player.exitStatus() == PlayerExitStatus::Running;
    while (m_running) {
        if (m_repaintWanted) {
            paint(player);
        }
        SDL_Event event;
        if (SDL_WaitEvent(&event) == 0) {
            error = SDL_GetError();
            break;
        }
        do {
            handleEvent(event, player);
        } while (m_running && SDL_PollEvent(&event) != 0);
    }
    stopFrameClock();
    player.setQuitHook({});
    return error.empty();
}

void SdlHost::handleEvent(const SDL_Event& event, Player& player) {
    if (event.type == m_tickEvent) {
        m_tickPending = false;
        player.tick();
        return;
    }
    switch (event.type) {
    case SDL_QUIT:
        m_running = false;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            m_running = false;
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            present();
        }
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_F11 && event.key.repeat == 0) {
            toggleFullScreen();
        } else if (event.key.keysym.sym == SDLK_ESCAPE &&
                   (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            SDL_SetWindowFullscreen(m_window, 0);
        }
        break;
    default:
        break;
    }
}

void SdlHost::toggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(m_window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void SdlHost::paint(Player& player) {
    m_repaintWanted = false;
    if (!player.beginHostEntry()) {
        return;
    }
    if (m_bitmap.width() != m_stageWidth || m_bitmap.height() != m_stageHeight) {
        m_bitmap = OffscreenBitmap(m_stageWidth, m_stageHeight);
    }
    if (m_bitmap.width() == 0) {
        return;
    }
    // Outside the movie's own background the stage shows white, as an empty stage does.
    m_bitmap.fill(0xFFFFFFFFu);
    FrameSettings settings;
    if (const Movie* root = player.rootMovie()) {
        settings.stageRect = root->frameRect();
        settings.rootVersion = root->version();
    } else {
        settings.stageRect = Rect::fromEdges(0, 0, m_stageWidth * kTwipsPerPixel, m_stageHeight * kTwipsPerPixel);
    }
    m_frameRenderer.render(player.displayList(), m_bitmap.target(), settings);

    if (m_texture == nullptr || m_textureWidth != m_bitmap.width() || m_textureHeight != m_bitmap.height()) {
        if (m_texture != nullptr) {
            SDL_DestroyTexture(m_texture);
        }
        // ARGB8888 is stored blue, green, red, alpha in memory on little-endian machines: the
        // bitmap's byte order. The stage is opaque, so its alpha is never blended.
        m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      m_bitmap.width(), m_bitmap.height());
        if (m_texture == nullptr) {
            return;
        }
        SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
        m_textureWidth = m_bitmap.width();
        m_textureHeight = m_bitmap.height();
    }
    SDL_UpdateTexture(m_texture, nullptr, m_bitmap.pixels().data(), m_bitmap.width() * 4);
    present();
}

void SdlHost::present() {
    if (m_renderer == nullptr) {
        return;
    }
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    if (m_texture != nullptr) {
        int outputWidth = 0;
        int outputHeight = 0;
        SDL_GetRendererOutputSize(m_renderer, &outputWidth, &outputHeight);
        const SDL_Rect target = letterbox(m_textureWidth, m_textureHeight, outputWidth, outputHeight);
        SDL_RenderCopy(m_renderer, m_texture, nullptr, &target);
    }
    SDL_RenderPresent(m_renderer);
}

} // namespace vexel

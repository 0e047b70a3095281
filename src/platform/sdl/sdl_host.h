// SdlHost: the Host of the desktop player, one SDL window showing the stage.
//
// The window thread (the one that calls run()) does all player work: it runs Player::tick() for
// each tick event and renders the display list into an off-screen bitmap that a streaming
// texture carries to the window. A timer thread only posts tick events, at most one pending.
// The stage keeps its aspect ratio in the window (letterboxed). The window closes on a close
// request, SIGINT/SIGTERM, or the player's quit; F11 toggles full screen and Escape leaves it.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "display/frame_renderer.h"
#include "platform/host.h"
#include "platform/sdl/steady_clock.h"
#include "render/raster_target.h"

namespace vexel {

class Player;

class SdlHost final : public Host {
public:
    // Initialises SDL's video and timer parts. nullptr when no display can be opened; `error`
    // then says why.
    static std::unique_ptr<SdlHost> create(std::string& error);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // The window title, normally the movie's file name.
    void setTitle(const std::string& title);

    // Opens the window and runs events until the window closes or the player quits. False when
    // the window could not be made (`error` says why).
    bool run(Player& player, std::string& error);

    // Host
    void startFrameClock(double frameIntervalMilliseconds) override;
    void stopFrameClock() override;
    void setMovieSize(int32_t widthPixels, int32_t heightPixels) override;
    void requestRepaint() override;
    bool askContinueScript(const std::string& message) override;
    const Clock& clock() const override { return m_clock; }
    std::unique_ptr<HostFile> openFile(const std::string& path) override;

private:
    SdlHost(uint32_t tickEvent);
    static uint32_t timerCallback(uint32_t interval, void* self);

    bool createWindow(std::string& error);
    void handleEvent(const SDL_Event& event, Player& player);
    void toggleFullScreen();
    void paint(Player& player);
    void present();

    SteadyClock m_clock;
    uint32_t m_tickEvent;
    std::string m_title = "Vexel Player";
    int32_t m_stageWidth = 550;
    int32_t m_stageHeight = 400;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    SDL_Texture* m_texture = nullptr;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    SDL_TimerID m_timer = 0;
    // Set by the timer thread when it posts a tick, cleared by the window thread when it runs it.
    std::atomic<bool> m_tickPending{false};
    bool m_repaintWanted = true;
    bool m_running = false;
    FrameRenderer m_frameRenderer;
    OffscreenBitmap m_bitmap;
};

} // namespace vexel

// SdlHost: the Host of the desktop player, one SDL window showing the stage.
//
// The window thread (the one that calls run()) does all player work. It sleeps in SDL's event
// wait until an event comes or the next tick deadline of the FramePacer (a tenth of the frame
// interval) is due, so no second thread wakes it and ticks can never pile up; each tick runs
// Player::tick(), and every 400 ms the caret blinks. Each entry into the player runs under the
// player's floating-point state.
//
// Painting: the stage mapping (scale mode, alignment, zoom, quality, full-screen source
// rectangle) says where the stage lands; the FrameRenderer draws the display list at that size
// into an off-screen picture; only the rows that changed since the last picture are copied into
// a streaming texture (one SDL_UpdateTexture per changed band), then one present. Nothing is
// presented when nothing changed. An open overlay (the context menu) is drawn over the picture.
//
// Input: mouse moves, buttons (double clicks by 500 ms), the wheel (accumulated, three lines a
// notch), leaving the window, focus, keys (Windows-numbered virtual keys and the player's codes)
// and typed characters go to the player in stage twips through the inverse stage mapping.
// Keyboard shortcuts stand in for menu accelerators: Ctrl+O Open, Ctrl+Q Exit, F11 or Ctrl+F full
// screen, Escape leaves full screen and still reaches the movie; none of them while all keys are
// trapped for the movie. A dropped file goes to the application (the first file of a drop).
#pragma once

#include <SDL.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/frame_renderer.h"
#include "platform/common/frame_pacer.h"
#include "player/host.h"
#include "player/key_translation.h"
#include "platform/common/pointer_input.h"
#include "platform/sdl/sdl_cursors.h"
#include "platform/sdl/steady_clock.h"
#include "player/window_overlay.h"
#include "player/stage_mapping.h"
#include "player/stage_painter.h"
#include "render/raster_target.h"

namespace vexel {

class Player;

class SdlHost final : public Host, public WindowControls {
public:
    // Initialises SDL's video part. nullptr when no display can be opened; `error`
    // then says why.
    static std::unique_ptr<SdlHost> create(std::string& error);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // The application's side: host commands, the right click, dropped files and shortcuts go
    // there, and its overlay is drawn. Without one the window handles full screen and Exit itself
    // and ignores drops. Not owned; must outlive run().
    void setCommands(WindowCommands* commands) { m_commands = commands; }

    // Opens the window and runs events until the window closes or the player quits. False when
    // the window could not be made (`error` says why).
    bool run(Player& player, std::string& error);

    // What the window did, for the pacing tool and tests. With the environment variable
    // VEXEL_WINDOW_STATS set they are printed on stderr once the frame clock has run 10 s (frames
    // entered and presented in those 10 s) and at the end of run().
    struct Figures {
        uint64_t ticks = 0;
        uint64_t presents = 0;
        uint64_t paints = 0;
        uint64_t uploadedRects = 0;
        uint64_t uploadedPixels = 0;
    };
    const Figures& figures() const { return m_figures; }

    // Host
    void startFrameClock(double frameIntervalMilliseconds) override;
    void stopFrameClock() override;
    void setMovieSize(int32_t widthPixels, int32_t heightPixels) override;
    void requestRepaint() override;
    bool askContinueScript(const std::string& message) override;
    const Clock& clock() const override { return m_clock; }
    std::unique_ptr<HostFile> openFile(const std::string& path) override;
    bool hostCommand(std::string_view name, std::string_view argument) override;
    void setCursor(int32_t type) override;
    bool hasKeyboardFocus() const override;
    bool isKeyDown(int32_t virtualKey) const override;
    std::string clipboardText() const override;
    void setClipboardText(const std::string& text) override;
    // zoomRectangle() and setZoomRectangle() below serve both the Host (the player pans a zoomed
    // view) and WindowControls (the context menu's zoom).

    // WindowControls
    WindowPixelRect clientArea() const override;
    bool isFullScreen() const override;
    void setFullScreen(bool fullScreen) override;
    WindowQuality quality() const override { return m_quality; }
    void setQuality(WindowQuality quality) override;
    StageScaleMode scaleMode() const override;
    void setScaleMode(StageScaleMode mode) override;
    Rect zoomRectangle() const override { return m_zoom; }
    void setZoomRectangle(const Rect& rectangle) override;
    bool windowToStage(int32_t x, int32_t y, int32_t& twipsX, int32_t& twipsY) const override;
    bool trapAllKeys() const override { return m_trapAllKeys; }
    void setTrapAllKeys(bool trap) override { m_trapAllKeys = trap; }
    bool showMenu() const override { return m_showMenu; }
    void setShowMenu(bool show) override { m_showMenu = show; }
    void requestQuit() override { m_quitRequested = true; }
    void showMessage(MessageKind kind, const std::string& title, const std::string& text) override;
    void setTitle(const std::string& title) override;
    void repaintAll() override;
    void presentNow() override { paint(); }

    // The stage mode bits beyond the scale mode (alignment, full-screen source switch) and the
    // full-screen source rectangle in stage pixels, as scripts set them.
    void setStageMode(uint32_t stageMode);
    uint32_t stageMode() const { return m_stageMode; }
    void setFullScreenSource(const PixelBox& source);

private:
    SdlHost();

    bool createWindow(std::string& error);
    void handleEvent(const SDL_Event& event);
    void handleWindowEvent(const SDL_WindowEvent& event);
    void runTick();
    void checkScreenSaver();
    void noteStatsTick();

    // Input (sdl_host_input.cpp).
    void handleKeyDown(const SDL_KeyboardEvent& event);
    void handleKeyUp(const SDL_KeyboardEvent& event);
    bool handleShortcut(const SDL_KeyboardEvent& event);
    void handleTextInput(const SDL_TextInputEvent& event);
    void handleMouseMotion(const SDL_MouseMotionEvent& event);
    void handleMouseButton(const SDL_MouseButtonEvent& event, bool down);
    void handleMouseWheel(const SDL_MouseWheelEvent& event);
    void handleDrop(const SDL_DropEvent& event);
    KeyEvent keyEventFor(const SDL_KeyboardEvent& event, bool down) const;
    void windowPixel(int32_t pointX, int32_t pointY, int32_t& pixelX, int32_t& pixelY) const;
    bool stagePoint(int32_t pixelX, int32_t pixelY, int32_t& twipsX, int32_t& twipsY) const;
    void command(WindowCommand command);
    void trace(const std::string& line) const;

    // Painting (sdl_host_paint.cpp).
    void updateMapping();
    void paint();
    void present();
    // A streaming texture of the wanted size; `created` tells that its contents are undefined.
    bool ensureTexture(SDL_Texture*& texture, int32_t& width, int32_t& height, int32_t wantWidth,
                       int32_t wantHeight, bool& created);
    void uploadRect(const WindowPixelRect& rect);
    void paintOverlay();
    // The application's overlay while it is open, else nullptr.
    WindowOverlay* overlay() const;

    SteadyClock m_clock;
    FramePacer m_pacer{m_clock};
    std::string m_title = "Vexel Player";
    WindowCommands* m_commands = nullptr;
    Player* m_player = nullptr;

    // The window.
    int32_t m_stageWidth = 550;
    int32_t m_stageHeight = 400;
    // A movie size that arrived in full screen, applied when full screen is left.
    bool m_sizeChangedInFullScreen = false;
    SDL_Window* m_window = nullptr;
    SDL_Renderer* m_renderer = nullptr;
    bool m_running = false;
    std::atomic<bool> m_quitRequested{false};
    Figures m_figures;
    bool m_traceInput = false;
    // VEXEL_WINDOW_STATS: the figures are printed once the clock has run 10 s, and at the end.
    bool m_printStats = false;
    bool m_statsPrinted = false;
    int64_t m_statsStart = -1;
    uint64_t m_statsFramesAtStart = 0;
    uint64_t m_statsPresentsAtStart = 0;

    // The stage view.
    uint32_t m_stageMode = 0;
    Rect m_zoom = Rect::empty();
    WindowQuality m_quality = WindowQuality::High;
    PixelBox m_fullScreenSource;
    StageMapping m_mapping;
    bool m_mappingStale = true;

    // Painting.
    // Focused text fields blink their caret on the window's clock.
    StagePainter m_stagePainter{&m_clock};
    // The picture on screen and the one being drawn; swapped after each paint.
    OffscreenBitmap m_shown;
    OffscreenBitmap m_drawn;
    SDL_Texture* m_texture = nullptr;
    int32_t m_textureWidth = 0;
    int32_t m_textureHeight = 0;
    SDL_Texture* m_overlayTexture = nullptr;
    int32_t m_overlayWidth = 0;
    int32_t m_overlayHeight = 0;
    std::vector<uint32_t> m_overlayPixels;
    bool m_repaintWanted = true;
    // The whole picture must go to the texture (new texture, new mapping, lost contents).
    bool m_uploadAll = true;
    bool m_presentWanted = true;

    // Input.
    SdlCursors m_cursors;
    DoubleClickDetector m_doubleClick;
    WheelAccumulator m_wheel;
    std::bitset<256> m_keysDown;
    bool m_buttonHeld = false;
    // The screen saver stays away only in full screen while the user was active in the last
    // minute, checked every 101 ticks.
    int64_t m_lastUserInput = 0;
    uint64_t m_ticksSinceSaverCheck = 0;
    bool m_saverHeldOff = false;
    bool m_trapAllKeys = false;
    bool m_showMenu = true;
    // Between the first file of a drop and its end: the further files are ignored.
    bool m_dropTaken = false;
};

} // namespace vexel

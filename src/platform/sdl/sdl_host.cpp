// SdlHost: the window, its event loop, the frame clock and the window controls.
#include "platform/sdl/sdl_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "movie/character_entry.h"
#include "platform/common/floating_point_scope.h"
#include "platform/headless/posix_file.h"
#include "player/player.h"

namespace vexel {

namespace {

// Counts as set when present, non-empty and not starting with '0', so "0" turns a switch off.
bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// The usable area of the display the window is on (or the first display), or nothing.
bool usableBounds(SDL_Window* window, SDL_Rect& bounds) {
    // With no window, or when SDL cannot tell which display the window is on, the first display is
    // used.
    int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) {
        display = 0;
    }
    return SDL_GetDisplayUsableBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0;
}

} // namespace

std::unique_ptr<SdlHost> SdlHost::create(std::string& error) {
    // SDL falls back to drivers that draw nowhere (or onto a console) when there is no desktop
    // session; a window only makes sense on X11 or Wayland unless a driver is asked for by name.
    const auto isSet = [](const char* name) {
        const char* value = SDL_getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    // Checked before SDL_Init, so without a desktop session the video subsystem is never started.
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") && !isSet("SDL_VIDEODRIVER")) {
        error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // A movie player should not keep the screen saver away while it sits in a window.
    SDL_EnableScreenSaver();
    // File drops then arrive as SDL_DROPFILE events, which handleEvent passes to handleDrop.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    return std::unique_ptr<SdlHost>(new SdlHost());
}

// Both diagnostic switches are read once, when the host is made.
SdlHost::SdlHost()
    : m_traceInput(environmentSet("VEXEL_TRACE_INPUT")), m_printStats(environmentSet("VEXEL_WINDOW_STATS")) {}

// Textures go before the renderer that made them and the renderer before its window; SDL_Quit then
// balances the SDL_Init of create().
SdlHost::~SdlHost() {
    stopFrameClock();
    if (m_overlayTexture != nullptr) {
        SDL_DestroyTexture(m_overlayTexture);
    }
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
    // The title is kept so a window created later by createWindow starts with it.
    m_title = title;
    if (m_window != nullptr) {
        SDL_SetWindowTitle(m_window, m_title.c_str());
    }
}

void SdlHost::startFrameClock(double frameIntervalMilliseconds) { m_pacer.start(frameIntervalMilliseconds); }

void SdlHost::stopFrameClock() { m_pacer.stop(); }

void SdlHost::setMovieSize(int32_t widthPixels, int32_t heightPixels) {
    // A movie's rectangle may be empty, negative or absurdly large: the window stays between one
    // pixel and the usable part of the display.
    int32_t width = std::clamp(widthPixels, 1, OffscreenBitmap::kMaxSide);
    // For example, a 0 by -5 movie gives a 1 by 1 window, and a size larger than the usable
    // display area is cut down to that area.
    int32_t height = std::clamp(heightPixels, 1, OffscreenBitmap::kMaxSide);
    SDL_Rect usable{};
    if (usableBounds(m_window, usable)) {
        width = std::min(width, usable.w);
        height = std::min(height, usable.h);
    }
    m_stageWidth = width;
    m_stageHeight = height;
    m_mappingStale = true;
    m_repaintWanted = true;
    if (m_window == nullptr) {
        return;
    }
    if (isFullScreen()) {
        // In full screen the window keeps filling the display; the new stage size is applied by
        // setFullScreen when the window leaves full screen.
        m_sizeChangedInFullScreen = true;
        return;
    }
    SDL_SetWindowSize(m_window, m_stageWidth, m_stageHeight);
}

void SdlHost::requestRepaint() { m_repaintWanted = true; }

bool SdlHost::askContinueScript(const std::string& message) {
    // Button 1 (Stop) answers the return key and 0 (Continue) the escape key; only Stop makes the
    // answer false.
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Stop script"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Continue"},
    };
    const SDL_MessageBoxData data{SDL_MESSAGEBOX_WARNING, m_window, "Vexel Player", message.c_str(),
                                  SDL_arraysize(buttons), buttons, nullptr};
    int chosen = 0;
    // If the box cannot be shown, the script simply continues.
    if (SDL_ShowMessageBox(&data, &chosen) != 0) {
        return true;
    }
    return chosen != 1;
}

std::unique_ptr<HostFile> SdlHost::openFile(const std::string& path) { return PosixFile::open(path); }

bool SdlHost::hostCommand(std::string_view name, std::string_view argument) {
    // Without a command handler every command is reported as unhandled.
    return m_commands != nullptr && m_commands->hostCommand(name, argument);
}

void SdlHost::setCursor(int32_t type) {
    // Cursor requests made before the window exists are dropped, not remembered.
    if (m_window != nullptr) {
        m_cursors.show(type);
    }
}

bool SdlHost::hasKeyboardFocus() const {
    return m_window != nullptr && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool SdlHost::isKeyDown(int32_t virtualKey) const {
    // Only codes 1 to 255 are tracked; anything else reads as up.
    return virtualKey > 0 && virtualKey < 256 && m_keysDown.test(static_cast<size_t>(virtualKey));
}

std::string SdlHost::clipboardText() const {
    if (SDL_HasClipboardText() != SDL_TRUE) {
        return {};
    }
    // SDL hands back its own allocated copy of the text, which is released with SDL_free once
    // copied into the string.
    char* text = SDL_GetClipboardText();
    std::string result = text != nullptr ? text : "";
    SDL_free(text);
    return result;
}

void SdlHost::setClipboardText(const std::string& text) { SDL_SetClipboardText(text.c_str()); }

WindowPixelRect SdlHost::clientArea() const {
    int width = 0;
    int height = 0;
    if (m_renderer != nullptr) {
        // The renderer's output size is in pixels, which can exceed the window's size on high-DPI
        // displays; without a renderer the area is empty.
        SDL_GetRendererOutputSize(m_renderer, &width, &height);
    }
    return WindowPixelRect{0, 0, width, height};
}

bool SdlHost::isFullScreen() const {
    return m_window != nullptr && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlHost::setFullScreen(bool fullScreen) {
    if (m_window == nullptr || fullScreen == isFullScreen()) {
        return;
    }
    // An open overlay is closed before the window changes mode.
    if (WindowOverlay* open = overlay()) {
        open->dismiss();
    }
    // The desktop's full-screen mode on the window's display; SDL remembers the window's place.
    SDL_SetWindowFullscreen(m_window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // A stage size set while in full screen is applied now that the window is back in its normal
    // mode.
    if (!fullScreen && m_sizeChangedInFullScreen) {
        m_sizeChangedInFullScreen = false;
        SDL_SetWindowSize(m_window, m_stageWidth, m_stageHeight);
    }
    trace(fullScreen ? "window: full screen" : "window: windowed");
    repaintAll();
}

void SdlHost::setQuality(WindowQuality quality) {
    m_quality = quality;
    repaintAll();
}

// The scale mode sits in the kStageScaleModeMask bits of the stage mode; setScaleMode replaces
// only those bits and keeps the rest.
StageScaleMode SdlHost::scaleMode() const { return static_cast<StageScaleMode>(m_stageMode & kStageScaleModeMask); }

void SdlHost::setScaleMode(StageScaleMode mode) {
    setStageMode((m_stageMode & ~kStageScaleModeMask) | static_cast<uint32_t>(mode));
}

void SdlHost::setStageMode(uint32_t stageMode) {
    m_stageMode = stageMode;
    repaintAll();
}

void SdlHost::setFullScreenSource(const PixelBox& source) {
    m_fullScreenSource = source;
    repaintAll();
}

void SdlHost::setZoomRectangle(const Rect& rectangle) {
    m_zoom = rectangle;
    repaintAll();
    // The moves of a pan arrive before the next paint: they map through the new view.
    updateMapping();
}

bool SdlHost::windowToStage(int32_t x, int32_t y, int32_t& twipsX, int32_t& twipsY) const {
    const Movie* root = m_player != nullptr ? m_player->rootMovie() : nullptr;
    // Until the root movie exists and its header is parsed, no window point maps to the stage.
    if (root == nullptr || !root->isHeaderParsed()) {
        return false;
    }
    return stagePoint(x, y, twipsX, twipsY);
}

void SdlHost::showMessage(MessageKind kind, const std::string& title, const std::string& text) {
    // Any kind other than Error and Warning shows as information.
    const uint32_t flags = kind == MessageKind::Error     ? SDL_MESSAGEBOX_ERROR
                           : kind == MessageKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                          : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, title.c_str(), text.c_str(), m_window);
}

void SdlHost::repaintAll() {
    // Marks everything stale at once: the view mapping, the picture, its upload as a whole and the
    // present.
    m_mappingStale = true;
    m_repaintWanted = true;
    m_uploadAll = true;
    m_presentWanted = true;
}

bool SdlHost::createWindow(std::string& error) {
    int width = m_stageWidth;
    int height = m_stageHeight;
    SDL_Rect usable{};
    // No window exists yet, so the first display's usable area bounds the initial size.
    if (usableBounds(nullptr, usable)) {
        width = std::min(width, usable.w);
        height = std::min(height, usable.h);
    }
    m_window = SDL_CreateWindow(m_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (m_window == nullptr) {
        error = SDL_GetError();
        return false;
    }
    // Index -1 and no flags let SDL pick the first renderer that works.
    m_renderer = SDL_CreateRenderer(m_window, -1, 0);
    // On failure the window already made stays, and the destructor destroys it.
    if (m_renderer == nullptr) {
        error = SDL_GetError();
        return false;
    }
    // The picture is drawn at the window's pixel size; a stretched full-screen source rectangle
    // is the only scaling the renderer does.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // The arrow is shown up front so the cursor cache starts from a known type.
    m_cursors.show(1);
    repaintAll();
    return true;
}

bool SdlHost::run(Player& player, std::string& error) {
    m_player = &player;
    // The window is made on the first run only and reused by later runs.
    if (m_window == nullptr && !createWindow(error)) {
        m_player = nullptr;
        return false;
    }
    // The hook only clears m_running; the loop notices it after the current handler returns, and
    // run() removes the hook before returning.
    player.setQuitHook([this](PlayerExitStatus) {
        // Tear-down waits until the current entry has returned to the loop.
        m_running = false;
    });
    // A player that has already stopped keeps the loop from running at all.
    m_running = player.exitStatus() == PlayerExitStatus::Running;
    while (m_running && !m_quitRequested) {
        if (WindowOverlay* menu = m_commands != nullptr ? m_commands->overlay() : nullptr) {
            // The overlay is its own texture over the picture: a change of its look only needs
            // a present, and the picture under it is never touched.
            if (menu->takeRepaintRequest()) {
                (void)menu->takeDamagedArea();
                m_presentWanted = true;
            }
        }
        if (m_repaintWanted || m_presentWanted) {
            paint();
        }
        // Sleep until an event comes or the next tick is due.
        SDL_Event event;
        const bool clockRunning = m_pacer.isRunning();
        // The pacer's wait is at least 1 ms and is capped at 60 s here so it fits the int timeout.
        const int timeout = static_cast<int>(std::min<int64_t>(m_pacer.millisecondsUntilNextDeadline(), 60000));
        // SDL_WaitEventTimeout returns 0 both on timeout and on error, so only a failure of the
        // untimed wait ends the loop with an error.
        if ((clockRunning ? SDL_WaitEventTimeout(&event, timeout) : SDL_WaitEvent(&event)) != 0) {
            // Every queued event is handled before onTimer is asked about a tick.
            do {
                handleEvent(event);
            } while (m_running && !m_quitRequested && SDL_PollEvent(&event) != 0);
        } else if (!clockRunning) {
            error = SDL_GetError();
            break;
        }
        // onTimer is asked after every wake, by event or by timeout; a true answer runs the tick
        // at once, and runTick reports it done.
        if (m_running && !m_quitRequested && m_pacer.onTimer()) {
            runTick();
        }
    }
    // The clock is stopped and the hook that captures this host is cleared, so the player no
    // longer calls back into it once run returns.
    stopFrameClock();
    player.setQuitHook({});
    if (m_printStats) {
        std::fprintf(stderr,
                     "window stats: ticks %llu, frames entered %llu, paints %llu, presents %llu, uploaded rects "
                     "%llu, uploaded pixels %llu, ticks dropped %llu\n",
                     static_cast<unsigned long long>(m_figures.ticks),
                     static_cast<unsigned long long>(player.framesEntered()),
                     static_cast<unsigned long long>(m_figures.paints),
                     static_cast<unsigned long long>(m_figures.presents),
                     static_cast<unsigned long long>(m_figures.uploadedRects),
                     static_cast<unsigned long long>(m_figures.uploadedPixels),
                     static_cast<unsigned long long>(m_pacer.ticksDropped()));
    }
    m_player = nullptr;
    // Success means the error text is still empty; inside the loop only a failed untimed wait sets
    // it.
    return error.empty();
}

void SdlHost::noteStatsTick() {
    const int64_t now = m_pacer.nowMilliseconds();
    // The first tick only records the baseline; m_statsStart below zero means none has been taken
    // yet.
    if (m_statsStart < 0) {
        m_statsStart = now;
        m_statsFramesAtStart = m_player->framesEntered();
        m_statsPresentsAtStart = m_figures.presents;
        return;
    }
    constexpr int64_t kStatsSpan = 10000;
    // The summary prints once, on the first tick at least 10 s after the baseline: a baseline at
    // 1000 ms prints on the first tick at or after 11000 ms.
    if (m_statsPrinted || now - m_statsStart < kStatsSpan) {
        return;
    }
    m_statsPrinted = true;
    std::fprintf(stderr, "window stats over %lld ms: frames entered %llu, presents %llu\n",
                 static_cast<long long>(now - m_statsStart),
                 static_cast<unsigned long long>(m_player->framesEntered() - m_statsFramesAtStart),
                 static_cast<unsigned long long>(m_figures.presents - m_statsPresentsAtStart));
    std::fflush(stderr);
}

void SdlHost::checkScreenSaver() {
    constexpr uint64_t kTicksBetweenChecks = 101;
    constexpr int64_t kActiveSpan = 60000;
    // The check runs on every 101st tick, not on each one.
    if (++m_ticksSinceSaverCheck < kTicksBetweenChecks) {
        return;
    }
    m_ticksSinceSaverCheck = 0;
    // The screen saver is held off only in full screen with user input within the last 60 s, and
    // SDL is called only when that answer changes.
    const bool holdOff = isFullScreen() && m_pacer.nowMilliseconds() - m_lastUserInput < kActiveSpan;
    if (holdOff != m_saverHeldOff) {
        m_saverHeldOff = holdOff;
        if (holdOff) {
            SDL_DisableScreenSaver();
        } else {
            SDL_EnableScreenSaver();
        }
    }
}

void SdlHost::runTick() {
    ++m_figures.ticks;
    checkScreenSaver();
    if (m_printStats) {
        noteStatsTick();
    }
    {
        // The player's tick and caret blink both run inside FloatingPointScope; the caret is
        // checked on each tick against its own 400 ms period.
        FloatingPointScope scope;
        m_player->tick();
        if (m_pacer.caretDue()) {
            m_player->caretBlink();
        }
    }
    // tickDone comes last, so the pacer posts the next tick only after this one has finished.
    m_pacer.tickDone();
}

void SdlHost::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    // Only presses, motion and the wheel count as user activity for the screen saver check;
    // releases and text input do not.
    case SDL_KEYDOWN:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
        m_lastUserInput = m_pacer.nowMilliseconds();
        break;
    default:
        break;
    }
    switch (event.type) {
    case SDL_QUIT:
        m_running = false;
        break;
    case SDL_WINDOWEVENT:
        handleWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
        handleKeyDown(event.key);
        break;
    case SDL_KEYUP:
        handleKeyUp(event.key);
        break;
    case SDL_TEXTINPUT:
        handleTextInput(event.text);
        break;
    case SDL_MOUSEMOTION:
        handleMouseMotion(event.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
        handleMouseButton(event.button, true);
        break;
    case SDL_MOUSEBUTTONUP:
        handleMouseButton(event.button, false);
        break;
    case SDL_MOUSEWHEEL:
        handleMouseWheel(event.wheel);
        break;
    case SDL_DROPBEGIN:
        // m_dropTaken is cleared at the start and at the end of each drop, so nothing carries over
        // from one drop to the next.
        m_dropTaken = false;
        break;
    case SDL_DROPFILE:
        handleDrop(event.drop);
        break;
    case SDL_DROPCOMPLETE:
        m_dropTaken = false;
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        // After a render reset the textures' contents may be lost, so everything is redrawn and
        // uploaded.
        repaintAll();
        break;
    default:
        break;
    }
}

void SdlHost::handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        m_running = false;
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // The window's contents were lost: show the picture again, nothing to redraw.
        m_presentWanted = true;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // The view mapping and the whole picture are rebuilt for the new output size; an open
        // overlay is closed rather than moved.
        if (WindowOverlay* open = overlay()) {
            open->dismiss();
        }
        repaintAll();
        break;
    case SDL_WINDOWEVENT_LEAVE:
        // While the button is held the mouse is captured and the player keeps getting moves.
        if (!m_buttonHeld && m_player != nullptr) {
            FloatingPointScope scope;
            m_player->mouseLeft();
            trace("mouse left");
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        if (m_player != nullptr) {
            FloatingPointScope scope;
            m_player->focusChanged(true);
        }
        trace("focus in");
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (WindowOverlay* open = overlay()) {
            open->dismiss();
        }
        // Key and partial-wheel state is dropped, since releases may go to another window while
        // this one is unfocused.
        m_keysDown.reset();
        m_wheel.reset();
        if (m_player != nullptr) {
            FloatingPointScope scope;
            // A held button's capture is released and reported to the player as lost before the
            // focus change itself.
            if (m_buttonHeld) {
                m_buttonHeld = false;
                SDL_CaptureMouse(SDL_FALSE);
                m_player->mouseCaptureLost();
            }
            m_player->focusChanged(false);
        }
        trace("focus out");
        break;
    default:
        break;
    }
}

} // namespace vexel

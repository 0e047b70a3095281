// The application's side of the player window: commands, the menu and the dialogs.
#include "app/window_session.h"

#include <cstring>

#include "display/timeline.h"
#include "app/view_zoom.h"

namespace vexel {
namespace {

constexpr const char* kAboutTitle = "About Vexel Player";
constexpr const char* kNoChooser =
    "No file chooser was found. Install zenity or kdialog, or drop a movie file on the window, or name it "
    "on the command line.";

bool hasArea(const Rect& rect) { return !rect.isEmpty() && rect.width() > 0 && rect.height() > 0; }

} // namespace

// m_hostCommands receives m_launcher and m_menu receives m_painter, so each must already be
// constructed when they are. Without an injected chooser, a DesktopFileChooser is used.
WindowSession::WindowSession(StandaloneApp& app, WindowControls& window, WindowSessionSetup setup)
    : m_app(app),
      m_window(window),
      m_launcher(std::move(setup.commandFolder)),
      m_hostCommands(window, m_launcher),
      m_painter(setup.fontPath),
      m_menu(m_painter),
      m_chooser(setup.chooser ? std::move(setup.chooser) : std::make_unique<DesktopFileChooser>()) {
    // Menu picks, keyboard window commands and the recent-movie slots all end in runCommand.
    m_menu.setCommandHandler([this](int32_t id) { runCommand(id); });
}

bool WindowSession::hostCommand(std::string_view name, std::string_view argument) {
    return m_hostCommands.handle(name, argument);
}

void WindowSession::contextMenuRequested(int32_t x, int32_t y) {
    // The click is kept for kZoomInAtClick, which arrives later when that item is chosen.
    m_clickX = x;
    m_clickY = y;
    m_menu.open(buildContextMenuItems(menuState()), x, y, m_window.clientArea());
}

void WindowSession::fileDropped(const std::string& path) {
    // A projector plays only its own movie.
    if (m_app.isProjector() || path.empty()) {
        return;
    }
    // openPath also refuses when the app does, so a projector is protected twice.
    openPath(path);
}

// WindowCommand values share the MenuCommand id space, so a shortcut runs exactly the same checks
// as its menu item.
void WindowSession::windowCommand(WindowCommand command) { runCommand(static_cast<int32_t>(command)); }

ContextMenuState WindowSession::menuState() {
    ContextMenuState state;
    state.loaded = m_app.isRootMovieLoaded();
    state.complete = m_app.isRootMovieComplete();
    state.zoomed = hasArea(m_window.zoomRectangle());
    state.scaleMode = m_window.scaleMode();
    state.quality = m_window.quality();
    // Without a root movie, the frame and playing fields keep their defaults (as constructed by
    // ContextMenuState).
    if (const Timeline* timeline = rootTimeline()) {
        state.currentFrame = timeline->currentFrame();
        state.frameCount = timeline->frameCount();
        state.playing = timeline->isPlaying();
        state.looping = timeline->hasFlag(Timeline::kFlagLoop);
    }
    state.projector = m_app.isProjector();
    state.fullScreen = m_window.isFullScreen();
    state.showMenu = m_window.showMenu();
    if (!state.projector) {
        // The list file is read on every menu build; a projector's menu gets no recent entries.
        state.recentMovies = m_app.recentMovies();
    }
    state.customization = m_customization;
    return state;
}

void WindowSession::runCommand(int32_t id) {
    // Every command checks the state it needs again: a keyboard shortcut arrives without a menu.
    const ContextMenuState state = menuState();
    // The range checks come before the switch, so custom and recent ids never reach it. A custom
    // item receives its zero-based index.
    if (id >= MenuCommand::kFirstCustom && id <= MenuCommand::kLastCustom) {
        if (m_customItemHandler) {
            m_customItemHandler(static_cast<size_t>(id - MenuCommand::kFirstCustom));
        }
        return;
    }
    if (id >= MenuCommand::kFirstRecentMovie && id <= MenuCommand::kLastRecentMovie) {
        // For example, kFirstRecentMovie + 2 gives slot 2, the third entry. The slot is ignored if
        // the list has shrunk since the menu was shown.
        const size_t slot = static_cast<size_t>(id - MenuCommand::kFirstRecentMovie);
        if (!state.projector && slot < state.recentMovies.size()) {
            openPath(state.recentMovies[slot]);
        }
        return;
    }
    // The timeline is fetched once; commands that need it check it for null.
    Timeline* timeline = rootTimeline();
    switch (id) {
    case MenuCommand::kOpen:
        if (!state.projector) {
            openWithChooser();
        }
        break;
    case MenuCommand::kExit:
        m_window.requestQuit();
        break;
    case MenuCommand::kAbout:
    case MenuCommand::kAboutFromMenu:
        showAbout();
        break;
    case MenuCommand::kCreateProjector:
        if (!state.projector && state.complete) {
            createProjector();
        }
        break;
    case MenuCommand::kToggleFullScreen:
        m_window.setFullScreen(!m_window.isFullScreen());
        break;
    case MenuCommand::kLeaveFullScreen:
        m_window.setFullScreen(false);
        break;
    case MenuCommand::kCloseMovie:
        // Closing needs a complete movie, the same condition the menu uses for offering it.
        if (!state.projector && state.complete) {
            closeMovie();
        }
        break;
    case MenuCommand::kZoomIn:
        if (state.loaded) {
            zoom(kZoomInFactor, false);
        }
        break;
    case MenuCommand::kZoomInAtClick:
        if (state.loaded) {
            zoom(kZoomInFactor, true);
        }
        break;
    case MenuCommand::kZoomOut:
        // Zooming out without a zoom would only ask for more than the whole frame, which
        // zoomedView clears anyway.
        if (state.loaded && state.zoomed) {
            zoom(kZoomOutFactor, false);
        }
        break;
    case MenuCommand::kShowAll:
        if (state.loaded) {
            m_window.setZoomRectangle(Rect::empty());
            // After 100% "Show All" scales the movie to the window again.
            if (m_window.scaleMode() == StageScaleMode::NoScale) {
                m_window.setScaleMode(StageScaleMode::ShowAll);
            }
        }
        break;
    case MenuCommand::kActualSize:
        if (state.loaded) {
            m_window.setZoomRectangle(Rect::empty());
            m_window.setScaleMode(StageScaleMode::NoScale);
        }
        break;
    case MenuCommand::kQualityLow:
        m_window.setQuality(WindowQuality::Low);
        break;
    case MenuCommand::kQualityMedium:
        m_window.setQuality(WindowQuality::Medium);
        break;
    case MenuCommand::kQualityHigh:
        m_window.setQuality(WindowQuality::High);
        break;
    case MenuCommand::kPlay:
        // A single-frame movie has nothing to play or loop.
        if (timeline != nullptr && state.loaded && state.frameCount > 1) {
            if (timeline->isPlaying()) {
                timeline->stop();
            } else {
                timeline->play();
            }
        }
        break;
    case MenuCommand::kLoop:
        if (timeline != nullptr && state.loaded && state.frameCount > 1) {
            if (timeline->hasFlag(Timeline::kFlagLoop)) {
                timeline->clearFlag(Timeline::kFlagLoop);
            } else {
                timeline->setFlag(Timeline::kFlagLoop);
            }
        }
        break;
    case MenuCommand::kRewind:
        if (timeline != nullptr && state.currentFrame > 0) {
            // Frame 0 is the first frame, and gotoAndStop also leaves the timeline stopped.
            timeline->gotoAndStop(0);
            afterTimelineChange();
        }
        break;
    case MenuCommand::kForward:
        // Stepping stops at the last frame: with 10 frames, current frame 9 fails 9 + 1 < 10.
        if (timeline != nullptr && state.loaded && state.currentFrame + 1 < state.frameCount) {
            timeline->nextFrame();
            afterTimelineChange();
        }
        break;
    case MenuCommand::kBack:
        if (timeline != nullptr && state.currentFrame > 0) {
            timeline->prevFrame();
            afterTimelineChange();
        }
        break;
    default:
        // Print and the rest are not offered on this platform.
        break;
    }
}

void WindowSession::openWithChooser() {
    // Every dialog path presents the window before its chooser or message box appears.
    m_window.presentNow();
    if (!m_chooser->isAvailable()) {
        m_window.showMessage(MessageKind::Information, "Open Movie", kNoChooser);
        return;
    }
    if (std::optional<std::string> path = m_chooser->chooseMovieToOpen()) {
        openPath(*path);
    }
}

void WindowSession::openPath(const std::string& path) {
    // A refusal (projector or shut down) changes nothing. Any attempted load, even a failed one,
    // clears the zoom and updates the title before the error is shown.
    if (!m_app.openMovie(path)) {
        return;
    }
    // A zoom belongs to the movie it was made on.
    m_window.setZoomRectangle(Rect::empty());
    m_window.setTitle(m_app.windowTitle());
    m_window.repaintAll();
    if (const std::string problem = m_app.describeLoadProblem(); !problem.empty()) {
        m_window.presentNow();
        m_window.showMessage(MessageKind::Error, "Open Movie", problem);
    }
}

void WindowSession::closeMovie() {
    // A projector refuses to close its movie, and closing it ends the program instead.
    if (!m_app.closeMovie()) {
        m_window.requestQuit();
        return;
    }
    m_window.setZoomRectangle(Rect::empty());
    m_window.setTitle(m_app.windowTitle());
    m_window.repaintAll();
}

void WindowSession::createProjector() {
    m_window.presentNow();
    if (!m_chooser->isAvailable()) {
        m_window.showMessage(MessageKind::Information, "Create Projector", kNoChooser);
        return;
    }
    const std::optional<std::string> target = m_chooser->chooseProjectorTarget();
    if (!target) {
        return;
    }
    const ProjectorWriteOutcome outcome = m_app.createProjector(*target);
    // Success shows no message. A nonzero error is an errno value and is appended through
    // strerror.
    if (outcome.result != ProjectorWriteResult::Written) {
        std::string text = "Cannot write the projector " + *target + ": " + describeProjectorWrite(outcome.result);
        if (outcome.error != 0) {
            text += std::string(" (") + std::strerror(outcome.error) + ")";
        }
        m_window.showMessage(MessageKind::Error, "Create Projector", text + ".");
    }
}

void WindowSession::showAbout() {
    m_window.presentNow();
    // Short lines: message boxes do not wrap on every desktop.
    m_window.showMessage(MessageKind::Information, kAboutTitle,
                         std::string("Vexel Player  (") + kVersionText +
                             ")\n\nPlays interactive vector-animation movies (.qvj files).\n\n"
                             "Right-click the movie for its menu.\nCtrl+O opens a movie, F11 switches full "
                             "screen,\nCtrl+Q quits.");
}

void WindowSession::zoom(int32_t factor16, bool aroundClick) {
    const Movie* movie = m_app.player().rootMovie();
    if (movie == nullptr) {
        return;
    }
    const Rect frame = movie->frameRect();
    const Rect current = m_window.zoomRectangle();
    int32_t twipsX = 0;
    int32_t twipsY = 0;
    Rect zoomed;
    // The click is in window coordinates. When windowToStage cannot map it, the zoom falls back to
    // the view's centre.
    if (aroundClick && m_window.windowToStage(m_clickX, m_clickY, twipsX, twipsY)) {
        zoomed = zoomedView(current, frame, factor16, twipsX, twipsY);
    } else {
        zoomed = zoomedViewAroundCentre(current, frame, factor16);
    }
    // An empty result clears the zoom, which happens once the new view would cover the whole
    // frame.
    m_window.setZoomRectangle(zoomed);
}

Timeline* WindowSession::rootTimeline() {
    Movie* root = m_app.player().rootMovie();
    if (root == nullptr) {
        return nullptr;
    }
    // Only level 0's timeline is returned, and only while a root movie exists.
    return m_app.player().stage().levelTimeline(0);
}

// A stepped timeline is stopped, so the window is repainted to show the new frame.
void WindowSession::afterTimelineChange() { m_window.repaintAll(); }

} // namespace vexel

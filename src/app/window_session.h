// WindowSession: the application's side of the player window. It receives what the window hands
// up (host commands from movies, the right click, dropped files, keyboard shortcuts), owns the
// context menu and runs the commands its items send, and acts through the StandaloneApp (movies,
// the recent list, projectors) and the window's WindowControls (full screen, quality, zoom, quit,
// message boxes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/context_menu.h"
#include "app/exec_launcher.h"
#include "app/host_commands.h"
#include "app/menu_painter.h"
#include "app/open_dialog.h"
#include "app/standalone_app.h"
#include "player/window_overlay.h"

namespace vexel {

struct WindowSessionSetup {
    // The folder "exec" takes programs from; empty refuses every "exec".
    std::string commandFolder;
    // The menu's font; empty finds DejaVu Sans.
    std::string fontPath;
    // The file chooser of Open and Create Projector; nullptr uses the desktop's.
    std::unique_ptr<FileChooser> chooser;
};

class WindowSession final : public WindowCommands {
public:
    static constexpr const char* kVersionText = "10,0,45,2";

    WindowSession(StandaloneApp& app, WindowControls& window, WindowSessionSetup setup);
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // The movie's own context-menu items and hidden built-in items, and who hears when one of
    // its items is chosen (with the item's number).
    void setMenuCustomization(MenuCustomization customization) { m_customization = std::move(customization); }
    void setCustomItemHandler(std::function<void(size_t index)> handler) { m_customItemHandler = std::move(handler); }

    // Runs a command of the menu or the window by its id; disabled ones do nothing.
    void runCommand(int32_t commandId);

    // The state the menu's items are built from, now.
    ContextMenuState menuState();

    ContextMenu& contextMenu() { return m_menu; }
    const HostCommands& hostCommands() const { return m_hostCommands; }

    // WindowCommands
    bool hostCommand(std::string_view name, std::string_view argument) override;
    void contextMenuRequested(int32_t x, int32_t y) override;
    void fileDropped(const std::string& path) override;
    void windowCommand(WindowCommand command) override;
    WindowOverlay* overlay() override { return &m_menu; }

private:
    void openWithChooser();
    void openPath(const std::string& path);
    void closeMovie();
    void createProjector();
    void showAbout();
    void zoom(int32_t factor16, bool aroundClick);
    // The root timeline, or nullptr without a movie.
    Timeline* rootTimeline();
    void afterTimelineChange();

    StandaloneApp& m_app;
    WindowControls& m_window;
    ExecLauncher m_launcher;
    HostCommands m_hostCommands;
    MenuPainter m_painter;
    ContextMenu m_menu;
    std::unique_ptr<FileChooser> m_chooser;
    MenuCustomization m_customization;
    std::function<void(size_t)> m_customItemHandler;
    // Where the right click that opened the menu was, in window pixels.
    int32_t m_clickX = 0;
    int32_t m_clickY = 0;
};

} // namespace vexel

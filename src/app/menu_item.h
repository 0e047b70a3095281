// The items of the player's context menu, the state they are built from, and the command ids
// they send (the numbers of the player's command table).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/window_overlay.h"

namespace vexel {

namespace MenuCommand {
constexpr int32_t kNone = 0;
constexpr int32_t kOpen = 20002;
constexpr int32_t kExit = 20007;
constexpr int32_t kAbout = 20017;
constexpr int32_t kRewind = 20025;
constexpr int32_t kZoomOut = 20030;
constexpr int32_t kZoomIn = 20033;
constexpr int32_t kShowAll = 20034;
constexpr int32_t kQualityLow = 20035;
constexpr int32_t kQualityMedium = 20036;
constexpr int32_t kQualityHigh = 20037;
constexpr int32_t kPlay = 20039;
constexpr int32_t kForward = 20040;
constexpr int32_t kBack = 20041;
constexpr int32_t kZoomInAtClick = 20042;
constexpr int32_t kLoop = 20043;
constexpr int32_t kAboutFromMenu = 20044;
constexpr int32_t kActualSize = 20046;
constexpr int32_t kCreateProjector = 20047;
constexpr int32_t kToggleFullScreen = 20048;
constexpr int32_t kLeaveFullScreen = 20050;
constexpr int32_t kCloseMovie = 20051;
constexpr int32_t kPrint = 20054;
constexpr int32_t kFirstCustom = 20059;
constexpr int32_t kLastCustom = 20088;
constexpr int32_t kFirstRecentMovie = 20092;
constexpr int32_t kLastRecentMovie = 20100;
} // namespace MenuCommand

struct MenuItem {
    // A Submenu item opens the items in `submenu` beside it instead of sending a command.
    enum class Kind { Command, Separator, Submenu };
    Kind kind = Kind::Command;
    int32_t id = MenuCommand::kNone;
    std::string label;
    // Shown at the right edge ("Ctrl+O").
    std::string shortcut;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> submenu;

    static MenuItem separator() { return MenuItem{Kind::Separator, MenuCommand::kNone, {}, {}, false, false, {}}; }
    bool isSelectable() const { return kind != Kind::Separator && enabled; }
    bool opensSubmenu() const { return kind == Kind::Submenu && enabled && !submenu.empty(); }
};

// The item with command `id`, searched in submenus too; nullptr when there is none.
const MenuItem* findMenuItem(const std::vector<MenuItem>& items, int32_t id);

// An item a movie adds to its context menu.
struct CustomMenuItem {
    std::string caption;
    bool enabled = true;
    bool checked = false;
    bool visible = true;
    bool separatorBefore = false;
};

// Which groups of built-in items the movie keeps (a movie's context-menu object can hide them).
struct BuiltInMenuItems {
    bool zoom = true;
    bool quality = true;
    bool play = true;
    bool loop = true;
    bool rewind = true;
    bool forwardAndBack = true;
    bool print = true;
};

struct MenuCustomization {
    BuiltInMenuItems builtIn;
    std::vector<CustomMenuItem> items;
};

// At most this many custom items (ids 20059..20088).
constexpr size_t kMaxCustomMenuItems = MenuCommand::kLastCustom - MenuCommand::kFirstCustom + 1;

// True when a movie may not use `caption` for a custom item: a case-insensitive prefix of one of
// the built-in item names, or text starting with "Print." or "Settings.".
bool isReservedMenuCaption(const std::string& caption);

// Everything the menu's items depend on when it opens.
struct ContextMenuState {
    // The root movie has no error and its header is parsed.
    bool loaded = false;
    // The root movie is completely loaded.
    bool complete = false;
    bool zoomed = false;
    StageScaleMode scaleMode = StageScaleMode::ShowAll;
    WindowQuality quality = WindowQuality::High;
    // Root timeline: current frame (0-based, -1 before the first), frame count, play and loop.
    int32_t currentFrame = -1;
    int32_t frameCount = 0;
    bool playing = false;
    bool looping = false;
    bool projector = false;
    bool fullScreen = false;
    // Cleared by the "showmenu" host command: the reduced menu.
    bool showMenu = true;
    std::vector<std::string> recentMovies;
    MenuCustomization customization;
};

// The items of the context menu for `state`, in order, enabled and checked.
std::vector<MenuItem> buildContextMenuItems(const ContextMenuState& state);

} // namespace vexel

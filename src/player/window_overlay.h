// The seam between the player's window and the application's menus and commands, free of any
// window-system header:
//
// - WindowOverlay: something the window draws over its picture and that takes the input while it
//   is open (the context menu). The window owns no overlay; it asks WindowCommands::overlay().
// - WindowControls: what the menu, the host commands and the window commands ask of the window
//   (full screen, quality, scale mode and zoom, key trapping, quit, message boxes). The window
//   implements it.
// - WindowCommands: what the window hands up to the application (host commands from movies, the
//   right click, dropped files, keyboard shortcuts). The application implements it.
//
// All calls happen on the window thread. Coordinates are window pixels: the same pixels the window
// presents (on a HiDPI display the window converts points to pixels before calling).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/rect.h"

namespace vexel {

// A rectangle of window pixels.
struct WindowPixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    constexpr bool contains(int32_t px, int32_t py) const {
        return px >= x && py >= y && static_cast<int64_t>(px) < static_cast<int64_t>(x) + width &&
               static_cast<int64_t>(py) < static_cast<int64_t>(y) + height;
    }
    friend constexpr bool operator==(const WindowPixelRect&, const WindowPixelRect&) = default;
};

// Pixels an overlay paints into: BGRA premultiplied (byte order B, G, R, A), rows top-down.
// Pixel (0, 0) of the buffer is window pixel (originX, originY), so the window may hand over a
// buffer that covers only the overlay's bounds, or the whole window (origin 0, 0).
struct OverlayCanvas {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t strideBytes = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

enum class OverlayButton { Left, Middle, Right };

// The keys an overlay understands; the window translates its key events into these (Other for
// everything else, with the typed character when there is one).
enum class OverlayKey { Up, Down, Left, Right, Home, End, PageUp, PageDown, Enter, Space, Escape, Tab, Other };

class WindowOverlay {
public:
    virtual ~WindowOverlay() = default;

    // While open the window paints the overlay on every present and sends it the input below.
    virtual bool isOpen() const = 0;
    // The window pixels the overlay covers while open (inside the window).
    virtual WindowPixelRect bounds() const = 0;
    // Paints the overlay over the picture. The canvas already holds what the window shows at those
    // pixels; the overlay paints only inside bounds() and clips to the canvas.
    virtual void paint(const OverlayCanvas& canvas) = 0;

    // Input while open. Each returns true when the overlay consumed the event; the window then
    // does not pass it to the player. An open menu is modal: it consumes every button press
    // (a press outside closes it) and every key press. While an overlay is open the window also
    // drops text input (characters) instead of giving it to the player.
    virtual bool mouseMove(int32_t x, int32_t y) = 0;
    virtual bool mouseButtonDown(int32_t x, int32_t y, OverlayButton button) = 0;
    virtual bool mouseButtonUp(int32_t x, int32_t y, OverlayButton button) = 0;
    // `character` is the Unicode character the key types (for access letters), 0 when none.
    virtual bool keyDown(OverlayKey key, char32_t character) = 0;

    // Closes without choosing anything. The window calls it when it loses the focus, changes
    // size or enters or leaves full screen.
    virtual void dismiss() = 0;

    // True once after the overlay's look changed (opened, hover moved, closed): the window then
    // repaints the area the overlay covered (takeDamagedArea) and presents.
    virtual bool takeRepaintRequest() = 0;
    // The window pixels to repaint from the stage picture since the last call: the union of the
    // bounds the overlay had while it changed (also after it closed). Width 0 when none.
    virtual WindowPixelRect takeDamagedArea() = 0;
};

// Rendering quality levels the window offers (the stage quality; Best is high quality with
// smoothing, set only by movies).
enum class WindowQuality { Low = 0, Medium = 1, High = 2, Best = 3 };

// Scale modes of the stage mapping (the low four bits of the stage mode).
enum class StageScaleMode { ShowAll = 0, NoBorder = 1, ExactFit = 2, NoScale = 3 };

enum class MessageKind { Information, Warning, Error };

class WindowControls {
public:
    virtual ~WindowControls() = default;

    // The window's drawing area in window pixels (x = y = 0): menus open inside it.
    virtual WindowPixelRect clientArea() const = 0;

    // Full screen: entering and leaving repaint everything and tell the movie; setting the
    // current state again does nothing.
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;

    // Rendering quality. Setting it switches automatic quality off, recomputes the stage mapping
    // and repaints everything.
    virtual WindowQuality quality() const = 0;
    virtual void setQuality(WindowQuality quality) = 0;

    // The stage's scale mode. Setting it recomputes the stage mapping and repaints everything.
    virtual StageScaleMode scaleMode() const = 0;
    virtual void setScaleMode(StageScaleMode mode) = 0;

    // The zoom rectangle (twips): the part of the stage the window shows. Rect::empty() when
    // there is none (the root movie's frame rectangle is shown). Setting it recomputes the stage
    // mapping and repaints everything; the caller has already clamped it (no zero or negative
    // extent is ever set).
    virtual Rect zoomRectangle() const = 0;
    virtual void setZoomRectangle(const Rect& rectangle) = 0;
    // The inverse stage mapping: the stage point (twips) shown at window pixel (x, y). False
    // when no movie is shown.
    virtual bool windowToStage(int32_t x, int32_t y, int32_t& twipsX, int32_t& twipsY) const = 0;

    // Trap-all-keys: while set the window's keyboard shortcuts (Ctrl+O, Ctrl+Q, F11, ...) are
    // not taken and every key goes to the movie, Ctrl+Z included as a plain character.
    virtual bool trapAllKeys() const = 0;
    virtual void setTrapAllKeys(bool trap) = 0;

    // The show-menu flag ("showmenu"): cleared, the context menu is reduced to the items a
    // movie cannot do without (see the context menu). Initially set. The window has no menu bar,
    // so it only stores the flag.
    virtual bool showMenu() const = 0;
    virtual void setShowMenu(bool show) = 0;

    // Asks the window to close. Never tears anything down here: the window sets a flag its
    // event loop checks after the current entry (script, tick, paint, input) has returned, then
    // leaves the loop; shutdown follows in its order.
    virtual void requestQuit() = 0;

    // A modal message box with one OK button (About, failures of window commands).
    virtual void showMessage(MessageKind kind, const std::string& title, const std::string& text) = 0;

    // The window title (the movie's file name).
    virtual void setTitle(const std::string& title) = 0;

    // Repaints the whole window from the stage picture (after Close movie the stage is empty and
    // shows white).
    virtual void repaintAll() = 0;

    // Paints and presents now what is due (a menu that just closed), before a modal dialog or a
    // file chooser blocks the window thread. A window that always presents before it blocks may
    // keep this default.
    virtual void presentNow() {}
};

// Commands of the player window, numbered as the application's command table numbers them.
enum class WindowCommand : int32_t {
    Open = 20002,
    Exit = 20007,
    About = 20017,
    CreateProjector = 20047,
    ToggleFullScreen = 20048,
    LeaveFullScreen = 20050,
    CloseMovie = 20051,
};

class WindowCommands {
public:
    virtual ~WindowCommands() = default;

    // A host command from a movie: the name after "TKCommand:" and the argument text. True when
    // handled; unhandled ones are dropped (never loaded as URLs). The window forwards
    // Host::hostCommand here.
    virtual bool hostCommand(std::string_view name, std::string_view argument) = 0;

    // The right button went down at window pixel (x, y), after the player had its right-button
    // handling: opens the context menu there (overlay() is then open).
    virtual void contextMenuRequested(int32_t x, int32_t y) = 0;

    // A file was dropped on the window (the first file only; a UTF-8 path). Ignored by a
    // projector.
    virtual void fileDropped(const std::string& path) = 0;

    // A keyboard shortcut of the window (Ctrl+O Open, Ctrl+Q Exit, F11 toggle and Escape leave
    // full screen, ...). Commands that are disabled in the current state are ignored. May open a
    // modal dialog and return after it closes.
    virtual void windowCommand(WindowCommand command) = 0;

    // The overlay the window draws and routes input to while it is open; nullptr when none.
    virtual WindowOverlay* overlay() = 0;
};

} // namespace vexel

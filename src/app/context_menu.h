// ContextMenu: the menu a right click opens over the stage, drawn by the player itself since the
// window has no native menus. It behaves like a desktop pop-up menu: the pointer highlights
// items and opens submenus beside them, a click (or releasing a button dragged onto an item)
// chooses one, a press outside closes everything; the keyboard moves the highlight (up, down,
// home, end, the first letter of an item), opens a submenu (right, Enter), goes back (left,
// Escape) and chooses (Enter, Space). It is modal while open: it consumes all input.
#pragma once

#include <functional>
#include <vector>

#include "app/menu_item.h"
#include "app/menu_painter.h"
#include "player/window_overlay.h"

namespace vexel {

class ContextMenu final : public WindowOverlay {
public:
    // Receives the chosen item's command id, after the menu has closed.
    using CommandHandler = std::function<void(int32_t commandId)>;

    explicit ContextMenu(MenuPainter& painter) : m_painter(painter) {}

    void setCommandHandler(CommandHandler handler) { m_handler = std::move(handler); }

    // Opens the menu with its corner at window pixel (x, y), kept inside `area`. An empty item
    // list opens nothing.
    void open(std::vector<MenuItem> items, int32_t x, int32_t y, const WindowPixelRect& area);

    // The open menus: 0 is the top menu, each further one a submenu of the one before. items()
    // and layout() need an open level.
    size_t openLevels() const { return m_levels.size(); }
    const std::vector<MenuItem>& items(size_t level = 0) const { return m_levels.at(level).items; }
    const MenuLayout& layout(size_t level = 0) const { return m_levels.at(level).layout; }
    // Index of the highlighted item of a level, -1 when none (or the level is not open).
    int32_t highlighted(size_t level = 0) const {
        return level < m_levels.size() ? m_levels[level].highlighted : -1;
    }

    // WindowOverlay
    bool isOpen() const override { return !m_levels.empty(); }
    WindowPixelRect bounds() const override;
    void paint(const OverlayCanvas& canvas) override;
    bool mouseMove(int32_t x, int32_t y) override;
    bool mouseButtonDown(int32_t x, int32_t y, OverlayButton button) override;
    bool mouseButtonUp(int32_t x, int32_t y, OverlayButton button) override;
    bool keyDown(OverlayKey key, char32_t character) override;
    void dismiss() override;
    bool takeRepaintRequest() override;
    WindowPixelRect takeDamagedArea() override;

private:
    struct Level {
        std::vector<MenuItem> items;
        MenuLayout layout;
        int32_t highlighted = -1;
        // The item of the level before that opened this one (-1 for the top menu).
        int32_t parentIndex = -1;
    };

    // The deepest level with a row at (x, y) and that row; level -1 when none.
    std::pair<int32_t, int32_t> hit(int32_t x, int32_t y) const;
    bool insideAnyLevel(int32_t x, int32_t y) const;
    void setHighlight(size_t level, int32_t index);
    // Opens the submenu of the highlighted item of `level` (closing deeper ones).
    void openSubmenu(size_t level);
    void closeLevelsAbove(size_t level);
    // The next selectable item of a level from `start` in `step` direction, wrapping; -1 if none.
    int32_t nextSelectable(const Level& level, int32_t start, int32_t step) const;
    int32_t nextStartingWith(const Level& level, char32_t character) const;
    void choose(size_t level, int32_t index);
    void closeAll();
    void damage();

    MenuPainter& m_painter;
    CommandHandler m_handler;
    std::vector<Level> m_levels;
    WindowPixelRect m_area;
    int32_t m_openX = 0;
    int32_t m_openY = 0;
    // A release chooses only after the pointer moved or a button went down in the open menu, so
    // the release of the click that opened it does not choose the item under the pointer.
    bool m_pointerMoved = false;
    bool m_pressedInside = false;
    bool m_repaintWanted = false;
    WindowPixelRect m_damaged;
};

} // namespace vexel

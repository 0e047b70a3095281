// MenuPainter: lays out and draws the context menu like a desktop menu, into BGRA premultiplied
// window pixels: a light panel with a border, one row per item, a highlighted row, separators,
// check marks, shortcut texts at the right and disabled items in grey. Text is DejaVu Sans drawn
// through FreeType; without the font the menu still lays out (at an estimated width) and works,
// only without text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu_item.h"
#include "player/window_overlay.h"

namespace vexel {

struct MenuLayout {
    // The whole menu, border included, in window pixels.
    WindowPixelRect bounds;
    // One row per item, in item order.
    std::vector<WindowPixelRect> rows;
    // The texts after elision, one per item.
    std::vector<std::string> labels;
    // Where rows show: all of them, unless the menu is taller than the window; then the rows
    // scroll inside the viewport (moved up by scrollOffset) between two arrow strips.
    WindowPixelRect viewport;
    int32_t contentHeight = 0;
    int32_t scrollOffset = 0;

    bool scrolls() const { return contentHeight > viewport.height; }
};

class MenuPainter {
public:
    static constexpr int32_t kFontPixelSize = 13;
    static constexpr int32_t kItemHeight = 22;
    static constexpr int32_t kSeparatorHeight = 7;
    static constexpr int32_t kBorder = 1;
    static constexpr int32_t kVerticalPadding = 3;
    static constexpr int32_t kCheckColumn = 26;
    static constexpr int32_t kShortcutGap = 32;
    static constexpr int32_t kRightPadding = 14;
    static constexpr int32_t kMinimumWidth = 180;
    static constexpr int32_t kMaximumLabelWidth = 420;
    // Width of a submenu's arrow.
    static constexpr int32_t kArrowWidth = 5;
    // Height of the strips with the scroll arrows of a menu taller than the window.
    static constexpr int32_t kScrollArrowHeight = 12;

    // Colours as B, G, R, A bytes in a little-endian word (0xAARRGGBB), all opaque.
    static constexpr uint32_t kBackground = 0xFFF6F5F4;
    static constexpr uint32_t kBorderColour = 0xFF9A9996;
    static constexpr uint32_t kHighlight = 0xFF3584E4;
    static constexpr uint32_t kText = 0xFF241F31;
    static constexpr uint32_t kHighlightText = 0xFFFFFFFF;
    static constexpr uint32_t kDisabledText = 0xFF9A9996;
    static constexpr uint32_t kSeparatorColour = 0xFFDEDDDA;

    // Loads the font at `fontPath`, or DejaVu Sans from the usual places when empty.
    explicit MenuPainter(const std::string& fontPath = {});
    ~MenuPainter();
    MenuPainter(const MenuPainter&) = delete;
    MenuPainter& operator=(const MenuPainter&) = delete;

    // The first DejaVu Sans file found in the usual font folders; empty when none.
    static std::string findDefaultFont();
    bool hasFont() const;

    // Advance width of a UTF-8 text in pixels.
    int32_t textWidth(std::string_view text);

    // Places the menu with its top-left corner at the anchor, moved left or up (and at last
    // clamped) so that it stays inside `area`.
    MenuLayout layout(const std::vector<MenuItem>& items, int32_t anchorX, int32_t anchorY,
                      const WindowPixelRect& area);

    // Places a submenu beside `row` of its parent menu (right of it, or left when the window
    // has no room there), its first row level with `row`, kept inside `area`.
    MenuLayout submenuLayout(const std::vector<MenuItem>& items, const WindowPixelRect& parentBounds,
                             const WindowPixelRect& row, const WindowPixelRect& area);

    // Scrolls a menu's rows by `pixels` (positive: towards the end), within its content.
    static void scrollBy(MenuLayout& layout, const std::vector<MenuItem>& items, int32_t pixels);
    // Scrolls just enough to show row `index` whole.
    static void scrollToShow(MenuLayout& layout, const std::vector<MenuItem>& items, size_t index);

    // Draws the menu; `highlighted` is the index of the highlighted item, -1 for none.
    void paint(const OverlayCanvas& canvas, const MenuLayout& layout, const std::vector<MenuItem>& items,
               int32_t highlighted);

private:
    class Font;

    std::string elided(const std::string& text, int32_t maxWidth);
    // The labels, width and height of a menu, and its rows placed at (x, y).
    MenuLayout measure(const std::vector<MenuItem>& items);
    static void place(MenuLayout& layout, const std::vector<MenuItem>& items, int32_t x, int32_t y);
    static void fitHeight(MenuLayout& layout, const WindowPixelRect& area);

    std::unique_ptr<Font> m_font;
};

} // namespace vexel

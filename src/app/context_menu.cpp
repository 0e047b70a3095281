// The context menu's behaviour: levels of open menus, hover, clicks, keys and scrolling.
#include "app/context_menu.h"

#include <algorithm>
#include <utility>

#include "base/text.h"

namespace vexel {
namespace {

// An empty rectangle (non-positive width or height) is the identity, so uniting from a default
// WindowPixelRect builds a bounding box. Example: {0,0,10,10} and {20,5,10,10} give {0,0,30,15}.
WindowPixelRect unite(const WindowPixelRect& a, const WindowPixelRect& b) {
    if (a.width <= 0 || a.height <= 0) {
        return b;
    }
    if (b.width <= 0 || b.height <= 0) {
        return a;
    }
    const int32_t left = std::min(a.x, b.x);
    const int32_t top = std::min(a.y, b.y);
    const int32_t right = std::max(a.x + a.width, b.x + b.width);
    const int32_t bottom = std::max(a.y + a.height, b.y + b.height);
    return WindowPixelRect{left, top, right - left, bottom - top};
}

// Only ASCII letters are folded; any other character must match exactly.
char32_t foldedAscii(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

} // namespace

// An already open menu is closed first, which adds its area to the damage. With no items the menu
// stays closed.
void ContextMenu::open(std::vector<MenuItem> items, int32_t x, int32_t y, const WindowPixelRect& area) {
    if (isOpen()) {
        closeAll();
    }
    if (items.empty()) {
        return;
    }
    Level level;
    // The layout is computed before the items are moved into the level.
    level.layout = m_painter.layout(items, x, y, area);
    level.items = std::move(items);
    m_levels.push_back(std::move(level));
    m_area = area;
    m_openX = x;
    m_openY = y;
    m_pointerMoved = false;
    m_pressedInside = false;
    damage();
}

WindowPixelRect ContextMenu::bounds() const {
    WindowPixelRect all;
    for (const Level& level : m_levels) {
        all = unite(all, level.layout.bounds);
    }
    return all;
}

void ContextMenu::paint(const OverlayCanvas& canvas) {
    for (const Level& level : m_levels) {
        m_painter.paint(canvas, level.layout, level.items, level.highlighted);
    }
}

bool ContextMenu::mouseMove(int32_t x, int32_t y) {
    if (!isOpen()) {
        return false;
    }
    // Once the pointer leaves the opening point, a later release may choose an item.
    if (x != m_openX || y != m_openY) {
        m_pointerMoved = true;
    }
    const auto [level, index] = hit(x, y);
    if (level < 0) {
        // Off the menus a desktop menu keeps its open submenus; only a command's highlight goes.
        Level& deepest = m_levels.back();
        // A highlighted submenu item stays highlighted, so its open submenu keeps a visible
        // parent.
        if (deepest.highlighted >= 0 && !deepest.items[static_cast<size_t>(deepest.highlighted)].opensSubmenu()) {
            setHighlight(m_levels.size() - 1, -1);
        }
        return true;
    }
    const size_t at = static_cast<size_t>(level);
    MenuLayout& layout = m_levels[at].layout;
    // A scroll strip is the part of a level's bounds that is outside every hittable row. The
    // strips sit above and below the viewport.
    if (index < 0 && layout.scrolls()) {
        // Over a scroll strip: one row further each time the pointer moves there.
        if (y < layout.viewport.y) {
            MenuPainter::scrollBy(layout, m_levels[at].items, -MenuPainter::kItemHeight);
            damage();
        } else if (y >= layout.viewport.y + layout.viewport.height) {
            MenuPainter::scrollBy(layout, m_levels[at].items, MenuPainter::kItemHeight);
            damage();
        }
    }
    // A separator or disabled item under the pointer clears the highlight rather than keeping the
    // old one.
    const bool selectable = index >= 0 && m_levels[at].items[static_cast<size_t>(index)].isSelectable();
    setHighlight(at, selectable ? index : -1);
    if (selectable && m_levels[at].items[static_cast<size_t>(index)].opensSubmenu()) {
        // The submenu is rebuilt only when a different item's submenu is open, or none is. Moving
        // within the same row keeps it.
        if (m_levels.size() <= at + 1 || m_levels[at + 1].parentIndex != index) {
            openSubmenu(at);
        }
    } else {
        // Leaving a submenu item for a command or a strip closes every deeper level.
        closeLevelsAbove(at);
    }
    return true;
}

bool ContextMenu::mouseButtonDown(int32_t x, int32_t y, OverlayButton) {
    if (!isOpen()) {
        return false;
    }
    // A press outside every level closes the menu and still consumes the press.
    if (!insideAnyLevel(x, y)) {
        closeAll();
        return true;
    }
    m_pressedInside = true;
    // The press is handled like a move, so the highlight and any submenu follow the press point.
    mouseMove(x, y);
    return true;
}

bool ContextMenu::mouseButtonUp(int32_t x, int32_t y, OverlayButton) {
    if (!isOpen()) {
        return false;
    }
    if (x != m_openX || y != m_openY) {
        m_pointerMoved = true;
    }
    const auto [level, index] = hit(x, y);
    // Example: a right click at (100,100) opens the menu there. Its release at (100,100), with no
    // press inside and no movement, chooses nothing.
    if (level >= 0 && index >= 0 && (m_pressedInside || m_pointerMoved)) {
        const MenuItem& item = m_levels[static_cast<size_t>(level)].items[static_cast<size_t>(index)];
        // Releasing over a submenu item does nothing more; only commands are chosen.
        if (item.isSelectable() && item.kind == MenuItem::Kind::Command) {
            choose(static_cast<size_t>(level), index);
        }
    }
    return true;
}

bool ContextMenu::keyDown(OverlayKey key, char32_t character) {
    if (!isOpen()) {
        return false;
    }
    // Keys act only on the deepest open level.
    const size_t depth = m_levels.size() - 1;
    Level& level = m_levels.back();
    const int32_t count = static_cast<int32_t>(level.items.size());
    switch (key) {
    case OverlayKey::Escape:
    case OverlayKey::Left:
        // Left and Escape close only the deepest submenu. At the top menu Left does nothing and
        // Escape closes everything.
        if (depth > 0) {
            closeLevelsAbove(depth - 1);
        } else if (key == OverlayKey::Escape) {
            closeAll();
        }
        break;
    case OverlayKey::Down:
        // With nothing highlighted Down starts at item 0; otherwise it starts after the highlight.
        // nextSelectable wraps past the end.
        setHighlight(depth, nextSelectable(level, level.highlighted < 0 ? 0 : level.highlighted + 1, 1));
        break;
    case OverlayKey::Up:
        setHighlight(depth, nextSelectable(level, level.highlighted < 0 ? count - 1 : level.highlighted - 1, -1));
        break;
    case OverlayKey::Home:
    case OverlayKey::PageUp:
        setHighlight(depth, nextSelectable(level, 0, 1));
        break;
    case OverlayKey::End:
    case OverlayKey::PageDown:
        setHighlight(depth, nextSelectable(level, count - 1, -1));
        break;
    case OverlayKey::Right:
    case OverlayKey::Enter:
    case OverlayKey::Space:
        if (level.highlighted >= 0) {
            const MenuItem& item = level.items[static_cast<size_t>(level.highlighted)];
            if (item.opensSubmenu()) {
                // Opens the highlighted item's submenu and highlights its first selectable item,
                // so the keyboard continues inside it.
                openSubmenu(depth);
                Level& submenu = m_levels.back();
                setHighlight(m_levels.size() - 1, nextSelectable(submenu, 0, 1));
            } else if (key != OverlayKey::Right && item.kind == MenuItem::Kind::Command) {
                choose(depth, level.highlighted);
            }
        }
        break;
    case OverlayKey::Other:
        if (character != 0) {
            // The highlight changes only when some item matches the typed character.
            if (int32_t index = nextStartingWith(level, character); index >= 0) {
                setHighlight(depth, index);
            }
        }
        break;
    case OverlayKey::Tab:
        break;
    }
    return true;
}

void ContextMenu::dismiss() {
    if (isOpen()) {
        closeAll();
    }
}

// Returns the flag and resets it, so each repaint request is reported once.
bool ContextMenu::takeRepaintRequest() { return std::exchange(m_repaintWanted, false); }

WindowPixelRect ContextMenu::takeDamagedArea() { return std::exchange(m_damaged, WindowPixelRect{}); }

std::pair<int32_t, int32_t> ContextMenu::hit(int32_t x, int32_t y) const {
    // Searches from the deepest level down, so a submenu that overlaps its parent takes the hit.
    for (size_t level = m_levels.size(); level-- > 0;) {
        const MenuLayout& layout = m_levels[level].layout;
        if (!layout.bounds.contains(x, y)) {
            continue;
        }
        for (size_t i = 0; i < layout.rows.size(); ++i) {
            // Rows scrolled out of the viewport cannot be hit.
            if (layout.rows[i].contains(x, y) && layout.viewport.contains(x, y)) {
                return {static_cast<int32_t>(level), static_cast<int32_t>(i)};
            }
        }
        // Inside a level but on no visible row (a scroll strip or the border): the level with
        // index -1.
        return {static_cast<int32_t>(level), -1};
    }
    return {-1, -1};
}

bool ContextMenu::insideAnyLevel(int32_t x, int32_t y) const {
    for (const Level& level : m_levels) {
        if (level.layout.bounds.contains(x, y)) {
            return true;
        }
    }
    return false;
}

void ContextMenu::setHighlight(size_t level, int32_t index) {
    // Nothing happens when the highlight is unchanged. Otherwise the new item is scrolled into
    // view and the menu is damaged.
    if (m_levels[level].highlighted != index) {
        m_levels[level].highlighted = index;
        if (index >= 0) {
            MenuPainter::scrollToShow(m_levels[level].layout, m_levels[level].items, static_cast<size_t>(index));
        }
        damage();
    }
}

void ContextMenu::openSubmenu(size_t level) {
    closeLevelsAbove(level);
    const Level& parent = m_levels[level];
    // Requires `level` to have a highlighted item, since that index selects the item and the row.
    const MenuItem& item = parent.items[static_cast<size_t>(parent.highlighted)];
    const WindowPixelRect& row = parent.layout.rows[static_cast<size_t>(parent.highlighted)];
    Level submenu;
    submenu.items = item.submenu;
    submenu.parentIndex = parent.highlighted;
    // Placed beside the parent row and kept inside the area given to open().
    submenu.layout = m_painter.submenuLayout(submenu.items, parent.layout.bounds, row, m_area);
    m_levels.push_back(std::move(submenu));
    damage();
}

void ContextMenu::closeLevelsAbove(size_t level) {
    // Damage is added before the resize because bounds() covers only the levels still present.
    if (m_levels.size() > level + 1) {
        damage();
        m_levels.resize(level + 1);
    }
}

int32_t ContextMenu::nextSelectable(const Level& level, int32_t start, int32_t step) const {
    const int32_t count = static_cast<int32_t>(level.items.size());
    if (count == 0) {
        return -1;
    }
    // Normalizes start into range. With 5 items, start -1 gives 4 and start 5 gives 0.
    int32_t index = ((start % count) + count) % count;
    for (int32_t tried = 0; tried < count; ++tried) {
        if (level.items[static_cast<size_t>(index)].isSelectable()) {
            return index;
        }
        // Each of the count items is tried once; -1 means none is selectable.
        index = ((index + step) % count + count) % count;
    }
    return -1;
}

int32_t ContextMenu::nextStartingWith(const Level& level, char32_t character) const {
    const int32_t count = static_cast<int32_t>(level.items.size());
    for (int32_t step = 1; step <= count; ++step) {
        // The search starts after the highlight and wraps around. With 4 items and item 2
        // highlighted, it tries 3, 0, 1 and then 2, so repeated presses cycle through items that
        // share a first letter.
        const int32_t index = ((level.highlighted < 0 ? -1 : level.highlighted) + step + count) % count;
        const MenuItem& item = level.items[static_cast<size_t>(index)];
        if (!item.isSelectable() || item.label.empty()) {
            continue;
        }
        // Only the label's first UTF-8 character is compared. An undecodable start has length 0
        // and never matches.
        const Utf8Character first = decodeUtf8(item.label);
        if (first.length != 0 && foldedAscii(first.codePoint) == foldedAscii(character)) {
            return index;
        }
    }
    return -1;
}

void ContextMenu::choose(size_t level, int32_t index) {
    // The id is read before closeAll() clears the levels. The handler runs with the menu closed,
    // so it may open another one.
    const int32_t id = m_levels[level].items[static_cast<size_t>(index)].id;
    closeAll();
    if (m_handler) {
        m_handler(id);
    }
}

void ContextMenu::closeAll() {
    // Damage comes before clear() because bounds() is computed from the levels.
    damage();
    m_levels.clear();
}

void ContextMenu::damage() {
    // Damage accumulates across changes until takeDamagedArea() collects and resets it.
    m_damaged = unite(m_damaged, bounds());
    m_repaintWanted = true;
}

} // namespace vexel

// The context menu's items for a player state, and the captions movies may not use.
#include "app/menu_item.h"

#include <array>
#include <string_view>

#include "base/text.h"

namespace vexel {
namespace {

// Built-in item names that a movie's custom caption may not imitate. isReservedMenuCaption rejects
// any caption that is a case-insensitive prefix of one of them, so "zoom" or "COPY L" are refused
// while "Zoom Inward" is not.
constexpr std::array<std::string_view, 26> kReservedCaptions{
    "Save",     "Zoom In", "Zoom Out", "100%",    "Show All", "Quality", "Play", "Loop", "Rewind",
    "Forward",  "Back",    "Movie not loaded", "Settings", "About", "Print", "Show Redraw Regions",
    "Debugger", "Undo",    "Cut",      "Copy",    "Paste",    "Delete",  "Select All", "Open",
    "Open in new window",  "Copy link location"};

// Appends items, dropping separators at the start and doubled ones.
class ItemList {
public:
    // Appends a Command item. The shortcut text is only displayed; nothing here binds the key.
    void add(int32_t id, std::string label, bool enabled, bool checked = false, std::string shortcut = {}) {
        m_items.push_back(
            MenuItem{MenuItem::Kind::Command, id, std::move(label), std::move(shortcut), enabled, checked, {}});
    }
    // A submenu with no items is added disabled. Its id is kNone, and findMenuItem matches only
    // Command items, so the submenu itself is never found by id.
    void addSubmenu(std::string label, std::vector<MenuItem> items) {
        const bool enabled = !items.empty();
        m_items.push_back(
            MenuItem{MenuItem::Kind::Submenu, MenuCommand::kNone, std::move(label), {}, enabled, false, std::move(items)});
    }
    // Skips the separator when the list is still empty or already ends in one, so a group whose
    // items were all left out leaves neither a leading nor a doubled separator.
    void separator() {
        if (!m_items.empty() && m_items.back().kind != MenuItem::Kind::Separator) {
            m_items.push_back(MenuItem::separator());
        }
    }
    // Drops one trailing separator; together with separator() this leaves separators only between
    // items. It moves the items out, so call it once, after the last addition.
    std::vector<MenuItem> take() {
        if (!m_items.empty() && m_items.back().kind == MenuItem::Kind::Separator) {
            m_items.pop_back();
        }
        return std::move(m_items);
    }

private:
    std::vector<MenuItem> m_items;
};

// Custom ids follow each item's position in customization.items, counting hidden and reserved
// items too: if the first item is hidden, the second still gets kFirstCustom + 1 (20060). Entries
// past the first kMaxCustomMenuItems (30) are ignored.
void addCustomItems(ItemList& list, const MenuCustomization& customization) {
    size_t index = 0;
    for (const CustomMenuItem& item : customization.items) {
        if (index >= kMaxCustomMenuItems) {
            break;
        }
        const int32_t id = MenuCommand::kFirstCustom + static_cast<int32_t>(index++);
        if (!item.visible || isReservedMenuCaption(item.caption)) {
            continue;
        }
        if (item.separatorBefore) {
            list.separator();
        }
        list.add(id, item.caption, item.enabled, item.checked);
    }
    // Separates the movie's items from the built-in ones, and adds nothing when no custom item was
    // shown.
    list.separator();
}

void addMovieItems(ItemList& list, const ContextMenuState& state) {
    const BuiltInMenuItems& builtIn = state.customization.builtIn;
    // Play and Loop need a loaded movie with at least two frames.
    const bool multiFrame = state.loaded && state.frameCount > 1;
    if (builtIn.zoom) {
        list.add(MenuCommand::kZoomInAtClick, "Zoom In", state.loaded);
        list.add(MenuCommand::kZoomOut, "Zoom Out", state.loaded && state.zoomed);
        // "100%" is checked while the stage does not scale. "Show All" is checked when the stage
        // is neither zoomed nor in NoScale.
        list.add(MenuCommand::kActualSize, "100%", state.loaded, state.scaleMode == StageScaleMode::NoScale);
        list.add(MenuCommand::kShowAll, "Show All", state.loaded,
                 !state.zoomed && state.scaleMode != StageScaleMode::NoScale);
        list.separator();
    }
    if (builtIn.quality) {
        // The quality levels form their own list, all enabled, with the one matching state.quality
        // checked.
        ItemList quality;
        quality.add(MenuCommand::kQualityLow, "Low", true, state.quality == WindowQuality::Low);
        quality.add(MenuCommand::kQualityMedium, "Medium", true, state.quality == WindowQuality::Medium);
        quality.add(MenuCommand::kQualityHigh, "High", true, state.quality == WindowQuality::High);
        list.addSubmenu("Quality", quality.take());
        list.separator();
    }
    if (builtIn.play) {
        list.add(MenuCommand::kPlay, "Play", multiFrame, state.playing);
    }
    if (builtIn.loop) {
        list.add(MenuCommand::kLoop, "Loop", multiFrame, state.looping);
    }
    list.separator();
    if (builtIn.rewind) {
        // Rewind and Back depend only on currentFrame, which is -1 before the first frame and 0 on
        // it.
        list.add(MenuCommand::kRewind, "Rewind", state.currentFrame > 0);
    }
    if (builtIn.forwardAndBack) {
        // Forward needs a next frame: at frame 8 of 10, 9 < 10 enables it; at frame 9, 10 < 10
        // disables it.
        list.add(MenuCommand::kForward, "Forward", state.loaded && state.currentFrame + 1 < state.frameCount);
        list.add(MenuCommand::kBack, "Back", state.currentFrame > 0);
    }
    list.separator();
    if (builtIn.print) {
        // Printing is not offered on this platform; the item shows where a desktop user looks.
        list.add(MenuCommand::kPrint, "Print...", false);
        list.separator();
    }
}

// A projector window gets no File submenu. Full Screen, About and Exit are added in both cases.
void addWindowItems(ItemList& list, const ContextMenuState& state) {
    if (!state.projector) {
        // The window has no menu bar: its File menu lives here.
        ItemList file;
        file.add(MenuCommand::kOpen, "Open...", true, false, "Ctrl+O");
        file.separator();
        // Recent movies are numbered from 1 in their captions, and at most nine fit the ids
        // 20092..20100. For example, slot 3 reads "3 <path>" and sends 20094.
        int slot = 1;
        for (const std::string& path : state.recentMovies) {
            if (slot > MenuCommand::kLastRecentMovie - MenuCommand::kFirstRecentMovie + 1) {
                break;
            }
            file.add(MenuCommand::kFirstRecentMovie + slot - 1, std::to_string(slot) + " " + path, true);
            ++slot;
        }
        // With no recent movies this call adds nothing, because the list already ends in the
        // separator after Open.
        file.separator();
        // Closing the movie and creating a projector are enabled only when the root movie is
        // completely loaded.
        file.add(MenuCommand::kCloseMovie, "Close Movie", state.complete);
        file.add(MenuCommand::kCreateProjector, "Create Projector...", state.complete);
        list.addSubmenu("File", file.take());
    }
    list.add(MenuCommand::kToggleFullScreen, "Full Screen", true, state.fullScreen, "F11");
    list.add(MenuCommand::kAboutFromMenu, "About Vexel Player", true);
    list.add(MenuCommand::kExit, "Exit", true, false, "Ctrl+Q");
}

} // namespace

// Searches depth-first in item order, each submenu before the items after it, and returns the
// first Command with that id. The pointer points into `items` and stays valid only while that
// vector is unchanged.
const MenuItem* findMenuItem(const std::vector<MenuItem>& items, int32_t id) {
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Command && item.id == id) {
            return &item;
        }
        if (const MenuItem* inner = findMenuItem(item.submenu, id)) {
            return inner;
        }
    }
    return nullptr;
}

bool isReservedMenuCaption(const std::string& caption) {
    // Captions starting with "Print." or "Settings." in any case are reserved too, e.g.
    // "print.Page". The prefix test below would miss these, since they are longer than the names.
    if (startsWithIgnoringAsciiCase(caption, "Print.") || startsWithIgnoringAsciiCase(caption, "Settings.")) {
        return true;
    }
    for (std::string_view name : kReservedCaptions) {
        // The caption must be a prefix of the name, not the other way round: "Cop" matches "Copy",
        // but "Copy this" does not.
        if (startsWithIgnoringAsciiCase(name, caption)) {
            return true;
        }
    }
    return false;
}

std::vector<MenuItem> buildContextMenuItems(const ContextMenuState& state) {
    ItemList list;
    // Custom items always come first, even in the reduced menu.
    addCustomItems(list, state.customization);
    if (!state.showMenu) {
        // The reduced menu: the movie's own items and About.
        list.add(MenuCommand::kAboutFromMenu, "About Vexel Player", true);
        return list.take();
    }
    addMovieItems(list, state);
    addWindowItems(list, state);
    return list.take();
}

} // namespace vexel

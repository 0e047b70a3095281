// The context menu's items: which exist, which are enabled and checked in each state, the
// reduced menu, custom items and the reserved captions.
#include "app/menu_item.h"

#include "app/menu_painter.h"

#include <gtest/gtest.h>

#include <optional>

namespace vexel {
namespace {

std::optional<MenuItem> findItem(const std::vector<MenuItem>& items, int32_t id) {
    // The item is copied into the optional, so it stays valid after the items vector is gone.
    // nullopt means no item has that id.
    const MenuItem* item = findMenuItem(items, id);
    return item != nullptr ? std::optional<MenuItem>(*item) : std::nullopt;
}

// A movie of 10 frames, loaded completely, playing frame 3.
ContextMenuState playingMovie() {
    // The other fields keep their defaults. The cases below expect those to be show-all scaling at
    // high quality, not zoomed and windowed.
    ContextMenuState state;
    state.loaded = true;
    state.complete = true;
    state.currentFrame = 3;
    state.frameCount = 10;
    state.playing = true;
    state.looping = true;
    return state;
}

TEST(ContextMenuItems, EnableAndCheckByState) {
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer.
        void (*change)(ContextMenuState&);
        int32_t id;
        bool enabled;
        bool checked;
    };
    // Frames count from 0, so frame 9 is the last of 10 and disables Forward, while frame 0
    // disables Rewind and Back. With one frame, Play and Loop are disabled yet still checked. Best
    // quality checks none of the quality levels. Close and Create Projector wait until the movie
    // has loaded completely.
    const Case cases[] = {
        {"zoom in when loaded", [](ContextMenuState&) {}, MenuCommand::kZoomInAtClick, true, false},
        {"zoom in without movie", [](ContextMenuState& s) { s.loaded = false; }, MenuCommand::kZoomInAtClick, false, false},
        {"zoom out needs a zoom", [](ContextMenuState&) {}, MenuCommand::kZoomOut, false, false},
        {"zoom out when zoomed", [](ContextMenuState& s) { s.zoomed = true; }, MenuCommand::kZoomOut, true, false},
        {"show all checked", [](ContextMenuState&) {}, MenuCommand::kShowAll, true, true},
        {"show all when zoomed", [](ContextMenuState& s) { s.zoomed = true; }, MenuCommand::kShowAll, true, false},
        {"show all at 100%", [](ContextMenuState& s) { s.scaleMode = StageScaleMode::NoScale; }, MenuCommand::kShowAll, true, false},
        {"100% at noScale", [](ContextMenuState& s) { s.scaleMode = StageScaleMode::NoScale; }, MenuCommand::kActualSize, true, true},
        {"100% at showAll", [](ContextMenuState&) {}, MenuCommand::kActualSize, true, false},
        {"100% without movie", [](ContextMenuState& s) { s.loaded = false; }, MenuCommand::kActualSize, false, false},
        {"quality high", [](ContextMenuState&) {}, MenuCommand::kQualityHigh, true, true},
        {"quality low unchecked", [](ContextMenuState&) {}, MenuCommand::kQualityLow, true, false},
        {"quality low", [](ContextMenuState& s) { s.quality = WindowQuality::Low; }, MenuCommand::kQualityLow, true, true},
        {"quality medium", [](ContextMenuState& s) { s.quality = WindowQuality::Medium; }, MenuCommand::kQualityMedium, true, true},
        {"best checks no level", [](ContextMenuState& s) { s.quality = WindowQuality::Best; }, MenuCommand::kQualityHigh, true, false},
        {"play checked", [](ContextMenuState&) {}, MenuCommand::kPlay, true, true},
        {"stopped", [](ContextMenuState& s) { s.playing = false; }, MenuCommand::kPlay, true, false},
        {"play one frame", [](ContextMenuState& s) { s.frameCount = 1; }, MenuCommand::kPlay, false, true},
        {"loop checked", [](ContextMenuState&) {}, MenuCommand::kLoop, true, true},
        {"loop off", [](ContextMenuState& s) { s.looping = false; }, MenuCommand::kLoop, true, false},
        {"loop one frame", [](ContextMenuState& s) { s.frameCount = 1; }, MenuCommand::kLoop, false, true},
        {"rewind past 0", [](ContextMenuState&) {}, MenuCommand::kRewind, true, false},
        {"rewind at 0", [](ContextMenuState& s) { s.currentFrame = 0; }, MenuCommand::kRewind, false, false},
        {"back at 0", [](ContextMenuState& s) { s.currentFrame = 0; }, MenuCommand::kBack, false, false},
        {"back past 0", [](ContextMenuState&) {}, MenuCommand::kBack, true, false},
        {"forward", [](ContextMenuState&) {}, MenuCommand::kForward, true, false},
        {"forward at the end", [](ContextMenuState& s) { s.currentFrame = 9; }, MenuCommand::kForward, false, false},
        {"forward without movie", [](ContextMenuState& s) { s.loaded = false; }, MenuCommand::kForward, false, false},
        {"print disabled", [](ContextMenuState&) {}, MenuCommand::kPrint, false, false},
        {"open", [](ContextMenuState&) {}, MenuCommand::kOpen, true, false},
        {"close movie", [](ContextMenuState&) {}, MenuCommand::kCloseMovie, true, false},
        {"close while loading", [](ContextMenuState& s) { s.complete = false; }, MenuCommand::kCloseMovie, false, false},
        {"projector while loading", [](ContextMenuState& s) { s.complete = false; }, MenuCommand::kCreateProjector, false, false},
        {"projector", [](ContextMenuState&) {}, MenuCommand::kCreateProjector, true, false},
        {"full screen", [](ContextMenuState& s) { s.fullScreen = true; }, MenuCommand::kToggleFullScreen, true, true},
        {"windowed", [](ContextMenuState&) {}, MenuCommand::kToggleFullScreen, true, false},
        {"about", [](ContextMenuState&) {}, MenuCommand::kAboutFromMenu, true, false},
        {"exit", [](ContextMenuState&) {}, MenuCommand::kExit, true, false},
    };
    for (const Case& c : cases) {
        // Each case starts again from playingMovie, so its change never carries into the next
        // case.
        ContextMenuState state = playingMovie();
        c.change(state);
        const std::optional<MenuItem> item = findItem(buildContextMenuItems(state), c.id);
        ASSERT_TRUE(item.has_value()) << c.what;
        EXPECT_EQ(item->enabled, c.enabled) << c.what;
        EXPECT_EQ(item->checked, c.checked) << c.what;
    }
}

TEST(ContextMenuItems, QualityAndFileItemsAreSubmenus) {
    ContextMenuState state = playingMovie();
    state.recentMovies = {"/movies/a.qvj"};
    const std::vector<MenuItem> items = buildContextMenuItems(state);
    std::vector<std::string> submenus;
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Submenu) {
            submenus.push_back(item.label);
            EXPECT_TRUE(item.opensSubmenu());
        }
    }
    // Exactly two submenus, Quality first, then File.
    EXPECT_EQ(submenus, (std::vector<std::string>{"Quality", "File"}));
    // The top menu fits a 550 x 400 stage.
    int32_t height = 2 * (MenuPainter::kBorder + MenuPainter::kVerticalPadding);
    for (const MenuItem& item : items) {
        height += item.kind == MenuItem::Kind::Separator ? MenuPainter::kSeparatorHeight : MenuPainter::kItemHeight;
    }
    EXPECT_LE(height, 400);
}

TEST(ContextMenuItems, ProjectorHasNoFileItems) {
    ContextMenuState state = playingMovie();
    state.projector = true;
    state.recentMovies = {"/movies/a.qvj"};
    const std::vector<MenuItem> items = buildContextMenuItems(state);
    // Recent movies disappear too, although the list is not empty.
    for (int32_t id : {MenuCommand::kOpen, MenuCommand::kCloseMovie, MenuCommand::kCreateProjector,
                       MenuCommand::kFirstRecentMovie}) {
        EXPECT_FALSE(findItem(items, id).has_value()) << id;
    }
    EXPECT_TRUE(findItem(items, MenuCommand::kExit).has_value());
}

TEST(ContextMenuItems, RecentMoviesAreNumberedInOrder) {
    ContextMenuState state = playingMovie();
    for (int i = 1; i <= 9; ++i) {
        state.recentMovies.push_back("/m/" + std::to_string(i) + ".qvj");
    }
    const std::vector<MenuItem> items = buildContextMenuItems(state);
    for (int i = 1; i <= 9; ++i) {
        // Ids run on from kFirstRecentMovie in list order, and labels are numbered from 1.
        // Example: the third entry gets id kFirstRecentMovie + 2 and the label "3 /m/3.qvj".
        const std::optional<MenuItem> item = findItem(items, MenuCommand::kFirstRecentMovie + i - 1);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->label, std::to_string(i) + " /m/" + std::to_string(i) + ".qvj");
    }
}

TEST(ContextMenuItems, ReducedMenuKeepsCustomItemsAndAbout) {
    ContextMenuState state = playingMovie();
    state.showMenu = false;
    state.customization.items = {CustomMenuItem{"Restart level", true, false, true, false}};
    const std::vector<MenuItem> items = buildContextMenuItems(state);
    // With showMenu off, only the custom item, one separator and About remain.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, MenuCommand::kFirstCustom);
    EXPECT_EQ(items[1].kind, MenuItem::Kind::Separator);
    EXPECT_EQ(items[2].id, MenuCommand::kAboutFromMenu);
}

TEST(ContextMenuItems, CustomItemsAndHiddenBuiltIns) {
    ContextMenuState state = playingMovie();
    state.customization.builtIn.zoom = false;
    state.customization.builtIn.quality = false;
    state.customization.builtIn.print = false;
    state.customization.items = {
        CustomMenuItem{"First", true, false, true, false},
        CustomMenuItem{"Hidden", true, false, false, false},
        CustomMenuItem{"Zoom", true, false, true, false}, // reserved: refused
        CustomMenuItem{"Second", false, true, true, true},
    };
    const std::vector<MenuItem> items = buildContextMenuItems(state);
    // Ids keep the movie's item numbers; refused and invisible items leave gaps.
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0].id, MenuCommand::kFirstCustom);
    EXPECT_EQ(items[0].label, "First");
    EXPECT_EQ(items[1].kind, MenuItem::Kind::Separator);
    // "Second" is at position 3 of the movie's list, counting from 0, so it keeps id kFirstCustom
    // + 3. The refused "Zoom" and the invisible "Hidden" leave the gap.
    EXPECT_EQ(items[2].id, MenuCommand::kFirstCustom + 3);
    EXPECT_FALSE(items[2].enabled);
    EXPECT_TRUE(items[2].checked);
    EXPECT_EQ(items[3].kind, MenuItem::Kind::Separator);
    EXPECT_FALSE(findItem(items, MenuCommand::kZoomInAtClick).has_value());
    EXPECT_FALSE(findItem(items, MenuCommand::kQualityHigh).has_value());
    EXPECT_FALSE(findItem(items, MenuCommand::kPrint).has_value());
    EXPECT_TRUE(findItem(items, MenuCommand::kPlay).has_value());
    // No separator is doubled, none starts or ends the menu.
    EXPECT_NE(items.front().kind, MenuItem::Kind::Separator);
    EXPECT_NE(items.back().kind, MenuItem::Kind::Separator);
    for (size_t i = 1; i < items.size(); ++i) {
        EXPECT_FALSE(items[i].kind == MenuItem::Kind::Separator && items[i - 1].kind == MenuItem::Kind::Separator);
    }
}

TEST(ContextMenuItems, AtMostThirtyCustomItems) {
    ContextMenuState state = playingMovie();
    // Forty items are given, but only ids up to kLastCustom may appear.
    for (int i = 0; i < 40; ++i) {
        state.customization.items.push_back(CustomMenuItem{"Item " + std::to_string(i), true, false, true, false});
    }
    const std::vector<MenuItem> items = buildContextMenuItems(state);
    EXPECT_TRUE(findItem(items, MenuCommand::kLastCustom).has_value());
    EXPECT_FALSE(findItem(items, MenuCommand::kLastCustom + 1).has_value());
}

TEST(ReservedMenuCaption, PrefixesOfBuiltInNamesAreRefused) {
    struct Case {
        const char* caption;
        bool reserved;
    };
    // From this table: the empty text, a leading part of a built-in name in any case, and a
    // built-in name followed by a period are refused. A caption that runs on past the name, such
    // as "Printer", "Zoomer" or "Zoom Inward", is allowed.
    const Case cases[] = {
        {"Zoom", true},          {"zoom i", true},         {"Zoom In", true},      {"Zoom Inward", false},
        {"Zoomer", false},       {"", true},               {"S", true},            {"Print.me", true},
        {"print.", true},        {"Printer", false},       {"Settings.x", true},   {"Settings", true},
        {"Settings panel", false}, {"Copy link", true},    {"Restart", false},     {"100", true},
        {"Movie not", true},     {"About us", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isReservedMenuCaption(c.caption), c.reserved) << "caption \"" << c.caption << "\"";
    }
}

} // namespace
} // namespace vexel

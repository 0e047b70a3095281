// The context menu as an overlay: keyboard and mouse sequences, what they choose, and the
// painter's pixels (panel, highlight, separators, text ink and grey disabled text).
#include "app/context_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace vexel {
namespace {

MenuItem item(int32_t id, const char* label, bool enabled = true, bool checked = false) {
    return MenuItem{MenuItem::Kind::Command, id, label, {}, enabled, checked};
}

// Items: 0 Alpha, 1 separator, 2 Bravo (disabled), 3 Charlie, 4 Delta (checked).
std::vector<MenuItem> sampleItems() {
    return {item(1, "Alpha"), MenuItem::separator(), item(2, "Bravo", false), item(3, "Charlie"),
            item(4, "Delta", true, true)};
}

struct Fixture {
    MenuPainter painter;
    ContextMenu menu{painter};
    std::vector<int32_t> chosen;

    Fixture() {
        menu.setCommandHandler([this](int32_t id) { chosen.push_back(id); });
    }
    void open(int32_t x = 100, int32_t y = 50) { menu.open(sampleItems(), x, y, WindowPixelRect{0, 0, 800, 600}); }
    // The centre of row `index`.
    std::pair<int32_t, int32_t> centreOf(size_t index) const {
        const WindowPixelRect& row = menu.layout().rows.at(index);
        return {row.x + row.width / 2, row.y + row.height / 2};
    }
};

TEST(ContextMenu, KeyboardSequences) {
    struct Step {
        OverlayKey key;
        char32_t character;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int32_t highlighted; // after the steps, while still open
        std::vector<int32_t> chosen;
        bool open;
    };
    const Case cases[] = {
        {"down highlights the first", {{OverlayKey::Down, 0}}, 0, {}, true},
        {"down skips separator and disabled", {{OverlayKey::Down, 0}, {OverlayKey::Down, 0}}, 3, {}, true},
        {"down wraps", {{OverlayKey::Down, 0}, {OverlayKey::Down, 0}, {OverlayKey::Down, 0}, {OverlayKey::Down, 0}}, 0, {}, true},
        {"up from nothing takes the last", {{OverlayKey::Up, 0}}, 4, {}, true},
        {"up wraps to the last", {{OverlayKey::Down, 0}, {OverlayKey::Up, 0}}, 4, {}, true},
        {"end and home", {{OverlayKey::End, 0}, {OverlayKey::Home, 0}}, 0, {}, true},
        {"enter without highlight does nothing", {{OverlayKey::Enter, 0}}, -1, {}, true},
        {"enter chooses", {{OverlayKey::Down, 0}, {OverlayKey::Down, 0}, {OverlayKey::Enter, 0}}, -1, {3}, false},
        {"space chooses", {{OverlayKey::Up, 0}, {OverlayKey::Space, 0}}, -1, {4}, false},
        {"escape closes", {{OverlayKey::Down, 0}, {OverlayKey::Escape, 0}}, -1, {}, false},
        {"letter jumps", {{OverlayKey::Other, U'c'}}, 3, {}, true},
        {"letter of a disabled item", {{OverlayKey::Other, U'B'}}, -1, {}, true},
        {"tab and arrows sideways do nothing", {{OverlayKey::Tab, 0}, {OverlayKey::Left, 0}, {OverlayKey::Right, 0}}, -1, {}, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.open();
        for (const Step& step : c.steps) {
            EXPECT_TRUE(f.menu.keyDown(step.key, step.character)) << c.what;
        }
        EXPECT_EQ(f.menu.isOpen(), c.open) << c.what;
        EXPECT_EQ(f.menu.highlighted(), c.highlighted) << c.what;
        EXPECT_EQ(f.chosen, c.chosen) << c.what;
    }
}

TEST(ContextMenu, MouseHoverAndClick) {
    Fixture f;
    f.open();
    ASSERT_TRUE(f.menu.isOpen());
    auto [x3, y3] = f.centreOf(3);
    EXPECT_TRUE(f.menu.mouseMove(x3, y3));
    EXPECT_EQ(f.menu.highlighted(), 3);
    // Hovering a disabled item or a separator highlights nothing.
    auto [x2, y2] = f.centreOf(2);
    f.menu.mouseMove(x2, y2);
    EXPECT_EQ(f.menu.highlighted(), -1);
    auto [x1, y1] = f.centreOf(1);
    f.menu.mouseMove(x1, y1);
    EXPECT_EQ(f.menu.highlighted(), -1);
    // Clicking the disabled item leaves the menu open.
    f.menu.mouseButtonDown(x2, y2, OverlayButton::Left);
    f.menu.mouseButtonUp(x2, y2, OverlayButton::Left);
    EXPECT_TRUE(f.menu.isOpen());
    f.menu.mouseButtonDown(x3, y3, OverlayButton::Left);
    EXPECT_TRUE(f.menu.isOpen());
    f.menu.mouseButtonUp(x3, y3, OverlayButton::Left);
    EXPECT_FALSE(f.menu.isOpen());
    EXPECT_EQ(f.chosen, std::vector<int32_t>{3});
    // Closed, it takes nothing.
    EXPECT_FALSE(f.menu.mouseMove(x3, y3));
    EXPECT_FALSE(f.menu.keyDown(OverlayKey::Escape, 0));
}

TEST(ContextMenu, TheOpeningReleaseDoesNotChoose) {
    Fixture f;
    // In a window too small for the menu it is pinned to the corner, so the pointer that opened
    // it is over the first item when the right button comes up.
    const int32_t x = 30;
    const int32_t y = 15;
    f.menu.open(sampleItems(), x, y, WindowPixelRect{0, 0, 60, 40});
    ASSERT_TRUE(f.menu.layout().rows[0].contains(x, y));
    f.menu.mouseButtonUp(x, y, OverlayButton::Right);
    EXPECT_TRUE(f.menu.isOpen());
    EXPECT_TRUE(f.chosen.empty());
    // Dragged onto the item and released there, it chooses.
    f.menu.mouseMove(x + 1, y);
    f.menu.mouseButtonUp(x + 1, y, OverlayButton::Right);
    EXPECT_EQ(f.chosen, std::vector<int32_t>{1});
}

// Items: 0 "Quality" opening Low / High (checked), 1 separator, 2 Exit.
std::vector<MenuItem> itemsWithSubmenu() {
    MenuItem quality{MenuItem::Kind::Submenu, MenuCommand::kNone, "Quality", {}, true, false,
                     {item(10, "Low"), item(11, "High", true, true)}};
    return {quality, MenuItem::separator(), item(3, "Exit")};
}

TEST(ContextMenu, SubmenusByKeyboard) {
    Fixture f;
    f.menu.open(itemsWithSubmenu(), 100, 50, WindowPixelRect{0, 0, 800, 600});
    f.menu.keyDown(OverlayKey::Down, 0);
    ASSERT_EQ(f.menu.highlighted(), 0);
    f.menu.keyDown(OverlayKey::Right, 0);
    ASSERT_EQ(f.menu.openLevels(), 2u);
    EXPECT_EQ(f.menu.highlighted(1), 0);
    // The submenu opens right of its parent, its first row level with the parent's row.
    EXPECT_EQ(f.menu.layout(1).bounds.x, f.menu.layout(0).bounds.x + f.menu.layout(0).bounds.width - 1);
    EXPECT_EQ(f.menu.layout(1).rows[0].y, f.menu.layout(0).rows[0].y);
    f.menu.keyDown(OverlayKey::Down, 0);
    EXPECT_EQ(f.menu.highlighted(1), 1);
    // Left (or Escape) goes back to the parent only.
    f.menu.keyDown(OverlayKey::Left, 0);
    EXPECT_EQ(f.menu.openLevels(), 1u);
    EXPECT_TRUE(f.menu.isOpen());
    f.menu.keyDown(OverlayKey::Enter, 0);
    ASSERT_EQ(f.menu.openLevels(), 2u);
    f.menu.keyDown(OverlayKey::End, 0);
    f.menu.keyDown(OverlayKey::Enter, 0);
    EXPECT_FALSE(f.menu.isOpen());
    EXPECT_EQ(f.chosen, std::vector<int32_t>{11});
    // Escape in a submenu closes only the submenu; at the top it closes the menu.
    f.menu.open(itemsWithSubmenu(), 100, 50, WindowPixelRect{0, 0, 800, 600});
    f.menu.keyDown(OverlayKey::Down, 0);
    f.menu.keyDown(OverlayKey::Right, 0);
    f.menu.keyDown(OverlayKey::Escape, 0);
    EXPECT_EQ(f.menu.openLevels(), 1u);
    f.menu.keyDown(OverlayKey::Escape, 0);
    EXPECT_FALSE(f.menu.isOpen());
}

TEST(ContextMenu, SubmenusByPointer) {
    Fixture f;
    // Near the right edge the submenu opens to the left of its parent.
    f.menu.open(itemsWithSubmenu(), 790, 50, WindowPixelRect{0, 0, 800, 600});
    auto [qx, qy] = f.centreOf(0);
    f.menu.mouseMove(qx, qy);
    ASSERT_EQ(f.menu.openLevels(), 2u);
    EXPECT_EQ(f.menu.layout(1).bounds.x + f.menu.layout(1).bounds.width - 1, f.menu.layout(0).bounds.x);
    // Clicking the submenu item itself chooses nothing.
    f.menu.mouseButtonDown(qx, qy, OverlayButton::Left);
    f.menu.mouseButtonUp(qx, qy, OverlayButton::Left);
    EXPECT_TRUE(f.chosen.empty());
    EXPECT_EQ(f.menu.openLevels(), 2u);
    // Over another item of the parent the submenu closes.
    auto [ex, ey] = f.centreOf(2);
    f.menu.mouseMove(ex, ey);
    EXPECT_EQ(f.menu.openLevels(), 1u);
    f.menu.mouseMove(qx, qy);
    const WindowPixelRect low = f.menu.layout(1).rows[0];
    f.menu.mouseMove(low.x + 5, low.y + 5);
    EXPECT_EQ(f.menu.openLevels(), 2u);
    EXPECT_EQ(f.menu.highlighted(1), 0);
    f.menu.mouseButtonDown(low.x + 5, low.y + 5, OverlayButton::Left);
    f.menu.mouseButtonUp(low.x + 5, low.y + 5, OverlayButton::Left);
    EXPECT_EQ(f.chosen, std::vector<int32_t>{10});
    EXPECT_FALSE(f.menu.isOpen());
}

TEST(ContextMenu, PressOutsideClosesAndIsConsumed) {
    Fixture f;
    f.open();
    const WindowPixelRect covered = f.menu.bounds();
    EXPECT_TRUE(f.menu.takeRepaintRequest());
    EXPECT_EQ(f.menu.takeDamagedArea(), covered);
    EXPECT_TRUE(f.menu.mouseButtonDown(5, 5, OverlayButton::Left));
    EXPECT_FALSE(f.menu.isOpen());
    EXPECT_TRUE(f.chosen.empty());
    // The area it covered is handed back for repainting, once.
    EXPECT_TRUE(f.menu.takeRepaintRequest());
    EXPECT_EQ(f.menu.takeDamagedArea(), covered);
    EXPECT_FALSE(f.menu.takeRepaintRequest());
    EXPECT_EQ(f.menu.takeDamagedArea().width, 0);
}

TEST(ContextMenu, StaysInsideTheWindow) {
    Fixture f;
    f.menu.open(sampleItems(), 790, 590, WindowPixelRect{0, 0, 800, 600});
    const WindowPixelRect b = f.menu.bounds();
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_LE(b.x + b.width, 800);
    EXPECT_LE(b.y + b.height, 600);
    // Flipped: it ends at the pointer instead of starting there.
    EXPECT_EQ(b.x + b.width, 790);
    EXPECT_EQ(b.y + b.height, 590);
    // A window smaller than the menu: pinned to the top-left corner.
    f.menu.open(sampleItems(), 10, 10, WindowPixelRect{0, 0, 50, 40});
    EXPECT_EQ(f.menu.bounds().x, 0);
    EXPECT_EQ(f.menu.bounds().y, 0);
}

TEST(ContextMenu, ScrollsWhenTallerThanTheWindow) {
    Fixture f;
    std::vector<MenuItem> many;
    for (int32_t i = 0; i < 30; ++i) {
        many.push_back(item(100 + i, "Item"));
    }
    f.menu.open(many, 10, 10, WindowPixelRect{0, 0, 300, 120});
    const MenuLayout* layout = &f.menu.layout();
    ASSERT_TRUE(layout->scrolls());
    EXPECT_EQ(layout->bounds.y, 0);
    EXPECT_EQ(layout->bounds.height, 120);
    // End shows the last row whole inside the viewport.
    f.menu.keyDown(OverlayKey::End, 0);
    layout = &f.menu.layout();
    const WindowPixelRect last = layout->rows.back();
    EXPECT_GE(last.y, layout->viewport.y);
    EXPECT_LE(last.y + last.height, layout->viewport.y + layout->viewport.height);
    // A row scrolled out of view cannot be clicked through the arrow strip.
    const WindowPixelRect first = layout->rows.front();
    EXPECT_LT(first.y, layout->viewport.y);
    // Home scrolls back; pointing at the lower strip scrolls one row.
    f.menu.keyDown(OverlayKey::Home, 0);
    EXPECT_EQ(f.menu.layout().scrollOffset, 0);
    const int32_t belowX = f.menu.layout().viewport.x + 20;
    const int32_t belowY = f.menu.layout().viewport.y + f.menu.layout().viewport.height + 2;
    f.menu.mouseMove(belowX, belowY);
    EXPECT_EQ(f.menu.layout().scrollOffset, MenuPainter::kItemHeight);
    // Enter on the highlighted last item chooses it.
    f.menu.keyDown(OverlayKey::End, 0);
    f.menu.keyDown(OverlayKey::Enter, 0);
    EXPECT_EQ(f.chosen, std::vector<int32_t>{129});
}

TEST(ContextMenu, EmptyItemListOpensNothing) {
    Fixture f;
    f.menu.open({}, 10, 10, WindowPixelRect{0, 0, 800, 600});
    EXPECT_FALSE(f.menu.isOpen());
}

// Pixels, as B, G, R, A words.
class Canvas {
public:
    Canvas(int32_t width, int32_t height, int32_t originX = 0, int32_t originY = 0)
        : m_pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u) {
        m_canvas = OverlayCanvas{reinterpret_cast<uint8_t*>(m_pixels.data()), width, height, width * 4, originX, originY};
    }
    const OverlayCanvas& canvas() const { return m_canvas; }
    uint32_t at(int32_t windowX, int32_t windowY) const {
        return m_pixels[static_cast<size_t>(windowY - m_canvas.originY) * static_cast<size_t>(m_canvas.width) +
                        static_cast<size_t>(windowX - m_canvas.originX)];
    }

private:
    std::vector<uint32_t> m_pixels;
    OverlayCanvas m_canvas;
};

int32_t luminance(uint32_t pixel) { return static_cast<int32_t>((pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF)); }

// The darkest pixel of a row's text band (left of the row's middle, where the labels are).
uint32_t darkestInRow(const Canvas& canvas, const WindowPixelRect& row, int32_t fromX, int32_t toX) {
    uint32_t darkest = 0xFFFFFFFF;
    for (int32_t y = row.y; y < row.y + row.height; ++y) {
        for (int32_t x = fromX; x < toX; ++x) {
            if (luminance(canvas.at(x, y)) < luminance(darkest)) {
                darkest = canvas.at(x, y);
            }
        }
    }
    return darkest;
}

TEST(MenuPainter, DrawsPanelHighlightSeparatorAndText) {
    Fixture f;
    ASSERT_TRUE(f.painter.hasFont()) << "DejaVu Sans is needed (fonts-dejavu-core)";
    f.open(20, 10);
    f.menu.keyDown(OverlayKey::Down, 0); // highlight Alpha
    Canvas canvas(400, 300);
    f.menu.paint(canvas.canvas());
    const MenuLayout& layout = f.menu.layout();
    const WindowPixelRect& b = layout.bounds;

    EXPECT_EQ(canvas.at(b.x, b.y), MenuPainter::kBorderColour);
    EXPECT_EQ(canvas.at(b.x + b.width - 1, b.y + b.height - 1), MenuPainter::kBorderColour);
    // Outside the menu nothing is touched.
    EXPECT_EQ(canvas.at(b.x - 1, b.y), 0xFF000000u);
    EXPECT_EQ(canvas.at(b.x + b.width, b.y + b.height), 0xFF000000u);
    // The highlighted row is filled to its right end, the next text row is not.
    const WindowPixelRect& alpha = layout.rows[0];
    EXPECT_EQ(canvas.at(alpha.x + alpha.width - 2, alpha.y + 1), MenuPainter::kHighlight);
    const WindowPixelRect& charlie = layout.rows[3];
    EXPECT_EQ(canvas.at(charlie.x + charlie.width - 2, charlie.y + 1), MenuPainter::kBackground);
    // The separator draws its line across the middle of its row.
    const WindowPixelRect& separator = layout.rows[1];
    EXPECT_EQ(canvas.at(separator.x + separator.width / 2, separator.y + separator.height / 2),
              MenuPainter::kSeparatorColour);
    EXPECT_EQ(canvas.at(separator.x + separator.width / 2, separator.y + 1), MenuPainter::kBackground);

    const int32_t textLeft = alpha.x + MenuPainter::kCheckColumn;
    const int32_t textRight = textLeft + f.painter.textWidth("Charlie");
    // Highlighted text is white ink on blue: its brightest pixel is brighter than the blue.
    uint32_t brightest = 0;
    for (int32_t y = alpha.y; y < alpha.y + alpha.height; ++y) {
        for (int32_t x = textLeft; x < textLeft + f.painter.textWidth("Alpha"); ++x) {
            if (luminance(canvas.at(x, y)) > luminance(brightest)) {
                brightest = canvas.at(x, y);
            }
        }
    }
    EXPECT_GT(luminance(brightest), luminance(MenuPainter::kHighlight) + 200);
    // Normal text reaches nearly the text colour; disabled text never gets darker than its grey.
    EXPECT_LT(luminance(darkestInRow(canvas, charlie, textLeft, textRight)), luminance(MenuPainter::kText) + 120);
    const uint32_t darkestDisabled = darkestInRow(canvas, layout.rows[2], textLeft, textRight);
    EXPECT_LT(luminance(darkestDisabled), luminance(MenuPainter::kBackground) - 100);
    EXPECT_GE(luminance(darkestDisabled), luminance(MenuPainter::kDisabledText) - 3);
    // The check mark of Delta is ink in the check column; Charlie has none there.
    const WindowPixelRect& delta = layout.rows[4];
    EXPECT_LT(luminance(darkestInRow(canvas, delta, delta.x, delta.x + MenuPainter::kCheckColumn)),
              luminance(MenuPainter::kBackground) - 200);
    EXPECT_EQ(darkestInRow(canvas, charlie, charlie.x, charlie.x + MenuPainter::kCheckColumn), MenuPainter::kBackground);
    // Text sits inside its row: the rows above and below keep the background at the edges.
    EXPECT_EQ(canvas.at(textLeft, charlie.y), MenuPainter::kBackground);
}

TEST(MenuPainter, PaintsIntoAnOffsetCanvasAndClipsToIt) {
    Fixture f;
    f.open(20, 10);
    const WindowPixelRect b = f.menu.bounds();
    // A canvas covering only the lower right part of the menu, in window coordinates.
    const int32_t originX = b.x + b.width / 2;
    const int32_t originY = b.y + b.height / 2;
    Canvas part(b.width, b.height, originX, originY);
    f.menu.paint(part.canvas());
    EXPECT_EQ(part.at(b.x + b.width - 1, b.y + b.height - 1), MenuPainter::kBorderColour);
    EXPECT_EQ(part.at(originX + 2, b.y + b.height - 3), MenuPainter::kBackground);
    EXPECT_EQ(part.at(b.x + b.width, b.y + b.height), 0xFF000000u);
}

TEST(MenuPainter, LongLabelsAreShortenedInTheMiddle) {
    MenuPainter painter;
    const std::string longPath = "/home/user/" + std::string(300, 'x') + "/movie.qvj";
    std::vector<MenuItem> items{item(1, longPath.c_str())};
    const MenuLayout layout = painter.layout(items, 0, 0, WindowPixelRect{0, 0, 2000, 2000});
    ASSERT_EQ(layout.labels.size(), 1u);
    EXPECT_LE(painter.textWidth(layout.labels[0]), MenuPainter::kMaximumLabelWidth);
    EXPECT_EQ(layout.labels[0].substr(0, 6), "/home/");
    EXPECT_EQ(layout.labels[0].substr(layout.labels[0].size() - 9), "movie.qvj");
    EXPECT_NE(layout.labels[0].find("\xE2\x80\xA6"), std::string::npos);
}

TEST(MenuPainter, ScrollArrowsShowWhereMoreRowsAre) {
    Fixture f;
    std::vector<MenuItem> many;
    for (int32_t i = 0; i < 30; ++i) {
        many.push_back(item(100 + i, "Item"));
    }
    f.menu.open(many, 10, 10, WindowPixelRect{0, 0, 300, 120});
    const WindowPixelRect b = f.menu.bounds();
    const int32_t centreX = b.x + b.width / 2;
    auto arrowInk = [&](const Canvas& canvas, int32_t top) {
        int32_t ink = 0;
        for (int32_t y = top; y < top + MenuPainter::kScrollArrowHeight; ++y) {
            ink += canvas.at(centreX, y) == MenuPainter::kText ? 1 : 0;
        }
        return ink;
    };
    Canvas atTop(300, 120);
    f.menu.paint(atTop.canvas());
    EXPECT_EQ(arrowInk(atTop, b.y + 1), 0);
    EXPECT_GT(arrowInk(atTop, b.y + b.height - 1 - MenuPainter::kScrollArrowHeight), 0);
    f.menu.keyDown(OverlayKey::End, 0);
    Canvas atEnd(300, 120);
    f.menu.paint(atEnd.canvas());
    EXPECT_GT(arrowInk(atEnd, b.y + 1), 0);
    EXPECT_EQ(arrowInk(atEnd, b.y + b.height - 1 - MenuPainter::kScrollArrowHeight), 0);
    // Rows never draw over the strips: the highlighted last row stops at the viewport.
    const MenuLayout& layout = f.menu.layout();
    EXPECT_EQ(atEnd.at(b.x + b.width - 3, layout.viewport.y + layout.viewport.height - 1), MenuPainter::kHighlight);
    EXPECT_EQ(atEnd.at(b.x + b.width - 3, layout.viewport.y + layout.viewport.height), MenuPainter::kBackground);
}

TEST(MenuPainter, WorksWithoutAFont) {
    MenuPainter painter("/nonexistent/font.ttf");
    EXPECT_FALSE(painter.hasFont());
    ContextMenu menu(painter);
    menu.open(sampleItems(), 10, 10, WindowPixelRect{0, 0, 800, 600});
    EXPECT_TRUE(menu.isOpen());
    EXPECT_GE(menu.bounds().width, MenuPainter::kMinimumWidth);
    Canvas canvas(800, 600);
    menu.paint(canvas.canvas());
    EXPECT_EQ(canvas.at(menu.bounds().x, menu.bounds().y), MenuPainter::kBorderColour);
}

} // namespace
} // namespace vexel

// Layout and drawing of the context menu, with its text through FreeType.
#include "app/menu_painter.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>

#include "base/text.h"

namespace vexel {
namespace {

// Tried in order by findDefaultFont; the first path that is a regular file wins.
constexpr std::array<const char*, 4> kFontCandidates{
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
};
// Code points of the check mark and the ellipsis, used by paint and elided.
constexpr char32_t kCheckMark = 0x2713;
constexpr char32_t kEllipsis = 0x2026;
// Width of a character when there is no font.
constexpr int32_t kEstimatedAdvance = 7;

// The characters of a UTF-8 text; malformed bytes become U+FFFD one at a time.
std::u32string codePoints(std::string_view text) {
    // A length of 0 from decodeUtf8 marks a malformed byte. Skipping exactly one byte both emits
    // one U+FFFD per bad byte and keeps the loop moving.
    std::u32string out;
    while (!text.empty()) {
        const Utf8Character character = decodeUtf8(text);
        if (character.length == 0) {
            out.push_back(0xFFFD);
            text.remove_prefix(1);
        } else {
            out.push_back(character.codePoint);
            text.remove_prefix(character.length);
        }
    }
    return out;
}

std::string utf8Of(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        appendUtf8(out, c);
    }
    return out;
}

// Where a canvas and a clip rectangle meet, in window pixels.
struct Clip {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Intersection of the canvas with `limit`. When they do not meet, right <= left or bottom <= top,
// and the fill loops draw nothing.
Clip clipOf(const OverlayCanvas& canvas, const WindowPixelRect& limit) {
    return Clip{std::max(canvas.originX, limit.x), std::max(canvas.originY, limit.y),
                std::min(canvas.originX + canvas.width, limit.x + limit.width),
                std::min(canvas.originY + canvas.height, limit.y + limit.height)};
}

// Pixels are 4 bytes, with rows strideBytes apart, counted from the canvas origin. Callers keep
// (x, y) inside a Clip from clipOf so the offset stays inside the buffer.
uint8_t* pixelAt(const OverlayCanvas& canvas, int32_t x, int32_t y) {
    return canvas.pixels + static_cast<size_t>(y - canvas.originY) * static_cast<size_t>(canvas.strideBytes) +
           static_cast<size_t>(x - canvas.originX) * 4;
}

// Blends an opaque colour over a premultiplied pixel with the given coverage.
void blend(uint8_t* pixel, uint32_t colour, uint32_t coverage) {
    // Mixes each of the four bytes, alpha included, by coverage/255 with rounding. Coverage 255
    // gives the colour exactly, and source 255 over 0 at coverage 128 gives (32640 + 127) / 255 =
    // 128.
    for (int channel = 0; channel < 4; ++channel) {
        const uint32_t source = (colour >> (8 * channel)) & 0xFF;
        pixel[channel] = static_cast<uint8_t>((source * coverage + pixel[channel] * (255 - coverage) + 127) / 255);
    }
}

void fillRect(const OverlayCanvas& canvas, const Clip& clip, const WindowPixelRect& rect, uint32_t colour) {
    // The rectangle is cut to the clip first, so rows and shapes partly outside the viewport or
    // canvas are drawn only where they show.
    const int32_t left = std::max(clip.left, rect.x);
    const int32_t top = std::max(clip.top, rect.y);
    const int32_t right = std::min(clip.right, rect.x + rect.width);
    const int32_t bottom = std::min(clip.bottom, rect.y + rect.height);
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            blend(pixelAt(canvas, x, y), colour, 255);
        }
    }
}

} // namespace

// One FreeType face at the menu's pixel size, with its rendered glyphs cached.
class MenuPainter::Font {
public:
    // A glyph's coverage bitmap, packed width by height. left and top place it relative to the pen
    // and baseline, and advance moves the pen. present is false for characters the face lacks.
    struct Glyph {
        std::vector<uint8_t> coverage;
        int32_t width = 0;
        int32_t height = 0;
        int32_t left = 0;
        int32_t top = 0;
        int32_t advance = 0;
        bool present = false;
    };

    static std::unique_ptr<Font> load(const std::string& path) {
        auto font = std::unique_ptr<Font>(new Font());
        // On any failure load returns nullptr, and the unique_ptr's destructor releases what was
        // made. The handle is reset first so ~Font does not pass a failed handle to FreeType.
        if (FT_Init_FreeType(&font->m_library) != 0) {
            font->m_library = nullptr;
            return nullptr;
        }
        if (FT_New_Face(font->m_library, path.c_str(), 0, &font->m_face) != 0) {
            font->m_face = nullptr;
            return nullptr;
        }
        // The face's size metrics are in 26.6 fixed point, hence the >> 6 to whole pixels. The
        // descender is negative there and is stored as a positive distance below the baseline.
        if (FT_Set_Pixel_Sizes(font->m_face, 0, kFontPixelSize) != 0) {
            return nullptr;
        }
        font->m_ascender = static_cast<int32_t>(font->m_face->size->metrics.ascender >> 6);
        font->m_descender = static_cast<int32_t>(-(font->m_face->size->metrics.descender >> 6));
        return font;
    }

    ~Font() {
        if (m_face != nullptr) {
            FT_Done_Face(m_face);
        }
        if (m_library != nullptr) {
            FT_Done_FreeType(m_library);
        }
    }

    int32_t ascender() const { return m_ascender; }
    int32_t descender() const { return m_descender; }

    const Glyph& glyph(char32_t character) {
        auto found = m_glyphs.find(character);
        if (found != m_glyphs.end()) {
            return found->second;
        }
        // The cache entry is made before loading, so a glyph FreeType fails to load stays cached
        // as an empty, zero-advance glyph and is not tried again. References into the std::map
        // stay valid as more glyphs are added.
        Glyph& glyph = m_glyphs[character];
        const FT_UInt index = FT_Get_Char_Index(m_face, character);
        if (FT_Load_Glyph(m_face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) {
            return glyph;
        }
        const FT_GlyphSlot slot = m_face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // Index 0 is the face's missing glyph. Its bitmap still renders, but present tells paint
        // to fall back, as it does for the check mark.
        glyph.present = index != 0;
        // Rounds the 26.6 advance to the nearest pixel: (448 + 32) >> 6 and (479 + 32) >> 6 give
        // 7, while (480 + 32) >> 6 gives 8.
        glyph.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        // Only 8-bit grey bitmaps are copied. Any other mode leaves width and height 0, so the
        // glyph advances the pen but draws nothing.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            glyph.width = static_cast<int32_t>(bitmap.width);
            glyph.height = static_cast<int32_t>(bitmap.rows);
            glyph.left = slot->bitmap_left;
            glyph.top = slot->bitmap_top;
            glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height));
            for (int32_t row = 0; row < glyph.height; ++row) {
                // Rows are copied one by one because the bitmap's pitch may exceed its width;
                // coverage keeps them tightly packed.
                const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
                std::copy(source, source + glyph.width, glyph.coverage.begin() + static_cast<ptrdiff_t>(row) * glyph.width);
            }
        }
        return glyph;
    }

private:
    Font() = default;

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    int32_t m_ascender = 0;
    int32_t m_descender = 0;
    std::map<char32_t, Glyph> m_glyphs;
};

MenuPainter::MenuPainter(const std::string& fontPath) {
    // When no font file is found or loading fails, m_font stays null: the painter then measures
    // with kEstimatedAdvance and draws no text.
    const std::string path = fontPath.empty() ? findDefaultFont() : fontPath;
    if (!path.empty()) {
        m_font = Font::load(path);
    }
}

MenuPainter::~MenuPainter() = default;

std::string MenuPainter::findDefaultFont() {
    for (const char* candidate : kFontCandidates) {
        struct stat status {};
        // stat must succeed and name a regular file; a directory or a missing path moves on to the
        // next candidate.
        if (stat(candidate, &status) == 0 && S_ISREG(status.st_mode)) {
            return candidate;
        }
    }
    return {};
}

bool MenuPainter::hasFont() const { return m_font != nullptr; }

int32_t MenuPainter::textWidth(std::string_view text) {
    int32_t width = 0;
    // Sums the advance of each code point. Without a font each counts 7 pixels, so "Open..."
    // measures 49.
    for (char32_t c : codePoints(text)) {
        width += m_font ? m_font->glyph(c).advance : kEstimatedAdvance;
    }
    return width;
}

// Cuts the middle out of a text that is too wide, so both the start and the end of a long path
// stay readable.
std::string MenuPainter::elided(const std::string& text, int32_t maxWidth) {
    // advances keeps each character's width so the loop below can subtract it without measuring
    // again.
    std::u32string characters = codePoints(text);
    std::vector<int32_t> advances;
    int32_t total = 0;
    for (char32_t c : characters) {
        advances.push_back(m_font ? m_font->glyph(c).advance : kEstimatedAdvance);
        total += advances.back();
    }
    // Text that fits is returned unchanged, byte for byte.
    if (total <= maxWidth) {
        return text;
    }
    const int32_t ellipsisWidth = m_font ? m_font->glyph(kEllipsis).advance : kEstimatedAdvance;
    // Drop characters alternately from either side of the middle until the rest fits.
    size_t keepHead = characters.size() / 2;
    size_t keepTailStart = keepHead;
    // Starting from an empty middle at size/2, each pass drops the head's last character when the
    // kept tail is no longer than the head, and otherwise the tail's first. For 10 characters the
    // head shrinks to 4, then the tail starts at 6, then the head drops to 3, and so on. If even
    // the ellipsis alone is too wide, everything goes and only the ellipsis remains.
    while (total + ellipsisWidth > maxWidth && (keepHead > 0 || keepTailStart < characters.size())) {
        const bool fromHead = keepHead > 0 && (characters.size() - keepTailStart <= keepHead);
        if (fromHead) {
            total -= advances[--keepHead];
        } else {
            total -= advances[keepTailStart++];
        }
    }
    std::u32string result = characters.substr(0, keepHead);
    result.push_back(kEllipsis);
    result += characters.substr(keepTailStart);
    return utf8Of(result);
}

MenuLayout MenuPainter::measure(const std::vector<MenuItem>& items) {
    MenuLayout result;
    int32_t labelWidth = 0;
    int32_t shortcutWidth = 0;
    // Starts with the border and padding above and below, 2 * (1 + 3) = 8 pixels. Each item then
    // adds 22 and a separator 7, so two items around a separator make 59.
    int32_t height = 2 * (kBorder + kVerticalPadding);
    for (const MenuItem& item : items) {
        // Labels are elided to 420 pixels before measuring, and the layout keeps these texts for
        // paint.
        result.labels.push_back(elided(item.label, kMaximumLabelWidth));
        labelWidth = std::max(labelWidth, textWidth(result.labels.back()));
        // A submenu's arrow takes the shortcut column.
        shortcutWidth = std::max(shortcutWidth, item.kind == MenuItem::Kind::Submenu ? kArrowWidth : textWidth(item.shortcut));
        height += item.kind == MenuItem::Kind::Separator ? kSeparatorHeight : kItemHeight;
    }
    // For example, a 100-pixel label and a 40-pixel shortcut give 2 + 26 + 100 + 32 + 40 + 14 =
    // 214. With no shortcut or arrow, the same label gives 142, which rises to the 180 minimum.
    const int32_t width = std::max(kMinimumWidth, 2 * kBorder + kCheckColumn + labelWidth +
                                                      (shortcutWidth > 0 ? kShortcutGap + shortcutWidth : 0) +
                                                      kRightPadding);
    result.bounds = WindowPixelRect{0, 0, width, height};
    // contentHeight excludes border and padding, matching the total height of the rows that place
    // lays out.
    result.contentHeight = height - 2 * (kBorder + kVerticalPadding);
    return result;
}

void MenuPainter::fitHeight(MenuLayout& layout, const WindowPixelRect& area) {
    // Taller than the window: the menu takes the window's height and its rows scroll.
    if (layout.bounds.height > area.height) {
        // Never shrinks below room for both arrow strips, the border and one row, 2 * (1 + 12) +
        // 22 = 48, even when the area is smaller.
        layout.bounds.height = std::max(area.height, 2 * (kBorder + kScrollArrowHeight) + kItemHeight);
    }
}

void MenuPainter::scrollBy(MenuLayout& layout, const std::vector<MenuItem>& items, int32_t pixels) {
    // The largest offset is the content height less the viewport: 500 pixels of rows in a
    // 274-pixel viewport clamp the offset to 0..226.
    const int32_t limit = std::max(0, layout.contentHeight - layout.viewport.height);
    layout.scrollOffset = std::clamp(layout.scrollOffset + pixels, 0, limit);
    // Rows are recomputed at the same position so they follow the new offset.
    place(layout, items, layout.bounds.x, layout.bounds.y);
}

void MenuPainter::scrollToShow(MenuLayout& layout, const std::vector<MenuItem>& items, size_t index) {
    if (index >= layout.rows.size()) {
        return;
    }
    const WindowPixelRect& row = layout.rows[index];
    // Scrolls up by the amount the row sticks out above the viewport, or down by the amount it
    // sticks out below. A row already inside leaves the offset unchanged.
    if (row.y < layout.viewport.y) {
        scrollBy(layout, items, row.y - layout.viewport.y);
    } else if (row.y + row.height > layout.viewport.y + layout.viewport.height) {
        scrollBy(layout, items, row.y + row.height - (layout.viewport.y + layout.viewport.height));
    }
}

void MenuPainter::place(MenuLayout& layout, const std::vector<MenuItem>& items, int32_t x, int32_t y) {
    layout.bounds.x = x;
    layout.bounds.y = y;
    // Scrolling is decided from the height left by fitHeight: when it is below the content plus 8
    // pixels of border and padding, the arrow strips take 12 pixels at each end instead of the
    // 3-pixel padding.
    const bool scrolls = layout.bounds.height < layout.contentHeight + 2 * (kBorder + kVerticalPadding);
    const int32_t inset = kBorder + (scrolls ? kScrollArrowHeight : kVerticalPadding);
    // Example: a scrolling menu 300 pixels high gets inset 13 and a viewport 274 high. A menu that
    // does not scroll gets a viewport exactly as high as its content.
    layout.viewport = WindowPixelRect{x + kBorder, y + inset, layout.bounds.width - 2 * kBorder,
                                      scrolls ? layout.bounds.height - 2 * inset : layout.contentHeight};
    if (!scrolls) {
        // A menu that fits is never left scrolled.
        layout.scrollOffset = 0;
    }
    layout.rows.clear();
    // Every item gets a row, including rows scrolled out of the viewport, which paint clips. Rows
    // stay in item order so their indexes match the items.
    int32_t rowY = layout.viewport.y - layout.scrollOffset;
    for (const MenuItem& item : items) {
        const int32_t rowHeight = item.kind == MenuItem::Kind::Separator ? kSeparatorHeight : kItemHeight;
        layout.rows.push_back(WindowPixelRect{x + kBorder, rowY, layout.bounds.width - 2 * kBorder, rowHeight});
        rowY += rowHeight;
    }
}

MenuLayout MenuPainter::layout(const std::vector<MenuItem>& items, int32_t anchorX, int32_t anchorY,
                               const WindowPixelRect& area) {
    MenuLayout result = measure(items);
    fitHeight(result, area);
    const int32_t width = result.bounds.width;
    const int32_t height = result.bounds.height;
    // Like a desktop menu: open to the right and down, flip when that would leave the window.
    int32_t x = anchorX;
    int32_t y = anchorY;
    // Example: in an 800-wide area starting at x 0, a 180-wide menu at anchor 700 would end at
    // 880, so it opens leftwards from 520.
    if (x + width > area.x + area.width) {
        x = anchorX - width;
    }
    if (y + height > area.y + area.height) {
        y = anchorY - height;
    }
    // After flipping, the menu is clamped into the area. When it is wider than the area, the left
    // edge wins, because std::max is applied last.
    x = std::max(area.x, std::min(x, area.x + area.width - width));
    y = std::max(area.y, std::min(y, area.y + area.height - height));
    place(result, items, x, y);
    return result;
}

MenuLayout MenuPainter::submenuLayout(const std::vector<MenuItem>& items, const WindowPixelRect& parentBounds,
                                      const WindowPixelRect& row, const WindowPixelRect& area) {
    MenuLayout result = measure(items);
    fitHeight(result, area);
    const int32_t width = result.bounds.width;
    const int32_t height = result.bounds.height;
    // The submenu overlaps its parent by the border width so the two borders share one column;
    // when it opens on the left, it overlaps the same way.
    int32_t x = parentBounds.x + parentBounds.width - kBorder;
    if (x + width > area.x + area.width) {
        x = parentBounds.x - width + kBorder;
    }
    // place puts the first row kBorder + kVerticalPadding below the top, so this lines the first
    // row up with `row` unless clamping or scrolling moves it.
    int32_t y = row.y - kBorder - kVerticalPadding;
    x = std::max(area.x, std::min(x, area.x + area.width - width));
    y = std::max(area.y, std::min(y, area.y + area.height - height));
    place(result, items, x, y);
    return result;
}

void MenuPainter::paint(const OverlayCanvas& canvas, const MenuLayout& layout, const std::vector<MenuItem>& items,
                        int32_t highlighted) {
    // Nothing is drawn into an empty or absent canvas.
    if (canvas.pixels == nullptr || canvas.width <= 0 || canvas.height <= 0) {
        return;
    }
    const Clip outer = clipOf(canvas, layout.bounds);
    const WindowPixelRect& bounds = layout.bounds;
    // Rows draw only inside the viewport (all of the menu unless it scrolls).
    Clip clip = outer;
    clip.top = std::max(clip.top, layout.viewport.y);
    clip.bottom = std::min(clip.bottom, layout.viewport.y + layout.viewport.height);
    // The whole bounds are filled with the border colour and then the inside with the background,
    // leaving a 1-pixel frame.
    fillRect(canvas, outer, bounds, kBorderColour);
    fillRect(canvas, outer,
             WindowPixelRect{bounds.x + kBorder, bounds.y + kBorder, bounds.width - 2 * kBorder,
                             bounds.height - 2 * kBorder},
             kBackground);
    if (layout.scrolls()) {
        // Triangles above and below the rows while more rows lie that way.
        const int32_t centreX = bounds.x + bounds.width / 2;
        // half is 4, so each arrow is five 1-pixel lines, 1, 3, 5, 7 and 9 wide. The top arrow
        // widens downwards into an upward triangle and the bottom one widens upwards into a
        // downward one. Both use the outer clip, since the strips lie outside the viewport.
        const int32_t half = kScrollArrowHeight / 2 - 2;
        for (int32_t step = 0; step <= half; ++step) {
            // Each arrow appears only while rows are hidden that way: the top one when scrolled
            // down, the bottom one while the offset plus the viewport falls short of the content.
            if (layout.scrollOffset > 0) {
                fillRect(canvas, outer,
                         WindowPixelRect{centreX - step, bounds.y + kBorder + 2 + step, 2 * step + 1, 1}, kText);
            }
            if (layout.scrollOffset + layout.viewport.height < layout.contentHeight) {
                fillRect(canvas, outer,
                         WindowPixelRect{centreX - step, bounds.y + bounds.height - kBorder - 3 - step, 2 * step + 1, 1},
                         kText);
            }
        }
    }

    auto drawText = [&](int32_t x, int32_t baseline, std::string_view text, uint32_t colour) {
        // Without a font no text is drawn, but rows, highlight, separators and check squares still
        // are.
        if (!m_font) {
            return;
        }
        for (char32_t c : codePoints(text)) {
            const Font::Glyph& glyph = m_font->glyph(c);
            for (int32_t row = 0; row < glyph.height; ++row) {
                const int32_t py = baseline - glyph.top + row;
                // Glyph pixels outside the viewport clip are skipped one by one, so a
                // half-scrolled row shows its visible part.
                if (py < clip.top || py >= clip.bottom) {
                    continue;
                }
                for (int32_t column = 0; column < glyph.width; ++column) {
                    const int32_t px = x + glyph.left + column;
                    const uint8_t coverage = glyph.coverage[static_cast<size_t>(row) * glyph.width + column];
                    if (coverage != 0 && px >= clip.left && px < clip.right) {
                        blend(pixelAt(canvas, px, py), colour, coverage);
                    }
                }
            }
            x += glyph.advance;
        }
    };

    // A small right-pointing triangle, drawn rather than taken from the font so every font works.
    auto drawArrow = [&](int32_t left, int32_t middle, uint32_t colour) {
        for (int32_t column = 0; column < kArrowWidth; ++column) {
            // Column 0 is 9 pixels high and the last column 1 pixel, giving a triangle pointing
            // right, centred on `middle`.
            const int32_t half = kArrowWidth - 1 - column;
            fillRect(canvas, clip, WindowPixelRect{left + column, middle - half, 1, 2 * half + 1}, colour);
        }
    };

    // Text is centred on ascender plus descender. With, say, ascender 12 and descender 3 in a
    // 22-pixel row, the baseline lies (22 - 15) / 2 + 12 = 15 below the row top.
    const int32_t textHeight = m_font ? m_font->ascender() + m_font->descender() : 0;
    // Both bounds are checked, so a layout made for different items never indexes past its rows.
    for (size_t i = 0; i < items.size() && i < layout.rows.size(); ++i) {
        const MenuItem& item = items[i];
        const WindowPixelRect& row = layout.rows[i];
        if (item.kind == MenuItem::Kind::Separator) {
            fillRect(canvas, clip, WindowPixelRect{row.x + 4, row.y + row.height / 2, row.width - 8, 1},
                     kSeparatorColour);
            continue;
        }
        // A disabled item is never highlighted, even when `highlighted` points at it.
        const bool isHighlighted = static_cast<int32_t>(i) == highlighted && item.enabled;
        if (isHighlighted) {
            fillRect(canvas, clip, row, kHighlight);
        }
        const uint32_t colour = !item.enabled ? kDisabledText : isHighlighted ? kHighlightText : kText;
        const int32_t baseline = row.y + (row.height - textHeight) / 2 + (m_font ? m_font->ascender() : 0);
        if (item.checked) {
            // The check mark is drawn from the font only when the face has it; otherwise a 6-pixel
            // square marks the item.
            if (m_font && m_font->glyph(kCheckMark).present) {
                drawText(row.x + 7, baseline, utf8Of(std::u32string(1, kCheckMark)), colour);
            } else {
                fillRect(canvas, clip, WindowPixelRect{row.x + 9, row.y + row.height / 2 - 3, 6, 6}, colour);
            }
        }
        // The elided label from the layout is preferred; the full label is used only when the
        // layout has none for this row.
        drawText(row.x + kCheckColumn, baseline, i < layout.labels.size() ? layout.labels[i] : item.label, colour);
        if (item.kind == MenuItem::Kind::Submenu) {
            drawArrow(row.x + row.width - kRightPadding - kArrowWidth, row.y + row.height / 2, colour);
        } else if (!item.shortcut.empty()) {
            // Shortcuts are right-aligned against the right padding, in the column that measure
            // reserved.
            drawText(row.x + row.width - kRightPadding - textWidth(item.shortcut), baseline, item.shortcut, colour);
        }
    }
}

} // namespace vexel

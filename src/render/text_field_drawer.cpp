// Drawing text fields as edges.
#include "render/text_field_drawer.h"

#include <algorithm>
#include <map>

#include "render/color_transform_apply.h"
#include "render/edge_builder.h"
#include "render/glyph_source.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/text_field.h"

namespace vexel {
namespace {

// Styles are stacked in the order they are made; each layer gets its own styles so that text
// drawn in the background's colour still lies above the selection.
enum class Layer : uint8_t { Background, Selection, Text };

// Creates fill styles lazily, one for each layer and colour, and appends rectangles and glyph
// outlines through one EdgeBuilder. Each new style takes the next fill order, so styles made
// earlier lie below styles made later.
class FieldPainter {
public:
    FieldPainter(const ShapeBuildParams& params, ShapeEdges& out)
        : m_params(params), m_out(out), m_builder(out.edges(), params.rootVersion) {
        // The coordinate limit and the edge capacity are set at construction, before any edge is
        // added.
        m_builder.setCoordinateLimit(params.coordinateLimit);
        out.edges().setCapacity(params.maxEdgeRecords);
    }

    // The solid style of a colour (after the colour transform), made once per colour.
    FillStyle* style(Color color, Layer layer) {
        // The layer goes above bit 32 and the colour value below it. Black selection and black
        // text therefore get separate styles, and the text stays above the selection.
        const uint64_t key = static_cast<uint64_t>(layer) << 32 | color.value;
        auto found = m_styles.find(key);
        if (found != m_styles.end()) {
            return found->second;
        }
        FillStyle* style = m_out.addStyle();
        // When no style can be added, null is passed on, and callers skip drawing that item.
        if (style == nullptr) {
            return nullptr;
        }
        // The key holds the untransformed colour; the colour transform is applied only once, when
        // the style is made.
        const Color shown = applyColorTransform(m_params.colorTransform, color);
        style->kind = FillKind::Solid;
        style->color = WideColor::premultiplied(shown);
        style->hasTransparency = shown.alpha() < 255;
        style->fillOrder = m_order++;
        if (m_params.preparer != nullptr) {
            m_params.preparer->prepareForInstance(*style, m_params.deviceMatrix, nullptr);
        }
        m_styles.emplace(key, style);
        return style;
    }

    // A rectangle in field twips.
    void rect(Color color, Layer layer, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        // The style is looked up before the size test, so an empty or inverted rectangle can still
        // create a style while adding no edges.
        FillStyle* fill = style(color, layer);
        if (fill == nullptr || x0 >= x1 || y0 >= y1) {
            return;
        }
        m_builder.setFills(fill, nullptr, EdgeRule::NonZero);
        // The corners run (x0,y0), (x1,y0), (x1,y1), (x0,y1). Each edge joins corner k to corner
        // k+1, wrapping back to 0, so the loop closes after being mapped into device space.
        const double xs[4] = {double(x0), double(x1), double(x1), double(x0)};
        const double ys[4] = {double(y0), double(y0), double(y1), double(y1)};
        for (int k = 0; k < 4; ++k) {
            double ax = 0, ay = 0, bx = 0, by = 0;
            m_params.deviceMatrix.transform(xs[k], ys[k], ax, ay);
            m_params.deviceMatrix.transform(xs[(k + 1) % 4], ys[(k + 1) % 4], bx, by);
            m_builder.addEdge(clampCoordinate(ax), clampCoordinate(ay), 0, 0, clampCoordinate(bx), clampCoordinate(by),
                              EdgeShape::Straight);
        }
    }

    // The top and bottom bars span the full width, and the side bars fill only the gap between
    // them. For 0 to 2000 with width 20: the top bar covers y 0 to 20, the bottom 1980 to 2000,
    // and the left bar x 0 to 20 over y 20 to 1980.
    void frame(Color color, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width) {
        rect(color, Layer::Background, x0, y0, x1, y0 + width);
        rect(color, Layer::Background, x0, y1 - width, x1, y1);
        rect(color, Layer::Background, x0, y0 + width, x0 + width, y1 - width);
        rect(color, Layer::Background, x1 - width, y0 + width, x1, y1 - width);
    }

    bool glyph(const GlyphSource& font, uint32_t glyph, int32_t size, int32_t x, int32_t y, Color color) {
        FillStyle* fill = style(color, Layer::Text);
        if (fill == nullptr) {
            return false;
        }
        // The parameters are copied, and only the matrix is replaced, with one that scales the
        // glyph to `size` and places its origin at (x, y).
        ShapeBuildParams glyphParams = m_params;
        glyphParams.deviceMatrix = glyphMatrix(font, size, x, y, m_params.deviceMatrix);
        return font.appendGlyphEdges(glyph, glyphParams, *fill, m_out);
    }

private:
    int32_t clampCoordinate(double value) const {
        const double limit = m_params.coordinateLimit;
        // Clamps to [-limit, limit - 1] while still a double, so the int32_t cast never receives
        // an out-of-range value.
        return static_cast<int32_t>(std::clamp(value, -limit, limit - 1));
    }

    const ShapeBuildParams& m_params;
    ShapeEdges& m_out;
    EdgeBuilder m_builder;
    std::map<uint64_t, FillStyle*> m_styles;
    uint32_t m_order = 0;
};

} // namespace

bool TextFieldDrawer::build(TextField& field, const ShapeBuildParams& params, ShapeEdges& out, CaretShown caret) {
    const TextLayout& layout = field.layout();
    const Rect bounds = field.bounds();
    FieldPainter painter(params, out);
    if (field.has(EditTextDefinition::kBorder)) {
        // The background is made before the border, so the border's Background-layer style stacks
        // above it.
        painter.rect(kBackground, Layer::Background, bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax);
        painter.frame(kBorder, bounds.xmin, bounds.ymin, bounds.xmax, bounds.ymax, kLineWidth);
    }
    const auto& lines = layout.lines();
    if (lines.empty()) {
        return true;
    }
    // A scroll past the end is clamped to the last line, so at least one line is drawn.
    const size_t first = std::min(field.scroll(), lines.size() - 1);
    const size_t last = field.bottomScroll();
    // Layout space to field space.
    const int32_t dx = bounds.xmin - field.horizontalScroll();
    // These offsets map layout coordinates to field coordinates. The top of the first visible line
    // lands at bounds.ymin plus the gutter; a line with top 400 in a field with ymin 0 gets dy =
    // gutter - 400.
    const int32_t dy = bounds.ymin + TextLayout::kGutter - lines[first].top;
    const bool focused = field.isFocused();
    const size_t selectionStart = field.selectionStart();
    const size_t selectionEnd = field.selectionEnd();
    const bool showSelection = focused && field.hasSelection() && field.isSelectable();
    const auto& characters = layout.characters();
    const TextFieldContent& content = field.content();
    bool ok = true;
    for (size_t k = first; k <= last && k < lines.size(); ++k) {
        const TextLine& line = lines[k];
        const int32_t top = line.top + dy;
        const int32_t bottom = top + line.ascent + line.descent;
        // The <= test lets a selection that starts exactly at a line's end still touch that line.
        // The bar then has no width of its own and is drawn three line widths (60 twips) wide
        // instead, clamped to the field.
        if (showSelection && selectionStart <= line.end && selectionEnd > line.start) {
            const size_t from = std::max(selectionStart, line.start);
            const size_t to = std::min(selectionEnd, line.end);
            const int32_t x0 = std::max(layout.caretX(from) + dx, bounds.xmin);
            const int32_t x1 = std::min((to > from ? layout.caretX(to) : layout.caretX(from) + kLineWidth * 3) + dx, bounds.xmax);
            painter.rect(kSelection, Layer::Selection, x0, top, x1, bottom);
        }
        if (line.bullet) {
            // A square dot in the middle of the indent, a third of the line's ascent across.
            const CharFormat& format = content.charFormatAt(line.start, field.defaultFormat());
            // With an ascent of 240 twips, the bullet is 80 twips square, centred in the bullet
            // indent and a third of the ascent above the baseline.
            const int32_t side = std::max(kLineWidth, line.ascent / 3);
            const int32_t x = dx + line.x - TextLayout::kBulletIndent / 2 - side / 2;
            const int32_t y = line.baseline() + dy - line.ascent / 3 - side / 2;
            if (x >= bounds.xmin) {
                painter.rect(format.color, Layer::Text, x, y, x + side, y + side);
            }
        }
        for (size_t i = line.start; i < line.end; ++i) {
            const PlacedCharacter& placed = characters[i];
            const int32_t x = placed.x + dx;
            // A character that sticks out even partly across the field's width is skipped whole,
            // and so is its underline.
            if (x < bounds.xmin || x + placed.advance > bounds.xmax) {
                continue;
            }
            const CharFormat& format = content.charFormatAt(i, field.defaultFormat());
            const bool selected = showSelection && i >= selectionStart && i < selectionEnd;
            const Color color = selected ? kSelectedText : format.color;
            // Characters with an image reference draw no glyph but can still be underlined. The
            // glyph call comes before && ok, so every glyph is still tried after a failure, and
            // any failure makes the result false.
            if (placed.hasGlyph && placed.font != nullptr && format.imageRef < 0) {
                ok = painter.glyph(*placed.font, placed.glyph, format.sizeTwips(), x, line.baseline() + dy, color) && ok;
            }
            if (format.has(text_style::kUnderline)) {
                // The underline sits a sixteenth of the font size below the baseline and is a
                // twentieth thick, each at least one line width; at 480 twips that is 30 below and
                // 24 thick.
                const int32_t y = line.baseline() + dy + std::max(kLineWidth, format.sizeTwips() / 16);
                painter.rect(color, Layer::Text, x, y, x + placed.advance, y + std::max(kLineWidth, format.sizeTwips() / 20));
            }
        }
    }
    if (caret == CaretShown::Yes) {
        const size_t index = field.caret();
        const size_t k = layout.lineOf(index);
        // The caret is drawn only when its line is among the visible lines.
        if (k >= first && k <= last && k < lines.size()) {
            const TextLine& line = lines[k];
            const int32_t x = layout.caretX(index) + dx;
            // The caret takes the colour of the character before it, or of the first character
            // when it is at index 0.
            const CharFormat& format = content.charFormatAt(index > 0 ? index - 1 : 0, field.defaultFormat());
            if (x >= bounds.xmin && x + kLineWidth <= bounds.xmax) {
                painter.rect(format.color, Layer::Text, x, line.top + dy, x + kLineWidth, line.top + dy + line.ascent + line.descent);
            }
        }
    }
    return ok;
}

} // namespace vexel

// Test scenes for the rasterizer: display objects built from lines, curves and rectangles in
// sub-pixel coordinates with solid or mask styles, kept alive together.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "base/color.h"
#include "render/edge_record.h"
#include "render/fill_style.h"
#include "render/wide_color.h"

namespace vexel::test {

// Builds a rasterizer test scene. Each style and edge is appended to a deque, so its address stays
// fixed as more are added, and is pushed onto the front of an intrusive singly linked list, so
// edges() and styles() walk newest first. line(), polygon() and rect() all end in curve(), which
// stores every edge top to bottom and keeps the drawing sense in direction. Copying is deleted
// because the lists point into the object's own storage.
class TestObject {
public:
    TestObject() = default;
    TestObject(const TestObject&) = delete;
    TestObject& operator=(const TestObject&) = delete;

    // A solid style from a straight colour.
    FillStyle* addSolid(Color color, uint32_t fillOrder = 1) {
        FillStyle& style = newStyle(fillOrder);
        style.color = WideColor::premultiplied(color);
        // Any alpha below 255 marks the style as translucent.
        style.hasTransparency = color.alpha() < 255;
        return &style;
    }
    FillStyle* addMask() {
        FillStyle& style = newStyle(1);
        style.kind = FillKind::ClipMask;
        style.hasTransparency = true;
        return &style;
    }

    // An edge in drawing direction; stored top to bottom like the edge builder does.
    EdgeRecord* curve(FillStyle* fill0, FillStyle* fill1, EdgeRule rule, int32_t x0, int32_t y0, int32_t cx,
                      int32_t cy, int32_t x1, int32_t y1, uint8_t straight = 0) {
        EdgeRecord& edge = m_edges.emplace_back();
        edge.direction = 1;
        // An upward edge is flipped and gets direction -1, which the non-zero rule adds to the
        // winding count. For example, a line from (0,20) to (0,0) is stored from y 0 to y 20 with
        // direction -1. The control point needs no swap.
        if (y1 < y0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            edge.direction = -1;
        }
        edge.x0 = x0;
        edge.y0 = y0;
        edge.cx = cx;
        edge.cy = cy;
        edge.x1 = x1;
        edge.y1 = y1;
        edge.straight = straight;
        edge.rule = rule;
        edge.fill0 = fill0;
        edge.fill1 = fill1;
        edge.next = m_head;
        m_head = &edge;
        return &edge;
    }
    EdgeRecord* line(FillStyle* fill0, FillStyle* fill1, EdgeRule rule, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1) {
        // The sum is taken in 64 bits, so two ends near 2^30 do not overflow int32.
        auto middle = [](int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) / 2); };
        // straight = 1 marks the midpoint control as filler, so the edge is treated as a straight
        // line.
        return curve(fill0, fill1, rule, x0, y0, middle(x0, x1), middle(y0, y1), x1, y1, 1);
    }
    // A closed polygon of one-sided edges (horizontal sides are left out, as the builder does).
    void polygon(FillStyle* fill, EdgeRule rule, const std::vector<std::pair<int32_t, int32_t>>& points) {
        for (size_t i = 0; i < points.size(); ++i) {
            const auto [x0, y0] = points[i];
            const auto [x1, y1] = points[(i + 1) % points.size()];
            // A polygon whose points all share one y adds no edge.
            if (y0 != y1) {
                line(fill, nullptr, rule, x0, y0, x1, y1);
            }
        }
    }
    void rect(FillStyle* fill, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        // Only the two vertical sides become edges.
        polygon(fill, EdgeRule::EvenOdd, {{left, top}, {right, top}, {right, bottom}, {left, bottom}});
    }

    const EdgeRecord* edges() const { return m_head; }
    FillStyle* styles() { return m_styleHead; }
    size_t edgeCount() const { return m_edges.size(); }

private:
    FillStyle& newStyle(uint32_t fillOrder) {
        FillStyle& style = m_styles.emplace_back();
        style.fillOrder = fillOrder;
        style.next = m_styleHead;
        m_styleHead = &style;
        return style;
    }

    std::deque<EdgeRecord> m_edges;
    std::deque<FillStyle> m_styles;
    EdgeRecord* m_head = nullptr;
    FillStyle* m_styleHead = nullptr;
};

// Alpha sits in the top byte of a packed pixel.
inline uint8_t alphaOf(uint32_t pixel) { return static_cast<uint8_t>(pixel >> 24); }

} // namespace vexel::test

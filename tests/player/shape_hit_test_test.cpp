// The point-in-shape rule of mouse hit testing on edge lists made here: two-sided edges (fills
// on both sides, an inner edge between two fills), even-odd holes, non-zero winding, the
// half-open rows at the ray, curves, and transforms with their inverse.
#include <gtest/gtest.h>

#include <vector>

#include "render/edge_record.h"
#include "render/fill_style.h"
#include "render/shape_hit_test.h"

namespace vexel {
namespace {

// Edges stored top to bottom, as the builder leaves them.
class Edges {
public:
    EdgeRecord* add(int32_t x0, int32_t y0, int32_t x1, int32_t y1, FillStyle* fill0, FillStyle* fill1, EdgeRule rule,
                    int8_t direction = 1) {
        m_records.push_back(std::make_unique<EdgeRecord>());
        EdgeRecord& e = *m_records.back();
        e.x0 = x0, e.y0 = y0, e.x1 = x1, e.y1 = y1, e.cx = (x0 + x1) / 2, e.cy = (y0 + y1) / 2;
        e.straight = 1;
        e.fill0 = fill0, e.fill1 = fill1, e.rule = rule, e.direction = direction;
        if (m_records.size() > 1) {
            m_records[m_records.size() - 2]->next = &e;
        }
        return &e;
    }
    // The vertical sides of a square (horizontal sides never cross the ray).
    void square(int32_t left, int32_t top, int32_t size, FillStyle* inside, EdgeRule rule) {
        add(left, top, left, top + size, rule == EdgeRule::TwoSided ? nullptr : inside,
            rule == EdgeRule::TwoSided ? inside : nullptr, rule, 1);
        add(left + size, top, left + size, top + size, inside, nullptr, rule, -1);
    }
    const EdgeRecord* head() const { return m_records.empty() ? nullptr : m_records.front().get(); }

private:
    std::vector<std::unique_ptr<EdgeRecord>> m_records;
};

TEST(ShapeHitTest, FillRulesDecideWhatCoversTheOrigin) {
    FillStyle red;
    FillStyle blue;
    {
        // Two-sided: a square from -10 to 10 around the origin.
        Edges edges;
        edges.square(-10, -10, 20, &red, EdgeRule::TwoSided);
        EXPECT_TRUE(edgesCoverOrigin(edges.head()));
    }
    {
        // The origin right of the square.
        Edges edges;
        edges.square(-30, -10, 20, &red, EdgeRule::TwoSided);
        EXPECT_FALSE(edgesCoverOrigin(edges.head()));
    }
    {
        // Two fills side by side: the edge between them toggles both and the point stays inside.
        Edges edges;
        edges.add(-20, -10, -20, 10, nullptr, &red, EdgeRule::TwoSided);
        edges.add(-5, -10, -5, 10, &red, &blue, EdgeRule::TwoSided);
        edges.add(20, -10, 20, 10, &blue, nullptr, EdgeRule::TwoSided);
        EXPECT_TRUE(edgesCoverOrigin(edges.head()));
    }
    {
        // Even-odd: a square with a square hole around the origin.
        Edges edges;
        edges.square(-20, -20, 40, &red, EdgeRule::EvenOdd);
        edges.square(-5, -5, 10, &red, EdgeRule::EvenOdd);
        EXPECT_FALSE(edgesCoverOrigin(edges.head()));
    }
    {
        // Non-zero: the same two squares drawn the same way round fill the middle.
        Edges edges;
        edges.add(-20, -20, -20, 20, &red, nullptr, EdgeRule::NonZero, 1);
        edges.add(-5, -5, -5, 5, &red, nullptr, EdgeRule::NonZero, 1);
        edges.add(5, -5, 5, 5, &red, nullptr, EdgeRule::NonZero, -1);
        edges.add(20, -20, 20, 20, &red, nullptr, EdgeRule::NonZero, -1);
        EXPECT_TRUE(edgesCoverOrigin(edges.head()));
    }
}

TEST(ShapeHitTest, RowsAreHalfOpenAndCurvesCrossWhereTheyAre) {
    FillStyle red;
    {
        // A square whose top edge lies on the ray covers it; one whose bottom does, does not.
        Edges top;
        top.square(-10, 0, 20, &red, EdgeRule::TwoSided);
        EXPECT_TRUE(edgesCoverOrigin(top.head()));
        Edges bottom;
        bottom.square(-10, -20, 20, &red, EdgeRule::TwoSided);
        EXPECT_FALSE(edgesCoverOrigin(bottom.head()));
    }
    {
        // A curve bulging right: from (-10,-10) through control (30,0) to (-10,10) crosses the
        // ray at x = 10, so the origin is left of it; a right side at x = 20 closes the area.
        Edges edges;
        EdgeRecord* curve = edges.add(-10, -10, -10, 10, &red, nullptr, EdgeRule::EvenOdd);
        curve->straight = 0;
        curve->cx = 30;
        curve->cy = 0;
        edges.add(20, -10, 20, 10, &red, nullptr, EdgeRule::EvenOdd);
        // Crossings left of the origin: none (the curve is at x = 10), so it is outside.
        EXPECT_FALSE(edgesCoverOrigin(edges.head()));
        curve->cx = -30; // now it crosses at x = -20: between it and x = 20 lies the origin
        EXPECT_TRUE(edgesCoverOrigin(edges.head()));
    }
}

TEST(ShapeHitTest, TransformsConcatenateAndInvert) {
    const HitTransform parent{2, 0, 0, 2, 100, 50};
    const HitTransform child{0, 1, -1, 0, 10, 0}; // a quarter turn, then 10 to the right
    const HitTransform both = parent.then(child);
    double x = 0;
    double y = 0;
    ASSERT_TRUE(both.inverse(120 - 2 * 5, 50 + 2 * 7, x, y));
    // (x, y) -> child -> (10 - y, x) -> parent -> (100 + 2(10 - y), 50 + 2x)
    EXPECT_NEAR(x, 7, 1e-9);
    EXPECT_NEAR(y, 5, 1e-9);
    const HitTransform flat{1, 1, 1, 1, 0, 0};
    EXPECT_FALSE(flat.inverse(1, 1, x, y));
}

} // namespace
} // namespace vexel

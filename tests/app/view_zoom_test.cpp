// Zoom rectangles: halving and doubling around a point, kept inside the frame, cleared once the
// view covers the frame, never below one pixel, and safe with hostile frames.
#include "app/view_zoom.h"

#include <gtest/gtest.h>

#include <limits>

namespace vexel {
namespace {

// A 550 x 400 pixel stage.
constexpr Rect kFrame = Rect::fromEdges(0, 11000, 0, 8000);

// Units are twips, 20 per pixel, since the frame is 11000 by 8000 for 550 by 400 pixels. An empty
// zoom means the whole frame. Zooming in at the centre halves it to 5500 by 4000 around (5500,
// 4000), giving 2750..8250 and 2000..6000. Near a corner, the view would start at -2650, so it is
// shifted to 0..5500. Zooming out 0..8000 by 0..1000 doubles it to 16000 by 2000; the width
// exceeds the frame's 11000, so x is centred: (11000 - 16000) / 2 = -2500, giving -2500..13500. A
// 20 by 25 view at the one-pixel floor stays 20 twips on each side: 100..120.
TEST(ViewZoom, ZoomCases) {
    struct Case {
        const char* what;
        Rect zoom;
        int32_t factor;
        int64_t centreX;
        int64_t centreY;
        Rect expected;
    };
    const Case cases[] = {
        {"zoom in at the centre", Rect::empty(), kZoomInFactor, 5500, 4000, Rect::fromEdges(2750, 8250, 2000, 6000)},
        {"zoom in near a corner stays inside", Rect::empty(), kZoomInFactor, 100, 100, Rect::fromEdges(0, 5500, 0, 4000)},
        {"zoom in at the far corner", Rect::empty(), kZoomInFactor, 11000, 8000, Rect::fromEdges(5500, 11000, 4000, 8000)},
        {"zoom in again", Rect::fromEdges(2750, 8250, 2000, 6000), kZoomInFactor, 5500, 4000,
         Rect::fromEdges(4125, 6875, 3000, 5000)},
        {"zoom out back inside the frame", Rect::fromEdges(0, 2750, 0, 2000), kZoomOutFactor, 1375, 1000,
         Rect::fromEdges(0, 5500, 0, 4000)},
        {"zoom out to the whole frame clears", Rect::fromEdges(2750, 8250, 2000, 6000), kZoomOutFactor, 5500, 4000,
         Rect::empty()},
        {"zoom out of a view wider than tall centres the wide axis", Rect::fromEdges(0, 8000, 0, 1000),
         kZoomOutFactor, 4000, 500, Rect::fromEdges(-2500, 13500, 0, 2000)},
        {"a point outside the frame is pulled in", Rect::empty(), kZoomInFactor, -50000, 90000,
         Rect::fromEdges(0, 5500, 4000, 8000)},
        {"never below one pixel", Rect::fromEdges(100, 120, 100, 125), kZoomInFactor, 110, 110,
         Rect::fromEdges(100, 120, 100, 120)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zoomedView(c.zoom, kFrame, c.factor, c.centreX, c.centreY), c.expected) << c.what;
    }
}

// An empty current view uses the centre of the frame. Doubling 5500 by 4000 reaches the full
// frame, so the zoom clears.
TEST(ViewZoom, AroundTheCentreOfTheCurrentView) {
    EXPECT_EQ(zoomedViewAroundCentre(Rect::empty(), kFrame, kZoomInFactor), Rect::fromEdges(2750, 8250, 2000, 6000));
    EXPECT_EQ(zoomedViewAroundCentre(Rect::fromEdges(0, 5500, 0, 4000), kFrame, kZoomOutFactor), Rect::empty());
}

// Halving an 11001-wide frame rounds down to 5500. Doubling that gives 11000, one short of the
// frame width, yet the zoom still clears.
TEST(ViewZoom, HalvingAndDoublingAnOddFrameReturnsToNoZoom) {
    const Rect odd = Rect::fromEdges(0, 11001, 0, 8001);
    const Rect in = zoomedViewAroundCentre(Rect::empty(), odd, kZoomInFactor);
    EXPECT_EQ(in.width(), 5500);
    EXPECT_TRUE(zoomedViewAroundCentre(in, odd, kZoomOutFactor).isEmpty());
}

// Forty halvings from 11000 stop at 20 twips, the one-pixel floor. Every zoom-out step after that
// stays inside the frame, and no zoom remains within 40 steps.
TEST(ViewZoom, RepeatedZoomOutAlwaysEndsUnzoomed) {
    Rect zoom = Rect::empty();
    for (int i = 0; i < 40; ++i) {
        zoom = zoomedView(zoom, kFrame, kZoomInFactor, 9000, 1000);
    }
    EXPECT_EQ(zoom.width(), 20);
    for (int i = 0; i < 40 && !zoom.isEmpty(); ++i) {
        zoom = zoomedViewAroundCentre(zoom, kFrame, kZoomOutFactor);
        if (!zoom.isEmpty()) {
            EXPECT_GE(zoom.xmin, kFrame.xmin);
            EXPECT_LE(zoom.xmax, kFrame.xmax);
        }
    }
    EXPECT_TRUE(zoom.isEmpty());
}

// A frame of zero width, a frame with xmin above xmax, and an empty frame all give no zoom. A
// frame spanning the whole int32_t range has a width that does not fit in int32_t, yet it must
// still halve to a positive width inside the bounds and double back to no zoom.
TEST(ViewZoom, HostileFramesNeitherOverflowNorDivideByZero) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    EXPECT_TRUE(zoomedView(Rect::empty(), Rect::fromEdges(0, 0, 0, 8000), kZoomInFactor, 0, 0).isEmpty());
    EXPECT_TRUE(zoomedView(Rect::empty(), Rect::fromEdges(10, -10, 0, 8000), kZoomInFactor, 0, 0).isEmpty());
    EXPECT_TRUE(zoomedView(Rect::empty(), Rect::empty(), kZoomInFactor, 0, 0).isEmpty());
    const Rect huge = Rect::fromEdges(kMin, kMax, kMin, kMax);
    const Rect in = zoomedViewAroundCentre(Rect::empty(), huge, kZoomInFactor);
    EXPECT_FALSE(in.isEmpty());
    EXPECT_GT(in.width(), 0);
    EXPECT_LE(in.xmax, kMax);
    EXPECT_GE(in.xmin, kMin);
    EXPECT_TRUE(zoomedViewAroundCentre(in, huge, kZoomOutFactor).isEmpty());
    // A zoom rectangle without area counts as none.
    EXPECT_EQ(zoomedViewAroundCentre(Rect::fromEdges(5, 5, 5, 5), kFrame, kZoomInFactor),
              Rect::fromEdges(2750, 8250, 2000, 6000));
}

} // namespace
} // namespace vexel

// Panning a zoomed view: the clamp of the moved view to the frame, the grab that follows the
// mouse, and the player's rule that only a press nothing on the stage takes starts a pan, which
// then keeps the moves from the buttons until the release.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "player/button_movie.h"
#include "player/input_dispatch.h"
#include "player/mouse_tracker.h"
#include "player/player.h"
#include "player/recording_host.h"
#include "player/view_pan.h"

namespace vexel {
namespace {

constexpr Rect kFrame = testing::kButtonMovieFrame;

struct PanCase {
    const char* name;
    Rect view;
    Rect frame;
    int64_t dx;
    int64_t dy;
    Rect expected;
};

TEST(PannedView, MovesByTheDeltaKeptInsideTheFrame) {
    constexpr int64_t kHuge = std::numeric_limits<int64_t>::max();
    const PanCase cases[] = {
        {"inside", Rect::fromEdges(1000, 2000, 500, 1000), kFrame, -300, 200, Rect::fromEdges(700, 1700, 700, 1200)},
        {"stops at the left and top", Rect::fromEdges(1000, 2000, 500, 1000), kFrame, -5000, -5000,
         Rect::fromEdges(0, 1000, 0, 500)},
        {"stops at the right and bottom", Rect::fromEdges(1000, 2000, 500, 1000), kFrame, 5000, 5000,
         Rect::fromEdges(3000, 4000, 1500, 2000)},
        {"frame away from the origin", Rect::fromEdges(-500, 500, 100, 300), Rect::fromEdges(-1000, 1000, 0, 400),
         -900, 900, Rect::fromEdges(-1000, 0, 200, 400)},
        {"wider than the frame: only y moves", Rect::fromEdges(-1000, 5000, 500, 1000), kFrame, 700, 100,
         Rect::fromEdges(-1000, 5000, 600, 1100)},
        {"a view covering the frame stays", kFrame, kFrame, 100, -100, kFrame},
        {"extreme deltas", Rect::fromEdges(1000, 2000, 500, 1000), kFrame, kHuge, -kHuge,
         Rect::fromEdges(3000, 4000, 0, 500)},
        {"a view outside the frame comes back in", Rect::fromEdges(5000, 6000, 0, 500), kFrame, 0, 0,
         Rect::fromEdges(3000, 4000, 0, 500)},
        {"no view", Rect::empty(), kFrame, 10, 10, Rect::empty()},
        {"no frame", Rect::fromEdges(0, 100, 0, 100), Rect::empty(), 10, 10, Rect::fromEdges(0, 100, 0, 100)},
    };
    for (const PanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pannedView(c.view, c.frame, c.dx, c.dy), c.expected);
    }
}

// A host that shows a zoomed view.
class ZoomingHost : public RecordingHost {
public:
    Rect zoomRectangle() const override { return zoom; }
    void setZoomRectangle(const Rect& rectangle) override {
        zoom = rectangle;
        ++zoomSets;
    }

    Rect zoom = Rect::empty();
    int zoomSets = 0;
};

TEST(ViewPan, TheGrabbedPointFollowsTheMouseUntilTheFrameStopsIt) {
    ZoomingHost host;
    ViewPan pan;
    EXPECT_FALSE(pan.begin(host, 1500, 700)) << "nothing to pan without a zoom";
    host.zoom = Rect::fromEdges(1000, 2000, 500, 1000);
    ASSERT_TRUE(pan.begin(host, 1500, 700));
    // The mouse moved right and down by (100, 50) in the view: the view moves left and up by as
    // much, and the grabbed point is under the mouse again.
    ViewPan::StagePoint under = pan.move(host, kFrame, 1600, 750);
    EXPECT_EQ(host.zoom, Rect::fromEdges(900, 1900, 450, 950));
    EXPECT_EQ(under.x, 1500);
    EXPECT_EQ(under.y, 700);
    // Far to the right: the view stops at the frame's left edge, so the mouse now points at
    // what the stopped view shows there, and the next move counts from that point.
    under = pan.move(host, kFrame, 4500, 700);
    EXPECT_EQ(host.zoom, Rect::fromEdges(0, 1000, 450, 950));
    EXPECT_EQ(under.x, 4500 - 900);
    under = pan.move(host, kFrame, under.x - 200, 700);
    EXPECT_EQ(host.zoom, Rect::fromEdges(200, 1200, 450, 950));
    // A move the frame stops entirely sets nothing.
    const int sets = host.zoomSets;
    pan.move(host, kFrame, under.x + 2000, 700);
    pan.move(host, kFrame, under.x + 3000, 700);
    EXPECT_EQ(host.zoom.xmin, 0);
    EXPECT_EQ(host.zoomSets, sets + 1);
    // The zoom was cleared meanwhile: the pan ends.
    host.zoom = Rect::empty();
    pan.move(host, kFrame, 0, 0);
    EXPECT_FALSE(pan.isActive());
}

class PlayerPanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(player.openUrlInLevel0(m_movie.path()), OpenResult::Opened);
        ASSERT_TRUE(player.hasStarted());
    }

    TrackerState trackerState() { return player.inputDispatch().tracker().state(); }

    ZoomingHost host;
    Player player{host};

private:
    testing::TemporaryMovieFile m_movie{testing::buttonMovie(6)};
};

TEST_F(PlayerPanTest, APressOnNothingPansTheZoomedViewUntilTheRelease) {
    const Rect zoomed = Rect::fromEdges(1000, 3000, 500, 1500);
    host.zoom = zoomed;
    player.mouseMove(2000, 1000);
    player.mouseDown(2000, 1000, ClickKind::Single);
    ASSERT_TRUE(player.isPanning());
    player.mouseMove(2100, 1050);
    EXPECT_EQ(host.zoom, Rect::fromEdges(900, 2900, 450, 1450));
    // The pointer stands over the grabbed point again.
    EXPECT_EQ(player.inputState().mouseX, 2000);
    EXPECT_EQ(player.inputState().mouseY, 1000);
    // Over the button while panning: the buttons do not see the move.
    player.mouseMove(200, 200);
    EXPECT_EQ(trackerState(), TrackerState::Idle);
    player.mouseMove(2500, 1200);
    player.mouseUp(2500, 1200);
    EXPECT_FALSE(player.isPanning());
    EXPECT_EQ(trackerState(), TrackerState::Idle);
    // After the release the buttons have the mouse again.
    player.mouseMove(210, 210);
    EXPECT_EQ(trackerState(), TrackerState::Over);
    const Rect afterPan = host.zoom;
    player.mouseMove(2000, 1000);
    EXPECT_EQ(host.zoom, afterPan);
}

TEST_F(PlayerPanTest, APressTakenByAButtonOrOnAWholeViewDoesNotPan) {
    // The whole stage shows: nothing to pan.
    player.mouseMove(2000, 1000);
    player.mouseDown(2000, 1000, ClickKind::Single);
    EXPECT_FALSE(player.isPanning());
    player.mouseUp(2000, 1000);
    // Zoomed, but the button takes the press.
    host.zoom = Rect::fromEdges(0, 2000, 0, 1000);
    player.mouseMove(200, 200);
    player.mouseDown(200, 200, ClickKind::Single);
    EXPECT_FALSE(player.isPanning());
    EXPECT_EQ(trackerState(), TrackerState::Down);
    player.mouseMove(1500, 900);
    EXPECT_EQ(host.zoomSets, 0);
    EXPECT_EQ(trackerState(), TrackerState::OutDown);
    player.mouseUp(1500, 900);
    // A pan ends when the mouse capture or the window focus goes.
    player.mouseDown(1500, 900, ClickKind::Single);
    ASSERT_TRUE(player.isPanning());
    player.mouseCaptureLost();
    EXPECT_FALSE(player.isPanning());
    player.mouseDown(1500, 900, ClickKind::Single);
    ASSERT_TRUE(player.isPanning());
    player.focusChanged(false);
    EXPECT_FALSE(player.isPanning());
}

} // namespace
} // namespace vexel

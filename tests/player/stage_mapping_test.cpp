// Stage mapping: twips to window pixels for every scale mode, alignment and quality factor, the
// inverse for the mouse, the full-screen source rectangle and hostile sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "player/stage_mapping.h"

namespace vexel {
namespace {

// Scale modes by number, as the placement cases show: 0 shows all with bars, 1 crops with no
// border, 2 stretches to fit exactly and 3 does not scale. Each is or'ed with alignment bits into
// stageMode.
constexpr uint32_t kModes[] = {0, 1, 2, 3};
// No alignment (centred), each single edge and four corner combinations.
constexpr uint32_t kAlignments[] = {0,
                                    kStageAlignLeft,
                                    kStageAlignRight,
                                    kStageAlignTop,
                                    kStageAlignBottom,
                                    kStageAlignLeft | kStageAlignTop,
                                    kStageAlignRight | kStageAlignBottom,
                                    kStageAlignLeft | kStageAlignBottom,
                                    kStageAlignRight | kStageAlignTop};
// Picture units per window pixel; translations must come out as multiples of this factor.
constexpr int32_t kFactors[] = {1, 2, 4};
// The sweeps below run both arithmetic paths of the scale computation.
constexpr ScaleArithmetic kArithmetics[] = {ScaleArithmetic::Fixed16, ScaleArithmetic::Float32};

struct WindowSize {
    int32_t width;
    int32_t height;
};
// Landscape, the frame's own size, portrait, large, and a tiny odd size where rounding matters
// most.
constexpr WindowSize kWindows[] = {{800, 600}, {550, 400}, {300, 700}, {1920, 1080}, {37, 23}};

// 550x400 pixels in twips (20 per pixel), given as xmin, xmax, ymin, ymax.
Rect frame550x400() { return Rect::fromEdges(0, 11000, 0, 8000); }

// Mapping input with this frame and no zoom or full-screen source; stageMode carries both the
// scale mode and the alignment bits.
StageMappingInput input(int32_t width, int32_t height, uint32_t mode, int32_t factor = 1,
                        ScaleArithmetic arithmetic = ScaleArithmetic::Fixed16) {
    StageMappingInput in;
    in.frameRect = frame550x400();
    in.clientWidth = width;
    in.clientHeight = height;
    in.factor = factor;
    in.stageMode = mode;
    in.arithmetic = arithmetic;
    return in;
}

TEST(StageMapping, StageToWindowToStageComesBackWithinOnePixel) {
    // The second view starts at a negative x and measures 5000 by 8600 twips, so the round trip is
    // also checked away from the origin and at another aspect ratio.
    const std::vector<Rect> views = {frame550x400(), Rect::fromEdges(-2000, 3000, 400, 9000)};
    for (const Rect& view : views) {
        for (uint32_t mode : kModes) {
            for (uint32_t align : kAlignments) {
                for (int32_t factor : kFactors) {
                    for (ScaleArithmetic arithmetic : kArithmetics) {
                        for (const WindowSize& window : kWindows) {
                            StageMappingInput in = input(window.width, window.height, mode | align, factor, arithmetic);
                            in.frameRect = view;
                            const StageMapping mapping = StageMapping::compute(in);
                            // Twips per window pixel on each axis, plus rounding.
                            const double slackX = factor / mapping.scaleX() + 1.0;
                            const double slackY = factor / mapping.scaleY() + 1.0;
                            // Samples x every 777 twips and walks y along the view's diagonal; for
                            // the 550x400 frame, tx = 5500 gives ty = 5500 * 8000 / 11000 = 4000.
                            for (int64_t tx = view.xmin; tx <= view.xmax; tx += 777) {
                                const int64_t ty = view.ymin + (tx - view.xmin) * view.height() / view.width();
                                const int64_t px = mapping.pictureX(tx);
                                const int64_t py = mapping.pictureY(ty);
                                // Maps the picture position back to twips and then forward again,
                                // so rounding is exercised in both directions.
                                const int32_t backX = mapping.twipsFromPictureX(static_cast<double>(px));
                                const int32_t backY = mapping.twipsFromPictureY(static_cast<double>(py));
                                SCOPED_TRACE(testing::Message() << "mode " << mode << " align " << align << " m "
                                                                << factor << " window " << window.width << "x"
                                                                << window.height << " twips " << tx << "," << ty);
                                // Going forward again lands within one picture unit, and the twips
                                // land within the slack computed above.
                                EXPECT_LE(std::llabs(mapping.pictureX(backX) - px), 1);
                                EXPECT_LE(std::llabs(mapping.pictureY(backY) - py), 1);
                                EXPECT_LE(std::abs(static_cast<double>(backX - tx)), slackX);
                                EXPECT_LE(std::abs(static_cast<double>(backY - ty)), slackY);
                            }
                            // Translations are whole pixels.
                            EXPECT_EQ(mapping.translateX() % factor, 0);
                            EXPECT_EQ(mapping.translateY() % factor, 0);
                        }
                    }
                }
            }
        }
    }
}

// The fixed-point and float paths must place the frame's edges, a point one pixel in and the
// midpoint within one picture unit of each other, for every mode, alignment, factor and window.
TEST(StageMapping, FixedAndFloatPathsAgreeWithinOnePixel) {
    for (uint32_t mode : kModes) {
        for (uint32_t align : kAlignments) {
            for (int32_t factor : kFactors) {
                for (const WindowSize& window : kWindows) {
                    const StageMapping fixed = StageMapping::compute(
                        input(window.width, window.height, mode | align, factor, ScaleArithmetic::Fixed16));
                    const StageMapping floating = StageMapping::compute(
                        input(window.width, window.height, mode | align, factor, ScaleArithmetic::Float32));
                    for (int64_t twips : {0, 20, 5500, 8000, 11000}) {
                        EXPECT_LE(std::llabs(fixed.pictureX(twips) - floating.pictureX(twips)), 1)
                            << "mode " << mode << " align " << align << " m " << factor;
                        EXPECT_LE(std::llabs(fixed.pictureY(twips) - floating.pictureY(twips)), 1);
                    }
                }
            }
        }
    }
}

// A window size and stage mode, with the expected picture positions of the frame's corners.
struct PlacementCase {
    const char* name;
    int32_t width;
    int32_t height;
    uint32_t mode;
    // Picture pixels of the frame's corners (0,0) and (11000,8000).
    int64_t left, top, right, bottom;
};

TEST(StageMapping, PlacesTheStageByModeAndAlignment) {
    // Worked numbers: showAll in 800x600 scales by min(800/550, 600/400) = 1.4545, so the 400
    // height becomes 582 and is centred at 9. noBorder in 800x800 scales by max(1.4545, 2) = 2, so
    // the 1100-wide picture starts at (800 - 1100) / 2 = -150. showAll aligned right in 1000x400
    // starts at 1000 - 550 = 450.
    const PlacementCase cases[] = {
        {"550x400 shows centred in 800x600", 800, 600, 0, 0, 9, 800, 590},
        {"exact size shows 1:1", 550, 400, 0, 0, 0, 550, 400},
        {"noScale centred", 800, 600, 3, 125, 100, 675, 500},
        {"noScale top-left", 800, 600, 3 | kStageAlignLeft | kStageAlignTop, 0, 0, 550, 400},
        {"noScale bottom-right", 800, 600, 3 | kStageAlignRight | kStageAlignBottom, 250, 200, 800, 600},
        {"showAll aligned right", 1000, 400, 0 | kStageAlignRight, 450, 0, 1000, 400},
        {"exactFit stretches", 1100, 200, 2, 0, 0, 1100, 200},
        {"noBorder crops centred", 800, 800, 1, -150, 0, 950, 800},
    };
    for (const PlacementCase& c : cases) {
        const StageMapping mapping = StageMapping::compute(input(c.width, c.height, c.mode));
        // One picture unit of tolerance for rounding.
        EXPECT_NEAR(mapping.pictureX(0), c.left, 1) << c.name;
        EXPECT_NEAR(mapping.pictureY(0), c.top, 1) << c.name;
        EXPECT_NEAR(mapping.pictureX(11000), c.right, 1) << c.name;
        EXPECT_NEAR(mapping.pictureY(8000), c.bottom, 1) << c.name;
        // With factor 1, in every mode, the picture is exactly the window's size and is presented
        // over the whole window.
        EXPECT_EQ(mapping.pictureWidth(), c.width) << c.name;
        EXPECT_EQ(mapping.presentationBox(), (PixelBox{0, 0, c.width, c.height})) << c.name;
    }
}

TEST(StageMapping, NegativeTranslationsRoundDownToTheFactor) {
    // A 551-pixel stage centred 1:1 in a 100-pixel window: (100 - 551) / 2 = -225.5.
    StageMappingInput in = input(100, 100, 3);
    in.frameRect = Rect::fromEdges(0, 551 * 20, 0, 100 * 20);
    // The half pixel goes toward negative infinity, to -226, not toward zero.
    EXPECT_EQ(StageMapping::compute(in).translateX(), -226);
    // With m = 4 the translation (400 - 2204) / 2 = -902 goes down to -904, not up to -900.
    in.factor = 4;
    EXPECT_EQ(StageMapping::compute(in).translateX(), -904);
    // A zoom rectangle right of the origin, aligned left, moves the picture left.
    in.factor = 2;
    // 2000 twips (100 pixels) on each side, starting 1011 twips right of the frame origin.
    in.zoomRect = Rect::fromEdges(1011, 3011, 0, 2000);
    in.stageMode = 3 | kStageAlignLeft;
    const StageMapping zoomed = StageMapping::compute(in);
    // -1011 * 2 / 20 = -101.1 is sub-pixel -101, then down to a multiple of 2 (truncation: -100).
    EXPECT_EQ(zoomed.translateX(), -102);
    EXPECT_EQ(zoomed.translateX() % 2, 0);
}

// A 400x300-pixel source box at stage pixel (50, 40) is scaled uniformly to fit the monitor and
// centred, with bars on the side that has room to spare.
TEST(StageMapping, FullScreenSourceRectangleStretchesAndMapsTheMouseBack) {
    struct Case {
        const char* name;
        int32_t monitorWidth;
        int32_t monitorHeight;
        PixelBox presentation;
    };
    const Case cases[] = {
        // a = 1080/300 = 3.6, b = 1920/400 = 4.8: height limits, bars left and right.
        {"wider monitor", 1920, 1080, {240, 0, 1440, 1080}},
        // a = 1200/300 = 4, b = 1000/400 = 2.5: width limits, bars above and below.
        {"taller monitor", 1000, 1200, {0, 225, 1000, 750}},
    };
    for (const Case& c : cases) {
        StageMappingInput in = input(c.monitorWidth, c.monitorHeight, 3 | kStageFullScreenSource);
        in.fullScreenSource = PixelBox{50, 40, 400, 300};
        const StageMapping mapping = StageMapping::compute(in);
        ASSERT_TRUE(mapping.usesSourceRectangle()) << c.name;
        // The picture keeps the source's size, not the monitor's; only the presentation box is
        // scaled.
        EXPECT_EQ(mapping.pictureWidth(), 400) << c.name;
        EXPECT_EQ(mapping.pictureHeight(), 300) << c.name;
        EXPECT_EQ(mapping.presentationBox(), c.presentation) << c.name;
        // The source's top-left stage pixel (50, 40) is the picture's origin.
        EXPECT_EQ(mapping.pictureX(50 * 20), 0) << c.name;
        EXPECT_EQ(mapping.pictureY(40 * 20), 0) << c.name;
        // The presentation box's corners are the source rectangle's corners.
        const PixelBox& box = c.presentation;
        StageMapping::TwipsPoint topLeft = mapping.windowToStage(box.x, box.y);
        EXPECT_EQ(topLeft.x, 50 * 20) << c.name;
        EXPECT_EQ(topLeft.y, 40 * 20) << c.name;
        // The box centre maps back to the source centre: 50 + 400 / 2 = 250 and 40 + 300 / 2 = 190
        // pixels, times 20 twips.
        StageMapping::TwipsPoint centre = mapping.windowToStage(box.x + box.width / 2, box.y + box.height / 2);
        EXPECT_EQ(centre.x, (50 + 200) * 20) << c.name;
        EXPECT_EQ(centre.y, (40 + 150) * 20) << c.name;
    }
}

// The source rectangle applies only when the stage mode has kStageFullScreenSource and the box has
// a positive width and height; otherwise the picture and presentation box fall back to the whole
// window.
TEST(StageMapping, WithoutTheSourceSwitchOrWithAnEmptySourceThereIsNoRectangle) {
    StageMappingInput in = input(800, 600, 0);
    in.fullScreenSource = PixelBox{0, 0, 400, 300};
    EXPECT_FALSE(StageMapping::compute(in).usesSourceRectangle());
    in.stageMode = kStageFullScreenSource;
    // Zero width, negative height, and both negative at a non-zero origin.
    for (const PixelBox& box : {PixelBox{0, 0, 0, 300}, PixelBox{0, 0, 400, -1}, PixelBox{5, 5, -400, -300}}) {
        in.fullScreenSource = box;
        const StageMapping mapping = StageMapping::compute(in);
        EXPECT_FALSE(mapping.usesSourceRectangle());
        EXPECT_EQ(mapping.pictureWidth(), 800);
        EXPECT_EQ(mapping.presentationBox(), (PixelBox{0, 0, 800, 600}));
    }
}

// Zero-sized, inverted, full-range and empty frames, against empty, negative, one-pixel and
// maximal windows, with factors 0 and INT32_MAX, must still give a non-negative picture width and
// positive scales.
TEST(StageMapping, DegenerateSizesStayDefined) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const std::vector<Rect> frames = {Rect::fromEdges(0, 0, 0, 0), Rect::fromEdges(500, -500, 9, 3),
                                      Rect::fromEdges(kMin, kMax, kMin, kMax), Rect::empty(),
                                      Rect::fromEdges(kMax - 1, kMax, kMin, kMin + 1)};
    const std::vector<WindowSize> windows = {{0, 0}, {-5, -5}, {1, 1}, {kMax, kMax}, {kMax, 1}};
    for (const Rect& frame : frames) {
        for (const WindowSize& window : windows) {
            for (uint32_t mode : kModes) {
                for (ScaleArithmetic arithmetic : kArithmetics) {
                    for (int32_t factor : {0, 1, 16, kMax}) {
                        StageMappingInput in = input(window.width, window.height, mode, factor, arithmetic);
                        in.frameRect = frame;
                        const StageMapping mapping = StageMapping::compute(in);
                        EXPECT_GE(mapping.pictureWidth(), 0);
                        EXPECT_GT(mapping.scaleX(), 0.0);
                        EXPECT_GT(mapping.scaleY(), 0.0);
                        // Mapping any point either way must not overflow (checked by the sanitizers).
                        (void)mapping.pictureX(kMax);
                        (void)mapping.pictureY(kMin);
                        (void)mapping.windowToStage(kMax, kMin);
                    }
                }
            }
        }
    }
    // No movie: the window itself at one pixel per 20 twips.
    StageMappingInput none = input(640, 480, 0);
    none.frameRect = Rect::empty();
    const StageMapping mapping = StageMapping::compute(none);
    // 640 * 20 twips maps to 640 picture units and twips 0 maps to 0, so nothing is translated.
    EXPECT_EQ(mapping.pictureX(640 * 20), 640);
    EXPECT_EQ(mapping.pictureY(0), 0);
}

} // namespace
} // namespace vexel

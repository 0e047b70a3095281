// The control switch of the dispatcher: each control tag reaches the display list, the timeline
// or its hook, under the catch-up, engine and definitions-only rules.
#include <gtest/gtest.h>

#include "display/tag_dispatcher.h"
#include "display_test_support.h"
#include "movie/movie_definitions.h"

namespace vexel::test {
namespace {

// Only the first tag 9 sets the background. Only the first init-action tag for sprite 10 is
// queued, and the one for id 11 is ignored because 11 is not a sprite.
TEST(TagDispatcherTest, ControlTagsReachTheirHooks) {
    MovieBuilder movie(8, 3);
    movie.sprite(10, 1, [](MovieBuilder& s) { s.showFrame(); });
    movie.tag(9, {10, 20, 30}); // background
    movie.tag(9, {1, 1, 1});    // a second one does nothing
    movie.frameActions({0xA0});
    movie.tag(59, {10, 0, 0xB0}); // init actions of sprite 10
    movie.tag(59, {10, 0, 0xB1}); // once per sprite
    movie.tag(59, {11, 0, 0xB2}); // not a sprite: nothing
    movie.tag(15, {1, 0, 0});     // event sound
    movie.showFrame();
    movie.frameActions({0xA1}).tag(15, {1, 0, 0}).showFrame(); // skipped by the goto's catch-up
    movie.frameActions({0xA2}).showFrame();
    Stage stage(movie.finish());
    EXPECT_EQ(stage.displayList.backgroundColor(), Color::fromRgba(10, 20, 30));
    // The hook strings show the first action byte in decimal, so 0xA0 appears as 160 and 0xB0 as
    // 176.
    EXPECT_EQ(stage.hooks.calls, (std::vector<std::string>{"frameActions main 160.", "initActions 10 176.",
                                                           "sound main", "frameScripts main"}));
    stage.hooks.calls.clear();
    // Going from frame 0 to frame 2 catches up over frame 1 without running its actions (0xA1) or
    // its sound. Only frame 2's actions (0xA2, shown as 162) run.
    stage.main->gotoAndStop(2);
    EXPECT_EQ(stage.hooks.calls, (std::vector<std::string>{"frameActions main 162.", "frameScripts main"}));
}

TEST(TagDispatcherTest, BytecodeMoviesQueueNoFrameActions) {
    MovieBuilder movie(10, 1);
    // Tag 69 with 0x08 in its first byte marks the movie as using bytecode scripts. In that mode,
    // neither the frame actions nor the init actions below are queued.
    movie.tag(69, {0x08, 0, 0, 0}); // attributes: bytecode scripts
    movie.frameActions({1}).tag(59, {10, 0, 1}).showFrame();
    Stage stage(movie.finish());
    ASSERT_TRUE(usesBytecodeScripts(*stage.movie));
    EXPECT_EQ(stage.hooks.calls, std::vector<std::string>{"frameScripts main"});
}

// For a one-frame movie, the first dispatch reads the end tag, returns kDone and sets the
// end-reached flag. Every dispatch after that returns kEnd.
TEST(TagDispatcherTest, ResultsFollowTheTimelineState) {
    MovieBuilder movie(10, 1);
    movie.showFrame();
    Stage stage(movie.finish());
    Timeline& main = *stage.main;
    EXPECT_EQ(dispatchTag(main), DispatchResult::kDone); // the end tag
    EXPECT_TRUE(main.hasFlag(Timeline::kFlagEndReached));
    EXPECT_EQ(dispatchTag(main), DispatchResult::kEnd);

    MovieBuilder broken(10, 1);
    broken.showFrame();
    // The header holds code 700 in its upper bits and all ones in the low six bits. The 32-bit
    // length after it claims about 2 GB, which the image cannot hold.
    broken.writer().writeU16(static_cast<uint16_t>((700 << 6) | 0x3F));
    broken.writer().writeU32(0x7FFFFFF0); // a long tag far beyond the image
    Stage bad(broken.finish());
    // A tag cut off by the end of the complete image ends the timeline (no wait forever).
    EXPECT_EQ(dispatchTag(*bad.main), DispatchResult::kEnd);
    bad.main->play();
    bad.advance(3);
    // Playing that movie never gets past frame 0.
    EXPECT_EQ(bad.main->currentFrame(), 0);
    // After the fatal flag every dispatch reports the error state.
    MovieBuilder after(10, 2);
    after.showFrame().tag(4, {1}).showFrame();
    Stage fatal(after.finish());
    // Going to frame 1 reads the one-byte tag 4, and the resulting kFatalData stays as the
    // timeline's error state.
    EXPECT_EQ(fatal.main->gotoAndStop(1), DispatchResult::kFatalData);
    EXPECT_EQ(fatal.main->errorState(), DispatchResult::kFatalData);
    fatal.main->play();
    fatal.advance();
    EXPECT_FALSE(fatal.main->isPlaying()) << "a failing timeline stops";
}

// The timeline here is built without dispatching any frame, so the goto below is the first thing
// that could touch the display list.
TEST(TagDispatcherTest, DefinitionsOnlyMoviesRunNoControlTagsOfTheirMainTimeline) {
    MovieBuilder movie(10, 1);
    movie.shape(1).put(1, 1).frameActions({1}).showFrame();
    Stage stage(movie.finish(), false);
    stage.movie->definitions().setDefinitionsOnly(DefinitionsOnly::Yes);
    EXPECT_EQ(stage.main->gotoAndStop(0), DispatchResult::kDone);
    EXPECT_EQ(stage.displayList.levelClip(0), nullptr) << "a goto does nothing";
    // Dispatching by hand until the result is no longer kDone still reads the shape definition
    // into the dictionary. No hook is called on the way.
    while (dispatchTag(*stage.main) == DispatchResult::kDone) {
    }
    EXPECT_NE(stage.movie->definitions().dictionary().lookupCharacter(1), nullptr) << "definitions are read";
    EXPECT_TRUE(stage.hooks.calls.empty());
}

// The scene block declares two scenes: "Intro" at frame 0 and "Main" at frame 2. It then has one
// frame label, "End", at frame 3.
TEST(TagDispatcherTest, ScenesAndTheirLabelsAreFound) {
    MovieBuilder movie(10, 4);
    MovieWriter scenes;
    scenes.writeVariableU32(2);
    scenes.writeVariableU32(0);
    scenes.writeString("Intro");
    scenes.writeVariableU32(2);
    scenes.writeString("Main");
    scenes.writeVariableU32(1);
    scenes.writeVariableU32(3);
    scenes.writeString("End");
    movie.tag(86, scenes.takeBytes()).showFrame(4);
    Stage stage(movie.finish());
    // Scene and label lookups ignore case, so "main" finds the scene starting at frame 2 and "end"
    // finds frame 3.
    EXPECT_EQ(stage.main->findScene("main"), 2);
    EXPECT_EQ(stage.main->findScene("Other"), -1);
    EXPECT_EQ(stage.main->findFrameByLabel("end"), 3);
    ASSERT_NE(stage.main->sceneData(), nullptr);
    // Scene 1 spans frames 2 to 3 of the four-frame movie, so its frame count is 2.
    EXPECT_EQ(stage.main->sceneData()->scenes[1].frameCount, 2u);
}

TEST(TagDispatcherTest, BitmapShapesArePlacedAtTheirDepth) {
    MovieBuilder movie(10, 1);
    // Tag 20 defines bitmap 5. The following tag 85 names id 5 with an 80-unit square rectangle,
    // and the instance at depth 2 is then expected with the internal-placement and bitmap-shape
    // flags.
    movie.tag(20, {5, 0, 5, 4, 0, 4, 0}); // bitmap 5
    MovieWriter shape;
    shape.writeU16(5);
    shape.writeU16(2);
    shape.writeRect(Rect::fromEdges(0, 80, 0, 80));
    movie.tag(85, shape.takeBytes());
    // Code 70 asking for a bitmap: the bitmap's own shape entry is placed.
    movie.tag(70, {0x02, 0x10, 3, 0, 5, 0});
    movie.showFrame();
    Stage stage(movie.finish());
    const Instance* placed = stage.displayList.childAtDepth(stage.levelClip(), 2);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->kind(), CharacterKind::BitmapShape);
    EXPECT_TRUE(placed->hasFlag(Instance::kFlagBitmapShape));
    EXPECT_TRUE(placed->hasFlag(Instance::kFlagInternalPlacement));
    const Instance* asked = stage.displayList.childAtDepth(stage.levelClip(), 3);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->kind(), CharacterKind::BitmapShape);
    EXPECT_NE(stage.dump().find("depth=2 id=65524 kind=bitmapshape"), std::string::npos);
}

// The hook records the depth of the instance and the index it received, so the test can see which
// depth the tag was applied to.
TEST(TagDispatcherTest, TabIndexGoesToTheInstanceAtTheDepth) {
    struct TabHooks : RecordingHooks {
        void setTabIndex(Instance& instance, uint16_t index) override {
            calls.push_back("tab " + std::to_string(instance.depth()) + " " + std::to_string(index));
        }
    };
    MovieBuilder movie(10, 1);
    // There is an instance at depth 4 but none at depth 5. So the first tag 66 gives index 9 to
    // depth 4, and the second reaches no hook.
    movie.shape(1).put(4, 1).tag(66, {4, 0, 9, 0}).tag(66, {5, 0, 9, 0}).showFrame();
    const std::vector<uint8_t> bytes = movie.finish();
    RecordingClient client;
    TabHooks hooks;
    Movie loaded(client, MovieRole::Root, 0);
    loaded.setExpectedLength(static_cast<int64_t>(bytes.size()));
    loaded.pushData(bytes.data(), bytes.size());
    DisplayList displayList(hooks);
    Timeline main(loaded, displayList, 0);
    main.gotoAndStop(0);
    EXPECT_EQ(hooks.callsStartingWith("tab"), std::vector<std::string>{"tab 4 9"});
    // The display list is emptied before the local timeline and movie are destroyed.
    displayList.clear();
}

} // namespace
} // namespace vexel::test

// Play, stop and goto: forward gotos by silent catch-up, backward gotos by replay and merge,
// labels, frames not loaded yet, and declared frame counts far beyond the frames present.
#include <gtest/gtest.h>

#include "display/clip_event.h"
#include "display_test_support.h"

namespace vexel::test {
namespace {

// Eight frames of moves, removals, replacements and re-placements over a few depths.
std::vector<uint8_t> busyMovie(uint8_t version = 10) {
    // Depth 16383 is used in frame 0 and removed in frame 1. Frame 4 moves depth 1 to the place it
    // already has. The version parameter lets the backward-goto test compare versions 5 and 10 on
    // the same frames.
    MovieBuilder movie(version, 8);
    movie.shape(1).shape(2).shape(3);
    const ColorTransform faded{.flags = 1, .alphaMultiplier = 128};
    movie.put(1, 1).put(2, 2, 10, 10).put(16383, 3).showFrame();                                    // 0
    movie.move(1, 5, 0).remove(16383).showFrame();                                                  // 1
    movie.place(Place{.depth = 2, .id = 3, .modify = true}).put(4, 1, 7, 7).showFrame();            // 2
    movie.remove(2).place(Place{.depth = 4, .modify = true, .colorTransform = &faded}).showFrame(); // 3
    movie.put(2, 2, 1, 1).move(1, 5, 0).showFrame(); // 4: move to the same place
    movie.remove(1).remove(4).put(3, 3).showFrame(); // 5
    movie.put(1, 2, 99, 99).place(Place{.depth = 3, .modify = true, .ratio = 4}).showFrame(); // 6
    movie.showFrame();                                                                        // 7
    return movie.finish();
}

// For every target frame k and both versions, three routes must give the same dump. The reference
// goes forward from frame 0 to k. The jumped stage goes to 7 and then back to k. The played stage
// advances k times.
TEST(TimelineTest, BackwardGotoEqualsPlayingFromTheStart) {
    for (const uint8_t version : {uint8_t{5}, uint8_t{10}}) {
        const std::vector<uint8_t> bytes = busyMovie(version);
        for (int32_t k = 0; k < 8; ++k) {
            Stage reference(bytes);
            reference.main->gotoAndStop(k);
            Stage jumped(bytes);
            jumped.main->gotoAndStop(7);
            jumped.main->gotoAndStop(k);
            EXPECT_EQ(jumped.dump(), reference.dump()) << "version " << int(version) << " frame " << k;
            // Playing frame by frame gives the same picture as the forward goto.
            Stage played(bytes);
            for (int32_t f = 0; f < k; ++f) {
                played.advance();
            }
            EXPECT_EQ(played.dump(), reference.dump()) << "played to " << k;
        }
    }
}

// Each frame's action byte is its own frame number, so "3." means only frame 3's actions ran on
// the forward goto from frame 0.
TEST(TimelineTest, ForwardGotoRunsOnlyTheTargetFramesActions) {
    MovieBuilder movie(10, 4);
    for (uint8_t frame = 0; frame < 4; ++frame) {
        movie.frameActions({frame}).showFrame();
    }
    Stage stage(movie.finish());
    stage.hooks.calls.clear();
    stage.main->gotoAndStop(3);
    EXPECT_EQ(stage.hooks.callsStartingWith("frameActions"),
              std::vector<std::string>{"frameActions main 3."});
    EXPECT_EQ(stage.hooks.callsStartingWith("frameScripts"), std::vector<std::string>{"frameScripts main"});
    stage.hooks.calls.clear();
    // The replay from the start runs no actions for frame 0. Only frame 1, the target, runs its
    // actions.
    stage.main->gotoAndStop(1); // backward: replayed silently up to frame 1
    EXPECT_EQ(stage.hooks.callsStartingWith("frameActions"),
              std::vector<std::string>{"frameActions main 1."});
}

struct MergeFixture {
    // Frame 0: sprite 10 at depth 1 (ratio 0), shape 1 at depth 2, sprite 11 at depth 3,
    // sprite 10 at depth 4. Frame 1: the shape moves, sprite 11 gets ratio 5, sprite 10 at 4
    // moves, a shape at 16383 and one at 16384 appear.
    static std::vector<uint8_t> bytes(uint8_t version) {
        MovieBuilder movie(version, 2);
        movie.shape(1).sprite(10, 3, [](MovieBuilder& s) { s.showFrame(3); });
        movie.sprite(11, 1, [](MovieBuilder& s) { s.showFrame(); });
        movie.put(1, 10).put(2, 1).put(3, 11).put(4, 10).showFrame();
        movie.move(2, 50, 0).place(Place{.depth = 3, .modify = true, .ratio = 5}).move(4, 9, 9);
        movie.put(16383, 1).place(Place{.depth = 16384, .id = 1}, 70).showFrame();
        return movie.finish();
    }
};

// The second advance wraps from the last frame back to frame 0 as a backward goto. The goto to
// frame 1 then brings back the frame-1 layout before the checks.
TEST(TimelineTest, BackwardMergeKeepsSpritesAndReplacesWhatChanged) {
    Stage stage(MergeFixture::bytes(10));
    stage.advance(); // to frame 1; the sprites skip this advance
    stage.advance(); // frame 1 is the last: back to frame 0 (a backward goto), sprites advance
    stage.main->gotoAndStop(1);
    Instance& clip = stage.levelClip();
    Instance* sprite = stage.displayList.childAtDepth(clip, 1);
    Instance* shape = stage.displayList.childAtDepth(clip, 2);
    Instance* ratioSprite = stage.displayList.childAtDepth(clip, 3);
    Instance* movedSprite = stage.displayList.childAtDepth(clip, 4);
    Instance* scriptSprite = nullptr;
    ASSERT_TRUE(sprite && shape && ratioSprite && movedSprite);
    const int32_t spriteFrame = sprite->timeline()->currentFrame();
    // The sprite at depth 1 has moved past its first frame. The backward goto must leave that
    // frame alone.
    EXPECT_GT(spriteFrame, 0);
    // A script takes over the moved sprite and puts another instance at the script depth.
    movedSprite->setFlag(Instance::kFlagScriptControlled);
    movedSprite->setMatrix(Matrix::fromFixed(kFixed16One, 0, 0, kFixed16One, 1234, 0));
    PlaceRecord byScript;
    byScript.character = stage.movie->definitions().dictionary().lookupCharacter(10);
    byScript.depth = Instance::kScriptDepth;
    byScript.scriptCreated = true;
    // This instance is placed at the script depth as a script-created instance, outside the
    // timeline's own placements.
    scriptSprite = stage.displayList.createInstance(&clip, byScript);
    ASSERT_NE(scriptSprite, nullptr);
    stage.hooks.calls.clear();

    // The backward merge keeps an instance only if it matches what frame 0 places at that depth.
    // It replaces instances whose position or ratio changed. It keeps script-controlled instances,
    // script-depth instances and depths above 16383, and removes timeline depths that frame 0 does
    // not use.
    stage.main->gotoAndStop(0);
    EXPECT_EQ(stage.displayList.childAtDepth(clip, 1), sprite) << "unchanged sprite kept";
    EXPECT_EQ(sprite->timeline()->currentFrame(), spriteFrame) << "and keeps its own frame";
    EXPECT_NE(stage.displayList.childAtDepth(clip, 2), shape) << "moved shape replaced";
    EXPECT_EQ(stage.displayList.childAtDepth(clip, 2)->matrix().tx, 0);
    EXPECT_NE(stage.displayList.childAtDepth(clip, 3), ratioSprite) << "sprite whose ratio changed replaced";
    EXPECT_EQ(stage.displayList.childAtDepth(clip, 4), movedSprite) << "moved sprite kept";
    EXPECT_EQ(movedSprite->matrix().tx, 1234) << "script-controlled keeps its matrix";
    EXPECT_EQ(stage.displayList.childAtDepth(clip, 16383), nullptr)
        << "timeline depth without counterpart removed";
    EXPECT_NE(stage.displayList.childAtDepth(clip, 16384), nullptr) << "depth above the timeline range kept";
    bool scriptChildKept = false;
    for (const auto& child : clip.children()) {
        scriptChildKept |= child.get() == scriptSprite;
    }
    EXPECT_TRUE(scriptChildKept) << "script depth kept";
    // The merge removes and replaces instances without running any clip actions.
    EXPECT_TRUE(stage.hooks.callsStartingWith("clipActions").empty());
}

// This sprite is not marked as script-controlled. So the same instance is kept, but it takes frame
// 0's matrix: tx goes from 9 back to 0.
TEST(TimelineTest, BackwardMergeOfAKeptSpriteTakesTheNewMatrix) {
    Stage stage(MergeFixture::bytes(10));
    stage.main->gotoAndStop(1);
    Instance* moved = stage.displayList.childAtDepth(stage.levelClip(), 4);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->matrix().tx, 9);
    stage.main->gotoAndStop(0);
    EXPECT_EQ(stage.displayList.childAtDepth(stage.levelClip(), 4), moved);
    EXPECT_EQ(moved->matrix().tx, 0);
}

// Version 5 allows two sprites at one depth. The child list then holds sprite 11 first, and the
// backward goto must pair each instance with its old slot, not swap them.
TEST(TimelineTest, BackwardMergePairsDuplicateDepthsInListOrder) {
    // Version 5: two sprites share depth 1; frame 1 moves the one in front.
    MovieBuilder movie(5, 2);
    movie.sprite(10, 1, [](MovieBuilder& s) { s.showFrame(); });
    movie.sprite(11, 1, [](MovieBuilder& s) { s.showFrame(); });
    movie.put(1, 10).put(1, 11).showFrame();
    movie.showFrame();
    Stage stage(movie.finish());
    stage.main->gotoAndStop(1);
    Instance& clip = stage.levelClip();
    ASSERT_EQ(clip.children().size(), 2u);
    Instance* first = clip.children()[0].get();
    Instance* second = clip.children()[1].get();
    EXPECT_EQ(first->characterId(), 11);
    stage.main->gotoAndStop(0);
    ASSERT_EQ(clip.children().size(), 2u);
    EXPECT_EQ(clip.children()[0].get(), first);
    EXPECT_EQ(clip.children()[1].get(), second);
}

// The clip-action block on the depth-3 sprite asks for unload events. Removing the sprite through
// a backward goto must still not call the clipActions hook.
TEST(TimelineTest, BackwardGotoRemovesWithoutUnloadEvents) {
    MovieWriter block;
    block.writeU16(0);
    block.writeU32(ClipEvent::kUnload);
    block.writeU32(ClipEvent::kUnload);
    block.writeU32(1);
    block.writeU8(0x07);
    block.writeU32(0);
    MovieBuilder movie(6, 2);
    movie.sprite(10, 1, [](MovieBuilder& s) { s.showFrame(); });
    movie.showFrame().place(Place{.depth = 3, .id = 10, .clipActions = block.takeBytes()}).showFrame();
    Stage stage(movie.finish());
    stage.main->gotoAndStop(1);
    ASSERT_NE(stage.displayList.childAtDepth(stage.levelClip(), 3), nullptr);
    stage.main->gotoAndStop(0);
    EXPECT_EQ(stage.displayList.childAtDepth(stage.levelClip(), 3), nullptr);
    EXPECT_TRUE(stage.hooks.callsStartingWith("clipActions").empty());
}

TEST(TimelineTest, PlayStopAndLooping) {
    MovieBuilder single(10, 1);
    single.showFrame();
    Stage one(single.finish());
    // With a single frame, advancing neither loops nor moves. The timeline is left stopped at
    // frame 0.
    one.advance(3);
    // A looping timeline with a single frame does not rewind: it stops at frame 0.
    EXPECT_EQ(one.main->currentFrame(), 0);
    EXPECT_FALSE(one.main->isPlaying());

    MovieBuilder three(10, 3);
    three.showFrame(3);
    Stage stage(three.finish());
    // Two advances reach frame 2, the last frame. The third wraps back to 0 because the loop flag
    // is set by default.
    stage.advance(2);
    EXPECT_EQ(stage.main->currentFrame(), 2);
    stage.advance();
    EXPECT_EQ(stage.main->currentFrame(), 0) << "loops";
    stage.main->stop();
    stage.advance();
    EXPECT_EQ(stage.main->currentFrame(), 0);
    stage.main->nextFrame();
    EXPECT_EQ(stage.main->currentFrame(), 1);
    stage.main->prevFrame();
    stage.main->prevFrame(); // clamped at frame 0
    EXPECT_EQ(stage.main->currentFrame(), 0);
    stage.main->clearFlag(Timeline::kFlagLoop);
    stage.main->gotoAndStop(2);
    // With looping off, play() at the last frame first returns to frame 0 and keeps playing.
    stage.main->play(); // at the last frame without loop: back to frame 0 first
    EXPECT_EQ(stage.main->currentFrame(), 0);
    EXPECT_TRUE(stage.main->isPlaying());
}

// With bytecode scripts marked by tag 69, the goto sets skip-next-advance on both the root and its
// sprite in version 9, but not in version 10.
TEST(TimelineTest, GotoInOlderBytecodeMoviesHoldsTheSubtreeForOneAdvance) {
    for (const uint8_t version : {uint8_t{9}, uint8_t{10}}) {
        MovieBuilder movie(version, 2);
        movie.tag(69, {0x08, 0, 0, 0});
        movie.sprite(10, 3, [](MovieBuilder& s) { s.showFrame(3); });
        movie.put(1, 10).showFrame(2);
        Stage stage(movie.finish());
        Timeline* sprite = stage.displayList.childAtDepth(stage.levelClip(), 1)->timeline();
        // The flag is cleared first, so that only the goto's effect is checked.
        sprite->clearFlag(Timeline::kFlagSkipNextAdvance);
        stage.main->gotoAndStop(1);
        EXPECT_EQ(sprite->hasFlag(Timeline::kFlagSkipNextAdvance), version < 10) << int(version);
        EXPECT_EQ(stage.main->hasFlag(Timeline::kFlagSkipNextAdvance), version < 10);
    }
}

// Only ASCII letters fold. The lowercase "intro" with the same trailing bytes matches, but
// changing one of the trailing non-ASCII bytes fails even when case is ignored.
TEST(TimelineTest, LabelsFoldAsciiCaseOnlyAndScenesAreFound) {
    MovieBuilder movie(10, 3);
    movie.showFrame().label("Intro\xC3\x84").showFrame().label("loop").showFrame();
    Stage stage(movie.finish());
    EXPECT_EQ(stage.main->findLabel("intro\xC3\x84", 0, LabelCase::Insensitive), 1);
    EXPECT_EQ(stage.main->findLabel("intro\xC3\xA4", 0, LabelCase::Insensitive), -1);
    EXPECT_EQ(stage.main->findLabel("intro\xC3\x84", 0, LabelCase::Sensitive), -1);
    EXPECT_EQ(stage.main->findLabel("LOOP", 0, LabelCase::Insensitive), 2);
    // The second argument is the frame where the search starts. Starting at 3 skips the label on
    // frame 2.
    EXPECT_EQ(stage.main->findLabel("loop", 3, LabelCase::Insensitive), -1);
    EXPECT_EQ(stage.main->findFrameByLabel("LOOP"), 2);
    EXPECT_EQ(stage.main->findScene(""), 0) << "one unnamed scene without scene data";
}

TEST(TimelineTest, FramesNotLoadedYetAreNotReached) {
    MovieBuilder movie(10, 4);
    // Tag 777 carries 80 bytes of filler, so the image has a body before the first frames are
    // shown.
    movie.tag(777, std::vector<uint8_t>(80)).showFrame().showFrame();
    const size_t held = movie.writer().size(); // up to the end of the second frame
    movie.label("late").showFrame().showFrame();
    const std::vector<uint8_t> bytes = movie.finish();
    RecordingClient client;
    RecordingHooks hooks;
    Movie partial(client, MovieRole::Root, 0);
    DisplayList displayList(hooks);
    partial.setExpectedLength(static_cast<int64_t>(bytes.size()));
    partial.pushData(bytes.data(), held);
    // With only the first two frames pushed, framesLoaded reports 1.
    ASSERT_EQ(partial.framesLoaded(), 1);
    Timeline main(partial, displayList, 0);
    EXPECT_EQ(main.gotoAndStop(3), DispatchResult::kDone);
    // The goto to frame 3 returns kDone but stops at frame 1. The label on frame 2 cannot be found
    // yet.
    EXPECT_EQ(main.currentFrame(), 1) << "clamped to the frames loaded";
    EXPECT_EQ(main.findFrameByLabel("late"), -1);
    main.play();
    main.advanceFrames();
    // Playing past the loaded frames neither stops the timeline nor moves it. It waits at frame 1.
    EXPECT_EQ(main.currentFrame(), 1) << "waits, still playing";
    EXPECT_TRUE(main.isPlaying());
    partial.pushData(bytes.data() + held, bytes.size() - held);
    // Once the rest of the image is pushed, the waiting advance reaches frame 2, and the late
    // label becomes visible there.
    main.advanceFrames();
    EXPECT_EQ(main.currentFrame(), 2);
    EXPECT_EQ(main.findFrameByLabel("late"), 2);
    displayList.clear();
}

// The root declares 65535 frames but holds 3, and the sprite declares 65535 but holds 2. Gotos far
// past the real frames return kEnd at the last real frame: 2 for the root and 1 for the sprite.
TEST(TimelineTest, HugeDeclaredFrameCountsWithFewFramesEndQuickly) {
    MovieBuilder movie(10, 65535);
    movie.sprite(10, 65535, [](MovieBuilder& s) { s.showFrame(2); });
    movie.put(1, 10).showFrame(3);
    Stage stage(movie.finish());
    EXPECT_EQ(stage.main->gotoAndStop(60000), DispatchResult::kEnd);
    EXPECT_EQ(stage.main->currentFrame(), 2) << "ends at the last frame";
    Instance* sprite = stage.displayList.childAtDepth(stage.levelClip(), 1);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->timeline()->gotoAndStop(65534), DispatchResult::kEnd);
    EXPECT_EQ(sprite->timeline()->currentFrame(), 1);
    stage.main->play();
    stage.advance(1000);
    // A thousand looping advances must not grow the register past 4 entries or raise a fatal
    // error.
    EXPECT_LE(stage.displayList.registerSize(), 4u) << "the register does not grow with churn";
    EXPECT_EQ(stage.hooks.fatalCount, 0);
}

TEST(TimelineTest, SpriteBodyWithATagRunningPastItsEndIsFatal) {
    MovieBuilder movie(10, 1);
    // The sprite body holds only a header for tag 1 that claims 30 bytes, with no bytes after it,
    // so reading it runs past the sprite's end.
    movie.sprite(10, 1, [](MovieBuilder& s) { s.writer().writeU16(static_cast<uint16_t>((1 << 6) | 30)); });
    movie.put(1, 10).showFrame();
    Stage stage(movie.finish());
    EXPECT_GE(stage.hooks.fatalCount, 1);
}

} // namespace
} // namespace vexel::test

// Placements, moves, replacements and removals seen through the display-list dump, frame by
// frame; depth rules per version; names; self-containing sprites; copy-on-write attributes.
#include <gtest/gtest.h>

#include "display/clip_event.h"
#include "display_test_support.h"

namespace vexel::test {
namespace {

// One dump line.
std::string line(int indent, int depth, int id, const char* kind, const char* name, int tx, int ty,
                 int frame = -1, const char* scale = "1,0,0,1") {
    // Each nesting level below the level clip indents the line by two more spaces, so indent 1 is
    // a direct child of the main timeline's clip.
    std::string text(static_cast<size_t>(indent) * 2, ' ');
    // The matrix prints as a,b,c,d,tx,ty; `scale` supplies the first four and defaults to
    // identity. Colour transform, ratio and clip depth are always the identity multipliers (256),
    // zero addends, ratio 0 and clip 0.
    text += "depth=" + std::to_string(depth) + " id=" + std::to_string(id) + " kind=" + kind + " name=\"" +
            name + "\" matrix=(" + scale + "," + std::to_string(tx) + "," + std::to_string(ty) +
            ") cxform=(256,256,256,256,0,0,0,0) ratio=0 clip=0";
    // Only timelines print a frame, so the default -1 leaves it off, as for shapes. The frame is
    // printed one-based: the main timeline after its seek to frame 0 shows frame=1.
    if (frame >= 0) {
        text += " frame=" + std::to_string(frame);
    }
    return text + "\n";
}

// Level 0's clip, dumped at indent 0 and depth 0 with id 0xFFFE and kind main.
std::string mainLine(int frame) {
    return line(0, 0, 0xFFFE, "main", "", 0, 0, frame);
}

// The Stage constructor has already entered frame 1, so expected[0] is checked before any advance.
TEST(DisplayListTest, PlacementsMovesReplacementsAndRemovalsFrameByFrame) {
    MovieBuilder movie(10, 5);
    movie.shape(1).shape(2);
    // Scales x by 0.5 and y by 2 with translation 5,6; the dump prints it as "0.5,0,0,2".
    const Matrix scaled = Matrix::fromFixed(kFixed16One / 2, 0, 0, kFixed16One * 2, 5, 6);
    movie.put(1, 1).put(2, 2, 100, 0).showFrame();                       // frame 1
    movie.move(1, 20, 40).showFrame();                                   // frame 2: move
    // Modify plus an id swaps the character at depth 2 from 2 to 1 and keeps the matrix, so frame
    // 3 shows id 1 at (100,0).
    movie.place(Place{.depth = 2, .id = 1, .modify = true}).showFrame(); // frame 3: replace the character
    // Depth 1 goes and shape 2 appears at the new depth 7, so depth 2 is listed first in frame 4.
    movie.remove(1).place(Place{.depth = 7, .id = 2, .matrix = &scaled}).showFrame(); // frame 4
    // Frame 5 differs from frame 4 only in the main timeline's frame number.
    movie.remove(9).showFrame();                                                      // frame 5: nothing at 9
    Stage stage(movie.finish());

    const std::vector<std::string> expected = {
        mainLine(1) + line(1, 1, 1, "shape", "", 0, 0) + line(1, 2, 2, "shape", "", 100, 0),
        mainLine(2) + line(1, 1, 1, "shape", "", 20, 40) + line(1, 2, 2, "shape", "", 100, 0),
        mainLine(3) + line(1, 1, 1, "shape", "", 20, 40) + line(1, 2, 1, "shape", "", 100, 0),
        mainLine(4) + line(1, 2, 1, "shape", "", 100, 0) + line(1, 7, 2, "shape", "", 5, 6, -1, "0.5,0,0,2"),
        mainLine(5) + line(1, 2, 1, "shape", "", 100, 0) + line(1, 7, 2, "shape", "", 5, 6, -1, "0.5,0,0,2"),
    };
    // Index 0 is frame 1, which the constructor has already built, so the stage advances only from
    // index 1 on.
    for (size_t frame = 0; frame < expected.size(); ++frame) {
        if (frame > 0) {
            stage.advance();
        }
        EXPECT_EQ(stage.dump(), expected[frame]) << "frame " << frame + 1;
    }
    // None of the tags above, including the removal of an empty depth, raises fatal data.
    EXPECT_EQ(stage.hooks.fatalCount, 0);
}

// Two placements land on depth 5. Version 5 keeps both, listing the second (id 2) first. Versions
// 6 and 10 keep only the first (id 1).
TEST(DisplayListTest, TakenDepthFollowsTheMovieVersion) {
    struct Case {
        uint8_t version;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Older movies keep both; the second goes in front of the first in the list (drawn below).
        {5, mainLine(1) + line(1, 5, 2, "shape", "", 0, 0) + line(1, 5, 1, "shape", "", 0, 0)},
        {6, mainLine(1) + line(1, 5, 1, "shape", "", 0, 0)},
        {10, mainLine(1) + line(1, 5, 1, "shape", "", 0, 0)},
    };
    for (const Case& c : cases) {
        MovieBuilder movie(c.version, 1);
        movie.shape(1).shape(2).put(5, 1).put(5, 2).showFrame();
        Stage stage(movie.finish());
        // The expected text differs by version because of the depth rule above.
        EXPECT_EQ(stage.dump(), c.expected) << "version " << int(c.version);
        // A removal takes the first instance at that depth.
        stage.displayList.removeInstanceAtDepth(&stage.levelClip(), 5);
        // In version 5 one of the two instances stays after the removal; in later versions the
        // only instance goes and the list is empty.
        EXPECT_EQ(stage.levelClip().children().size(), c.version < 6 ? 1u : 0u);
    }
}

// Sprites at depths 1 and 4 are numbered in creation order. The shape at depth 2 gets no name. The
// named sprite at depth 3 does not use up a number, so depth 4 gets instance2, not instance3.
TEST(DisplayListTest, UnnamedSpritesGetCountedNamesShapesDoNot) {
    MovieBuilder movie(10, 1);
    // Sprite 10 is a one-frame sprite with an empty body.
    movie.shape(1).sprite(10, 1, [](MovieBuilder& s) { s.showFrame(); });
    movie.put(1, 10).put(2, 1).place(Place{.depth = 3, .id = 10, .name = "given"}).put(4, 10).showFrame();
    Stage stage(movie.finish());
    const auto& children = stage.levelClip().children();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0]->name(), "instance1");
    EXPECT_TRUE(children[0]->hasFlag(Instance::kFlagAutoNamed));
    EXPECT_EQ(children[1]->name(), "");
    EXPECT_EQ(children[2]->name(), "given");
    EXPECT_FALSE(children[2]->hasFlag(Instance::kFlagAutoNamed));
    EXPECT_EQ(children[3]->name(), "instance2");
}

// Both cases show that the self-containing placement is dropped: the chain stops where it would
// repeat a sprite already above it.
TEST(DisplayListTest, SpritesThatContainThemselvesAreRefused) {
    // A in A, and A in B in A.
    MovieBuilder direct(10, 1);
    // Sprite 10 places itself; the dump shows a single sprite with no child.
    direct.sprite(10, 1, [](MovieBuilder& s) { s.put(1, 10).showFrame(); });
    direct.put(1, 10).showFrame();
    Stage directStage(direct.finish());
    EXPECT_EQ(directStage.dump(), mainLine(1) + line(1, 1, 10, "sprite", "instance1", 0, 0, 1));

    MovieBuilder indirect(10, 1);
    // Sprites 10 and 11 place each other; the dump shows 10 holding 11, and 11 holds nothing.
    indirect.sprite(10, 1, [](MovieBuilder& s) { s.put(1, 11).showFrame(); });
    indirect.sprite(11, 1, [](MovieBuilder& s) { s.put(1, 10).showFrame(); });
    indirect.put(1, 10).showFrame();
    Stage indirectStage(indirect.finish());
    EXPECT_EQ(indirectStage.dump(), mainLine(1) + line(1, 1, 10, "sprite", "instance1", 0, 0, 1) +
                                        line(2, 1, 11, "sprite", "instance2", 0, 0, 1));
    // Running more frames must not retry the refused placement in a way that raises fatal data.
    indirectStage.advance(3);
    EXPECT_EQ(indirectStage.hooks.fatalCount, 0);
}

// Sprite 100+i places 101+i, so a full chain would be 300 levels. Only the last sprite (399)
// places nothing.
TEST(DisplayListTest, NestingDepthIsCapped) {
    // 300 different sprites, each placing the next one.
    constexpr int kChain = 300;
    MovieBuilder movie(10, 1);
    for (int i = 0; i < kChain; ++i) {
        // `i` is captured by value because each body runs inside `sprite` while the loop is at
        // that index.
        movie.sprite(static_cast<uint16_t>(100 + i), 1, [i](MovieBuilder& s) {
            if (i + 1 < kChain) {
                s.put(1, static_cast<uint16_t>(101 + i));
            }
            s.showFrame();
        });
    }
    movie.put(1, 100).showFrame();
    Stage stage(movie.finish());
    int depth = 0;
    // Follows the first child down from the level clip. `depth` counts the steps taken, not the
    // clip itself.
    for (const Instance* instance = &stage.levelClip(); !instance->children().empty(); ++depth) {
        instance = instance->children()[0].get();
    }
    EXPECT_EQ(depth, DisplayList::kMaxNestingDepth - 1); // counted from the level clip
    EXPECT_EQ(stage.hooks.fatalCount, 0);
}

TEST(DisplayListTest, NestedSpritesAdvanceInnermostFirstAndOncePerFrame) {
    // Sprite 11 has 3 frames that move the shape to x=0, 10 and 20. Sprite 10 has 2 frames and
    // places 11. The main timeline has 4 frames.
    MovieBuilder movie(10, 4);
    movie.shape(1);
    movie.sprite(11, 3, [](MovieBuilder& s) {
        s.put(1, 1).showFrame().move(1, 10, 0).showFrame().move(1, 20, 0).showFrame();
    });
    movie.sprite(10, 2, [](MovieBuilder& s) { s.put(1, 11).showFrame(2); });
    movie.put(1, 10).showFrame(4);
    Stage stage(movie.finish());
    // Placed sprites ran their first frame at once, and skip the next advance.
    const std::string atStart = line(1, 1, 10, "sprite", "instance1", 0, 0, 1) +
                                line(2, 1, 11, "sprite", "instance2", 0, 0, 1) +
                                line(3, 1, 1, "shape", "", 0, 0);
    EXPECT_EQ(stage.dump(), mainLine(1) + atStart);
    // The main timeline moves to frame 2, but both sprites were placed during frame 1 and skip
    // this advance, so their part of the dump is unchanged.
    stage.advance();
    EXPECT_EQ(stage.dump(), mainLine(2) + atStart);
    // Clearing the calls leaves only the second advance's frameScripts calls to compare.
    stage.hooks.calls.clear();
    stage.advance();
    // Most recently attached first: the innermost sprite, its parent, then the main timeline.
    EXPECT_EQ(
        stage.hooks.callsStartingWith("frameScripts"),
        (std::vector<std::string>{"frameScripts sprite11", "frameScripts sprite10", "frameScripts main"}));
    EXPECT_EQ(stage.dump(), mainLine(3) + line(1, 1, 10, "sprite", "instance1", 0, 0, 2) +
                                line(2, 1, 11, "sprite", "instance2", 0, 0, 2) +
                                line(3, 1, 1, "shape", "", 10, 0));
    // Main frame 4: sprite 10 wraps from frame 2 to frame 1 without losing sprite 11, and sprite
    // 11 reaches frame 3 with the shape at x=20.
    stage.advance();
    // Sprite 10 (2 frames) loops back to its first frame and keeps its child sprite.
    EXPECT_EQ(stage.dump(), mainLine(4) + line(1, 1, 10, "sprite", "instance1", 0, 0, 1) +
                                line(2, 1, 11, "sprite", "instance2", 0, 0, 3) +
                                line(3, 1, 1, "shape", "", 20, 0));
}

// Main frame 1 is empty and frame 2 places sprite 10.
TEST(DisplayListTest, SpritePlacedByTheMainTimelineDoesNotAdvanceInTheSameFrame) {
    MovieBuilder movie(10, 3);
    movie.sprite(10, 3, [](MovieBuilder& s) { s.showFrame(3); });
    movie.showFrame().put(1, 10).showFrame(2);
    Stage stage(movie.finish());
    // Enters main frame 2, which creates the sprite. currentFrame is zero-based, so 0 means the
    // sprite is still on its first frame.
    stage.advance();
    Instance* sprite = stage.displayList.childAtDepth(stage.levelClip(), 1);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->timeline()->currentFrame(), 0);
    // The next advance is the sprite's first one, so it reaches index 1.
    stage.advance();
    EXPECT_EQ(sprite->timeline()->currentFrame(), 1);
}

// Two instances of shape 1 are created from tags with no extra attributes.
TEST(DisplayListTest, ExtrasAreSharedUntilTheFirstChange) {
    MovieBuilder movie(10, 1);
    movie.shape(1).put(1, 1).put(2, 1).showFrame();
    Stage stage(movie.finish());
    Instance& a = *stage.levelClip().children()[0];
    Instance& b = *stage.levelClip().children()[1];
    EXPECT_TRUE(a.sharesDefaultExtras());
    // Clears the dirty state left by placement, so isDirty below reflects only these setters.
    stage.displayList.clearDirty();
    a.setRatio(0); // unchanged: no copy, not dirty
    a.setBlendMode(InstanceExtras::kDefaultBlendMode);
    a.setFilters({});
    EXPECT_TRUE(a.sharesDefaultExtras());
    EXPECT_FALSE(a.isDirty());
    // The first real change gives `a` its own copy and marks it dirty; `b` still shares the
    // defaults, and the defaults keep ratio 0.
    a.setRatio(7);
    EXPECT_FALSE(a.sharesDefaultExtras());
    EXPECT_TRUE(a.isDirty());
    EXPECT_TRUE(b.sharesDefaultExtras());
    EXPECT_EQ(b.ratio(), 0);
    EXPECT_EQ(InstanceExtras::defaults().ratio, 0);
    // The first column (0,2) has length 2, read as 200 percent, and points along +y, read as 90
    // degrees; the second column (-2,0) gives the y scale of 200.
    a.setMatrix(Matrix::fromFloat(0, 2, -2, 0, 0, 0));
    EXPECT_DOUBLE_EQ(a.xScale(), 200.0);
    EXPECT_DOUBLE_EQ(a.yScale(), 200.0);
    EXPECT_DOUBLE_EQ(a.rotation(), 90.0);
}

TEST(DisplayListTest, RemovalWithUnloadHandlersParksWithoutTouchingOtherDepths) {
    // Clip actions: reserved 0, all events, one onUnload record with one action byte, end.
    MovieWriter block;
    // The layout below is: reserved U16, the all-events mask, one record (event mask, byte length
    // 1, one action byte 0x07), then a zero mask that ends the record list.
    block.writeU16(0);
    block.writeU32(ClipEvent::kUnload);
    block.writeU32(ClipEvent::kUnload);
    // A length of 1 covers exactly the single action byte that follows.
    block.writeU32(1);
    block.writeU8(0x07);
    block.writeU32(0);
    // A version 6 movie, with a sprite for the unload handler and a shape for depth 6.
    MovieBuilder movie(6, 1);
    movie.shape(1).sprite(10, 1, [](MovieBuilder& s) { s.showFrame(); });
    // Version 6 allows no negative depths from tags, but a script may have put one at -6.
    movie.place(Place{.depth = 5, .id = 10, .clipActions = block.takeBytes()}).put(6, 1).showFrame();
    Stage stage(movie.finish());
    // Created directly with scriptCreated set, so depth -6 does not go through tag parsing.
    PlaceRecord scriptPlaced;
    scriptPlaced.character = stage.movie->definitions().dictionary().lookupCharacter(1);
    scriptPlaced.depth = -6;
    scriptPlaced.scriptCreated = true;
    ASSERT_NE(stage.displayList.createInstance(&stage.levelClip(), scriptPlaced), nullptr);

    // A sprite with an onUnload record is parked rather than deleted, and its handler is queued at
    // once.
    EXPECT_EQ(stage.displayList.removeInstanceAtDepth(&stage.levelClip(), 5), RemoveOutcome::Parked);
    // The queued call names sprite 10 and carries the single action byte 7.
    EXPECT_EQ(stage.hooks.callsStartingWith("clipActions").back(), "clipActions sprite10 event=4 queue=1 7.");
    // The parked instance stays in the children list and keeps its depth.
    Instance& parked = *stage.levelClip().children()[0];
    EXPECT_TRUE(parked.hasFlag(Instance::kFlagParked));
    EXPECT_EQ(parked.depth(), 5);
    // The timeline no longer sees it: depth 5 is free, -6 is untouched.
    EXPECT_EQ(stage.displayList.childAtDepth(stage.levelClip(), 5), nullptr);
    EXPECT_NE(stage.displayList.childAtDepth(stage.levelClip(), -6), nullptr);
    // A second removal is refused while it unloads; the handlers ran: it goes.
    EXPECT_EQ(stage.displayList.removeInstance(parked), RemoveOutcome::Refused);
    stage.displayList.finishParkedRemoval(parked);
    // What remains is the shape at depth 6 and the script-created instance at -6.
    EXPECT_EQ(stage.levelClip().children().size(), 2u);
}

TEST(DisplayListTest, LevelNumbersOutsideTheRangeAreRejected) {
    RecordingHooks hooks;
    DisplayList displayList(hooks);
    CharacterEntry main;
    main.id = kMainTimelineCharacterId;
    main.kind = CharacterKind::MainTimeline;
    RecordingClient client;
    Movie movie(client, MovieRole::Level, 0);
    // 0x7EFFFFFC is the largest level that createLevelClip accepts below; the value one above it
    // and 0x7FFFFFFF are both rejected, as is -1.
    for (const int64_t level : {int64_t{-1}, int64_t{0x7EFFFFFD}, int64_t{0x7FFFFFFF}}) {
        EXPECT_FALSE(DisplayList::isValidLevel(level));
    }
    Timeline timeline(movie, displayList, 0);
    EXPECT_EQ(displayList.createLevelClip(-1, timeline, main), nullptr);
    EXPECT_EQ(displayList.createLevelClip(0x7EFFFFFD, timeline, main), nullptr);
    Instance* top = displayList.createLevelClip(0x7EFFFFFC, timeline, main);
    ASSERT_NE(top, nullptr);
    // A level clip's depth is its level number.
    EXPECT_EQ(top->depth(), 0x7EFFFFFC);
    EXPECT_EQ(displayList.levelClip(0x7EFFFFFC), top);
    // Clearing the list detaches the clip from its timeline, so the timeline's clip pointer
    // becomes null.
    displayList.clear();
    EXPECT_EQ(timeline.clip(), nullptr);
}

TEST(DisplayListTest, OnlyTheFirstBackgroundTagCounts) {
    RecordingHooks hooks;
    DisplayList displayList(hooks);
    // The first tag-priority colour is taken. Its alpha of 0 is stored as 255, as the check at the
    // end shows.
    EXPECT_TRUE(
        displayList.setBackgroundColor(Color::fromRgba(1, 2, 3, 0), DisplayList::kTagBackgroundPriority));
    // A second colour at tag priority is refused while the first stands.
    EXPECT_FALSE(
        displayList.setBackgroundColor(Color::fromRgba(9, 9, 9), DisplayList::kTagBackgroundPriority));
    EXPECT_EQ(displayList.backgroundColor(), Color::fromRgba(1, 2, 3, 255));
    // kAlwaysApply replaces the colour regardless of what was set before.
    EXPECT_TRUE(displayList.setBackgroundColor(Color::fromRgba(4, 4, 4), DisplayList::kAlwaysApply));
    // Resetting removes the colour set with kAlwaysApply.
    displayList.resetBackgroundForNewMovie();
    EXPECT_FALSE(displayList.backgroundColor().has_value());
    EXPECT_TRUE(displayList.setBackgroundColor(Color::fromRgba(5, 5, 5), 3));
    displayList.resetBackgroundForNewMovie(); // a colour above tag priority survives
    EXPECT_EQ(displayList.backgroundColor(), Color::fromRgba(5, 5, 5));
}

// Each case checks how many fatal-data calls the bad tags raise and how many instances reach the
// level clip.
TEST(DisplayListTest, BadPlacementsAreIgnoredOrFatalAsTheRulesSay) {
    struct Case {
        const char* what;
        std::function<void(MovieBuilder&)> tags;
        int fatal;
        size_t children;
    };
    const std::vector<Case> cases = {
        {"unknown id", [](MovieBuilder& m) { m.put(1, 99); }, 0, 0},
        {"create without a character", [](MovieBuilder& m) { m.place(Place{.depth = 1}); }, 1, 0},
        {"modify of an empty depth", [](MovieBuilder& m) { m.move(3, 1, 1); }, 0, 0},
        {"code 4 too short for its id", [](MovieBuilder& m) { m.tag(4, {1}); }, 1, 0},
        {"code 4 too short for its matrix",
         [](MovieBuilder& m) {
             // A four-byte body is not enough for code 4 and is fatal.
             m.tag(4, {1, 0, 1, 0});
         },
         1, 0},
        {"code 4 without colour transform",
         [](MovieBuilder& m) {
             // One more byte than the fatal case is accepted and places an instance, so the colour
             // transform may be absent.
             m.tag(4, {1, 0, 1, 0, 0});
         },
         0, 1},
        {"code 26 cut inside its matrix",
         [](MovieBuilder& m) {
             // Flags 0x06 mean "character and matrix" in the builder's bit layout, but the body
             // ends after depth and id. The placement is dropped without a fatal error.
             m.tag(26, {0x06, 1, 0, 1, 0});
         },
         0, 0},
        {"code 26 name without zero",
         [](MovieBuilder& m) {
             // Flags 0x22 mean "character and name"; the name "ab" has no terminating zero, so the
             // placement is dropped without a fatal error.
             m.tag(26, {0x22, 1, 0, 1, 0, 'a', 'b'});
         },
         0, 0},
        {"code 28 empty", [](MovieBuilder& m) { m.tag(28, {}); }, 0, 0},
        {"code 70 bitmap flag on a shape",
         [](MovieBuilder& m) {
             // In code 70 a bitmap flag on a shape leaves nothing placed and raises no fatal
             // error.
             m.tag(70, {0x02, 0x10, 1, 0, 1, 0});
         },
         0, 0},
        {"code 70 unknown filter kind",
         [](MovieBuilder& m) {
             // A filter kind the reader does not know drops the placement quietly.
             m.tag(70, {0x02, 0x01, 1, 0, 1, 0, 1, 9, 0, 0, 0, 0});
         },
         0, 0},
        {"code 61 frame of a missing stream",
         [](MovieBuilder& m) {
             // Stream 5 is never defined, so its frame tag is ignored.
             m.tag(61, {5, 0, 1, 0});
         },
         0, 0},
    };
    // Every case gets a fresh version-10 movie with shape 1 defined first, so id 1 resolves and id
    // 99 does not.
    for (const Case& c : cases) {
        MovieBuilder movie(10, 1);
        movie.shape(1);
        c.tags(movie);
        movie.showFrame();
        Stage stage(movie.finish());
        EXPECT_EQ(stage.hooks.fatalCount, c.fatal) << c.what;
        EXPECT_EQ(stage.levelClip().children().size(), c.children) << c.what;
    }
}

TEST(DisplayListTest, VideoFramesOfStreamsWithoutFramesAreIgnored) {
    for (const uint16_t frames : {uint16_t{0}, uint16_t{4}}) {
        MovieBuilder movie(10, 1);
        // Video stream 5: frame count, width, height, flags, codec.
        movie.tag(60, {5, 0, static_cast<uint8_t>(frames), 0, 16, 0, 16, 0, 0, 2});
        // Asks for frame 6 of stream 5 with one data byte. A stream declared with 0 frames reports
        // nothing; with 4 frames the hook reports frame 2.
        movie.tag(61, {5, 0, 6, 0, 0xAA}).showFrame();
        Stage stage(movie.finish());
        const auto video = stage.hooks.callsStartingWith("video");
        if (frames == 0) {
            EXPECT_TRUE(video.empty());
        } else {
            EXPECT_EQ(video, std::vector<std::string>{"video 5 2"});
        }
    }
}

TEST(DisplayListTest, DumpEscapesNamesAndPrintsShortestNumbers) {
    MovieBuilder movie(10, 1);
    movie.shape(1).sprite(10, 2, [](MovieBuilder& s) { s.showFrame(2); });
    movie.showFrame();
    Stage stage(movie.finish());
    CharacterDictionary& dictionary = stage.movie->definitions().dictionary();
    PlaceRecord record;
    record.character = dictionary.lookupCharacter(1);
    record.depth = 3;
    record.flags = PlaceRecord::kFlagHasName;
    record.name = "a\"b\\c";
    // The dump prints -0.0 as 0. The 0.1 and 1e-7 values show as the doubles of their
    // single-precision forms, in the shortest form that reproduces them.
    record.matrix = Matrix::fromFloat(-0.0, 0.1, 1e-7, -2.5, -20, 40);
    // The dump orders the colour transform as the red, green, blue and alpha multipliers, then the
    // four addends in the same order: here (-256,256,256,128,0,0,-255,0).
    record.colorTransform =
        ColorTransform{.flags = 3, .alphaMultiplier = 128, .redMultiplier = -256, .blueAddend = -255};
    record.ratio = 9;
    record.clipDepth = 12;
    ASSERT_NE(stage.displayList.createInstance(&stage.levelClip(), record), nullptr);
    // A script-created sprite without a name also gets a counted name, here instance1.
    PlaceRecord sprite;
    sprite.character = dictionary.lookupCharacter(10);
    sprite.depth = 4;
    ASSERT_NE(stage.displayList.createInstance(&stage.levelClip(), sprite), nullptr);
    EXPECT_EQ(stage.dump(), mainLine(1) +
                                "  depth=3 id=1 kind=shape name=\"a\\\"b\\\\c\" "
                                "matrix=(0,0.10000000149011612,1.0000000116860974e-07,-2.5,-20,40)"
                                " cxform=(-256,256,256,128,0,0,-255,0) ratio=9 clip=12\n" +
                                line(1, 4, 10, "sprite", "instance1", 0, 0, 1));
    // A timeline before its first frame prints frame=0.
    RecordingHooks hooks;
    // A separate list whose timeline is never seeked, so its clip still has no frame.
    DisplayList empty(hooks);
    Timeline waiting(*stage.movie, empty, 0);
    CharacterEntry main;
    main.id = kMainTimelineCharacterId;
    main.kind = CharacterKind::MainTimeline;
    empty.createLevelClip(2, waiting, main);
    std::ostringstream out;
    dumpDisplayList(empty, out);
    EXPECT_EQ(out.str(), line(0, 2, 0xFFFE, "main", "", 0, 0, 0));
    // Cleared while `waiting` still exists, as the Stage destructor also clears its list.
    empty.clear();
}

} // namespace
} // namespace vexel::test

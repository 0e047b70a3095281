// duplicateClip: what a copy carries over from its source, the depth it replaces, and the
// copies it refuses.
#include <gtest/gtest.h>

#include "display/clip_duplicate.h"
#include "display/clip_event.h"
#include "display_test_support.h"

namespace vexel::test {
namespace {

// A version-6 movie: sprite 10 (one shape) placed at depth 1 as "a" with an onLoad and an
// onUnload record, and shape 1 at depth 2.
std::vector<uint8_t> sourceMovie() {
    MovieWriter block;
    block.writeU16(0);
    block.writeU32(ClipEvent::kLoad | ClipEvent::kUnload);
    block.writeU32(ClipEvent::kLoad);
    block.writeU32(1);
    block.writeU8(0x06);
    block.writeU32(ClipEvent::kUnload);
    block.writeU32(1);
    block.writeU8(0x07);
    block.writeU32(0);
    MovieBuilder movie(6, 1);
    movie.shape(1).sprite(10, 1, [](MovieBuilder& s) { s.put(1, 1).showFrame(); });
    const Matrix matrix = Matrix::fromFixed(2 * kFixed16One, 0, 0, kFixed16One, 100, 40);
    ColorTransform colors;
    colors.alphaMultiplier = 128;
    movie.place(Place{.depth = 1, .id = 10, .matrix = &matrix, .colorTransform = &colors, .ratio = 3, .name = "a",
                      .clipActions = block.takeBytes()});
    movie.put(2, 1).showFrame();
    return movie.finish();
}

Instance& childNamed(Instance& parent, std::string_view name) {
    for (const auto& child : parent.children()) {
        if (child->name() == name) {
            return *child;
        }
    }
    ADD_FAILURE() << "no child named " << name;
    return parent;
}

TEST(ClipDuplicateTest, CopyCarriesTheSourcesAttributesAndClipEvents) {
    Stage stage(sourceMovie());
    Instance& source = childNamed(stage.levelClip(), "a");
    source.setBlendMode(3);
    Filter blur;
    blur.blurX = 4;
    source.setFilters({blur});
    source.setClipDepth(7);
    stage.hooks.calls.clear();

    Instance* copy = duplicateClip(source, std::string("b"), 16384);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parent(), &stage.levelClip());
    EXPECT_EQ(copy->depth(), 16384);
    EXPECT_EQ(copy->name(), "b");
    EXPECT_EQ(copy->character(), source.character());
    EXPECT_EQ(copy->matrix(), source.matrix());
    EXPECT_EQ(copy->colorTransform(), source.colorTransform());
    EXPECT_EQ(copy->blendMode(), 3);
    ASSERT_NE(copy->filters(), nullptr);
    EXPECT_EQ(*copy->filters(), *source.filters());
    EXPECT_EQ(copy->clipDepth(), 7);
    EXPECT_EQ(copy->ratio(), 0); // not carried over
    EXPECT_TRUE(copy->hasFlag(Instance::kFlagScriptControlled));
    EXPECT_FALSE(source.hasFlag(Instance::kFlagScriptControlled));
    // The clip actions came along: the copy's load record is queued, then its first frame
    // placed its own child.
    EXPECT_EQ(stage.hooks.callsStartingWith("clipActions"),
              std::vector<std::string>{"clipActions sprite10 event=1 queue=1 6."});
    ASSERT_EQ(copy->children().size(), 1u);
    ASSERT_NE(copy->timeline(), nullptr);
    ASSERT_NE(copy->timeline()->clipActions(), nullptr);
    EXPECT_EQ(copy->timeline()->clipActions()->records.size(), 2u);

    // Without a name the copy is named like any unnamed sprite.
    Instance* unnamed = duplicateClip(source, std::nullopt, 16385);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_TRUE(unnamed->hasFlag(Instance::kFlagAutoNamed));
    EXPECT_EQ(unnamed->name().rfind("instance", 0), 0u);
}

TEST(ClipDuplicateTest, CopyReplacesWhatTheDepthHolds) {
    Stage stage(sourceMovie());
    Instance& source = childNamed(stage.levelClip(), "a");
    ASSERT_NE(duplicateClip(source, std::string("b"), 16384), nullptr);
    // The shape at depth 2 goes; so does the copy b with its unload record, which parks it.
    Instance* overShape = duplicateClip(source, std::string("c"), 2);
    ASSERT_NE(overShape, nullptr);
    EXPECT_EQ(stage.displayList.childAtDepth(stage.levelClip(), 2), overShape);
    stage.hooks.calls.clear();
    Instance* overCopy = duplicateClip(source, std::string("d"), 16384);
    ASSERT_NE(overCopy, nullptr);
    EXPECT_EQ(stage.hooks.callsStartingWith("clipActions").front(), "clipActions sprite10 event=4 queue=1 7.");
    EXPECT_EQ(stage.displayList.childAtDepth(stage.levelClip(), 16384), overCopy);
    // A source onto its own depth (a shape, destroyed at once by the removal): the copy takes
    // its place, read from the source before it went.
    ASSERT_EQ(overCopy->children().size(), 1u);
    Instance& shape = *overCopy->children()[0];
    const Matrix shapeMatrix = shape.matrix();
    Instance* replacing = duplicateClip(shape, std::string("e"), 1);
    ASSERT_NE(replacing, nullptr);
    ASSERT_EQ(overCopy->children().size(), 1u);
    EXPECT_EQ(overCopy->children()[0].get(), replacing);
    EXPECT_EQ(replacing->name(), "e");
    EXPECT_EQ(replacing->matrix(), shapeMatrix);
    EXPECT_EQ(replacing->kind(), CharacterKind::Shape);
}

TEST(ClipDuplicateTest, RefusedCopies) {
    Stage stage(sourceMovie());
    Instance& source = childNamed(stage.levelClip(), "a");
    const size_t before = stage.levelClip().children().size();
    struct Case {
        const char* what;
        Instance* clip;
        int64_t depth;
    };
    const Case cases[] = {
        {"a main timeline", &stage.levelClip(), 16384},
        {"a negative depth", &source, -1},
        {"the first reserved depth", &source, kMaxDuplicateDepth + 1},
        {"a depth past 32 bits", &source, int64_t{1} << 40},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(duplicateClip(*c.clip, std::string("x"), c.depth), nullptr) << c.what;
    }
    EXPECT_EQ(stage.levelClip().children().size(), before);
    // The last depth scripts may use is accepted.
    EXPECT_NE(duplicateClip(source, std::string("last"), kMaxDuplicateDepth), nullptr);
}

} // namespace
} // namespace vexel::test

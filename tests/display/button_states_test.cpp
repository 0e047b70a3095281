// Visual states of placed buttons: which records each state shows, the two-pass rebuild (records
// sharing a depth across states, records kept between states), the child depth, the attributes
// children take from their records, and hostile records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/button_definition.h"
#include "display/button_states.h"
#include "display_test_support.h"

namespace vexel::test {
namespace {

// One button record as button2 writes it: a state-flags byte, the character id, a depth relative
// to the button, an x translation, a colour transform, and `extra` bytes copied raw after the
// colour transform.
struct Record {
    uint8_t flags;
    uint16_t id;
    uint16_t depth;
    int32_t tx = 0;
    ColorTransform colorTransform = ColorTransform::identity();
    std::vector<uint8_t> extra = {};
};

// A tag-34 button body (after the tag header) without conditions.
std::vector<uint8_t> button2(uint16_t id, const std::vector<Record>& records) {
    // The id is followed by a zero byte and a zero u16; the header comment calls this a body
    // without conditions, and the records start right after.
    MovieWriter writer;
    writer.writeU16(id);
    writer.writeU8(0);
    writer.writeU16(0);
    for (const Record& record : records) {
        writer.writeU8(record.flags);
        writer.writeU16(record.id);
        writer.writeU16(record.depth);
        // The diagonal is kFixed16One on both axes, so the only non-identity part is the x
        // translation; the child-attributes test can then compare matrix().tx with the record's
        // value directly.
        writer.writeMatrix(Matrix::fromFixed(kFixed16One, 0, 0, kFixed16One, record.tx, 0));
        writer.writeColorTransform(record.colorTransform, ColorTransformVariant::WithAlpha);
        writer.writeBytes(record.extra);
    }
    // A zero flags byte after the last record ends the record list.
    writer.writeU8(0);
    return writer.takeBytes();
}

// "depth:id" of each child, in list order.
std::string children(const Instance& button) {
    std::string text;
    // Children are read in list order, so an expected string such as "11:1 13:4" checks the depth
    // order as well as which ids are shown.
    for (const auto& child : button.children()) {
        text += (text.empty() ? "" : " ") + std::to_string(child->depth()) + ":" +
                std::to_string(child->characterId());
    }
    return text;
}

// EXPECT_NE is used instead of ASSERT_NE because ASSERT_* macros only work in functions returning
// void.
Instance& buttonAt(Stage& stage, int32_t depth) {
    Instance* button = stage.displayList.childAtDepth(stage.levelClip(), depth);
    EXPECT_NE(button, nullptr);
    return *button;
}

// Up (id 1) and over (id 2) share depth 1; down (id 3) at 2; id 4 in up and over at 3; the hit
// area (id 5) at 4 is never shown.
const std::vector<Record> kFiveRecords = {
    {0x01, 1, 1}, {0x02, 2, 1}, {0x04, 3, 2}, {0x03, 4, 3}, {0x08, 5, 4},
};

// The button sits at depth 10, so each child's depth is the record depth plus 10. For example, id
// 1 at record depth 1 shows at 11, and id 3 at record depth 2 shows at 12. The hit-area record (id
// 5) never appears in any state.
TEST(ButtonStatesTest, EachStateShowsItsRecordsAtRecordDepthPlusButtonDepth) {
    MovieBuilder movie(8);
    movie.shape(1).shape(2).shape(3).shape(4).shape(5);
    movie.tag(34, button2(20, kFiveRecords)).put(10, 20).showFrame();
    Stage stage(movie.finish());
    Instance& button = buttonAt(stage, 10);

    // Placement shows the up state at once.
    EXPECT_EQ(buttonVisualState(button), ButtonVisualState::Up);
    // The over record (id 2) shares depth 1 with id 1, but only the up record is shown here.
    EXPECT_EQ(children(button), "11:1 13:4");

    struct Step {
        ButtonVisualState state;
        const char* children;
    };
    // OutDown shows the over records, so its expected list matches Over's. The sequence goes back
    // and forth between states, so each rebuild starts from a different earlier state.
    const Step steps[] = {
        {ButtonVisualState::Over, "11:2 13:4"},    {ButtonVisualState::Down, "12:3"},
        {ButtonVisualState::OutDown, "11:2 13:4"}, {ButtonVisualState::Down, "12:3"},
        {ButtonVisualState::Up, "11:1 13:4"},      {ButtonVisualState::Over, "11:2 13:4"},
        {ButtonVisualState::Up, "11:1 13:4"},
    };
    for (const Step& step : steps) {
        setButtonVisualState(button, step.state);
        EXPECT_EQ(buttonVisualState(button), step.state);
        EXPECT_EQ(children(button), step.children) << "state " << int(step.state);
    }
    // The state bits live in flag bits 13 to 15.
    EXPECT_EQ((button.flags() >> 13) & 7u, 1u);
    EXPECT_EQ(stage.hooks.fatalCount, 0);
}

// Id 4 is in both the up and over states, so its instance must survive Up→Over. The up-only
// instance at depth 11 must be replaced by a new one for id 2.
TEST(ButtonStatesTest, RecordsInBothStatesAreKeptAndASameStateChangesNothing) {
    MovieBuilder movie(8);
    movie.shape(1).shape(2).shape(3).shape(4).shape(5);
    movie.tag(34, button2(20, kFiveRecords)).put(10, 20).showFrame();
    Stage stage(movie.finish());
    Instance& button = buttonAt(stage, 10);
    // Names mark the instances (addresses of freed instances may be reused).
    button.children().back()->setName("upAndOver");
    button.children().front()->setName("upOnly");

    setButtonVisualState(button, ButtonVisualState::Over);
    EXPECT_EQ(button.children().back()->name(), "upAndOver");
    // An empty name shows that front() is a new instance (id 2), not the renamed up-only one.
    EXPECT_EQ(button.children().front()->name(), "");
    button.children().front()->setName("overOnly");
    // Out-down shows the same records as over: nothing is rebuilt.
    setButtonVisualState(button, ButtonVisualState::OutDown);
    // Calling with the state already in force changes nothing, so the "overOnly" name set before
    // both calls is still there.
    setButtonVisualState(button, ButtonVisualState::OutDown);
    EXPECT_EQ(button.children().front()->name(), "overOnly");
    EXPECT_EQ(button.children().back()->name(), "upAndOver");
}

// Button at depth 3 whose only records are over (id 1, depth 1) and down (id 2, depth 2). Up shows
// nothing, OutDown shows the over record at 1+3 = 4, and Down shows id 2 at 2+3 = 5.
TEST(ButtonStatesTest, OnlyOverAndDownRecordsShowNothingWhenUpAndOverWhenOutDown) {
    MovieBuilder movie(8);
    movie.shape(1).shape(2);
    movie.tag(34, button2(20, {{0x02, 1, 1}, {0x04, 2, 2}})).put(3, 20).showFrame();
    Stage stage(movie.finish());
    Instance& button = buttonAt(stage, 3);
    EXPECT_EQ(children(button), "");
    setButtonVisualState(button, ButtonVisualState::OutDown);
    EXPECT_EQ(children(button), "4:1");
    setButtonVisualState(button, ButtonVisualState::Down);
    EXPECT_EQ(children(button), "5:2");
    setButtonVisualState(button, ButtonVisualState::Up);
    EXPECT_EQ(children(button), "");
}

TEST(ButtonStatesTest, ChildrenTakeTheRecordsMatrixColorTransformFiltersAndBlend) {
    ColorTransform tint;
    tint.greenMultiplier = 64;
    // One filter of kind 1 with its 9-byte body, then the blend-mode byte 3. With the flags 0x31
    // (the up bit 0x01 plus 0x10 and 0x20), the record reader takes these bytes after the colour
    // transform.
    std::vector<uint8_t> blurAndBlend = {1, 1, 0, 0, 4, 0, 0, 0, 4, 0, 1 << 3, 3};
    MovieBuilder movie(8);
    movie.shape(1);
    movie.tag(34, button2(20, {{0x31, 1, 2, 100, tint, blurAndBlend}})).put(1, 20).showFrame();
    Stage stage(movie.finish());
    Instance& button = buttonAt(stage, 1);
    ASSERT_EQ(button.children().size(), 1u);
    const Instance& child = *button.children().front();
    // Depth 3 is the record depth 2 plus the button depth 1.
    EXPECT_EQ(child.depth(), 3);
    EXPECT_EQ(child.matrix().tx, 100);
    EXPECT_EQ(child.colorTransform().greenMultiplier, 64);
    EXPECT_EQ(child.blendMode(), 3);
    ASSERT_NE(child.filters(), nullptr);
    EXPECT_EQ(child.filters()->size(), 1u);
}

// A tag-7 button has no colour transform in its records, so a tag 23 for the same id 20 supplies
// one. The child's redAddend of 90 can only come from that tag.
TEST(ButtonStatesTest, Tag7ChildrenTakeTheTransformTag) {
    MovieBuilder movie(6);
    movie.shape(1);
    MovieWriter tag7;
    tag7.writeU16(20);
    tag7.writeU8(0x01);
    tag7.writeU16(1);
    tag7.writeU16(1);
    tag7.writeMatrix(Matrix::identity());
    // A zero byte ends the single up record's list, as in button2.
    tag7.writeU8(0);
    tag7.writeU8(0);
    ColorTransform tint;
    tint.redAddend = 90;
    MovieWriter tag23;
    tag23.writeU16(20);
    // Tag 23 carries the transform without alpha, unlike the WithAlpha form in tag-34 records.
    tag23.writeColorTransform(tint, ColorTransformVariant::WithoutAlpha);
    movie.tag(7, tag7.takeBytes()).tag(23, tag23.takeBytes()).put(1, 20).showFrame();
    Stage stage(movie.finish());
    Instance& button = buttonAt(stage, 1);
    ASSERT_EQ(button.children().size(), 1u);
    EXPECT_EQ(button.children().front()->colorTransform().redAddend, 90);
}

TEST(ButtonStatesTest, SpriteRecordsGetTheirTimelines) {
    MovieBuilder movie(8);
    movie.shape(1);
    // Sprite 6 has two frames, and its first frame places shape 1 at depth 1. The child sprite
    // must run its own timeline inside the button.
    movie.sprite(6, 2, [](MovieBuilder& body) { body.put(1, 1).showFrame(2); });
    movie.tag(34, button2(20, {{0x01, 6, 1}})).put(1, 20).showFrame();
    Stage stage(movie.finish());
    Instance& button = buttonAt(stage, 1);
    ASSERT_EQ(button.children().size(), 1u);
    const Instance& sprite = *button.children().front();
    ASSERT_NE(sprite.timeline(), nullptr);
    EXPECT_EQ(sprite.timeline()->currentFrame(), 0); // on its first frame
    // The sprite's own children are at their plain depths; the button's depth is not added to
    // them.
    EXPECT_EQ(children(sprite), "1:1");
    // The button's children are dumped under it.
    EXPECT_NE(stage.dump().find("    depth=1 id=1 kind=shape"), std::string::npos) << stage.dump();
}

// Only the record with flags 0x0F (every state bit) and a real shape shows. The others name an
// undefined id, the button itself and the reserved id 0xFFFE. The shown child sits at 16000 +
// 65535 = 81535, which is past 16 bits, so the sum is kept at full width.
TEST(ButtonStatesTest, HostileRecordsShowNothingAndDoNotCrash) {
    MovieBuilder movie(8);
    movie.shape(1);
    // Records naming an undefined id, the button itself, the main timeline's reserved id, and a
    // depth that added to the button's passes 65535; only the last (a real shape) shows.
    movie.tag(34, button2(20, {{0x01, 99, 1}, {0x01, 20, 2}, {0x01, 0xFFFE, 3}, {0x0F, 1, 65535}}));
    movie.put(16000, 20).showFrame();
    Stage stage(movie.finish());
    Instance& button = buttonAt(stage, 16000);
    EXPECT_EQ(children(button), std::to_string(16000 + 65535) + ":1");
    for (ButtonVisualState state :
         {ButtonVisualState::Over, ButtonVisualState::Down, ButtonVisualState::Up}) {
        setButtonVisualState(button, state);
        // The 0x0F record belongs to every state, so each state change still leaves exactly one
        // child.
        EXPECT_EQ(button.children().size(), 1u);
    }
    EXPECT_EQ(stage.hooks.fatalCount, 0);
}

// This movie runs three frames. Frame one places button 20, whose record gives depth 1+1 = 2.
// Frame two modifies depth 1 to button 21, whose record (id 2, depth 5) gives 6. Frame three
// removes depth 1, and the button's children go with it.
TEST(ButtonStatesTest, ReplacingTheCharacterRebuildsTheChildrenAndRemovalTakesThem) {
    MovieBuilder movie(8, 3);
    movie.shape(1).shape(2);
    movie.tag(34, button2(20, {{0x01, 1, 1}})).tag(34, button2(21, {{0x03, 2, 5}}));
    movie.put(1, 20).showFrame();
    movie.place(Place{.depth = 1, .id = 21, .modify = true}).showFrame();
    movie.remove(1).showFrame();
    Stage stage(movie.finish());
    EXPECT_EQ(children(buttonAt(stage, 1)), "2:1");
    stage.advance();
    Instance& replaced = buttonAt(stage, 1);
    EXPECT_EQ(replaced.characterId(), 21);
    EXPECT_EQ(children(replaced), "6:2");
    setButtonVisualState(replaced, ButtonVisualState::Over);
    // Record flags 0x03 cover up and over, so the child is the same in the Over state.
    EXPECT_EQ(children(replaced), "6:2");
    stage.advance();
    EXPECT_TRUE(stage.levelClip().children().empty());
}

TEST(ButtonStatesTest, AButtonMovedByAScriptRebuildsAtItsNewDepth) {
    MovieBuilder movie(8);
    movie.shape(1).shape(2);
    movie.tag(34, button2(20, {{0x03, 1, 1}, {0x02, 2, 2}})).put(5, 20).showFrame();
    Stage stage(movie.finish());
    Instance& button = buttonAt(stage, 5);
    EXPECT_EQ(children(button), "6:1");
    // setDepth alone does not rebuild. The next state change rebuilds at 40 + record depth, and
    // that includes the up-and-over record id 1, which moves from 6 to 41.
    button.setDepth(40);
    setButtonVisualState(button, ButtonVisualState::Over);
    EXPECT_EQ(children(button), "41:1 42:2");
    setButtonVisualState(button, ButtonVisualState::Up);
    EXPECT_EQ(children(button), "41:1");
}

TEST(ButtonStatesTest, TransitionsLeadToTheirStates) {
    const ButtonVisualState expected[] = {
        ButtonVisualState::Over, ButtonVisualState::Up,      ButtonVisualState::Down,
        ButtonVisualState::Over, ButtonVisualState::OutDown, ButtonVisualState::Down,
        ButtonVisualState::Up,   ButtonVisualState::Down,    ButtonVisualState::Up,
    };
    // Transition codes 0 to 8 each map to one state. OutDown shows the records flagged for the
    // over state.
    for (int transition = 0; transition < 9; ++transition) {
        EXPECT_EQ(stateAfterTransition(transition), expected[transition]) << transition;
    }
    EXPECT_EQ(recordFlagOfState(ButtonVisualState::OutDown), ButtonRecord::kStateOver);
}

} // namespace
} // namespace vexel::test

// Frame designations (GOTO_FRAME_DYN and kin) resolved against a loaded movie's main timeline.
#include "actions/target_path.h"
#include "display/display_test_support.h"
#include "values_test_support.h"

namespace vexel::actions::test {
namespace {

class FrameDesignationTest : public ValuesFixture {};

TEST_P(FrameDesignationTest, NumbersLabelsAndPaths) {
    vexel::test::MovieBuilder builder(8, 3);
    // Three frames with the label "two" on the second, so 1-based designations come back as
    // 0-based frames: the number 2 and the text "3" give frames 1 and 2.
    builder.showFrame().label("two").showFrame().showFrame();
    vexel::test::Stage stage(builder.finish());
    // Paths such as "_level0" are looked up through this display list, so the stage's list stands
    // in for the fixture's until the last line puts the fixture's back.
    runtime.setDisplayList(&stage.displayList);
    Instance& root = stage.levelClip();
    ASSERT_NE(root.timeline(), nullptr);
    // Bare numbers and labels resolve against this clip.
    context.target = &root;

    struct Case {
        ScriptValue designation;
        int32_t frame; // -1: no frame
    };
    // Zero finds nothing, "2.9" truncates to 2 and so gives frame 1, and an unknown label or path
    // finds no frame.
    const Case cases[] = {
        {ScriptValue::integer(2), 1},
        {str("3"), 2},
        {str("two"), 1},
        {str("_level0:3"), 2},
        {str("/:two"), 1},
        {str("_level0.two"), 1},
        {str("nolabel"), -1},
        {ScriptValue::integer(0), -1},
        {str("_level0:0"), -1},
        {str("/nothing:1"), -1},
        {str("2.9"), 1},
    };
    for (const Case& c : cases) {
        FrameTarget target;
        const bool found = resolveFrame(context, c.designation, target);
        EXPECT_EQ(found, c.frame >= 0) << text(c.designation);
        if (found) {
            EXPECT_EQ(target.clip, &root) << text(c.designation);
            EXPECT_EQ(target.frame, c.frame) << text(c.designation);
        }
    }
    runtime.setDisplayList(&displayList);
}

VALUES_TEST_SUITE(FrameDesignationTest);

} // namespace
} // namespace vexel::actions::test

// The button directives of vexel-asm, read back through the player's own button parser after the
// movie is loaded and the buttons placed; and the messages for bad uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/button_definition.h"
#include "display/button_states.h"
#include "display_test_support.h"
#include "vexel-asm/assembler.h"

namespace vexel::test {
namespace {

// EXPECT rather than ASSERT lets a failed assembly still return its movie, so the test carries on
// and shows the first error.
std::vector<uint8_t> assemble(const std::string& source) {
    const assembler::AssemblyResult result = assembler::assembleText(source, "test.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    return result.movie;
}

// Returns an empty string when no error was recorded, which then fails the callers' substring
// check.
std::string firstError(const std::string& source) {
    const assembler::AssemblyResult result = assembler::assembleText(source, "test.vxa");
    EXPECT_FALSE(result.ok) << source;
    return result.errors.empty() ? std::string() : result.errors.front();
}

// Looks up the instance at this depth under the level clip and parses its character through the
// player's own button parser.
const ButtonDefinition& definitionAt(Stage& stage, int32_t depth) {
    Instance* button = stage.displayList.childAtDepth(stage.levelClip(), depth);
    EXPECT_NE(button, nullptr);
    EXPECT_EQ(button->kind(), CharacterKind::Button);
    return buttonDefinitionOf(*button->character());
}

TEST(ButtonAsmTest, Button2RecordsConditionsAndKeys) {
    Stage stage(assemble(R"(version 8
rect 1 0 0 10 10 #00ff00
rect 2 0 0 10 10 #ff0000
button2 30 menu
    record up char 1 depth 1 at 5 6 cxform mul 1 0.5 1 1 add 0 0 0 -10
    record over down char 2 depth 1 filters 0101000004000000040008 blend 3
    record hit char 1 depth 2 scale 2
    on release keyPress enter
        push "pressed"
        trace
    end
    on rollOver rollOut
    end
    on keyPress "a" conditions 0x40
        stop
    end
end
place 30 depth 4
showframe
)"));
    const ButtonDefinition& definition = definitionAt(stage, 4);
    EXPECT_TRUE(definition.conditionForm);
    EXPECT_TRUE(definition.trackAsMenu);
    ASSERT_EQ(definition.records.size(), 3u);
    EXPECT_EQ(definition.records[0].stateFlags, ButtonRecord::kStateUp);
    // 'at 5 6' reads back as 100 and 120, twenty units per source unit.
    EXPECT_EQ(definition.records[0].matrix.tx, 100);
    EXPECT_EQ(definition.records[0].matrix.ty, 120);
    // The mul terms are red, green, blue and alpha; 0.5 becomes 128, so 1.0 is 256.
    EXPECT_EQ(definition.records[0].colorTransform.greenMultiplier, 128);
    EXPECT_EQ(definition.records[0].colorTransform.alphaAddend, -10);
    // Several state names on one record combine into one flags value.
    EXPECT_EQ(definition.records[1].stateFlags, ButtonRecord::kStateOver | ButtonRecord::kStateDown);
    // The hex filter list yields one filter, and blend 3 is kept because the movie is version 8.
    EXPECT_EQ(definition.records[1].filters.size(), 1u);
    EXPECT_EQ(definition.records[1].blendMode, 3);
    EXPECT_EQ(definition.records[2].stateFlags, ButtonRecord::kStateHitTest);
    EXPECT_EQ(definition.records[2].depth, 2);

    ASSERT_EQ(definition.conditions.size(), 3u);
    // The low nine bits hold the transition bits, with 'release' giving 0x8, and 'enter' becomes
    // key code 13.
    EXPECT_EQ(definition.conditions[0].conditions & 0x1FF, 0x8);
    EXPECT_EQ(definition.conditions[0].keyCode, 13);
    // push "pressed", trace, end.
    const std::vector<uint8_t> pushTrace = {0x96, 9, 0, 0, 'p', 'r', 'e', 's', 's', 'e', 'd', 0, 0x26, 0};
    EXPECT_EQ(std::vector<uint8_t>(definition.conditions[0].actions.begin(),
                                   definition.conditions[0].actions.end()),
              pushTrace);
    // rollOver and rollOut together give 0x3, and the empty body still writes its end byte.
    EXPECT_EQ(definition.conditions[1].conditions, 0x3);
    EXPECT_EQ(definition.conditions[1].actions.size(), 1u);
    // The explicit 'conditions 0x40' supplies the bits, "a" gives key 97, and the two action bytes
    // are stop and end.
    EXPECT_EQ(definition.conditions[2].conditions & 0x1FF, 0x40);
    EXPECT_EQ(definition.conditions[2].keyCode, 'a');
    EXPECT_EQ(definition.conditions[2].actions.size(), 2u);
}

TEST(ButtonAsmTest, Button1TransformsReleaseActionsAndSounds) {
    Stage stage(assemble(R"(version 6
rect 1 0 0 10 10 #00ff00
button 31
    record up over char 1 depth 1 cxform add 10 20 30
    record down char 1 depth 2
    actions
        stop
    end
end
buttonsound 31 over 7 release 8 info 040300
button 32
    record up char 1 depth 1
end
buttoncxform 32 cxform mul 0 1 1
place 31 depth 1
place 32 depth 2
showframe
)"));
    const ButtonDefinition& first = definitionAt(stage, 1);
    EXPECT_FALSE(first.conditionForm);
    ASSERT_EQ(first.records.size(), 2u);
    // 'add 10 20 30' sets the red, green and blue addends, while the record without cxform keeps
    // the identity.
    EXPECT_EQ(first.records[0].colorTransform.blueAddend, 30);
    EXPECT_TRUE(first.records[1].colorTransform.isIdentity());
    EXPECT_EQ(std::vector<uint8_t>(first.releaseActions.begin(), first.releaseActions.end()),
              (std::vector<uint8_t>{0x07, 0x00}));
    // States that buttonsound does not name keep sound id 0. An entry without 'info' reads one
    // info byte, and 'info 040300' gives three.
    EXPECT_EQ(first.sounds[ButtonDefinition::kSoundIdle].soundId, 0);
    EXPECT_EQ(first.sounds[ButtonDefinition::kSoundOver].soundId, 7);
    EXPECT_EQ(first.sounds[ButtonDefinition::kSoundOver].soundInfo.size(), 1u);
    EXPECT_EQ(first.sounds[ButtonDefinition::kSoundRelease].soundId, 8);
    EXPECT_EQ(first.sounds[ButtonDefinition::kSoundRelease].soundInfo.size(), 3u);

    const ButtonDefinition& second = definitionAt(stage, 2);
    ASSERT_EQ(second.records.size(), 1u);
    // buttoncxform's 'mul 0 1 1' reaches the record as a red multiplier of 0.
    EXPECT_EQ(second.records[0].colorTransform.redMultiplier, 0);
    EXPECT_EQ(second.releaseActions.size(), 1u); // an empty list: its end record
    // The placed buttons show their up records.
    EXPECT_EQ(stage.displayList.childAtDepth(stage.levelClip(), 2)->children().size(), 1u);
}

TEST(ButtonAsmTest, BlendBeforeVersion8OnlySetsTheFlag) {
    Stage stage(
        assemble("version 7\nrect 1 0 0 10 10 #00ff00\nbutton2 30\n record up char 1 depth 1 blend 5\n"
                 " record down char 1 depth 2\nend\nplace 30 depth 1\nshowframe\n"));
    const ButtonDefinition& definition = definitionAt(stage, 1);
    ASSERT_EQ(definition.records.size(), 2u);
    // Under version 7 no blend byte is written, so the record reads back 1, the same as records
    // that carry no blend.
    EXPECT_EQ(definition.records[0].blendMode, 1);
}

TEST(ButtonAsmTest, BadUsesAreReported) {
    struct Case {
        const char* source;
        const char* message;
    };
    // Each message only has to appear within the first error, so the wording around it can change
    // without breaking the case.
    const Case cases[] = {
        {"version 6\nbutton2 3\n record up char 1 depth 1 filters 00\nend\n", "need a movie of version 8"},
        {"button 3\n on release\n end\nend\n", "no condition records"},
        {"button2 3\n actions\n end\nend\n", "not 'actions'"},
        {"button2 3\n record up depth 1\nend\n", "needs 'char ID' and 'depth N'"},
        {"button2 3\n record char 1 depth 1\nend\n", "at least one state"},
        {"button 3\n record up char 1 depth 1 cxform add 1 2 3 4\nend\n", "no alpha terms"},
        {"button2 3\n on\n end\nend\n", "needs a transition or a key"},
        {"button2 3\n on keyPress 1\n end\nend\n", "key code"},
        {"button2 3\n on keyPress \"ab\"\n end\nend\n", "one ASCII character"},
        {"button2 3\n on keyPress enter keyPress tab\n end\nend\n", "one key"},
        {"button 3\n actions\n end\n actions\n end\nend\n", "one 'actions' block"},
        {"button2 3\n record up char 1 depth 1 blend 2\nend\nversion 6\n", "put 'version' before it"},
        {"buttonsound 3 loud 4\n", "a sound entry"},
        {"buttoncxform 3 mul 1 1 1\n", "'cxform'"},
        {"rect 3 0 0 1 1 #000000\nbutton 3\nend\n", "already defined"},
    };
    for (const Case& c : cases) {
        const std::string error = firstError(c.source);
        // On a miss the output shows the source next to the whole error.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << "\n-> " << error;
    }
}

} // namespace
} // namespace vexel::test

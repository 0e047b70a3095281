// The clip property table: names, reads and writes against a small display list.
#include <cmath>

#include "actions/clip_properties.h"
#include "actions/variables.h"
#include "values_test_support.h"

namespace vexel::actions::test {
namespace {

class ClipPropertiesTest : public ValuesFixture {
protected:
    // Members are built in declaration order, so level0 exists before a is added under it at depth
    // 1 with the name "a", and the property table comes last.
    ClipPropertiesTest() : level0(addClip(nullptr, 0, "")), a(addClip(&level0, 1, "a")), properties(runtime) {
        // Installing the table lets member and variable lookups on clip objects reach these
        // properties; the destructor removes it again so the runtime keeps no pointer to the
        // destroyed member.
        runtime.setClipProperties(&properties);
        // Unqualified variable writes such as "_x" resolve against clip a.
        context.target = &a;
    }
    ~ClipPropertiesTest() override { runtime.setClipProperties(nullptr); }

    double getNumber(int index) { return properties.get(context, a, index).asNumber(); }
    bool setValue(int index, ScriptValue value) { return properties.set(context, a, index, value); }

    Instance& level0;
    Instance& a;
    ClipProperties properties;
};

TEST_P(ClipPropertiesTest, NamesFollowTheCaseRule) {
    struct Case {
        const char* name;
        NameCase nameCase;
        int index;
    };
    // Index 0 answers to "_X" only under the insensitive rule, and names without the leading
    // underscore or not in the table give -1.
    const Case cases[] = {{"_x", NameCase::Sensitive, 0},
                          {"_X", NameCase::Insensitive, 0},
                          {"_X", NameCase::Sensitive, -1},
                          {"_ymouse", NameCase::Sensitive, 21},
                          {"_soundbuftime", NameCase::Sensitive, 18},
                          {"x", NameCase::Insensitive, -1},
                          {"_foo", NameCase::Insensitive, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(properties.indexOf(name(c.name), c.nameCase), c.index) << c.name;
    }
    // Index 22 is past the table, so reads give undefined and writes fail.
    EXPECT_TRUE(properties.get(context, a, 22).isUndefined());
    EXPECT_FALSE(properties.set(context, a, 22, ScriptValue::integer(1)));
}

TEST_P(ClipPropertiesTest, GeometryReadsAndWrites) {
    ASSERT_TRUE(setValue(0, num(10.55)));
    // Positions are kept in twentieths: 10.55 × 20 = 211, and reading divides back to 10.55.
    EXPECT_EQ(a.matrix().tx, 211);
    EXPECT_DOUBLE_EQ(getNumber(0), 10.55);
    EXPECT_TRUE(a.hasFlag(Instance::kFlagScriptControlled));
    ASSERT_TRUE(setValue(1, num(std::nan(""))));
    EXPECT_EQ(a.matrix().ty, 0); // NaN counts as 0 for positions
    // Values too large for the integer translation are clamped, so 1e300 ends at INT32_MAX.
    ASSERT_TRUE(setValue(1, num(1e300)));
    EXPECT_EQ(a.matrix().ty, INT32_MAX);

    ASSERT_TRUE(setValue(2, ScriptValue::integer(50)));
    EXPECT_DOUBLE_EQ(getNumber(2), 50);
    // Scale is a percentage: 50 becomes a matrix factor of 0.5.
    EXPECT_DOUBLE_EQ(a.matrix().a(), 0.5);
    // A NaN scale is refused and the previous 50 stays.
    EXPECT_FALSE(setValue(2, num(std::nan(""))));
    EXPECT_DOUBLE_EQ(getNumber(2), 50);

    ASSERT_TRUE(setValue(10, ScriptValue::integer(90)));
    EXPECT_NEAR(getNumber(10), 90, 1e-3);
    // Rotating by 90 degrees moves the 0.5 scale into b, so the scale still reads about 50.
    EXPECT_NEAR(a.matrix().b(), 0.5, 1e-4); // the scale stays
    EXPECT_NEAR(getNumber(2), 50, 1e-2);
    ASSERT_TRUE(setValue(10, ScriptValue::integer(270)));
    // Angles read back normalized, so 270 degrees reads as -90.
    EXPECT_NEAR(getNumber(10), -90, 1e-3);

    // Version-4 mode: the scale comes from the matrix column, and a write keeps the column's angle.
    context.version = 4;
    context.version4Mode = true;
    ASSERT_TRUE(setValue(3, ScriptValue::integer(200)));
    // The column length √(c² + d²) is 2, matching the written 200 percent.
    EXPECT_NEAR(std::hypot(a.matrix().c(), a.matrix().d()), 2.0, 1e-4);
    EXPECT_NEAR(getNumber(10), -90, 1e-3); // the angle is kept
    EXPECT_NEAR(getNumber(3), 200, 1e-2);
}

TEST_P(ClipPropertiesTest, AlphaVisibleNameAndPlayerSettings) {
    ASSERT_TRUE(setValue(6, ScriptValue::integer(50)));
    // Alpha is a percentage of 256: 50 percent gives a multiplier of 128.
    EXPECT_EQ(a.colorTransform().alphaMultiplier, 128);
    EXPECT_DOUBLE_EQ(getNumber(6), 50);

    EXPECT_EQ(properties.get(context, a, 7), ScriptValue::boolean(true));
    ASSERT_TRUE(setValue(7, ScriptValue::boolean(false)));
    EXPECT_EQ(properties.get(context, a, 7), ScriptValue::boolean(false));
    // A string is refused for the visible flag, leaving it false.
    EXPECT_FALSE(setValue(7, str("abc")));
    EXPECT_EQ(properties.get(context, a, 7), ScriptValue::boolean(false));

    EXPECT_FALSE(setValue(8, ScriptValue::integer(-1)));
    // The target path is built in slash form from the clip's name.
    EXPECT_EQ(text(properties.get(context, a, 11)), "/a");
    EXPECT_TRUE(properties.get(context, a, 4).isUndefined()); // no timeline
    // This property is read-only, so the write fails.
    EXPECT_FALSE(setValue(4, ScriptValue::integer(3)));       // read-only

    // A null name is refused.
    EXPECT_FALSE(setValue(13, ScriptValue::null()));
    ASSERT_TRUE(setValue(13, str("renamed")));
    EXPECT_EQ(a.name(), "renamed");
    EXPECT_EQ(text(properties.get(context, a, 13)), "renamed");

    struct QualityCase {
        const char* name;
        const char* reads;
        int highQuality;
    };
    const QualityCase qualities[] = {
        {"AUTOHIGH", "HIGH", 1}, {"best", "BEST", 2}, {"Low", "LOW", 0}, {"medium", "MEDIUM", 1}};
    for (const QualityCase& q : qualities) {
        ASSERT_TRUE(setValue(19, str(q.name))) << q.name;
        EXPECT_EQ(text(properties.get(context, a, 19)), q.reads);
        EXPECT_EQ(properties.get(context, a, 16), ScriptValue::integer(q.highQuality));
    }
    EXPECT_FALSE(setValue(19, str("bogus")));
    // The code keeps AUTOHIGH distinct even though it reads back as HIGH.
    EXPECT_EQ(ClipProperties::qualityCode(u"AUTOHIGH"), kQualityAutoHigh);
}

TEST_P(ClipPropertiesTest, ReachedByNameFromMembersAndVariables) {
    ASSERT_TRUE(setValue(0, ScriptValue::integer(5)));
    EXPECT_EQ(getMember(context, clipObjectFor(runtime, a), name("_x")), ScriptValue::integer(5));
    context.version = 6;
    // At version 6 the uppercase name still finds the property.
    EXPECT_EQ(getMember(context, clipObjectFor(runtime, a), name("_X")), ScriptValue::integer(5));
    setVariable(context, str("_x"), ScriptValue::integer(7));
    // 7 × 20 = 140 twentieths.
    EXPECT_EQ(a.matrix().tx, 140);
    // A slash path with a colon names clip a and its property: 2 × 20 = 40.
    setVariable(context, str("/a:_y"), ScriptValue::integer(2));
    EXPECT_EQ(a.matrix().ty, 40);
    // An own property of the same name comes first.
    EXPECT_LT(clipObjectFor(runtime, a)->findOwn(name("_x"), NameCase::Sensitive), 0);
}

VALUES_TEST_SUITE(ClipPropertiesTest);

} // namespace
} // namespace vexel::actions::test

// Button definition bodies (tags 7 and 34) with their colour-transform (23) and sound (17)
// tags: a table of well-formed and malformed bodies under versions before and from 8, and the
// per-entry cache.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "display/button_definition.h"
#include "movie/movie_writer.h"

namespace vexel {
namespace {

// Defaults: flags 0x01, character 1, depth 1, no translation, and neither a colour transform nor
// extra bytes.
struct RecordBytes {
    uint8_t flags = 0x01;
    uint16_t id = 1;
    uint16_t depth = 1;
    int32_t tx = 0;
    std::optional<ColorTransform> colorTransform; // tag 34 records always carry one
    std::vector<uint8_t> extra;                   // filter list / blend byte as the case wants
};

// Writes flags, character id, depth and a unit-scale matrix translated by tx. In the tag 34 form
// only, it then writes a colour transform with alpha, identity when none is set. The extra bytes
// follow verbatim.
std::vector<uint8_t> recordBytes(const RecordBytes& record, bool conditionForm) {
    MovieWriter writer;
    writer.writeU8(record.flags);
    writer.writeU16(record.id);
    writer.writeU16(record.depth);
    writer.writeMatrix(Matrix::fromFixed(kFixed16One, 0, 0, kFixed16One, record.tx, 0));
    if (conditionForm) {
        writer.writeColorTransform(record.colorTransform.value_or(ColorTransform::identity()),
                                   ColorTransformVariant::WithAlpha);
    }
    writer.writeBytes(record.extra);
    return writer.takeBytes();
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Little-endian, so 0x1234 is written as 34 12.
void appendU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Tag 7: id, records, end byte, release actions.
std::vector<uint8_t> button1Body(const std::vector<RecordBytes>& records,
                                 const std::vector<uint8_t>& actions) {
    std::vector<uint8_t> body;
    appendU16(body, 9);
    for (const RecordBytes& record : records) {
        append(body, recordBytes(record, false));
    }
    // The end byte closes the records, and the release actions follow it directly with no length.
    body.push_back(0);
    append(body, actions);
    return body;
}

struct ConditionBytes {
    int32_t next = -1; // -1: computed (4 + actions, 0 for the last)
    uint16_t conditions = 0;
    std::vector<uint8_t> actions;
};

// Tag 34: id, flags, action offset, records, end byte, condition records.
std::vector<uint8_t> button2Body(const std::vector<RecordBytes>& records,
                                 const std::vector<ConditionBytes>& conditions,
                                 std::optional<uint16_t> actionOffset = std::nullopt) {
    std::vector<uint8_t> recordsPart;
    for (const RecordBytes& record : records) {
        append(recordsPart, recordBytes(record, true));
    }
    recordsPart.push_back(0);
    std::vector<uint8_t> body;
    appendU16(body, 9);
    // The flags byte, written as 0.
    body.push_back(0);
    // The action offset counts from the offset field itself, so it is the records' size plus the
    // field's own 2 bytes; 20 bytes of records with their end byte give 22. With no conditions it
    // is 0 unless overridden.
    appendU16(body, actionOffset.value_or(conditions.empty() ? 0 : recordsPart.size() + 2));
    append(body, recordsPart);
    for (size_t i = 0; i < conditions.size(); ++i) {
        const ConditionBytes& condition = conditions[i];
        const bool last = i + 1 == conditions.size();
        // An automatic next offset covers the 4-byte header (next and condition bits) plus the
        // actions, so actions 07 00 give 6; the last record gets 0.
        const uint32_t next = condition.next >= 0
                                  ? static_cast<uint32_t>(condition.next)
                                  : (last ? 0 : static_cast<uint32_t>(condition.actions.size() + 4));
        appendU16(body, next);
        appendU16(body, condition.conditions);
        append(body, condition.actions);
    }
    return body;
}

// A blur filter list: count 1, kind 1, blur x and y (16.16), passes.
const std::vector<uint8_t> kBlurList = {1, 1, 0, 0, 4, 0, 0, 0, 4, 0, 1 << 3};

struct ParseCase {
    const char* name;
    uint16_t code;
    uint8_t version;
    std::vector<uint8_t> body;
    // Expected: per record "flags/id/depth/blend/filters", the conditions as "bits/key/length",
    // the release actions' length.
    std::vector<std::string> records;
    std::vector<std::string> conditions;
    size_t releaseLength = 0;
};

// Renders a record as "flags/id/depth/blend/filters" so a whole definition compares as a list of
// strings.
std::string describe(const ButtonRecord& record) {
    return std::to_string(record.stateFlags) + "/" + std::to_string(record.characterId) + "/" +
           std::to_string(record.depth) + "/" + std::to_string(record.blendMode) + "/" +
           std::to_string(record.filters.size());
}

std::string describe(const ButtonCondition& condition) {
    // The mask keeps the nine transition bits; the key code is compared separately through
    // keyCode.
    return std::to_string(condition.conditions & 0x1FF) + "/" + std::to_string(condition.keyCode) + "/" +
           std::to_string(condition.actions.size());
}

// Drops the last `drop` bytes; drop must not exceed the body size.
std::vector<uint8_t> truncated(std::vector<uint8_t> body, size_t drop) {
    body.resize(body.size() - drop);
    return body;
}

std::vector<ParseCase> parseCases() {
    const RecordBytes up{.flags = 0x01, .id = 1, .depth = 1};
    const RecordBytes overDown{.flags = 0x06, .id = 2, .depth = 2, .tx = 40};
    const RecordBytes hit{.flags = 0x08, .id = 3, .depth = 3};
    // The 0x10 bit brings a filter list, taken from the extra bytes.
    const RecordBytes withExtras{.flags = 0x11, .id = 4, .depth = 4, .extra = kBlurList};
    std::vector<uint8_t> blurThenBlend = kBlurList;
    blurThenBlend.push_back(5);
    // 0x30 brings the filter list followed by a blend byte, here 5.
    const RecordBytes filtersAndBlend{.flags = 0x31, .id = 4, .depth = 4, .extra = blurThenBlend};
    // The 0x20 blend bit with no blend byte of its own.
    const RecordBytes blendOnlyFlag{.flags = 0x21, .id = 4, .depth = 4};
    // Only 0x02 survives in the expected flags; the 0xC0 bits are dropped.
    const RecordBytes reservedBits{.flags = 0xC2, .id = 5, .depth = 5};

    // Records without a blend byte report blend 1. A cut record, or a bad filter list, ends the
    // record walk but keeps the whole records before it. A next offset past the body (200) or
    // below the 4-byte header (3) drops that condition and all after it. An action offset of 500
    // or 0 gives no conditions, and code 10 reads nothing.
    return {
        {"Tag7RecordsAndReleaseActions",
         7,
         6,
         button1Body({up, overDown, hit}, {0x07, 0x00}),
         {"1/1/1/1/0", "6/2/2/1/0", "8/3/3/1/0"},
         {},
         2},
        {"Tag7TruncatedRecordKeepsEarlierOnesAndNoActions",
         7,
         6,
         truncated(button1Body({up, overDown}, {0x07, 0x00}), 5),
         {"1/1/1/1/0"},
         {},
         0},
        {"Tag7WithoutEndByte", 7, 6, truncated(button1Body({up}, {}), 1), {"1/1/1/1/0"}, {}, 0},
        {"Tag34FiltersAndBlendFromVersion8",
         34,
         8,
         button2Body({filtersAndBlend, up}, {}),
         {"1/4/4/5/1", "1/1/1/1/0"},
         {},
         0},
        // Before version 8 the blend bit reads no byte; from 8 it takes the end byte as the blend
        // mode, and the list then has no end.
        {"Tag34BlendBitBeforeVersion8ReadsNoByte",
         34,
         6,
         button2Body({blendOnlyFlag, up}, {}),
         {"1/4/4/1/0", "1/1/1/1/0"},
         {},
         0},
        {"Tag34BlendBitFromVersion8ReadsAByte",
         34,
         8,
         button2Body({blendOnlyFlag}, {}),
         {"1/4/4/0/0"},
         {},
         0},
        {"Tag34TruncatedFilterListStopsTheWalk",
         34,
         8,
         button2Body({up, RecordBytes{.flags = 0x11, .id = 4, .depth = 4, .extra = {1, 1, 0, 0}}}, {}),
         {"1/1/1/1/0"},
         {},
         0},
        {"Tag34UnknownFilterKindStopsTheWalk",
         34,
         8,
         button2Body({RecordBytes{.flags = 0x11, .id = 4, .depth = 4, .extra = {1, 9}}, up}, {}),
         {},
         {},
         0},
        {"ReservedFlagBitsAreIgnored", 34, 8, button2Body({reservedBits}, {}), {"2/5/5/1/0"}, {}, 0},
        {"Tag34Conditions",
         34,
         8,
         button2Body({up, withExtras}, {{.conditions = 0x8, .actions = {0x07, 0x00}},
                                        {.conditions = 0x1 | (13 << 9), .actions = {0x06, 0x07, 0x00}}}),
         {"1/1/1/1/0", "1/4/4/1/1"},
         {"8/0/2", "1/13/3"},
         0},
        {"ConditionOffsetPastTheEndEndsTheWalk",
         34,
         8,
         button2Body({up}, {{.conditions = 0x8, .actions = {0x07, 0x00}},
                            {.next = 200, .conditions = 0x4, .actions = {0x00}},
                            {.conditions = 0x2, .actions = {0x00}}}),
         {"1/1/1/1/0"},
         {"8/0/2"},
         0},
        {"ConditionOffsetBelowItsHeaderEndsTheWalk",
         34,
         8,
         button2Body({up}, {{.next = 3, .conditions = 0x8, .actions = {0x07, 0x00}}, {.conditions = 0x2}}),
         {"1/1/1/1/0"},
         {},
         0},
        {"ActionOffsetPastTheBody",
         34,
         8,
         button2Body({up}, {{.conditions = 0x8}}, 500),
         {"1/1/1/1/0"},
         {},
         0},
        {"ActionOffsetZeroMeansNoConditions",
         34,
         8,
         button2Body({up}, {{.conditions = 0x8}}, 0),
         {"1/1/1/1/0"},
         {},
         0},
        {"EmptyBody", 34, 8, {}, {}, {}, 0},
        {"NoRecordsNoHitArea", 34, 8, button2Body({}, {}), {}, {}, 0},
        {"OtherTagCode", 10, 8, button2Body({up}, {}), {}, {}, 0},
    };
}

class ButtonParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ButtonParse, ReadsRecordsAndConditions) {
    const ParseCase& c = GetParam();
    // Every case parses with the fourth argument false and no tag 23 or tag 17 bytes.
    const ButtonDefinition definition = parseButtonDefinition(c.body, c.code, c.version, false);
    std::vector<std::string> records;
    for (const ButtonRecord& record : definition.records) {
        records.push_back(describe(record));
    }
    std::vector<std::string> conditions;
    for (const ButtonCondition& condition : definition.conditions) {
        conditions.push_back(describe(condition));
    }
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(conditions, c.conditions);
    EXPECT_EQ(definition.releaseActions.size(), c.releaseLength);
    // conditionForm follows the code alone: true for 34 and false for 7 and for 10.
    EXPECT_EQ(definition.conditionForm, c.code == 34);
    for (const ButtonCondition& condition : definition.conditions) {
        // Every span stays inside the body.
        EXPECT_GE(condition.actions.data(), c.body.data());
        EXPECT_LE(condition.actions.data() + condition.actions.size(), c.body.data() + c.body.size());
    }
}

// The case name becomes the test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ButtonParse, ::testing::ValuesIn(parseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(ButtonDefinitionTest, RecordTransformsAndMatrix) {
    ColorTransform tint;
    tint.redMultiplier = 128;
    tint.alphaAddend = -20;
    const std::vector<uint8_t> body =
        button2Body({RecordBytes{.flags = 0x01, .id = 1, .depth = 1, .tx = 300, .colorTransform = tint}}, {});
    const ButtonDefinition definition = parseButtonDefinition(body, 34, 8, true);
    ASSERT_EQ(definition.records.size(), 1u);
    EXPECT_EQ(definition.records[0].matrix.tx, 300);
    EXPECT_EQ(definition.records[0].colorTransform.redMultiplier, 128);
    EXPECT_EQ(definition.records[0].colorTransform.alphaAddend, -20);
    // The body's flags byte is 0, so this true comes from the fourth argument.
    EXPECT_TRUE(definition.trackAsMenu);
}

TEST(ButtonDefinitionTest, Tag7TakesColorTransformsInRecordOrderWithoutAlpha) {
    const std::vector<uint8_t> body =
        button1Body({RecordBytes{.id = 1}, RecordBytes{.id = 2}, RecordBytes{.id = 3}}, {0});
    ColorTransform first;
    first.greenAddend = 40;
    ColorTransform second;
    second.blueMultiplier = 0;
    MovieWriter tag23;
    tag23.writeU16(9);
    tag23.writeColorTransform(first, ColorTransformVariant::WithoutAlpha);
    tag23.writeColorTransform(second, ColorTransformVariant::WithoutAlpha);
    const std::vector<uint8_t> transforms = tag23.takeBytes(); // two transforms for three records

    // The tag 23 bytes hold the button id, then one transform per record in order. The third
    // record, with none left, stays identity.
    const ButtonDefinition definition = parseButtonDefinition(body, 7, 6, false, transforms);
    ASSERT_EQ(definition.records.size(), 3u);
    EXPECT_EQ(definition.records[0].colorTransform.greenAddend, 40);
    EXPECT_EQ(definition.records[1].colorTransform.blueMultiplier, 0);
    EXPECT_TRUE(definition.records[2].colorTransform.isIdentity());
    EXPECT_FALSE(definition.trackAsMenu); // tag 7 has no flags byte
}

TEST(ButtonDefinitionTest, SoundEntries) {
    // idle none; over sound 5 with a loop count (flags 0x04, u16); down sound 6 with an
    // envelope of one point; release sound 7 whose envelope runs past the end.
    const std::vector<uint8_t> sounds = {9, 0, 0, 0, 5, 0, 0x04, 3, 0, 6,    0, 0x08, 1, 0,
                                         0, 0, 0, 1, 0, 2, 0,    7, 0, 0x08, 2, 0,    0};
    const ButtonDefinition definition = parseButtonDefinition(button2Body({}, {}), 34, 8, false, {}, sounds);
    EXPECT_EQ(definition.sounds[ButtonDefinition::kSoundIdle].soundId, 0);
    EXPECT_EQ(definition.sounds[ButtonDefinition::kSoundOver].soundId, 5);
    EXPECT_EQ(definition.sounds[ButtonDefinition::kSoundOver].soundInfo.size(), 3u);
    EXPECT_EQ(definition.sounds[ButtonDefinition::kSoundDown].soundId, 6);
    EXPECT_EQ(definition.sounds[ButtonDefinition::kSoundDown].soundInfo.size(), 10u);
    EXPECT_EQ(definition.sounds[ButtonDefinition::kSoundRelease].soundId, 0);
}

TEST(ButtonDefinitionTest, CachedPerEntryAndRefreshedWhenTheTransformTagArrives) {
    const std::vector<uint8_t> body = button1Body({RecordBytes{.id = 1}}, {0});
    CharacterEntry entry;
    entry.kind = CharacterKind::Button;
    entry.tagCode = 7;
    entry.data = body;
    const ButtonDefinition& first = buttonDefinitionOf(entry);
    // Repeated lookups on an unchanged entry return the same object.
    EXPECT_EQ(&first, &buttonDefinitionOf(entry));
    EXPECT_TRUE(first.records.at(0).colorTransform.isIdentity());

    ColorTransform tint;
    tint.redAddend = 1;
    MovieWriter tag23;
    tag23.writeU16(9);
    tag23.writeColorTransform(tint, ColorTransformVariant::WithoutAlpha);
    const std::vector<uint8_t> transforms = tag23.takeBytes();
    entry.buttonColorTransform = transforms;
    // After the transform bytes are set, the next lookup returns a definition that carries the
    // tint.
    const ButtonDefinition& second = buttonDefinitionOf(entry);
    EXPECT_FALSE(second.records.at(0).colorTransform.isIdentity());
    // The first definition stays valid for whoever still holds it.
    EXPECT_EQ(first.records.size(), 1u);

    CharacterEntry shape;
    shape.kind = CharacterKind::Shape;
    // A non-button entry yields an empty definition.
    EXPECT_TRUE(buttonDefinitionOf(shape).records.empty());
}

} // namespace
} // namespace vexel

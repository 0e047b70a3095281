// The tag table: names, codes, kinds and versions of known rows, the definition and control codes
// of the dispatcher's two switches, and codes the player does not know.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "movie/tag_table.h"

namespace vexel {
namespace {

// Each row is checked four ways. The enum value must equal the wire code, and the row found by
// that code must carry the same enum, name, kind and minimum version. tagName must return the
// name, and exactly one of the two kind predicates must agree with the kind.
TEST(TagTable, KnownRowsRoundTripByNameCodeAndKind) {
    struct Row {
        tag::Code name;
        uint16_t code;
        std::string_view text;
        TagKind kind;
        uint8_t minimumVersion;
    };
    const Row rows[] = {
        {tag::End, 0, "End", TagKind::Control, 1},
        {tag::ShowFrame, 1, "ShowFrame", TagKind::Control, 1},
        {tag::DefineShape, 2, "DefineShape", TagKind::Definition, 1},
        {tag::DoAction, 12, "DoAction", TagKind::Control, 3},
        {tag::PlaceObject2, 26, "PlaceObject2", TagKind::Control, 3},
        {tag::DefineSprite, 39, "DefineSprite", TagKind::Definition, 3},
        {tag::FileAttributes, 69, "FileAttributes", TagKind::Definition, 8},
        {tag::PlaceObject3, 70, "PlaceObject3", TagKind::Control, 8},
        {tag::DefineShape4, 83, "DefineShape4", TagKind::Definition, 8},
        {tag::StartSound2, 89, "StartSound2", TagKind::Control, 9},
        {tag::DefineBitsJpeg4, 90, "DefineBitsJpeg4", TagKind::Definition, 10},
        {tag::WrappedSound, 1022, "WrappedSound", TagKind::Definition, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The enum's underlying value is the numeric tag code, so casting tag::DoAction must give
        // 12.
        EXPECT_EQ(static_cast<uint16_t>(row.name), row.code);
        const TagInfo* info = findTagInfo(row.code);
        // ASSERT rather than EXPECT, because info is dereferenced below; a missing row ends the
        // whole test here, not just this iteration.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->code, row.name);
        EXPECT_EQ(info->name, row.text);
        EXPECT_EQ(info->kind, row.kind);
        EXPECT_EQ(info->minimumVersion, row.minimumVersion);
        EXPECT_EQ(tagName(row.code), row.text);
        EXPECT_EQ(isDefinitionTag(row.code), row.kind == TagKind::Definition);
        EXPECT_EQ(isControlTag(row.code), row.kind == TagKind::Control);
    }
}

// The 49 definition codes and 18 control codes must each answer true to exactly one predicate. The
// size check below ties the lists to the table's 67 rows, so a row added to kTagInfos without
// being listed here fails.
TEST(TagTable, EveryCodeIsADefinitionOrAControlTagOfOneSwitch) {
    const uint16_t definitionCodes[] = {2,  3,  6,  7,  8,  10, 11, 13, 14, 17, 20, 21, 22, 23, 32,  33, 34,
                                        35, 36, 37, 39, 46, 48, 56, 57, 60, 62, 65, 67, 68, 69, 71,  72, 73,
                                        74, 75, 76, 78, 80, 81, 82, 83, 84, 85, 86, 87, 90, 91, 1022};
    const uint16_t controlCodes[] = {0, 1, 4, 5, 9, 12, 15, 18, 19, 26, 28, 43, 45, 59, 61, 66, 70, 89};
    for (uint16_t code : definitionCodes) {
        EXPECT_TRUE(isDefinitionTag(code)) << code;
        EXPECT_FALSE(isControlTag(code)) << code;
    }
    for (uint16_t code : controlCodes) {
        EXPECT_TRUE(isControlTag(code)) << code;
        EXPECT_FALSE(isDefinitionTag(code)) << code;
    }
    EXPECT_EQ(std::size(definitionCodes) + std::size(controlCodes), kTagInfos.size());
}

// These are gaps between known codes (16, 24, 25, 64, 77, 88), the code just past 91, both
// neighbours of 1022, and the 16-bit maximum. Each must give null, an empty name and false for
// both kinds.
TEST(TagTable, UnknownCodesHaveNoRowNameOrKind) {
    const uint16_t unknownCodes[] = {16, 24, 25, 64, 77, 88, 92, 300, 1021, 1023, 1024, 0xFFFF};
    for (uint16_t code : unknownCodes) {
        EXPECT_EQ(findTagInfo(code), nullptr) << code;
        EXPECT_TRUE(tagName(code).empty()) << code;
        EXPECT_FALSE(isDefinitionTag(code)) << code;
        EXPECT_FALSE(isControlTag(code)) << code;
    }
}

// This is the reverse direction. findTagInfo must return the address of the table's own row, so if
// two rows shared a code, one of them would fail this comparison.
TEST(TagTable, EveryRowIsFoundByItsCode) {
    for (const TagInfo& info : kTagInfos) {
        SCOPED_TRACE(info.name);
        EXPECT_EQ(findTagInfo(info.code), &info);
        EXPECT_EQ(tagName(info.code), info.name);
        EXPECT_FALSE(info.name.empty());
    }
}

} // namespace
} // namespace vexel

// Tests of the generated case mapping tables and of the array index test.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "vm/array_index.h"
#include "vm/case_mapping.h"

namespace vexel::vm {
namespace {

// Strictly ascending `from` values mean no source unit appears twice in a table, and the
// inequality check means no pair maps a unit to itself.
TEST(CaseTablesTest, TheTablesComeFromThePinnedUnicodeVersionAndAreSorted) {
    EXPECT_STREQ(caseTablesUnicodeVersion(), "15.0.0");
    for (auto pairs : {upperCasePairs(), lowerCasePairs()}) {
        ASSERT_FALSE(pairs.empty());
        for (size_t i = 1; i < pairs.size(); ++i)
            ASSERT_LT(pairs[i - 1].from, pairs[i].from) << i;
        for (const CasePair& pair : pairs)
            ASSERT_NE(pair.from, pair.to);
    }
}

TEST(CaseTablesTest, NamedPairs) {
    struct Case {
        char16_t unit;
        char16_t upper;
        char16_t lower;
    };
    // Each row maps one unit to one unit. 0xB5 and 0xFF uppercase to units above 0xFF, 0xDF, 0xF7
    // and 0xD7 stay themselves both ways, and the lone 0xD800 passes through unchanged.
    const Case cases[] = {
        {u'a', u'A', u'a'},       {u'Z', u'Z', u'z'},       {0xB5, 0x39C, 0xB5},
        {0xDF, 0xDF, 0xDF},       {0xF7, 0xF7, 0xF7},       {0xD7, 0xD7, 0xD7},
        {0xFF, 0x178, 0xFF},      {0x178, 0x178, 0xFF},     {0xE0, 0xC0, 0xE0},
        {0xC0, 0xC0, 0xE0},       {0x3C2, 0x3A3, 0x3C2},    {0x130, 0x130, u'i'},
        {0x131, u'I', 0x131},     {0x1C5, 0x1C4, 0x1C6},    {0x10D0, 0x1C90, 0x10D0},
        {0xA7C0, 0xA7C0, 0xA7C1}, {0xFF41, 0xFF21, 0xFF41}, {0x2C2F, 0x2C2F, 0x2C5F},
        {0xD800, 0xD800, 0xD800}, {u'1', u'1', u'1'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUpperCaseUnit(c.unit), c.upper) << std::hex << unsigned(c.unit);
        EXPECT_EQ(toLowerCaseUnit(c.unit), c.lower) << std::hex << unsigned(c.unit);
    }
}

// For every unit below kCaseFastPathSize, the direct lookup array must give what a search of the
// pair table gives, so both routes agree.
TEST(CaseTablesTest, BelowTheFastPathLimitTheFastPathEqualsThePairTables) {
    for (unsigned unit = 0; unit < kCaseFastPathSize; ++unit) {
        EXPECT_EQ(upperCaseFastPath()[unit], mapThroughPairs(upperCasePairs(), char16_t(unit))) << unit;
        EXPECT_EQ(lowerCaseFastPath()[unit], mapThroughPairs(lowerCasePairs(), char16_t(unit))) << unit;
    }
}

TEST(CaseTablesTest, BelowTheFastPathLimitOnlyTheLatinLettersMap) {
    for (unsigned unit = 0; unit < kCaseFastPathSize; ++unit) {
        // Builds the expected result by rule: a–z and 0xE0–0xFE except 0xF7 subtract 0x20 (0xE9
        // becomes 0xC9), and 0xB5 goes to 0x39C. Every other unit below the limit must map to
        // itself.
        unsigned upper = unit;
        if ((unit >= 'a' && unit <= 'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7))
            upper = unit - 0x20;
        else if (unit == 0xB5)
            upper = 0x39C;
        unsigned lower = unit;
        // 0xFF has no lowercase step here: it is already the lower form, and it uppercases outside
        // this range.
        if ((unit >= 'A' && unit <= 'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7))
            lower = unit + 0x20;
        EXPECT_EQ(toUpperCaseUnit(char16_t(unit)), upper) << unit;
        EXPECT_EQ(toLowerCaseUnit(char16_t(unit)), lower) << unit;
    }
}

TEST(ArrayIndexTest, Texts) {
    struct Case {
        std::u16string text;
        std::optional<uint32_t> index;
    };
    // Accepted texts are decimal digits with no leading zero, up to 4294967294. 4294967295 and
    // longer texts give nullopt, as do signs, spaces, dots and non-ASCII digits such as 0xFF11.
    const Case cases[] = {
        {u"0", 0},
        {u"7", 7},
        {u"268435455", 268435455},
        {u"268435456", 268435456},
        {u"4294967294", 4294967294u},
        {u"4294967295", std::nullopt},
        {u"4294967296", std::nullopt},
        {u"9999999999", std::nullopt},
        {u"10000000000", std::nullopt},
        {u"01", std::nullopt},
        {u"00", std::nullopt},
        {u"", std::nullopt},
        {u"-1", std::nullopt},
        {u"1a", std::nullopt},
        {u"1.0", std::nullopt},
        {u" 1", std::nullopt},
        {u"\uFF11", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arrayIndexOf(c.text), c.index) << std::string(c.text.begin(), c.text.end());
}

} // namespace
} // namespace vexel::vm

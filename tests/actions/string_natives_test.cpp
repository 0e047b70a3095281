// String helpers and natives: the case-mapping table (each pair maps both ways), code points and
// legacy character codes in windows-1252 and the double-byte CP932, and the String natives run
// by the interpreter in a version-5 list under CP932 (positions count characters, not bytes) and
// in a version-8 list on a collector that collects at every allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_scheduler.h"
#include "script/case_mapping.h"
#include "actions/interpreter.h"
#include "actions/script_runtime.h"
#include "script/string_units.h"
#include "display/display_list.h"
#include "display/timeline.h"
#include "display/timeline_hooks.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "movie/movie_url.h"
#include "movie/movie_writer.h"
#include "movie/tag_reader.h"
#include "vexel-asm/assembler.h"
#include "interpreter_fixture.h"

namespace vexel::actions {
namespace {

class CodePageScope {
public:
    explicit CodePageScope(std::string_view name) { ok = setLegacyCodePage(name); }
    ~CodePageScope() { setLegacyCodePage(kDefaultLegacyCodePage); }
    bool ok = false;
};

TEST(CaseMapping, EveryPairMapsBothWays) {
    // Characters whose case form does not map back: İ -> i, and ı, ſ, ς -> I, S, Σ.
    const auto oneWay = [](char32_t c) { return c == 0x130 || c == 0x131 || c == 0x17F || c == 0x3C2; };
    int pairs = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const char32_t lower = script::lowerCaseOf(c);
        const char32_t upper = script::upperCaseOf(c);
        ASSERT_FALSE(lower != c && upper != c) << std::hex << uint32_t(c) << " changes both ways";
        if (lower != c && !oneWay(c)) {
            ASSERT_EQ(script::upperCaseOf(lower), c) << std::hex << uint32_t(c);
            ++pairs;
        }
        if (upper != c && !oneWay(c)) {
            ASSERT_EQ(script::lowerCaseOf(upper), c) << std::hex << uint32_t(c);
        }
    }
    EXPECT_GT(pairs, 600);
}

TEST(CaseMapping, SampleLetters) {
    struct Case {
        char32_t c, upper, lower;
    };
    const std::vector<Case> cases = {
        {U'a', U'A', U'a'},       {U'Z', U'Z', U'z'},       {U'1', U'1', U'1'},
        {0xE9, 0xC9, 0xE9},       {0xFF, 0x178, 0xFF},      {0xDF, 0xDF, 0xDF},   // é, ÿ/Ÿ, ß stays
        {0xD7, 0xD7, 0xD7},       {0xB5, 0xB5, 0xB5},       {0x17E, 0x17D, 0x17E}, // ×, µ, ž
        {0x3C2, 0x3A3, 0x3C2},    {0x3AC, 0x386, 0x3AC},    {0x451, 0x401, 0x451}, // ς, ά, ё
        {0x130, 0x130, U'i'},     {0xFF41, 0xFF21, 0xFF41}, {0x3042, 0x3042, 0x3042},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(script::upperCaseOf(test.c), test.upper) << std::hex << uint32_t(test.c);
        EXPECT_EQ(script::lowerCaseOf(test.c), test.lower) << std::hex << uint32_t(test.c);
    }
}

TEST(StringUnits, CodePointsKeepLoneSurrogates) {
    const std::u16string text = u"a\U0001F600\xD800" u"b";
    EXPECT_EQ(script::toCodePoints(text), (std::u32string{U'a', 0x1F600, 0xD800, U'b'}));
    EXPECT_EQ(script::fromCodePoints(script::toCodePoints(text)), text);
    EXPECT_EQ(script::codePointCount(text), 4u);
    EXPECT_EQ(script::codePointCount(u"\xDC00\xD800"), 2u); // reversed halves are no pair
}

TEST(StringUnits, LegacyCodesFollowTheCodePage) {
    {
        CodePageScope scope("windows-1252");
        ASSERT_TRUE(scope.ok);
        EXPECT_EQ(script::legacyCharCode(0xE9), 233);
        EXPECT_EQ(script::legacyCharCode(0x20AC), 0x80); // euro sign
        EXPECT_EQ(script::legacyCharCode(0x3042), '?');  // not in the code page
        EXPECT_EQ(script::legacyCharFromCode(0x80), u"\u20AC");
        EXPECT_EQ(script::legacyCharFromCode(0x263A), u"&:");
        EXPECT_EQ(script::legacyCharFromCode(0x4100), u"A"); // a zero byte is left out
        EXPECT_EQ(script::legacyCharFromCode(0), u"");
    }
    {
        CodePageScope scope("CP932");
        ASSERT_TRUE(scope.ok);
        EXPECT_EQ(script::legacyCharCode(0x3042), 0x82A0); // あ: lead * 256 + trail
        EXPECT_EQ(script::legacyCharCode(U'A'), 'A');
        EXPECT_EQ(script::legacyCharCode(0xFF71), 0xB1); // half-width katakana: one byte
        EXPECT_EQ(script::legacyCharFromCode(0x82A0), u"\u3042");
        EXPECT_EQ(script::legacyCharFromCode(0xB1), u"\uFF71");
    }
}

using namespace test_support;

// Binds String and its methods under their names through ASconstructor and ASnative, so the
// cases do not depend on the class library.
std::string stringClassSetup() {
    static const char* const kMethods[] = {"valueOf", "toString",    "toUpperCase", "toLowerCase", "charAt",
                                           "charCodeAt", "concat",   "indexOf",     "lastIndexOf", "slice",
                                           "substring", "split",     "substr"};
    std::string source = "push \"_global\"\nget_variable\npush \"String\" 0 251 2 \"ASconstructor\"\n"
                         "call_function\nset_member\n"
                         "push \"_global\"\nget_variable\npush \"String\"\nget_member\n"
                         "push \"fromCharCode\" 14 251 2 \"ASnative\"\ncall_function\nset_member\n"
                         "push \"_global\"\nget_variable\npush \"String\"\nget_member\npush \"prototype\"\n"
                         "get_member\nstore_register 1\npop\n";
    int index = 1;
    for (const char* method : kMethods) {
        source += "push reg 1 \"" + std::string(method) + "\" " + std::to_string(index++) +
                  " 251 2 \"ASnative\"\ncall_function\nset_member\n";
    }
    return source;
}

// Runs action lines with the String setup in front of them.
struct StringFixture : Fixture {
    using Fixture::Fixture;
    std::vector<std::string> run(const std::string& actions) {
        return Fixture::run(assembleActions(stringClassSetup() + actions, movie.version()));
    }
};

TEST(StringNatives, Version5CountsDoubleByteCharactersAsOne) {
    CodePageScope scope("CP932");
    ASSERT_TRUE(scope.ok);
    StringFixture fixture(5, GcHeapChecks::kOff);
    // "\x82\xA0\x82\xA2A" is あいA: five bytes, three characters (STRING_LENGTH counts the bytes).
    const std::vector<std::string> lines = fixture.run(R"(
        push "\x82\xA0\x82\xA2A" "length"
        get_member
        trace
        push 1 1 "\x82\xA0\x82\xA2A" "charAt"
        call_method
        trace
        push 0 1 "\x82\xA0\x82\xA2A" "charCodeAt"
        call_method
        trace
        push "A" 1 "\x82\xA0\x82\xA2A" "indexOf"
        call_method
        trace
        push "\x82\xA2" 1 "\x82\xA0\x82\xA2A" "lastIndexOf"
        call_method
        trace
        push 1 1 2 "\x82\xA0\x82\xA2A" "substr"
        call_method
        trace
        push -2 1 "\x82\xA0\x82\xA2A" "slice"
        call_method
        trace
        push 0x82A2 0x82A0 2 "String"
        get_variable
        push "fromCharCode"
        call_method
        trace
        push "\x82\xA0\x82\xA2A"
        string_length
        trace
    )");
    EXPECT_EQ(lines, (std::vector<std::string>{"3", "\xE3\x81\x84", "33440", "2", "1", "\xE3\x81\x84",
                                               "\xE3\x81\x84" "A", "\xE3\x81\x82\xE3\x81\x84", "5"}));
}

// The multi-byte string actions count code-page characters before version 6, where the plain
// ones count bytes; from version 6 both count the stored UTF-16 units.
TEST(StringActions, MultiByteFormsCountDoubleByteCharacters) {
    CodePageScope scope("CP932");
    ASSERT_TRUE(scope.ok);
    // Each case writes "あいA" and "いA" in its version's movie encoding (CP932 before 6).
    struct Case {
        int version;
        std::string text;
        std::string tail;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {5, R"(\x82\xA0\x82\xA2A)", R"(\x82\xA2A)",
         {"3", "\xE3\x81\x84" "A", "\xE3\x81\x84", "33442", "130"}},
        {6, R"(\xE3\x81\x82\xE3\x81\x84A)", R"(\xE3\x81\x84A)",
         {"3", "\xE3\x81\x84" "A", "A", "12356", "12356"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string actions = "push \"" + c.text + "\"\nmb_string_length\ntrace\n" +
                                    "push \"" + c.text + "\" 2 2\nmb_string_extract\ntrace\n" +
                                    "push \"" + c.text + "\" 3 2\nstring_extract\ntrace\n" +
                                    "push \"" + c.tail + "\"\nmb_char_code\ntrace\n" +
                                    "push \"" + c.tail + "\"\nchar_code\ntrace\n";
        Fixture fixture(c.version, GcHeapChecks::kOff);
        EXPECT_EQ(fixture.run(assembleActions(actions, c.version)), c.expected);
    }
}

TEST(StringNatives, ResultsSurviveACollectionAtEveryAllocation) {
    StringFixture fixture(8, GcHeapChecks::kCollectEveryAllocation);
    const std::vector<std::string> lines = fixture.run(R"(
        push "a,b,c" 1 "String"
        new_object
        store_register 2
        pop
        push "," 1 reg 2 "split"
        call_method
        store_register 3
        pop
        push reg 3 "length"
        get_member
        trace
        push reg 3 2
        get_member
        push reg 3 0
        get_member
        string_concat
        trace
        push "" 1 "x\u{e9}z" "split"
        call_method
        push 1
        get_member
        trace
        push "!" "?" 2 reg 2 "concat"
        call_method
        trace
        push 0 reg 2 "toUpperCase"
        call_method
        trace
        push reg 2 "length"
        get_member
        trace
    )");
    EXPECT_EQ(lines, (std::vector<std::string>{"3", "ca", "\xC3\xA9", "a,b,c?!", "A,B,C", "5"}));
}

} // namespace
} // namespace vexel::actions

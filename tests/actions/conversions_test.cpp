// Conversions, equality and ordering across versions 4 to 10, and text in both encodings.
#include <cmath>
#include <limits>
#include <optional>

#include "script/number_text.h"
#include "actions/script_string.h"
#include "movie/movie_url.h"
#include "values_test_support.h"

namespace vexel::actions::test {
namespace {

// A quiet NaN marks cases whose result must be NaN. The loops check those with std::isnan, because
// NaN is unequal to itself and EXPECT_EQ would always fail.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The expected result for text that overflows a double, such as "1e400"; its negation covers
// "-1e400".
constexpr double kInf = std::numeric_limits<double>::infinity();

// A fixture whose context holds the version flags that every conversion call reads. Each case sets
// both flags first, so no case depends on the case before it.
class ConversionsTest : public ValuesFixture {
protected:
    // Both fields are always written together, so a case with version4Mode false never keeps true
    // from an earlier case.
    void setMode(int version, bool version4Mode) {
        context.version = version;
        context.version4Mode = version4Mode;
    }
};

// One case: the version and version-4 mode under which text must convert to expected.
struct TextNumberCase {
    int version;
    bool version4Mode;
    const char* text;
    double expected;
};

// Hexadecimal is read from version 6 on: "0x10" is NaN at 5 and 16 at 6. A sign before 0x gives
// NaN, and "0xFFFFFFFF" takes its 32 bits as signed, giving -1. A leading 0 reads octal from 6, so
// "010" is 8, while "08" gives 8. Version-4 mode takes a numeric prefix ("12abc" is 12, "1e" is 1)
// and gives 0 where none exists; the other modes give NaN. Leading whitespace is skipped but
// trailing whitespace is not.
TEST_P(ConversionsTest, TextToNumberFollowsTheVersion) {
    const TextNumberCase cases[] = {
        {5, false, "0x10", kNaN},
        {6, false, "0x10", 16},
        {6, false, "-0x10", kNaN},
        {6, false, "0X1f", 31},
        {6, false, "0xFFFFFFFF", -1},
        {6, false, "0x1G", kNaN},
        {5, false, "010", 10},
        {6, false, "010", 8},
        {6, false, "-010", -8},
        {6, false, "08", 8},
        {7, false, "12abc", kNaN},
        {4, true, "12abc", 12},
        {4, true, "abc", 0},
        {4, false, "abc", kNaN},
        {5, false, "abc", kNaN},
        {6, false, " 12", 12},
        {6, false, "12 ", kNaN},
        {6, false, "1e3", 1000},
        {6, false, "1.5E-1", 0.15},
        {6, false, ".5", 0.5},
        {6, false, "", kNaN},
        {4, true, "", 0},
        {6, false, "\t\n-3.25", -3.25},
        {6, false, "1e400", kInf},
        {6, false, "-1e400", -kInf},
        {6, false, "1e-400", 0},
        {4, true, "1e", 1},
        {7, false, "1e", kNaN},
        {10, false, "+7", 7},
        {6, false, "-", kNaN},
    };
    // The failure message names the text and version, so a failing case can be told apart from the
    // others.
    for (const TextNumberCase& c : cases) {
        setMode(c.version, c.version4Mode);
        const double result = toNumber(context, str(c.text));
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result)) << c.text << " v" << c.version;
        } else {
            EXPECT_EQ(result, c.expected) << c.text << " v" << c.version;
        }
    }
}

// Undefined and null give 0 through version 6 and NaN from version 7, while version-4 mode keeps
// 0. Booleans give 1 and 0 in both versions tried.
TEST_P(ConversionsTest, SpecialValuesToNumberAroundVersion7) {
    struct Case {
        int version;
        bool version4Mode;
        ScriptValue value;
        double expected;
    };
    const Case cases[] = {
        {6, false, ScriptValue::undefined(), 0},    {7, false, ScriptValue::undefined(), kNaN},
        {6, false, ScriptValue::null(), 0},         {7, false, ScriptValue::null(), kNaN},
        {4, true, ScriptValue::undefined(), 0},     {10, false, ScriptValue::boolean(true), 1},
        {7, false, ScriptValue::boolean(false), 0},
    };
    for (const Case& c : cases) {
        setMode(c.version, c.version4Mode);
        const double result = toNumber(context, c.value);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result)) << "v" << c.version;
        } else {
            EXPECT_EQ(result, c.expected) << "v" << c.version;
        }
    }
}

// Undefined prints as empty text before version 7 and as "undefined" from 7. Booleans print as "1"
// and "0" only in version-4 mode, so version 4 without the mode already prints "true". Integers
// print in decimal, INT32_MIN included.
TEST_P(ConversionsTest, ToStringByVersion) {
    struct Case {
        int version;
        bool version4Mode;
        ScriptValue value;
        const char* expected;
    };
    ScriptValue boxedFive = ScriptValue::fromBox(gc.make<NumberBox>(5.0)); // not canonical, prints alike
    // 0.5 is not integral, so num stores it boxed (see NumbersAreCanonical).
    ScriptValue half = num(0.5);
    const Case cases[] = {
        {6, false, ScriptValue::undefined(), ""},
        {7, false, ScriptValue::undefined(), "undefined"},
        {4, true, ScriptValue::boolean(true), "1"},
        {4, true, ScriptValue::boolean(false), "0"},
        {4, false, ScriptValue::boolean(true), "true"},
        {5, false, ScriptValue::boolean(false), "false"},
        {5, false, ScriptValue::null(), "null"},
        {8, false, ScriptValue::integer(-42), "-42"},
        {8, false, ScriptValue::integer(INT32_MIN), "-2147483648"},
        {8, false, boxedFive, "5"},
        {8, false, ScriptValue::integer(5), "5"},
        {8, false, half, "0.5"},
    };
    for (const Case& c : cases) {
        setMode(c.version, c.version4Mode);
        EXPECT_EQ(text(c.value), c.expected) << "v" << c.version;
    }
}

// num stores integral values in the signed 32-bit range as integers and everything else as boxed
// doubles. -0.0 collapses to integer 0, and INT32_MAX and INT32_MIN stay integers. 2147483648 is
// one past the range and is boxed, and 4294967295 stays an exact double.
TEST_P(ConversionsTest, NumbersAreCanonical) {
    EXPECT_TRUE(num(-0.0).isInteger());
    EXPECT_EQ(num(-0.0), ScriptValue::integer(0));
    EXPECT_EQ(num(2147483647.0), ScriptValue::integer(INT32_MAX));
    EXPECT_EQ(num(-2147483648.0), ScriptValue::integer(INT32_MIN));
    EXPECT_TRUE(num(2147483648.0).isBoxedNumber());
    EXPECT_TRUE(num(0.5).isBoxedNumber());
    EXPECT_EQ(num(4294967295.0).asNumber(), 4294967295.0);
}

// Before version 7 the expected results match the texts' number conversions above being nonzero:
// "false", "abc", and "12abc" at version 5 are NaN and so false, while "0x1" at 6 is 1 and "12abc"
// in version-4 mode is 12. From 7 any nonempty text is true, "0" and "false" included. Empty text
// is false in every version tried.
TEST_P(ConversionsTest, ToBooleanOfTextChangesAtVersion7) {
    struct Case {
        int version;
        bool version4Mode;
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {6, false, "false", false}, {7, false, "false", true},  {6, false, "0", false},
        {7, false, "0", true},      {6, false, "", false},      {7, false, "", false},
        {6, false, "abc", false},   {7, false, "abc", true},    {6, false, "1", true},
        {4, true, "12abc", true},   {5, false, "12abc", false}, {6, false, "0x1", true},
    };
    for (const Case& c : cases) {
        setMode(c.version, c.version4Mode);
        EXPECT_EQ(toBoolean(context, str(c.text)), c.expected) << '"' << c.text << "\" v" << c.version;
    }
    // These checks run under the last case's mode, version 6. NaN, zero, undefined and null are
    // false; 0.25 and an object are true.
    EXPECT_FALSE(toBoolean(context, num(kNaN)));
    EXPECT_FALSE(toBoolean(context, ScriptValue::integer(0)));
    EXPECT_TRUE(toBoolean(context, num(0.25)));
    EXPECT_TRUE(toBoolean(context, ScriptValue::fromRawObject(object())));
    EXPECT_FALSE(toBoolean(context, ScriptValue::undefined()));
    EXPECT_FALSE(toBoolean(context, ScriptValue::null()));
}

// Conversion wraps modulo 2^32 into the signed range. 1e20 leaves 1661992960 after removing whole
// multiples of 4294967296, which is below 2^31, so it stays positive. "4294967295" is 2^32 - 1 and
// wraps to -1. Text that is NaN gives 0.
TEST_P(ConversionsTest, ToInt32OfValues) {
    setMode(8, false);
    EXPECT_EQ(toInt32(context, num(1e20)), 1661992960);
    EXPECT_EQ(toInt32(context, str("4294967295")), -1);
    EXPECT_EQ(toInt32(context, str("abc")), 0);
    EXPECT_EQ(toInt32(context, ScriptValue::integer(-7)), -7);
}

// Without its own members, an object prints as "[type Object]" and is NaN as a number. Once
// toString and valueOf are set, text conversion calls toString, while number conversion, equality
// and ordering use valueOf. The object therefore equals 5 and is less than 6.
TEST_P(ConversionsTest, ObjectsConvertThroughTheirMethods) {
    setMode(8, false);
    ScriptObject* plain = object();
    // Keeps plain reachable for the collector while the test uses it through raw pointers.
    GcRoot<ScriptObject> root(gc, plain);
    EXPECT_EQ(text(ScriptValue::fromRawObject(plain)), "[type Object]");
    EXPECT_TRUE(std::isnan(toNumber(context, ScriptValue::fromRawObject(plain))));
    ScriptValue fn =
        function([](ExecutionContext&, ScriptValue, std::span<const ScriptValue>) { return ScriptValue(); });
    EXPECT_EQ(text(fn), "[type Function]");

    ScriptValue toStringFn = function(
        [this](ExecutionContext&, ScriptValue, std::span<const ScriptValue>) { return str("hello"); });
    ScriptValue valueOfFn = function(
        [](ExecutionContext&, ScriptValue, std::span<const ScriptValue>) { return ScriptValue::integer(5); });
    ASSERT_TRUE(setMember(context, plain, name("toString"), toStringFn));
    ASSERT_TRUE(setMember(context, plain, name("valueOf"), valueOfFn));
    const ScriptValue value = ScriptValue::fromRawObject(plain);
    EXPECT_EQ(text(value), "hello");
    EXPECT_EQ(toNumber(context, value), 5);
    EXPECT_TRUE(equals(context, value, ScriptValue::integer(5)));
    EXPECT_EQ(less(context, value, ScriptValue::integer(6)), std::optional<bool>(true));

    // The default hint asks a Date for toString and other objects for valueOf.
    ScriptValue primitive;
    ASSERT_TRUE(toPrimitive(context, value, PrimitiveHint::Default, primitive));
    EXPECT_EQ(primitive, ScriptValue::integer(5));
    // Only the class changes; the members stay, so the next call picks toString by class alone.
    plain->setObjectClass(ObjectClass::Date);
    ASSERT_TRUE(toPrimitive(context, value, PrimitiveHint::Default, primitive));
    EXPECT_EQ(utf16ToUtf8(textOf(primitive)), "hello");

    // A toString that gives no text falls back to the type text; a valueOf that gives an object
    // fails the conversion.
    ScriptValue selfFn =
        function([](ExecutionContext&, ScriptValue self, std::span<const ScriptValue>) { return self; });
    // An integer is not callable, so toString cannot run and text falls back to the type text.
    ASSERT_TRUE(setMember(context, plain, name("toString"), ScriptValue::integer(3)));
    // selfFn returns its receiver, so valueOf yields the object itself rather than a primitive.
    ASSERT_TRUE(setMember(context, plain, name("valueOf"), selfFn));
    // Setting the class back to Object makes the default hint pick valueOf again.
    plain->setObjectClass(ObjectClass::Object);
    EXPECT_EQ(text(value), "[type Object]");
    // The conversion reports failure by returning false and leaves primitive equal to the object.
    // Equality with 5 is then false, and ordering gives false rather than an empty optional.
    EXPECT_FALSE(toPrimitive(context, value, PrimitiveHint::ValueOf, primitive));
    EXPECT_EQ(primitive, value);
    EXPECT_FALSE(equals(context, value, ScriptValue::integer(5)));
    EXPECT_EQ(less(context, value, ScriptValue::integer(6)), std::optional<bool>(false));
}

TEST_P(ConversionsTest, StringWrapperGivesItsString) {
    // A String-class object with a primitive set prints as that primitive's text, not as the type
    // text.
    ScriptObject* wrapper = runtime.newObject(ObjectClass::String);
    GcRoot<ScriptObject> root(gc, wrapper);
    wrapper->setPrimitive(str("wrapped"));
    EXPECT_EQ(text(ScriptValue::fromRawObject(wrapper)), "wrapped");
}

// Indexes into the values array of EqualityAcrossKindsAndVersions, with the expected result,
// checked in both orders.
struct EqualsCase {
    int version;
    bool version4Mode;
    int left;
    int right;
    bool expected;
};

// "0x10" equals 16 at version 6 but not at 5, following its number conversion. Null equals
// undefined, but neither equals 0. true equals both 1 and "1". false and "" differ at 6 but are
// equal in version-4 mode. NaN never equals itself. The text "abc" equals the name "abc". Two
// separate boxes of 1.5 compare by value, and objects compare by identity.
TEST_P(ConversionsTest, EqualityAcrossKindsAndVersions) {
    // Both objects are rooted so they stay alive while the values array refers to them.
    ScriptObject* objectA = object();
    GcRoot<ScriptObject> rootA(gc, objectA);
    ScriptObject* objectB = object();
    GcRoot<ScriptObject> rootB(gc, objectB);
    ScriptValue nan = num(kNaN);
    ScriptValue values[] = {
        ScriptValue::integer(1),             // 0
        str("1"),                            // 1
        str("0x10"),                         // 2
        ScriptValue::integer(16),            // 3
        ScriptValue::null(),                 // 4
        ScriptValue::undefined(),            // 5
        ScriptValue::integer(0),             // 6
        ScriptValue::boolean(true),          // 7
        ScriptValue::boolean(false),         // 8
        str(""),                             // 9
        nan,                                 // 10
        str("abc"),                          // 11
        ScriptValue::fromName(name("abc")),  // 12
        ScriptValue::fromRawObject(objectA), // 13
        ScriptValue::fromRawObject(objectB), // 14
        num(1.5),                            // 15
        num(1.5),                            // 16 (another box)
    };
    const EqualsCase cases[] = {
        {6, false, 0, 1, true},   {6, false, 2, 3, true},    {5, false, 2, 3, false},
        {6, false, 4, 5, true},   {6, false, 5, 6, false},   {6, false, 4, 6, false},
        {6, false, 7, 0, true},   {6, false, 7, 1, true},    {6, false, 8, 9, false},
        {6, false, 8, 6, true},   {6, false, 10, 10, false}, {6, false, 11, 12, true},
        {6, false, 13, 13, true}, {6, false, 13, 14, false}, {6, false, 15, 16, true},
        {6, false, 5, 5, true},   {6, false, 11, 0, false},  {4, true, 8, 9, true},
        {6, false, 7, 11, false}, {7, false, 12, 11, true},
    };
    // Each case is checked as left == right and as right == left, so every rule tested must be
    // symmetric.
    for (const EqualsCase& c : cases) {
        setMode(c.version, c.version4Mode);
        EXPECT_EQ(equals(context, values[c.left], values[c.right]), c.expected)
            << c.left << " == " << c.right << " v" << c.version;
        EXPECT_EQ(equals(context, values[c.right], values[c.left]), c.expected)
            << c.right << " == " << c.left << " v" << c.version;
    }
    // Strict equality does not convert: 1 and "1" differ, and null and undefined differ. It still
    // compares boxes by value and text against names by their characters. NaN stays unequal to
    // itself.
    EXPECT_FALSE(strictEquals(values[0], values[1]));
    EXPECT_TRUE(strictEquals(values[15], values[16]));
    EXPECT_TRUE(strictEquals(values[11], values[12]));
    EXPECT_FALSE(strictEquals(values[10], values[10]));
    EXPECT_FALSE(strictEquals(values[4], values[5]));
}

// less gives an empty optional when either side converts to NaN. Two texts compare as text, so
// "10" < "9" holds, but "10" against the number 9 compares numerically and is false. Undefined
// converts to 0 at version 6, so it is below 1; at 7 it is NaN, so there is no answer.
TEST_P(ConversionsTest, OrderingGivesUndefinedForNaN) {
    struct Case {
        int version;
        ScriptValue a;
        ScriptValue b;
        std::optional<bool> expected;
    };
    ScriptValue nan = num(kNaN);
    ScriptValue ten = str("10");
    ScriptValue nine = str("9");
    ScriptValue a = str("a");
    ScriptValue b = str("b");
    ScriptValue half = num(0.5);
    const Case cases[] = {
        {8, ScriptValue::integer(1), ScriptValue::integer(2), true},
        {8, ScriptValue::integer(2), ScriptValue::integer(2), false},
        {8, nan, ScriptValue::integer(2), std::nullopt},
        {8, ScriptValue::integer(2), nan, std::nullopt},
        {8, a, b, true},
        {8, ten, nine, true},
        {8, ten, ScriptValue::integer(9), false},
        {8, half, ScriptValue::integer(1), true},
        {7, ScriptValue::undefined(), ScriptValue::integer(1), std::nullopt},
        {6, ScriptValue::undefined(), ScriptValue::integer(1), true},
        {8, a, ScriptValue::integer(1), std::nullopt},
    };
    for (const Case& c : cases) {
        // Every case here runs with version4Mode false.
        setMode(c.version, false);
        EXPECT_EQ(less(context, c.a, c.b), c.expected)
            << text(c.a) << " < " << text(c.b) << " v" << c.version;
    }
}

// The expected names are the values' text conversions: undefined gives the runtime's empty name at
// version 6 and "undefined" from 7. Numbers, booleans and null give their printed text.
TEST_P(ConversionsTest, ToNameInternsByVersion) {
    setMode(6, false);
    EXPECT_EQ(toName(context, ScriptValue::undefined()), runtime.known().empty);
    setMode(7, false);
    EXPECT_EQ(toName(context, ScriptValue::undefined()), name("undefined"));
    EXPECT_EQ(toName(context, num(1.5)), name("1.5"));
    EXPECT_EQ(toName(context, ScriptValue::integer(-3)), name("-3"));
    EXPECT_EQ(toName(context, str("key")), name("key"));
    EXPECT_EQ(toName(context, ScriptValue::boolean(true)), name("true"));
    EXPECT_EQ(toName(context, ScriptValue::null()), name("null"));
}

// The legacy code page is process-wide: restore the default when the test ends.
class LegacyCodePageScope {
public:
    // ok records whether the code page name was accepted; each test checks it with ASSERT_TRUE.
    explicit LegacyCodePageScope(std::string_view name) { ok = setLegacyCodePage(name); }
    // Restores the default even when an ASSERT returns from the test early, because leaving the
    // block destroys the scope.
    ~LegacyCodePageScope() { setLegacyCodePage(kDefaultLegacyCodePage); }
    bool ok = false;
};

// Before version 6, movie bytes are decoded with the legacy code page. From 6 on they are decoded
// as UTF-8, and bytes that are not valid UTF-8 become U+FFFD. Encoding uses the code page for text
// of legacy origin and UTF-8 for Unicode origin. Interning with a version decodes the same way, so
// both byte forms give one name.
TEST_P(ConversionsTest, MovieTextUsesTheCodePageBeforeVersion6) {
    {
        LegacyCodePageScope scope("windows-1252");
        ASSERT_TRUE(scope.ok);
        EXPECT_EQ(decodeMovieText("caf\xE9 \x80", 5), u"caf\u00E9 \u20AC");
        EXPECT_EQ(decodeMovieText("caf\xC3\xA9", 6), u"caf\u00E9");
        EXPECT_EQ(decodeMovieText("caf\xE9", 6), u"caf\uFFFD"); // not UTF-8
        EXPECT_EQ(encodeMovieText(u"caf\u00E9", StringOrigin::LegacyMovie), "caf\xE9");
        EXPECT_EQ(encodeMovieText(u"caf\u00E9", StringOrigin::Unicode), "caf\xC3\xA9");
        // One name whichever encoding the text came in.
        EXPECT_EQ(runtime.names().intern("caf\xE9", 5), runtime.names().intern("caf\xC3\xA9", 6));
    }
    {
        // A second code page where one character takes two bytes, checked for decoding and for
        // both encodings.
        LegacyCodePageScope scope("CP932");
        ASSERT_TRUE(scope.ok);
        EXPECT_EQ(decodeMovieText("\x82\xA0", 5), u"\u3042");
        EXPECT_EQ(encodeMovieText(u"\u3042", StringOrigin::LegacyMovie), "\x82\xA0");
        EXPECT_EQ(encodeMovieText(u"\u3042", StringOrigin::Unicode), "\xE3\x81\x82");
    }
    // Surrogate pairs: one character outside the BMP is two UTF-16 units.
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
    // A lone high surrogate has no UTF-8 form and comes out as the three UTF-8 bytes of U+FFFD.
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

VALUES_TEST_SUITE(ConversionsTest);

} // namespace
} // namespace vexel::actions::test

// Tests of the engine's strings: concatenation and slices (which buffer a result shares, and when
// a concatenation is flattened), flattening of long append chains, length limits, comparison,
// case mapping and UTF-8 output. Every test also runs with a whole collection at every allocation.
#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "string_test_support.h"
#include "vm/counted_array.h"

namespace vexel::vm {
namespace {

using test::narrow;
using test::StringFixture;

class StringTest : public StringFixture {};

TEST_P(StringTest, ConcatenationRules) {
    enum class Result { kLeft, kRight, kNew };
    struct Case {
        const char16_t* left; // null: a missing operand
        const char16_t* right;
        std::u16string text;
        Result result;
    };
    const char16_t high[] = {0xD83D, 0};
    const char16_t low[] = {0xDE00, 0};
    // A null operand is read as the kept "null" string, so {"s", null} gives "snull". Splitting a
    // surrogate pair across the operands simply joins the units into one code point.
    const Case cases[] = {
        {u"", u"abc", u"abc", Result::kRight},    {u"abc", u"", u"abc", Result::kLeft},
        {u"ab", u"cd", u"abcd", Result::kNew},    {u"s", nullptr, u"snull", Result::kNew},
        {nullptr, u"s", u"nulls", Result::kNew},  {nullptr, nullptr, u"nullnull", Result::kNew},
        {high, low, u"\U0001F600", Result::kNew},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        // Operands are made fresh for each case, so an identity check against `left` or `right`
        // proves the operand object itself was returned.
        String* left = c.left ? make(c.left) : nullptr;
        String* right = c.right ? make(c.right) : nullptr;
        String* result = pool.concatenate(left, right);
        ASSERT_NE(result, nullptr);
        if (c.result == Result::kLeft) {
            EXPECT_EQ(result, left);
        }
        if (c.result == Result::kRight) {
            EXPECT_EQ(result, right);
        }
        // A new result is a concatenation node. Its prefix is the left operand, or the kept "null"
        // string in its place, and it shares the right operand's buffer rather than copying.
        if (c.result == Result::kNew) {
            EXPECT_EQ(result->shape(), StringShape::kConcatenation);
            EXPECT_EQ(result->prefix(), left ? left : pool.kept(KeptString::kNull));
            // Nothing is copied: the result's buffer is the right operand's.
            EXPECT_EQ(result->buffer(), (right ? right : pool.kept(KeptString::kNull))->buffer());
        }
        EXPECT_EQ(text(result), c.text);
    }
}

// A slice on the right is first turned into own text with a new buffer, apart from the base's. The
// concatenation then shares that new buffer, giving "ab" + "234".
TEST_P(StringTest, ConcatenationFlattensASliceOrConcatenationOnTheRight) {
    String* base = make(u"0123456789");
    String* right = pool.slice(base, 2, 3);
    ASSERT_EQ(right->shape(), StringShape::kSlice);
    String* result = pool.concatenate(make(u"ab"), right);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(right->shape(), StringShape::kOwnText);
    EXPECT_NE(right->buffer(), base->buffer());
    EXPECT_EQ(result->buffer(), right->buffer());
    EXPECT_EQ(text(result), u"ab234");
}

// A chain of three appends ("abc" + "defg" + "hij"), and one whose innermost string is a slice
// ("0123456789" from 2 for 5, + "XYZ" + "uvw").
struct Built {
    // The string the case slices. It is null only if building failed.
    String* string = nullptr;
    // The buffers of the innermost, middle and last pieces, captured before any slice. kOwn sets
    // only parts[0], and kSliceOfSlice sets none.
    TextBuffer* parts[3] = {};
    TextBuffer* base = nullptr; // the buffer the innermost slice reads
};

// kOwn is plain "abcdefghij". kChain joins "abc", "defg" and "hij". kChainOverSlice puts the slice
// "23456" innermost. kSliceOfSlice is that slice alone.
enum class Build { kOwn, kChain, kChainOverSlice, kSliceOfSlice };
// kPart0 to kPart2 must stay first and consecutive, because the default branch below indexes
// `parts` by their distance from kPart0.
enum class Shares { kPart0, kPart1, kPart2, kBase, kFlattened, kEmpty, kAsciiTable };

class SliceTest : public StringFixture {
protected:
    // Buffers are recorded at build time, so a later flattening that replaces the string's buffer
    // shows up as a mismatch.
    Built build(Build kind) {
        Built built;
        if (kind == Build::kOwn) {
            built.string = make(u"abcdefghij");
            built.parts[0] = built.string->buffer();
            return built;
        }
        String* first = make(u"abc");
        if (kind != Build::kChain) {
            String* base = make(u"0123456789");
            built.base = base->buffer();
            first = pool.slice(base, 2, 5);
            if (kind == Build::kSliceOfSlice) {
                built.string = first;
                return built;
            }
        }
        String* second = make(kind == Build::kChain ? u"defg" : u"XYZ");
        String* third = make(kind == Build::kChain ? u"hij" : u"uvw");
        built.parts[0] = first->buffer();
        built.parts[1] = second->buffer();
        built.parts[2] = third->buffer();
        // Nested to the left as ((first + second) + third). The outer node's buffer is third's,
        // and its prefix is the inner concatenation.
        built.string = pool.concatenate(pool.concatenate(first, second), third);
        return built;
    }
};

TEST_P(SliceTest, ResultsShareTheBufferThatHoldsTheirRange) {
    struct Case {
        const char* name;
        Build build;
        int64_t start;
        int64_t count;
        std::u16string text;
        Shares shares;
        uint32_t offset; // in the shared buffer
    };
    // In kChain, positions 0–2 are "abc", 3–6 are "defg" and 7–9 are "hij". Start 8 with count 2
    // lies inside the last part, at offset 1 there. Start 2 with count 3 crosses into another
    // part, so the chain is flattened and "cde" sits at offset 2 of the new buffer. Starts below
    // zero clamp to 0, counts clamp to the end, and an empty range gives the shared empty string.
    const Case cases[] = {
        {"inside the last part", Build::kChain, 7, 3, u"hij", Shares::kPart2, 0},
        {"inside the last part, offset", Build::kChain, 8, 2, u"ij", Shares::kPart2, 1},
        {"the middle link", Build::kChain, 3, 4, u"defg", Shares::kPart1, 0},
        {"inside the middle link", Build::kChain, 4, 2, u"ef", Shares::kPart1, 1},
        {"the innermost string", Build::kChain, 0, 2, u"ab", Shares::kPart0, 0},
        {"crossing into the prefix", Build::kChain, 2, 3, u"cde", Shares::kFlattened, 2},
        {"crossing two links", Build::kChain, 1, 8, u"bcdefghi", Shares::kFlattened, 1},
        {"the innermost slice", Build::kChainOverSlice, 1, 3, u"345", Shares::kBase, 3},
        {"all of the innermost slice", Build::kChainOverSlice, 0, 5, u"23456", Shares::kBase, 2},
        {"after the innermost slice", Build::kChainOverSlice, 5, 2, u"XY", Shares::kPart1, 0},
        {"a slice of a slice", Build::kSliceOfSlice, 1, 2, u"34", Shares::kBase, 3},
        {"negative start", Build::kChain, -5, 2, u"ab", Shares::kPart0, 0},
        {"count past the end", Build::kChain, 8, 100, u"ij", Shares::kPart2, 1},
        {"count of 2^31 - 1", Build::kChain, 1, 0x7FFFFFFF, u"bcdefghij", Shares::kFlattened, 1},
        {"count of 2^63 - 1", Build::kOwn, 3, INT64_MAX, u"defghij", Shares::kPart0, 3},
        {"start at the end", Build::kChain, 10, 1, u"", Shares::kEmpty, 0},
        {"start beyond the end", Build::kChain, 20, 3, u"", Shares::kEmpty, 0},
        {"negative count", Build::kOwn, 2, -1, u"", Shares::kEmpty, 0},
        {"one ASCII unit", Build::kChain, 4, 1, u"e", Shares::kAsciiTable, 0},
        {"own text", Build::kOwn, 2, 5, u"cdefg", Shares::kPart0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds afresh, because a flattening case rewrites the string it slices.
        Built built = build(c.build);
        ASSERT_NE(built.string, nullptr);
        String* result = pool.slice(built.string, c.start, c.count);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(text(result), c.text);
        switch (c.shares) {
        // The empty and one-unit results are shared objects, not slices, so the slice checks after
        // the switch are skipped.
        case Shares::kEmpty:
            EXPECT_EQ(result, pool.empty());
            continue;
        case Shares::kAsciiTable:
            EXPECT_EQ(result, pool.fromCodeUnit(c.text[0]));
            EXPECT_TRUE(result->isInterned());
            continue;
        // Flattening rewrites the sliced string in place as own text, and the result reads the new
        // buffer.
        case Shares::kFlattened:
            EXPECT_EQ(built.string->shape(), StringShape::kOwnText);
            EXPECT_EQ(result->buffer(), built.string->buffer());
            break;
        case Shares::kBase:
            // Offsets add up through nested slices: "345" starts 1 into a slice that starts 2 into
            // the base, so it sits at offset 3.
            EXPECT_EQ(result->buffer(), built.base);
            break;
        default:
            EXPECT_EQ(result->buffer(), built.parts[size_t(c.shares) - size_t(Shares::kPart0)]);
            // Slicing inside one buffer leaves the chain as it was.
            EXPECT_EQ(built.string->shape(), c.build == Build::kChain || c.build == Build::kChainOverSlice
                                                 ? StringShape::kConcatenation
                                                 : StringShape::kOwnText);
            break;
        }
        EXPECT_EQ(result->shape(), StringShape::kSlice);
        EXPECT_EQ(result->sliceOffset(), c.offset);
        EXPECT_EQ(result->prefix(), nullptr);
        // Read in place: the units follow the offset in the shared buffer, with no copy.
        EXPECT_EQ(result->codeUnits()->data(), result->buffer()->data() + c.offset);
    }
}

// Appends `count` one-unit strings to the empty string; returns the chain and a weak reference to
// its innermost concatenation. Not inlined, so that its frame is dead once it returns.
[[gnu::noinline]] String* appendChain(StringPool& pool, size_t count, GcRoot<GcWeakRef>& innermost) {
    // Concatenating onto the empty string returns the right operand itself. At i == 0 the string
    // is just the "a" unit, so i == 1 makes the first real node, the innermost.
    String* string = pool.empty();
    for (size_t i = 0; i < count; ++i) {
        // The units cycle through a–z: i = 27 gives 'b'.
        string = pool.concatenate(string, pool.fromCodeUnit(char16_t(u'a' + i % 26)));
        if (!string)
            return nullptr;
        if (i == 1)
            innermost = pool.collector().weakReference(string);
    }
    return string;
}

TEST_P(StringTest, TheFirstReadOfALongAppendChainFlattensItOnceAndReleasesTheChain) {
    // Under stress each allocation collects the whole heap, so the chain is shortened to 300
    // units.
    const size_t count = stress() ? 300 : 1000000;
    GcRoot<GcWeakRef> innermost(gc);
    GcRoot<String> chain(gc, appendChain(pool, count, innermost));
    ASSERT_TRUE(chain);
    ASSERT_TRUE(innermost);
    ASSERT_NE(innermost->get(), nullptr);
    EXPECT_EQ(chain->shape(), StringShape::kConcatenation);
    EXPECT_EQ(chain->length(), count);

    // The first unit read flattens the whole chain. The shape becomes own text, the prefix link is
    // dropped, and one buffer holds all `count` units. With 300, the last unit is 'a' + 299 % 26,
    // that is 'n'.
    std::optional<char16_t> unit = chain->codeUnitAt(uint32_t(count - 1));
    ASSERT_TRUE(unit.has_value());
    EXPECT_EQ(*unit, char16_t(u'a' + (count - 1) % 26));
    EXPECT_EQ(chain->shape(), StringShape::kOwnText);
    EXPECT_EQ(chain->prefix(), nullptr);
    TextBuffer* flat = chain->buffer();
    EXPECT_EQ(flat->length(), count);
    // A second read uses the same text.
    EXPECT_EQ(chain->codeUnitAt(0), u'a');
    // A second read finds the flat text and does not rebuild it.
    EXPECT_EQ(chain->buffer(), flat);
    std::u16string_view units = *chain->codeUnits();
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(units[i], char16_t(u'a' + i % 26)) << i;

    // With the prefix dropped, nothing reachable leads to the old links, so the collection clears
    // the weak reference to the innermost node.
    gc.cleanStack();
    gc.collect();
    // Exact only without stack scanning: a stale word on the scanned stack may keep a link.
    if (!stress()) {
        EXPECT_EQ(innermost->get(), nullptr);
    }
    // Reading after the collection shows that the flat buffer survived it.
    EXPECT_EQ(chain->codeUnitAt(7), u'h');
}

// Without the heap checks: a whole collection of a 32 MB heap at each allocation is too slow.
TEST(StringLimitTest, LengthsAtOrAbove2To31AreRefusedBeforeAnythingIsMade) {
    // Each piece is 2^24 units. Chaining 127 of them reaches 2^31 − 2^24, and a 128th piece would
    // reach 2^31, which concatenate refuses by returning null.
    Collector gc(test::stringTestSettings(GcHeapChecks::kOff));
    StringPool pool(gc);
    ASSERT_TRUE(pool.isValid());
    auto make = [&](std::u16string_view text) { return String::fromUtf16(gc, text); };
    auto text = [](String* string) { return std::u16string(*string->codeUnits()); };
    const uint32_t pieceLength = uint32_t(1) << 24;
    GcRoot<String> piece(gc, make(std::u16string(pieceLength, u'p')));
    ASSERT_TRUE(piece);
    GcRoot<String> chain(gc, piece.get());
    for (int i = 1; i < 127; ++i) {
        chain = pool.concatenate(chain.get(), piece.get());
        ASSERT_TRUE(chain);
    }
    ASSERT_EQ(chain->length(), 127u * pieceLength); // 2^31 - 2^24
    EXPECT_EQ(pool.concatenate(chain.get(), piece.get()), nullptr);
    EXPECT_FALSE(chain->isInterned());

    // Adding 2^24 − 1 units gives 2^31 − 1, the largest length allowed. A single extra unit on
    // either side is then refused.
    GcRoot<String> longest(gc, pool.concatenate(chain.get(), make(std::u16string(pieceLength - 1, u'q'))));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->length(), String::kMaxLength);
    EXPECT_FALSE(longest->isInterned());
    EXPECT_EQ(pool.concatenate(longest.get(), pool.fromCodeUnit(u'x')), nullptr);
    EXPECT_EQ(pool.concatenate(pool.fromCodeUnit(u'x'), longest.get()), nullptr);

    // Slices deep inside the chain share a piece at an offset inside it, without flattening.
    String* inside = pool.slice(chain.get(), (int64_t(1) << 30) + 5, 3);
    ASSERT_NE(inside, nullptr);
    // The start 2^30 + 5 falls 5 units into the 65th piece. Each piece of the chain shares the
    // same buffer as piece, because a concatenation shares its right operand's buffer.
    EXPECT_EQ(inside->buffer(), piece->buffer());
    EXPECT_EQ(inside->sliceOffset(), 5u);
    // The huge count clamps to the last two units, which both lie in the final "q" piece, so no
    // flattening happens and the chain keeps its shape.
    String* tail = pool.slice(longest.get(), int64_t(String::kMaxLength) - 2, 0x7FFFFFFF);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(text(tail), u"qq");
    EXPECT_EQ(longest->shape(), StringShape::kConcatenation);
}

TEST_P(StringTest, ComparisonByUnsignedCodeUnits) {
    struct Case {
        std::u16string left;
        std::u16string right;
        std::strong_ordering order;
    };
    // Units compare as unsigned 16-bit values: 0xD800 sorts before 0xE000, and 0xFFFF sorts after
    // 'a'. A proper prefix sorts first.
    const Case cases[] = {
        {u"", u"", std::strong_ordering::equal},
        {u"", u"a", std::strong_ordering::less},
        {u"a", u"b", std::strong_ordering::less},
        {u"ab", u"a", std::strong_ordering::greater},
        {u"\uFFFF", u"a", std::strong_ordering::greater},
        {std::u16string(1, char16_t(0xD800)), u"\uE000", std::strong_ordering::less},
        {u"abc", u"abd", std::strong_ordering::less},
        {u"same", u"same", std::strong_ordering::equal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.left) + " / " + narrow(c.right));
        // Each side as own text, as a slice and as a concatenation.
        String* left = make(c.left);
        String* padded = make(u"<" + c.right + u">");
        String* rightSlice = pool.slice(padded, 1, int64_t(c.right.size()));
        // One-unit and empty texts cannot be split, so they stay own text.
        String* rightChain = c.right.size() < 2
                                 ? make(c.right)
                                 : pool.concatenate(make(c.right.substr(0, 1)), make(c.right.substr(1)));
        for (String* right : {make(c.right), rightSlice, rightChain}) {
            EXPECT_EQ(String::compare(*left, *right), c.order);
            // Swapping the operands must give the reversed ordering, which is 0 <=> order.
            EXPECT_EQ(String::compare(*right, *left), 0 <=> c.order);
            EXPECT_EQ(String::equals(*left, *right), c.order == std::strong_ordering::equal);
        }
    }
}

TEST_P(StringTest, CaseMappingOfStrings) {
    struct Case {
        std::u16string text;
        std::u16string upper;
        std::u16string lower;
    };
    const Case cases[] = {
        {u"hello", u"HELLO", u"hello"},
        {u"x\u00B5", u"X\u039C", u"x\u00B5"},
        {u"\u00FF\u00DF\u00F7", u"\u0178\u00DF\u00F7", u"\u00FF\u00DF\u00F7"},
        {u"abc\u00DFxyz\u00F7", u"ABC\u00DFXYZ\u00F7", u"abc\u00DFxyz\u00F7"},
        {u"\u00C0\u00D7\u00DE", u"\u00C0\u00D7\u00DE", u"\u00E0\u00D7\u00FE"},
        {u"\u03A3\u03C2", u"\u03A3\u03A3", u"\u03C3\u03C2"},
        {u"12 ;", u"12 ;", u"12 ;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        String* string = make(c.text);
        String* upper = pool.toUpperCase(string);
        String* lower = pool.toLowerCase(string);
        ASSERT_NE(upper, nullptr);
        ASSERT_NE(lower, nullptr);
        EXPECT_EQ(text(upper), c.upper);
        EXPECT_EQ(text(lower), c.lower);
        // Nothing to change: the same object.
        EXPECT_EQ(upper == string, c.upper == c.text);
        EXPECT_EQ(lower == string, c.lower == c.text);
    }
    // A concatenation and a slice map like their text.
    String* chain = pool.concatenate(make(u"ab"), make(u"cd"));
    EXPECT_EQ(text(pool.toUpperCase(chain)), u"ABCD");
    String* slice = pool.slice(make(u"xyzw"), 1, 2);
    EXPECT_EQ(text(pool.toUpperCase(slice)), u"YZ");
}

TEST_P(StringTest, Utf8OfEachRepresentation) {
    String* own = make(u"caf\u00E9");
    String* slice = pool.slice(make(u"<\U0001F600>"), 1, 2);
    String* chain = pool.concatenate(make(std::u16string{u'a', char16_t(0xD800)}), make(u"b"));
    struct Case {
        String* string;
        std::string bytes;
    };
    // The slice covers both halves of a surrogate pair and encodes as four bytes. A lone 0xD800
    // inside a chain is written as EF BF BD.
    const Case cases[] = {
        {own, "caf\xC3\xA9"},
        {slice, "\xF0\x9F\x98\x80"},
        {chain, "a\xEF\xBF\xBD"
                "b"},
        {pool.empty(), ""},
    };
    for (const Case& c : cases) {
        Utf8Text* utf8 = c.string->toUtf8();
        ASSERT_NE(utf8, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(utf8->data()), utf8->length()), c.bytes);
        // The output carries a terminating zero byte just past its length.
        EXPECT_EQ(utf8->data()[utf8->length()], 0);
    }
    // Writing UTF-8 reads the slice where it lies and does not turn it into own text.
    EXPECT_EQ(slice->shape(), StringShape::kSlice); // read in place
}

TEST_P(StringTest, FromUtf8DecodesIntoOwnText) {
    // The test expects C0 and 80 each to become a unit of their own byte value, and E2 82 AC to
    // decode to 0x20AC.
    const uint8_t bytes[] = {0x61, 0xC0, 0x80, 0xE2, 0x82, 0xAC};
    String* string = String::fromUtf8(gc, bytes);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->shape(), StringShape::kOwnText);
    EXPECT_EQ(text(string), (std::u16string{u'a', 0xC0, 0x80, 0x20AC}));
}

// Each parameterized suite runs twice: with heap checks off, and with a whole collection at every
// allocation.
INSTANTIATE_TEST_SUITE_P(Collector, StringTest,
                         ::testing::Values(GcHeapChecks::kOff, GcHeapChecks::kCollectEveryAllocation));
INSTANTIATE_TEST_SUITE_P(Collector, SliceTest,
                         ::testing::Values(GcHeapChecks::kOff, GcHeapChecks::kCollectEveryAllocation));

} // namespace
} // namespace vexel::vm

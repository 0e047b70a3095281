// Editing of input fields: sequences of typing, keys, clipboard use and clicks give the
// expected text, caret and selection. The field is 1280 twips wide (ten characters of the fake
// font per line) and word-wraps.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/text_field.h"
#include "render/text_fake_font.h"

namespace vexel {
namespace {

using testing::FakeFonts;

// Modifier masks for a step's modifiers byte; they are bits, so combinations are formed with |.
constexpr uint8_t kShift = text_modifier::kShift;
constexpr uint8_t kControl = text_modifier::kControl;

// Keeps the clipboard as a plain string, so Copy or Cut followed by Paste within one case
// round-trips through it; each case builds its own, so nothing carries over between cases.
class MemoryClipboard final : public TextClipboard {
public:
    std::string clipboardText() override { return text; }
    void setClipboardText(const std::string& value) override { text = value; }
    std::string text;
};

// One user action, of which the test loop reads only the fields its kind needs: Type uses text,
// Key uses key and modifiers, Click uses x, y and modifiers.
struct Step {
    enum class Kind { Type, Key, Click } kind;
    std::string text;
    TextKey key = TextKey::Left;
    uint8_t modifiers = 0;
    int32_t x = 0;
    int32_t y = 0;
};

Step type(std::string text) { return Step{Step::Kind::Type, std::move(text)}; }
Step key(TextKey k, uint8_t modifiers = 0) { return Step{Step::Kind::Key, {}, k, modifiers}; }
Step click(int32_t x, int32_t y, uint8_t modifiers = 0) { return Step{Step::Kind::Click, {}, TextKey::Left, modifiers, x, y}; }

// One case: the field is built from flags, initial and maxLength, the steps are replayed, then
// text, anchor and caret are compared. Anchor and caret are character indices into the UTF-32
// text, and equal values mean no selection. A maxLength of 0 means no limit, because makeField
// sets kHasMaxLength only when it is positive.
struct EditCase {
    const char* name;
    uint16_t flags;
    std::string initial;
    std::vector<Step> steps;
    std::u32string text;
    size_t anchor;
    size_t caret;
    uint16_t maxLength = 0;
};

// Flags for the usual editable, wrapping field; cases with flags 0 exercise a single-line field
// instead, which drops line breaks.
constexpr uint16_t kInput = EditTextDefinition::kMultiline | EditTextDefinition::kWordWrap;

std::unique_ptr<TextField> makeField(uint16_t flags, const std::string& initial, uint16_t maxLength,
                                     const FakeFonts& fonts) {
    EditTextDefinition definition;
    definition.flags = flags | (maxLength > 0 ? EditTextDefinition::kHasMaxLength : 0);
    definition.maxLength = maxLength;
    definition.bounds = Rect::fromEdges(0, 1280, 0, 2000);
    auto field = std::make_unique<TextField>(definition, 10, editTextDefaults(definition, 10, nullptr));
    field->setFonts(&fonts);
    field->setText(initial);
    // Focusing at time 0 sets where the caret blink starts counting; the blink test's expectations
    // at 100 and 600 are measured from it.
    field->setFocused(true, 0);
    return field;
}

class EditSequences : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditSequences, GiveTextCaretAndSelection) {
    const EditCase& c = GetParam();
    FakeFonts fonts;
    MemoryClipboard clipboard;
    auto field = makeField(c.flags, c.initial, c.maxLength, fonts);
    double now = 0;
    for (const Step& step : c.steps) {
        // Each step is stamped 10 later than the one before, so time only increases within a case,
        // and the first step runs at 10, after the focus at 0.
        now += 10;
        switch (step.kind) {
        case Step::Kind::Type:
            field->typeText(step.text, now);
            break;
        case Step::Kind::Key:
            field->handleKey(step.key, step.modifiers, now, &clipboard);
            break;
        case Step::Kind::Click:
            field->mouseDown(step.x, step.y, step.modifiers, now);
            break;
        }
    }
    EXPECT_EQ(field->content().text(), c.text);
    EXPECT_EQ(field->anchor(), c.anchor);
    EXPECT_EQ(field->caret(), c.caret);
}

// Worked examples: in MaxCharsCountsReplacedSelection the limit is 5 and "ab" is selected in
// "abcde", so replacing it leaves room for 2 of "xyz", giving "xycde" with the caret at 2. In
// CutThenPaste, cutting "a" leaves "bc", End puts the caret at 2, and pasting gives "bca" with the
// caret at 3. In NoSelectIgnoresKeys, End and the click leave the caret at 0, so "x" goes in
// front.
const std::vector<EditCase> kEditCases = {
    {"TypeAndBackspace", kInput, "", {type("hello"), key(TextKey::Left), key(TextKey::Left), key(TextKey::Backspace)}, U"helo", 2, 2},
    {"HomeDelete", kInput, "", {type("hello"), key(TextKey::Home), key(TextKey::Delete)}, U"ello", 0, 0},
    {"BackspaceAtStartDoesNothing", kInput, "ab", {key(TextKey::Backspace)}, U"ab", 0, 0},
    {"WordLeftThenShiftEndReplaces", kInput, "", {type("hello world"), key(TextKey::Left, kControl), key(TextKey::End, kShift), type("there")}, U"hello there", 11, 11},
    {"ShiftSelectionThenCollapse", kInput, "abc", {key(TextKey::Right, kShift), key(TextKey::Right, kShift)}, U"abc", 0, 2},
    {"RightCollapsesToSelectionEnd", kInput, "abc", {key(TextKey::Right, kShift), key(TextKey::Right, kShift), key(TextKey::Right)}, U"abc", 2, 2},
    {"LeftCollapsesToSelectionStart", kInput, "abc", {key(TextKey::End), key(TextKey::Left, kShift), key(TextKey::Left, kShift), key(TextKey::Left)}, U"abc", 1, 1},
    {"SelectAllBackspace", kInput, "abc", {key(TextKey::SelectAll), key(TextKey::Backspace)}, U"", 0, 0},
    {"ControlBackspaceDeletesWord", kInput, "", {type("one two"), key(TextKey::Backspace, kControl)}, U"one ", 4, 4},
    {"ControlDeleteDeletesWord", kInput, "one two", {key(TextKey::Delete, kControl)}, U"two", 0, 0},
    {"MaxCharsTruncatesTyping", kInput, "", {type("abcdefg")}, U"abcde", 5, 5, 5},
    {"MaxCharsCountsReplacedSelection", kInput, "abcde", {key(TextKey::Right, kShift), key(TextKey::Right, kShift), type("xyz")}, U"xycde", 2, 2, 5},
    {"EnterInMultiline", kInput, "", {type("a"), key(TextKey::Enter), type("b")}, U"a\nb", 3, 3},
    {"EnterIgnoredInSingleLine", 0, "", {type("a"), key(TextKey::Enter), type("b")}, U"ab", 2, 2},
    {"SingleLineDropsPastedBreaks", 0, "", {type("a\r\nb")}, U"ab", 2, 2},
    {"ReadOnlyIgnoresTyping", EditTextDefinition::kReadOnly, "abc", {type("x"), key(TextKey::Delete)}, U"abc", 0, 0},
    {"ReadOnlyStillSelects", EditTextDefinition::kReadOnly, "abc", {key(TextKey::End, kShift)}, U"abc", 0, 3},
    {"NoSelectIgnoresKeys", EditTextDefinition::kNoSelect, "abc", {key(TextKey::End), click(2000, 100), type("x")}, U"xabc", 1, 1},
    {"CopyThenPaste", kInput, "abc", {key(TextKey::SelectAll), key(TextKey::Copy), key(TextKey::End), key(TextKey::Paste)}, U"abcabc", 6, 6},
    {"CutThenPaste", kInput, "abc", {key(TextKey::Right, kShift), key(TextKey::Cut), key(TextKey::End), key(TextKey::Paste)}, U"bca", 3, 3},
    {"PasswordRefusesCopy", EditTextDefinition::kPassword, "secret", {key(TextKey::SelectAll), key(TextKey::Copy), key(TextKey::End), key(TextKey::Paste)}, U"secret", 6, 6},
    // "aaaa bbbb cccc" wraps after the second space: lines [0, 10) and [10, 14).
    {"UpKeepsColumn", kInput, "aaaa bbbb cccc", {key(TextKey::End, kControl), key(TextKey::Up)}, U"aaaa bbbb cccc", 4, 4},
    {"UpThenDownReturns", kInput, "aaaa bbbb cccc", {key(TextKey::End, kControl), key(TextKey::Up), key(TextKey::Down)}, U"aaaa bbbb cccc", 14, 14},
    {"DownOnLastLineGoesToEnd", kInput, "aaaa bbbb cccc", {key(TextKey::Down), key(TextKey::Down)}, U"aaaa bbbb cccc", 14, 14},
    {"HomeAndEndOfWrappedLine", kInput, "aaaa bbbb cccc", {key(TextKey::End, kControl), key(TextKey::Home), key(TextKey::End, kShift)}, U"aaaa bbbb cccc", 10, 14},
    // Clicks in field twips: the text starts 40 twips in, 120 twips a character.
    {"ClickPlacesCaret", kInput, "hello", {click(40 + 2 * 120 + 10, 100)}, U"hello", 2, 2},
    {"ShiftClickExtends", kInput, "hello", {click(40 + 2 * 120 + 10, 100), click(2000, 100, kShift)}, U"hello", 2, 5},
    {"ClickOnSecondLine", kInput, "aaaa bbbb cccc", {click(40 + 120 + 70, 300), type("X")}, U"aaaa bbbb ccXcc", 13, 13},
};

// Names each instance after EditCase::name, so names must stay unique and be valid gtest names
// (letters, digits, underscores).
INSTANTIATE_TEST_SUITE_P(Cases, EditSequences, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// The expectations fit a caret shown for 500 time units and hidden for 500, counted from its last
// reset: with focus at 0 it is visible at 100, hidden at 600 and visible at 1100.
TEST(EditText, CaretBlinksFromItsLastReset) {
    FakeFonts fonts;
    auto field = makeField(kInput, "abc", 0, fonts);
    EXPECT_TRUE(field->caretVisible(100));
    EXPECT_FALSE(field->caretVisible(600));
    EXPECT_TRUE(field->caretVisible(1100));
    // A key at 600 restarts the cycle, so the caret is visible at 700 and hidden at 1150, 550
    // after the reset; the next change from 700 falls at 600 + 500 = 1100.
    field->handleKey(TextKey::Left, 0, 600);
    EXPECT_TRUE(field->caretVisible(700));
    EXPECT_FALSE(field->caretVisible(1150));
    EXPECT_EQ(field->nextCaretBlink(700), 1100);
    EXPECT_EQ(field->nextCaretBlink(1100), 1600);
    // Losing focus hides the caret, and nextCaretBlink then returns infinity, meaning there is no
    // further blink time.
    field->setFocused(false, 1200);
    EXPECT_FALSE(field->caretVisible(1300));
    EXPECT_EQ(field->nextCaretBlink(1300), std::numeric_limits<double>::infinity());
}

TEST(EditText, ScrollsByLinesAndFollowsTheCaret) {
    FakeFonts fonts;
    EditTextDefinition definition;
    definition.flags = kInput;
    // Two lines of 241 twips fit between the gutters.
    definition.bounds = Rect::fromEdges(0, 1280, 0, 2 * 241 + 80 + 10);
    TextField field(definition, 10, editTextDefaults(definition, 10, nullptr));
    field.setFonts(&fonts);
    field.setText("1\n2\n3\n4\n5");
    field.setFocused(true, 0);
    EXPECT_EQ(field.maxScroll(), 3u);
    EXPECT_EQ(field.bottomScroll(), 1u);
    // Ctrl+End moves the caret to the last line, and the scroll follows it to the maximum of 3.
    field.handleKey(TextKey::End, kControl, 1);
    EXPECT_EQ(field.scroll(), 3u);
    // Scrolling past either end clamps: -10 from 3 stops at 0, and setScroll(99) stops at
    // maxScroll.
    field.scrollBy(-10);
    EXPECT_EQ(field.scroll(), 0u);
    field.setScroll(99);
    EXPECT_EQ(field.scroll(), 3u);
    // A scroll change on its own, here from 3 to 2, advances changeStamp.
    const uint64_t stamp = field.changeStamp();
    field.scrollBy(-1);
    EXPECT_NE(field.changeStamp(), stamp);
}

TEST(EditText, LongSingleLineScrollsSidewaysToTheCaret) {
    FakeFonts fonts;
    // Twenty characters of 120 twips make 2400 twips, far wider than the 1280-twip field, so the
    // caret at the end needs 1200 twips of sideways scroll.
    auto field = makeField(0, "abcdefghijklmnopqrst", 0, fonts);
    field->handleKey(TextKey::End, 0, 1);
    // The caret after 20 characters is at 40 + 2400 twips; it stays 40 twips inside the right edge.
    EXPECT_EQ(field->horizontalScroll(), 40 + 2400 - (1280 - 40));
    field->handleKey(TextKey::Home, 0, 2);
    EXPECT_EQ(field->horizontalScroll(), 0);
    // Wrapped text never scrolls sideways, even past trailing spaces.
    auto wrapped = makeField(kInput, "aaaa bbbb              ", 0, fonts);
    wrapped->handleKey(TextKey::End, kControl, 1);
    EXPECT_EQ(wrapped->horizontalScroll(), 0);
}

// Each user edit reports the whole text after it: one typeText call of two characters gives a
// single report, "ab", and the Backspace gives "a".
TEST(EditText, UserEditsReachTheObserver) {
    struct Recorder final : TextFieldObserver {
        std::vector<std::string> texts;
        void textChangedByUser(TextField& field) override { texts.push_back(field.text()); }
    } recorder;
    FakeFonts fonts;
    auto field = makeField(kInput, "", 0, fonts);
    field->setObserver(&recorder);
    field->typeText("ab", 1);
    field->handleKey(TextKey::Backspace, 0, 2);
    field->setText("script"); // set by the script side: not reported back
    EXPECT_EQ(recorder.texts, (std::vector<std::string>{"ab", "a"}));
}

// Autosize shrinks the 2000-wide box to the text: 3 characters of 120 twips plus 80 twips of
// gutters is 440 wide, and one 241-twip line plus 80 is 321 high, with the top-left corner kept at
// 1000, 500.
TEST(EditText, AutoSizeFitsTheText) {
    FakeFonts fonts;
    EditTextDefinition definition;
    definition.flags = EditTextDefinition::kAutoSize;
    definition.bounds = Rect::fromEdges(1000, 3000, 500, 600);
    TextField field(definition, 10, editTextDefaults(definition, 10, nullptr));
    field.setFonts(&fonts);
    field.setText("abc");
    EXPECT_EQ(field.bounds(), Rect::fromEdges(1000, 1000 + 3 * 120 + 80, 500, 500 + 241 + 80));
    // Right-aligned text keeps the right edge.
    ParagraphFormat right;
    right.align = TextAlign::Right;
    // With right alignment over all three characters the right edge stays fixed, so the left edge
    // moves to 3000 - 440 = 2560.
    field.setParagraphFormat(0, 3, right);
    EXPECT_EQ(field.bounds(), Rect::fromEdges(3000 - 440, 3000, 500, 821));
}

} // namespace
} // namespace vexel

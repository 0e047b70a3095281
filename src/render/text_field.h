// TextField: the run-time state of one edit-text field instance: its formatted text, flags,
// bounds, layout, scroll position, selection and caret, and the editing operations of an
// input field.
//
// The field is made from its character's definition and default formats; the initial text is
// set as HTML for HTML fields and as plain text otherwise. Every change that alters what the
// field shows advances changeStamp(), so a drawer can tell when its edges are out of date; the
// caret's blink phase is a function of time (caretVisible) and is not part of the stamp.
//
// Editing never grows the text past the maximum length, never edits read-only fields, never
// copies out of password fields, and keeps single-line fields on one line. Indices are
// character positions (code points). Script-side binding to variables goes through
// TextFieldObserver: the field reports text changed by the user, and the script side calls
// setText when the variable changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/rect.h"
#include "render/edit_text_definition.h"
#include "render/text_field_content.h"
#include "render/text_format.h"
#include "render/text_layout.h"

namespace vexel {

class TextLayoutFonts;

// The system clipboard as a field sees it (the host implements it).
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual std::string clipboardText() = 0;
    virtual void setClipboardText(const std::string& text) = 0;
};

// Told when the user changed a field's text (typing, deleting, pasting): the seam for binding
// a field to a script variable and for "onChanged" events.
class TextFieldObserver {
public:
    virtual ~TextFieldObserver() = default;
    virtual void textChangedByUser(class TextField& field) = 0;
};

enum class TextKey : uint8_t {
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    Enter,
    // With the control modifier: select all, copy, cut, paste.
    SelectAll,
    Copy,
    Cut,
    Paste,
};

// Modifier bits of key and mouse input.
namespace text_modifier {
constexpr uint8_t kShift = 0x1;
// Moves and deletes by words.
constexpr uint8_t kControl = 0x2;
} // namespace text_modifier

class TextField {
public:
    // A full blink cycle: the caret shows for the first half.
    static constexpr double kBlinkPeriodMilliseconds = 1000.0;

    TextField(const EditTextDefinition& definition, uint8_t movieVersion, const EditTextDefaults& defaults);
    TextField(const TextField&) = delete;
    TextField& operator=(const TextField&) = delete;

    const EditTextDefinition& definition() const { return m_definition; }
    uint8_t movieVersion() const { return m_movieVersion; }
    uint64_t changeStamp() const { return m_changeStamp; }
    void setFonts(const TextLayoutFonts* fonts);
    const TextLayoutFonts* fonts() const { return m_fonts; }
    void setObserver(TextFieldObserver* observer) { m_observer = observer; }

    // Text.
    const TextFieldContent& content() const { return m_content; }
    const std::vector<TextImage>& images() const { return m_images; }
    std::string text() const { return m_content.utf8(); }
    // Plain text in the default format; carriage returns become paragraph breaks.
    void setText(std::string_view utf8);
    std::string htmlText() const;
    void setHtmlText(std::string_view html);
    // Replaces [start, end) with plain text in the format of the character before `start`.
    void replaceText(size_t start, size_t end, std::string_view utf8);

    // Formats.
    const CharFormat& defaultFormat() const { return m_defaultFormat; }
    const ParagraphFormat& defaultParagraph() const { return m_defaultParagraph; }
    void setDefaultFormat(const CharFormat& format);
    void setCharFormat(size_t start, size_t end, const CharFormat& format);
    void setParagraphFormat(size_t start, size_t end, const ParagraphFormat& format);

    // Flags (EditTextDefinition bits), changeable by scripts.
    uint16_t flags() const { return m_flags; }
    bool has(uint16_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(uint16_t flag, bool on);
    bool condenseWhite() const { return m_condenseWhite; }
    void setCondenseWhite(bool on) { m_condenseWhite = on; }
    size_t maxChars() const { return m_maxChars; }
    void setMaxChars(size_t count) { m_maxChars = count; }

    // Geometry, in twips of the field's space. Auto-sized fields grow or shrink to their text.
    Rect bounds();
    void setBounds(const Rect& bounds);
    const TextLayout& layout();

    // Scrolling by lines: the first line shown (0-based) and the largest useful value.
    size_t scroll() const { return m_scroll; }
    void setScroll(size_t line);
    size_t maxScroll();
    // The last line shown in full.
    size_t bottomScroll();
    void scrollBy(int64_t lines);
    // Horizontal scroll of single-line text, in twips.
    int32_t horizontalScroll() const { return m_horizontalScroll; }

    // Selection and caret.
    size_t caret() const { return m_caret; }
    size_t anchor() const { return m_anchor; }
    size_t selectionStart() const { return std::min(m_anchor, m_caret); }
    size_t selectionEnd() const { return std::max(m_anchor, m_caret); }
    bool hasSelection() const { return m_anchor != m_caret; }
    void setSelection(size_t anchor, size_t caret, double now = 0.0);
    bool isFocused() const { return m_focused; }
    void setFocused(bool focused, double now);
    bool isEditable() const;
    bool isSelectable() const;
    // Whether the caret shows at `now` (milliseconds of the host's clock).
    bool caretVisible(double now) const;
    // When the caret next shows or hides after `now`, so the host can repaint then; infinity
    // when it does not blink (not focused, not editable, or a selection instead).
    double nextCaretBlink(double now) const;

    // Input of a focused field. Each returns true when the key or text was used.
    bool handleKey(TextKey key, uint8_t modifiers, double now, TextClipboard* clipboard = nullptr);
    bool typeText(std::string_view utf8, double now);
    // Mouse positions in twips of the field's space.
    void mouseDown(int32_t x, int32_t y, uint8_t modifiers, double now);
    void mouseDrag(int32_t x, int32_t y, double now);

private:
    void changed();
    void textChanged();
    void insertAtSelection(std::u32string text, double now);
    void moveCaret(size_t index, bool extend, double now);
    void keepCaretVisible();
    size_t indexAtPoint(int32_t x, int32_t y);
    size_t previousWord(size_t index) const;
    size_t nextWord(size_t index) const;
    size_t visibleLineCount();
    CharFormat typingFormat() const;

    EditTextDefinition m_definition;
    uint8_t m_movieVersion;
    uint16_t m_flags;
    CharFormat m_defaultFormat;
    ParagraphFormat m_defaultParagraph;
    TextFieldContent m_content;
    std::vector<TextImage> m_images;
    bool m_condenseWhite = false;
    size_t m_maxChars = 0;
    Rect m_bounds;
    const TextLayoutFonts* m_fonts = nullptr;
    TextFieldObserver* m_observer = nullptr;

    TextLayout m_layout;
    bool m_layoutValid = false;
    Rect m_layoutBounds;

    size_t m_scroll = 0;
    int32_t m_horizontalScroll = 0;
    size_t m_anchor = 0;
    size_t m_caret = 0;
    // The x a run of up and down moves aims for, or -1.
    int32_t m_goalX = -1;
    bool m_focused = false;
    double m_caretResetAt = 0.0;
    uint64_t m_changeStamp = 1;
};

} // namespace vexel

// Editing of input fields: caret and selection, keys, typing, clipboard and mouse placement.
#include <algorithm>
#include <cmath>
#include <limits>

#include "render/text_field.h"

namespace vexel {
namespace {

// Only spaces, tabs and the two breaks separate words, so punctuation counts as part of a word.
bool isWordCharacter(char32_t c) {
    return !(c == U' ' || c == U'\t' || c == TextFieldContent::kParagraphBreak ||
             c == TextFieldContent::kLineBreak);
}

} // namespace

bool TextField::isSelectable() const {
    return !has(EditTextDefinition::kNoSelect);
}

bool TextField::isEditable() const {
    return !has(EditTextDefinition::kReadOnly);
}

void TextField::setFocused(bool focused, double now) {
    // Setting the same focus again does nothing. A real change restarts the blink phase and bumps
    // the change stamp.
    if (focused != m_focused) {
        m_focused = focused;
        m_caretResetAt = now;
        ++m_changeStamp;
    }
}

bool TextField::caretVisible(double now) const {
    if (!m_focused || !isEditable() || hasSelection()) {
        return false;
    }
    const double elapsed = std::max(0.0, now - m_caretResetAt);
    // The caret is shown during the first half of each blink period counted from the last reset.
    // Times before the reset count as zero elapsed, so the caret is shown then.
    return std::fmod(elapsed, kBlinkPeriodMilliseconds) < kBlinkPeriodMilliseconds / 2;
}

double TextField::nextCaretBlink(double now) const {
    if (!m_focused || !isEditable() || hasSelection()) {
        return std::numeric_limits<double>::infinity();
    }
    const double half = kBlinkPeriodMilliseconds / 2;
    const double elapsed = std::max(0.0, now - m_caretResetAt);
    // Returns the next multiple of half a period after the reset, which is when visibility flips.
    // It returns infinity when no caret is shown, so no blink is ever scheduled.
    return m_caretResetAt + (std::floor(elapsed / half) + 1) * half;
}

void TextField::setSelection(size_t anchor, size_t caret, double now) {
    const size_t size = m_content.size();
    anchor = std::min(anchor, size);
    caret = std::min(caret, size);
    // The stamp moves only on a real change, but the blink restarts after any call, so the caret
    // shows right after every move.
    if (anchor != m_anchor || caret != m_caret) {
        m_anchor = anchor;
        m_caret = caret;
        ++m_changeStamp;
    }
    m_caretResetAt = now;
}

void TextField::moveCaret(size_t index, bool extend, double now) {
    setSelection(extend ? m_anchor : index, index, now);
    keepCaretVisible();
}

size_t TextField::previousWord(size_t index) const {
    // Skips separators backwards, then word characters. In "ab  cd", index 6 gives 4, and index 4
    // skips the spaces to 2 and then reaches 0.
    const std::u32string& text = m_content.text();
    while (index > 0 && !isWordCharacter(text[index - 1])) {
        --index;
    }
    while (index > 0 && isWordCharacter(text[index - 1])) {
        --index;
    }
    return index;
}

size_t TextField::nextWord(size_t index) const {
    // Skips the rest of the current word, then the separators, and lands on the start of the next
    // word; in "ab  cd", index 0 gives 4.
    const std::u32string& text = m_content.text();
    while (index < text.size() && isWordCharacter(text[index])) {
        ++index;
    }
    while (index < text.size() && !isWordCharacter(text[index])) {
        ++index;
    }
    return index;
}

CharFormat TextField::typingFormat() const {
    // Typed text continues the format of the character before it.
    const size_t start = selectionStart();
    // At index 0 the first character's format is used, and in empty text the default format. Image
    // characters are not continued.
    CharFormat format = m_content.charFormatAt(start > 0 ? start - 1 : 0, m_defaultFormat);
    if (format.imageRef >= 0) {
        format = m_defaultFormat;
    }
    return format;
}

void TextField::insertAtSelection(std::u32string text, double now) {
    // A single-line field drops breaks. A multiline field turns carriage returns into paragraph
    // breaks, so inserted breaks always split paragraphs.
    if (!has(EditTextDefinition::kMultiline)) {
        std::erase_if(text, [](char32_t c) {
            return c == TextFieldContent::kParagraphBreak || c == TextFieldContent::kLineBreak;
        });
    } else {
        std::replace(text.begin(), text.end(), TextFieldContent::kLineBreak, TextFieldContent::kParagraphBreak);
    }
    const size_t start = selectionStart();
    const size_t end = selectionEnd();
    if (m_maxChars > 0) {
        const size_t kept = m_content.size() - (end - start);
        // maxChars 0 means no limit. With maxChars 10, eight characters and two of them selected,
        // six are kept and the room is 4, so a seven-character paste is cut to four. The
        // comparison keeps the unsigned subtraction from wrapping.
        const size_t room = kept < m_maxChars ? m_maxChars - kept : 0;
        if (text.size() > room) {
            text.resize(room);
        }
    }
    // An empty insert with no selection changes nothing and notifies no one. An empty insert over
    // a selection deletes the selection.
    if (text.empty() && start == end) {
        return;
    }
    // typingFormat is read before replace changes the characters it looks at.
    m_content.replace(start, end, text, typingFormat(), m_defaultParagraph);
    textChanged();
    const size_t caret = start + text.size();
    m_anchor = m_caret = caret;
    m_caretResetAt = now;
    keepCaretVisible();
    if (m_observer != nullptr) {
        m_observer->textChangedByUser(*this);
    }
}

bool TextField::typeText(std::string_view utf8, double now) {
    if (!m_focused || !isEditable()) {
        return false;
    }
    std::u32string text = decodeFieldText(utf8);
    // Control characters other than breaks and tabs are not typed.
    std::erase_if(text, [](char32_t c) { return c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r'; });
    if (text.empty()) {
        return false;
    }
    insertAtSelection(std::move(text), now);
    return true;
}

bool TextField::handleKey(TextKey key, uint8_t modifiers, double now, TextClipboard* clipboard) {
    // Only selectability is required here; the editing keys check editability themselves.
    if (!m_focused || !isSelectable()) {
        return false;
    }
    const bool shift = (modifiers & text_modifier::kShift) != 0;
    const bool control = (modifiers & text_modifier::kControl) != 0;
    const size_t size = m_content.size();
    const TextLayout& lines = layout();
    if (key != TextKey::Up && key != TextKey::Down && key != TextKey::PageUp && key != TextKey::PageDown) {
        // Only vertical keys keep the goal column, so repeated Up or Down presses return to the
        // same x even after passing short lines.
        m_goalX = -1;
    }
    switch (key) {
    case TextKey::Left:
        // With a selection and no Shift, the arrow collapses the selection to its start instead of
        // moving.
        if (hasSelection() && !shift) {
            moveCaret(selectionStart(), false, now);
        } else {
            moveCaret(control ? previousWord(m_caret) : (m_caret > 0 ? m_caret - 1 : 0), shift, now);
        }
        return true;
    case TextKey::Right:
        if (hasSelection() && !shift) {
            moveCaret(selectionEnd(), false, now);
        } else {
            moveCaret(control ? nextWord(m_caret) : std::min(m_caret + 1, size), shift, now);
        }
        return true;
    case TextKey::Up:
    case TextKey::Down:
    case TextKey::PageUp:
    case TextKey::PageDown: {
        const size_t line = lines.lineOf(m_caret);
        if (m_goalX < 0) {
            m_goalX = lines.caretX(m_caret);
        }
        const int32_t goal = m_goalX;
        const size_t step = key == TextKey::Up || key == TextKey::Down ? 1 : visibleLineCount();
        const bool up = key == TextKey::Up || key == TextKey::PageUp;
        size_t index = 0;
        if (up) {
            index = line == 0 ? 0 : lines.indexOnLine(line >= step ? line - step : 0, goal);
        } else {
            const size_t last = lines.lines().empty() ? 0 : lines.lines().size() - 1;
            // Pressing Down on the last line goes to the end of the text.
            index = line >= last ? size : lines.indexOnLine(std::min(line + step, last), goal);
        }
        moveCaret(index, shift, now);
        // The goal is set again after the move, so the next vertical key uses the same column.
        m_goalX = goal;
        return true;
    }
    case TextKey::Home:
        // With Control, Home goes to the start of the text; without it, to the start of the
        // caret's line.
        moveCaret(control || lines.lines().empty() ? 0 : lines.lines()[lines.lineOf(m_caret)].start, shift, now);
        return true;
    case TextKey::End:
        moveCaret(control || lines.lines().empty() ? size : lines.lines()[lines.lineOf(m_caret)].end, shift, now);
        return true;
    case TextKey::Backspace:
    case TextKey::Delete: {
        if (!isEditable()) {
            return false;
        }
        // Without a selection, moving the anchor by one character or one word creates the range to
        // delete, and the empty insert then deletes it.
        if (!hasSelection()) {
            if (key == TextKey::Backspace) {
                if (m_caret == 0) {
                    // Backspace at the start of the text is still reported as handled.
                    return true;
                }
                m_anchor = control ? previousWord(m_caret) : m_caret - 1;
            } else {
                if (m_caret >= size) {
                    return true;
                }
                m_anchor = control ? nextWord(m_caret) : m_caret + 1;
            }
        }
        insertAtSelection(std::u32string(), now);
        return true;
    }
    case TextKey::Enter:
        if (!isEditable() || !has(EditTextDefinition::kMultiline)) {
            return false;
        }
        insertAtSelection(std::u32string(1, TextFieldContent::kParagraphBreak), now);
        return true;
    case TextKey::SelectAll:
        setSelection(0, size, now);
        return true;
    case TextKey::Copy:
    case TextKey::Cut:
        // Password fields never reach the clipboard. In a read-only field, Cut copies without
        // deleting.
        if (clipboard == nullptr || !hasSelection() || has(EditTextDefinition::kPassword)) {
            return false;
        }
        clipboard->setClipboardText(m_content.utf8(selectionStart(), selectionEnd()));
        if (key == TextKey::Cut && isEditable()) {
            insertAtSelection(std::u32string(), now);
        }
        return true;
    case TextKey::Paste:
        if (clipboard == nullptr || !isEditable()) {
            return false;
        }
        // Pasted text goes through insertAtSelection, so the break rules and maxChars apply to it.
        insertAtSelection(decodeFieldText(clipboard->clipboardText()), now);
        return true;
    }
    return false;
}

size_t TextField::indexAtPoint(int32_t x, int32_t y) {
    const TextLayout& lines = layout();
    // This undoes the drawer's offsets: it removes the field origin and gutter, then adds the
    // horizontal scroll and the top of the first visible line.
    const int32_t scrollTop = lines.lines().empty() ? 0 : lines.lines()[std::min(m_scroll, lines.lines().size() - 1)].top;
    return lines.indexAt(x - m_layoutBounds.xmin + m_horizontalScroll, y - m_layoutBounds.ymin - TextLayout::kGutter + scrollTop);
}

void TextField::mouseDown(int32_t x, int32_t y, uint8_t modifiers, double now) {
    if (!isSelectable()) {
        return;
    }
    m_goalX = -1;
    const size_t index = indexAtPoint(x, y);
    // Shift-click keeps the existing anchor and extends to the clicked point. A plain click
    // collapses the selection there.
    setSelection((modifiers & text_modifier::kShift) != 0 ? m_anchor : index, index, now);
}

void TextField::mouseDrag(int32_t x, int32_t y, double now) {
    if (!isSelectable()) {
        return;
    }
    // The anchor from the mouse down stays fixed, and the view scrolls to follow the dragged
    // caret.
    setSelection(m_anchor, indexAtPoint(x, y), now);
    keepCaretVisible();
}

} // namespace vexel

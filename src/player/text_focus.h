// TextFocus: the keyboard focus and mouse editing of the stage's text fields. The player hands
// it the pointer, key and character input; it finds the field under the pointer, keeps the one
// with the focus, sends keys and typed text to that field's editing, and asks for a repaint when
// a field changed. Buttons and mouse events of clips are not handled here: the display list's
// input dispatcher, when it exists, calls these same entries for the events it leaves to text.
//
// The focused instance is held by address only while it is still on the stage: every entry
// first checks that it is in the tree and its field still has the focus, so an instance removed
// or given another character between events simply loses the focus.
#pragma once

#include <cstdint>

#include "player/host.h"
#include "player/key_event.h"

namespace vexel {

class Instance;
class TextField;

// Which fields the pointer can hit: ones that take the focus, or any (the wheel scrolls
// fields that cannot be selected too).
enum class TextHit { Selectable, Any };

class TextFocus {
public:
    explicit TextFocus(Host& host);
    TextFocus(const TextFocus&) = delete;
    TextFocus& operator=(const TextFocus&) = delete;

    // The topmost edit-text instance under a stage point (twips), or null, and the point in the
    // field's own space.
    static const Instance* fieldAt(const Instance& root, int32_t x, int32_t y, TextHit hit, int32_t& fieldX,
                             int32_t& fieldY);

    // A press of the left button: focuses the field under the point and places its caret (shift
    // extends the selection), or takes the focus away when no field is there. Returns whether a
    // field was hit.
    bool mouseDown(const Instance& root, int32_t x, int32_t y, bool shift);
    // Pointer moves: while the button that focused a field is held, the selection end follows.
    void mouseMove(const Instance& root, int32_t x, int32_t y);
    void mouseUp() { m_dragging = false; }
    // Scrolls the field under the point by whole lines (positive away from the user).
    bool mouseWheel(const Instance& root, int32_t lines, int32_t x, int32_t y);
    // Keys and typed characters for the focused field; each returns whether the field used it.
    bool keyDown(const Instance& root, const KeyEvent& event);
    bool charInput(const Instance& root, const KeyEvent& event);
    void clearFocus(const Instance& root);
    // Gives the focus to an edit-text instance on the stage (keyboard navigation). Returns
    // whether it has it.
    bool focusField(const Instance& root, const Instance& instance);

    // The focused field's instance (checked against the tree), or null.
    const Instance* focusedInstance(const Instance& root);
    TextField* focusedField(const Instance& root);
    // Whether the focused field shows a blinking caret (the player then repaints on the blink).
    bool caretShown(const Instance& root);

private:
    // The stage-to-field mapping of the focused instance, through its parents.
    bool toFieldSpace(const Instance& instance, int32_t x, int32_t y, int32_t& fieldX, int32_t& fieldY) const;
    void repaintIfChanged(const TextField& field, uint64_t stampBefore);
    double now() const { return m_host.clock().nowMilliseconds(); }

    Host& m_host;
    const Instance* m_focused = nullptr;
    bool m_dragging = false;
    // The first half of a character typed as two UTF-16 units, or 0.
    uint16_t m_highSurrogate = 0;
};

} // namespace vexel

// The text fields' focus, mouse editing and keyboard input.
#include "player/text_focus.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "display/display_list.h"
#include "display/edit_text_instance.h"
#include "display/instance.h"
#include "player/key_translation.h"
#include "render/shape_hit_test.h"
#include "render/text_field.h"

namespace vexel {

namespace {

// Deeper trees are refused by the display list; this only bounds the walk.
constexpr int kMaxTreeDepth = DisplayList::kMaxNestingDepth + 16;

// Stage twips to an instance's space, concatenated parent first as the renderer does.
HitTransform then(const HitTransform& parent, const Instance& instance) {
    const Matrix& m = instance.matrix();
    return parent.then(HitTransform{m.a(), m.b(), m.c(), m.d(), static_cast<double>(m.tx), static_cast<double>(m.ty)});
}

// Rounds to the nearest twip and clamps to the Rect plane's limits before the cast, so values far
// outside int32 cannot overflow the conversion.
int32_t toTwips(double value) {
    return static_cast<int32_t>(
        std::clamp(std::nearbyint(value), static_cast<double>(Rect::kPlaneMin), static_cast<double>(Rect::kPlaneMax)));
}

// Edges count as inside on all four sides, and an empty rectangle contains no point.
bool contains(const Rect& rect, double x, double y) {
    return !rect.isEmpty() && x >= rect.xmin && x <= rect.xmax && y >= rect.ymin && y <= rect.ymax;
}

// The field instance that was hit and the point in that instance's own twips, ready for the
// field's mouse methods.
struct Hit {
    const Instance* instance = nullptr;
    double x = 0;
    double y = 0;
};

// Front to back: later siblings, and an instance's children, lie above it.
bool hitTest(const Instance& instance, const HitTransform& parent, double x, double y, TextHit kind, int depth, Hit& hit) {
    // A clipping layer (non-zero clip depth) or a parked instance takes its whole subtree out of
    // hit testing, and the depth cap stops runaway recursion.
    if (depth > kMaxTreeDepth || instance.clipDepth() != 0 || instance.hasFlag(Instance::kFlagParked)) {
        return false;
    }
    const HitTransform transform = then(parent, instance);
    const Instance::ChildList& children = instance.children();
    // Children are tried from last to first, which is topmost first, and the first hit ends the
    // whole search.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (hitTest(**it, transform, x, y, kind, depth + 1, hit)) {
            return true;
        }
    }
    // The instance itself is tested only when no child was hit, and only if it has an edit text
    // field. Selectable hits also require the field to be selectable.
    TextField* field = editTextFieldOf(instance);
    if (field == nullptr || (kind == TextHit::Selectable && !field->isSelectable())) {
        return false;
    }
    double localX = 0;
    double localY = 0;
    // A transform that cannot be inverted gives no hit. Otherwise the stage point is brought into
    // local space and checked against the field's bounds.
    if (!transform.inverse(x, y, localX, localY) || !contains(field->bounds(), localX, localY)) {
        return false;
    }
    hit = Hit{&instance, localX, localY};
    return true;
}

// Compares addresses only and never dereferences `target`, so a pointer to an instance that is
// already gone is safe to test. A target deeper than kMaxTreeDepth counts as absent.
bool isInTree(const Instance& root, const Instance* target, int depth = 0) {
    if (&root == target) {
        return true;
    }
    if (depth > kMaxTreeDepth) {
        return false;
    }
    return std::any_of(root.children().begin(), root.children().end(),
                       [&](const std::unique_ptr<Instance>& child) { return isInTree(*child, target, depth + 1); });
}

// Control letter shortcuts are checked first, then Shift+Insert (paste) and Shift+Delete (cut).
// Any other key falls through to navigation and editing. So Ctrl+Left gives Left, and keyDown
// passes the control modifier on separately.
std::optional<TextKey> textKeyOf(const KeyEvent& event) {
    if (event.control) {
        // Letter keys are numbered by their capitals.
        switch (event.virtualKey) {
        case 'A': return TextKey::SelectAll;
        case 'C': return TextKey::Copy;
        case 'X': return TextKey::Cut;
        case 'V': return TextKey::Paste;
        case vk::kInsert: return TextKey::Copy;
        default: break;
        }
    }
    if (event.shift && !event.control) {
        if (event.virtualKey == vk::kInsert) {
            return TextKey::Paste;
        }
        if (event.virtualKey == vk::kDelete) {
            return TextKey::Cut;
        }
    }
    switch (event.virtualKey) {
    case vk::kLeft: return TextKey::Left;
    case vk::kRight: return TextKey::Right;
    case vk::kUp: return TextKey::Up;
    case vk::kDown: return TextKey::Down;
    case vk::kHome: return TextKey::Home;
    case vk::kEnd: return TextKey::End;
    case vk::kPageUp: return TextKey::PageUp;
    case vk::kPageDown: return TextKey::PageDown;
    case vk::kBackspace: return TextKey::Backspace;
    case vk::kDelete: return TextKey::Delete;
    case vk::kEnter: return TextKey::Enter;
    default: return std::nullopt;
    }
}

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 becomes 0xC3 (0xC0 | 3) and
// 0xA9 (0x80 | 0x29).
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The host's clipboard as the fields see it.
class HostClipboard final : public TextClipboard {
public:
    // Holds the host by reference. keyDown builds it on the stack for a single key, so it never
    // outlives that call.
    explicit HostClipboard(Host& host) : m_host(host) {}
    std::string clipboardText() override { return m_host.clipboardText(); }
    void setClipboardText(const std::string& text) override { m_host.setClipboardText(text); }

private:
    Host& m_host;
};

} // namespace

TextFocus::TextFocus(Host& host) : m_host(host) {}

// Starts at the root's children with an identity transform at depth 1. It returns the topmost
// field under the point, with the point in that field's twips, or null with the outputs untouched.
const Instance* TextFocus::fieldAt(const Instance& root, int32_t x, int32_t y, TextHit hit, int32_t& fieldX,
                                   int32_t& fieldY) {
    // The stage root's own matrix is not part of the picture: its children start at the stage.
    Hit found;
    const Instance::ChildList& children = root.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (hitTest(**it, HitTransform{}, x, y, hit, 1, found)) {
            fieldX = toTwips(found.x);
            fieldY = toTwips(found.y);
            return found.instance;
        }
    }
    return nullptr;
}

// Checks the stored pointer again on every call before any use. It must still be a non-root member
// of `root`'s tree, be an edit text, and its field must still report focus. Otherwise the focus,
// the drag and any pending surrogate are all reset.
const Instance* TextFocus::focusedInstance(const Instance& root) {
    if (m_focused == nullptr) {
        return nullptr;
    }
    TextField* field = nullptr;
    if (m_focused != &root && isInTree(root, m_focused)) {
        field = editTextFieldOf(*m_focused);
    }
    // Gone from the stage, or its field was made again (another character) and so lost the focus.
    if (field == nullptr || !field->isFocused()) {
        m_focused = nullptr;
        m_dragging = false;
        m_highSurrogate = 0;
        return nullptr;
    }
    return m_focused;
}

TextField* TextFocus::focusedField(const Instance& root) {
    const Instance* instance = focusedInstance(root);
    return instance != nullptr ? editTextFieldOf(*instance) : nullptr;
}

bool TextFocus::caretShown(const Instance& root) {
    TextField* field = focusedField(root);
    return field != nullptr && std::isfinite(field->nextCaretBlink(now()));
}

// Unfocuses the field only if it is still valid, but always resets the stored state, so a field
// that has vanished still clears the focus.
void TextFocus::clearFocus(const Instance& root) {
    if (TextField* field = focusedField(root)) {
        const uint64_t before = field->changeStamp();
        field->setFocused(false, now());
        repaintIfChanged(*field, before);
    }
    m_focused = nullptr;
    m_dragging = false;
    m_highSurrogate = 0;
}

// The target must be an edit text below the root. The old focus is cleared only when switching
// fields, so focusing the field that already has focus does not blur it first.
bool TextFocus::focusField(const Instance& root, const Instance& instance) {
    TextField* field = &instance != &root && isInTree(root, &instance) ? editTextFieldOf(instance) : nullptr;
    if (field == nullptr) {
        return false;
    }
    if (focusedInstance(root) != &instance) {
        clearFocus(root);
    }
    const uint64_t before = field->changeStamp();
    field->setFocused(true, now());
    m_focused = &instance;
    m_dragging = false;
    repaintIfChanged(*field, before);
    return true;
}

// Any press away from the focused field clears the focus, including a press on empty stage. A
// field that was not focused gets no shift modifier, so its selection starts at the press. Every
// hit starts a drag.
bool TextFocus::mouseDown(const Instance& root, int32_t x, int32_t y, bool shift) {
    int32_t fieldX = 0;
    int32_t fieldY = 0;
    const Instance* hit = fieldAt(root, x, y, TextHit::Selectable, fieldX, fieldY);
    if (hit != focusedInstance(root)) {
        clearFocus(root);
    }
    if (hit == nullptr) {
        return false;
    }
    TextField* field = editTextFieldOf(*hit);
    const uint64_t before = field->changeStamp();
    const bool wasFocused = field->isFocused();
    field->setFocused(true, now());
    // Shift extends a selection the field already has; a newly focused field starts one here.
    const uint8_t modifiers = shift && wasFocused ? text_modifier::kShift : 0;
    field->mouseDown(fieldX, fieldY, modifiers, now());
    m_focused = hit;
    m_dragging = true;
    repaintIfChanged(*field, before);
    return true;
}

// Only runs during a drag started by mouseDown. The point is mapped through the field's full
// parent chain rather than hit tested, so dragging past the field's bounds keeps extending the
// selection.
void TextFocus::mouseMove(const Instance& root, int32_t x, int32_t y) {
    if (!m_dragging) {
        return;
    }
    const Instance* instance = focusedInstance(root);
    int32_t fieldX = 0;
    int32_t fieldY = 0;
    if (instance == nullptr || !toFieldSpace(*instance, x, y, fieldX, fieldY)) {
        return;
    }
    TextField* field = editTextFieldOf(*instance);
    const uint64_t before = field->changeStamp();
    field->mouseDrag(fieldX, fieldY, now());
    repaintIfChanged(*field, before);
}

// Uses TextHit::Any so that non-selectable fields scroll too. It reports true only if the scroll
// position actually moved. For example, lines = 3 scrolls by -3.
bool TextFocus::mouseWheel(const Instance& root, int32_t lines, int32_t x, int32_t y) {
    int32_t fieldX = 0;
    int32_t fieldY = 0;
    const Instance* hit = fieldAt(root, x, y, TextHit::Any, fieldX, fieldY);
    if (hit == nullptr || lines == 0) {
        return false;
    }
    TextField* field = editTextFieldOf(*hit);
    const uint64_t before = field->changeStamp();
    const size_t scrollBefore = field->scroll();
    // Away from the user shows earlier lines.
    field->scrollBy(-static_cast<int64_t>(lines));
    repaintIfChanged(*field, before);
    return field->scroll() != scrollBefore;
}

// Works only with a focused field and a key that textKeyOf recognises. The clipboard wrapper lets
// Copy, Cut and Paste reach the host.
bool TextFocus::keyDown(const Instance& root, const KeyEvent& event) {
    TextField* field = focusedField(root);
    const std::optional<TextKey> key = textKeyOf(event);
    if (field == nullptr || !key) {
        return false;
    }
    uint8_t modifiers = 0;
    if (event.shift) {
        modifiers |= text_modifier::kShift;
    }
    if (event.control) {
        modifiers |= text_modifier::kControl;
    }
    HostClipboard clipboard(m_host);
    const uint64_t before = field->changeStamp();
    const bool used = field->handleKey(*key, modifiers, now(), &clipboard);
    repaintIfChanged(*field, before);
    return used;
}

// Takes UTF-16 code units. A high surrogate is held and reported as used. A low surrogate is
// refused unless a high one is pending. Any other unit drops a pending high. For example, 0xD83D
// then 0xDE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
bool TextFocus::charInput(const Instance& root, const KeyEvent& event) {
    TextField* field = focusedField(root);
    if (field == nullptr || event.special || event.code <= 0 || event.code > 0xFFFF) {
        return false;
    }
    const auto unit = static_cast<uint16_t>(event.code);
    char32_t character = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // The first half of a pair: typed with the second.
        m_highSurrogate = unit;
        return true;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (m_highSurrogate == 0) {
            return false;
        }
        character = 0x10000 + ((static_cast<char32_t>(m_highSurrogate) - 0xD800) << 10) + (unit - 0xDC00);
    }
    m_highSurrogate = 0;
    std::string utf8;
    appendUtf8(utf8, character);
    const uint64_t before = field->changeStamp();
    const bool used = field->typeText(utf8, now());
    repaintIfChanged(*field, before);
    return used;
}

// Collects the instance and its ancestors up to, but not including, the parentless root, matching
// fieldAt, which skips the root's matrix. It composes them root-side first and fails on a chain
// deeper than the cap or on a singular transform.
bool TextFocus::toFieldSpace(const Instance& instance, int32_t x, int32_t y, int32_t& fieldX,
                             int32_t& fieldY) const {
    std::vector<const Instance*> chain;
    for (const Instance* at = &instance; at != nullptr && at->parent() != nullptr; at = at->parent()) {
        if (chain.size() > static_cast<size_t>(kMaxTreeDepth)) {
            return false;
        }
        chain.push_back(at);
    }
    HitTransform transform;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        transform = then(transform, **it);
    }
    double localX = 0;
    double localY = 0;
    if (!transform.inverse(x, y, localX, localY)) {
        return false;
    }
    fieldX = toTwips(localX);
    fieldY = toTwips(localY);
    return true;
}

// Asks the host to repaint only when the field's change stamp moved during the call.
void TextFocus::repaintIfChanged(const TextField& field, uint64_t stampBefore) {
    if (field.changeStamp() != stampBefore) {
        m_host.requestRepaint();
    }
}

} // namespace vexel

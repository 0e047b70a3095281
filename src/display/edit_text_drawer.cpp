// Drawing edit-text instances.
#include "display/edit_text_drawer.h"

#include "display/edit_text_instance.h"
#include "render/text_field_drawer.h"

namespace vexel {

// Without a clock, time 0.0 is passed to the field's caret test.
bool EditTextDrawer::caretShown(const TextField& field) const {
    return field.caretVisible(m_now ? m_now() : 0.0);
}

uint64_t EditTextDrawer::contentStamp(const Instance& instance, const CharacterEntry&) const {
    const TextField* field = editTextFieldOf(instance);
    if (field == nullptr) {
        return 0;
    }
    // The change stamp moves up one bit and the low bit holds the caret phase, so a blink alone
    // changes the stamp and forces a rebuild; e.g. change stamp 5 gives 11 while the caret shows
    // and 10 while hidden.
    return field->changeStamp() << 1 | (caretShown(*field) ? 1 : 0);
}

bool EditTextDrawer::build(const Instance& instance, const CharacterEntry&, const ShapeBuildParams& params,
                           ShapeEdges& out) {
    TextField* field = editTextFieldOf(instance);
    if (field == nullptr) {
        // A non-edit-text instance builds nothing but still reports success.
        return true;
    }
    return TextFieldDrawer::build(*field, params, out, caretShown(*field) ? CaretShown::Yes : CaretShown::No);
}

} // namespace vexel

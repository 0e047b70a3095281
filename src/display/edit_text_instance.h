// EditTextInstance: the run-time field of an edit-text instance, kept in the instance's kind
// state and made on first use from the character's definition, the defining movie's version
// and its fonts. Drawing, input dispatch and scripts all reach the field through
// editTextFieldOf().
#pragma once

#include <memory>

#include "display/instance.h"
#include "render/edit_text_fonts.h"
#include "render/text_field.h"

namespace vexel {

class Movie;

class EditTextInstance final : public InstanceAttachment {
public:
    explicit EditTextInstance(const CharacterEntry& character);

    TextField& field() { return *m_field; }
    const CharacterEntry* character() const { return m_character; }
    const Movie* owner() const { return m_owner; }

private:
    const CharacterEntry* m_character;
    const Movie* m_owner;
    std::unique_ptr<EditTextFonts> m_fonts;
    std::unique_ptr<TextField> m_field;
};

// The field of an edit-text instance (imports resolved), made on first use and made again when
// the instance was given another character or its movie went away; null for other kinds.
TextField* editTextFieldOf(const Instance& instance);

} // namespace vexel

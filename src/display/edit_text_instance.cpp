// Making the fields of edit-text instances.
#include "display/edit_text_instance.h"

#include "movie/character_dictionary.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"

namespace vexel {
namespace {

// Answers font lookups for the field's defaults from the defining movie's dictionary, or null when
// there is none.
class DictionaryFonts final : public EditTextFontLookup {
public:
    explicit DictionaryFonts(const CharacterDictionary* dictionary) : m_dictionary(dictionary) {}
    const CharacterEntry* findFont(uint16_t id) const override {
        return m_dictionary != nullptr ? m_dictionary->lookupCharacter(id, CharacterKind::Font) : nullptr;
    }

private:
    const CharacterDictionary* m_dictionary;
};

} // namespace

EditTextInstance::EditTextInstance(const CharacterEntry& character)
    : m_character(&character), m_owner(character.owner) {
    // With no owning movie there is no dictionary, and version 10 is used in its place.
    const CharacterDictionary* dictionary = m_owner != nullptr ? &m_owner->definitions().dictionary() : nullptr;
    const uint8_t version = m_owner != nullptr ? m_owner->version() : 10;
    const EditTextDefinition definition = readEditTextDefinition(character.data);
    const DictionaryFonts lookup(dictionary);
    const EditTextDefaults defaults = editTextDefaults(definition, version, &lookup);
    const FontOutlines outlines =
        definition.has(EditTextDefinition::kUseOutlines) ? FontOutlines::Embedded : FontOutlines::Device;
    // The instance owns the fonts and hands the field only a pointer; m_field is declared after
    // m_fonts, so the field is destroyed first and never holds a dangling fonts pointer.
    m_fonts = std::make_unique<EditTextFonts>(dictionary, definition.fontId, outlines);
    m_field = std::make_unique<TextField>(definition, version, defaults);
    m_field->setFonts(m_fonts.get());
}

TextField* editTextFieldOf(const Instance& instance) {
    CharacterEntry* character = CharacterDictionary::resolveImports(instance.character());
    if (character == nullptr || character->kind != CharacterKind::EditText) {
        return nullptr;
    }
    // The kind state is reused only when it is an EditTextInstance made for this same resolved
    // character and owning movie.
    std::unique_ptr<InstanceAttachment>& slot = instance.kindState();
    auto* state = dynamic_cast<EditTextInstance*>(slot.get());
    if (state == nullptr || state->character() != character || state->owner() != character->owner) {
        auto made = std::make_unique<EditTextInstance>(*character);
        state = made.get();
        // Replacing the slot destroys the earlier attachment, and any field state it held, before
        // the new field is returned.
        slot = std::move(made);
    }
    // The pointer stays valid until the slot is replaced by a later call or by the instance.
    return &state->field();
}

} // namespace vexel

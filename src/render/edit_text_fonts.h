// EditTextFonts: the fonts a text field of a movie draws with. Fields that use outlines take
// the movie's embedded fonts, found by name and style (the field's own font first, then any
// font of the movie with that name); other fields take the system's device fonts for the
// format's font name. Lookups are cached per name and style.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "render/text_layout_fonts.h"

namespace vexel {

class CharacterDictionary;
class DeviceFont;
class EmbeddedFont;
struct CharacterEntry;

enum class FontOutlines : uint8_t { Device, Embedded };

class EditTextFonts final : public TextLayoutFonts {
public:
    // `dictionary` is that of the movie defining the field (null: no embedded fonts); it must
    // outlive this object. `fieldFontId` is the font the field's definition names (0: none).
    EditTextFonts(const CharacterDictionary* dictionary, uint16_t fieldFontId, FontOutlines outlines);
    ~EditTextFonts() override;

    const GlyphSource* fontFor(const CharFormat& format) const override;

private:
    const GlyphSource* embeddedFont(const std::string& name, uint8_t style) const;

    const CharacterDictionary* m_dictionary;
    uint16_t m_fieldFontId;
    FontOutlines m_outlines;
    mutable std::map<std::pair<std::string, uint8_t>, const GlyphSource*> m_cache;
    mutable std::vector<std::shared_ptr<const DeviceFont>> m_deviceFonts;
    // The movie's embedded fonts, gathered on the first lookup by a name other than the field's.
    mutable bool m_scanned = false;
    mutable std::vector<const EmbeddedFont*> m_embedded;
};

} // namespace vexel

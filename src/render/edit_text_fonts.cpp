// Choosing embedded or device fonts for text fields.
#include "render/edit_text_fonts.h"

#include "movie/character_dictionary.h"
#include "movie/character_entry.h"
#include "render/device_font.h"
#include "render/font_definition.h"
#include "render/text_format.h"

namespace vexel {
namespace {

// Packs bold and italic into the style bits that key the cache and are matched against an embedded
// font's low two style bits.
uint8_t glyphStyleOf(const CharFormat& format) {
    return static_cast<uint8_t>((format.has(text_style::kBold) ? GlyphSource::kBold : 0) |
                                (format.has(text_style::kItalic) ? GlyphSource::kItalic : 0));
}

} // namespace

EditTextFonts::EditTextFonts(const CharacterDictionary* dictionary, uint16_t fieldFontId, FontOutlines outlines)
    : m_dictionary(dictionary), m_fieldFontId(fieldFontId), m_outlines(outlines) {}

EditTextFonts::~EditTextFonts() = default;

const GlyphSource* EditTextFonts::fontFor(const CharFormat& format) const {
    const uint8_t style = glyphStyleOf(format);
    const auto key = std::make_pair(format.fontName, style);
    // Null results are cached as well, so a failed lookup is not repeated for the same name and
    // style.
    if (auto found = m_cache.find(key); found != m_cache.end()) {
        return found->second;
    }
    const GlyphSource* font = nullptr;
    if (m_outlines == FontOutlines::Embedded) {
        font = embeddedFont(format.fontName, style);
    } else if (std::shared_ptr<const DeviceFont> device = deviceFontFor(format.fontName, style)) {
        font = device.get();
        // The shared pointer is held here so the raw pointer returned and cached stays valid while
        // this object lives.
        m_deviceFonts.push_back(std::move(device));
    }
    m_cache.emplace(key, font);
    return font;
}

const GlyphSource* EditTextFonts::embeddedFont(const std::string& name, uint8_t style) const {
    if (m_dictionary == nullptr) {
        return nullptr;
    }
    const EmbeddedFont* own = nullptr;
    if (m_fieldFontId != 0) {
        own = embeddedFontOf(m_dictionary->lookupCharacter(m_fieldFontId, CharacterKind::Font));
        // The field's own font wins at once when both its name and its style match.
        if (own != nullptr && own->name() == name && (own->style() & 3) == style) {
            return own;
        }
    }
    // Ids 1 to 65535 are scanned at most once per object, on the first lookup the field's own font
    // does not satisfy.
    if (!m_scanned) {
        m_scanned = true;
        for (uint32_t id = 1; id <= 0xFFFF; ++id) {
            if (const EmbeddedFont* font =
                    embeddedFontOf(m_dictionary->lookupCharacter(static_cast<uint16_t>(id), CharacterKind::Font))) {
                m_embedded.push_back(font);
            }
        }
    }
    const EmbeddedFont* sameName = nullptr;
    for (const EmbeddedFont* font : m_embedded) {
        // Fonts without glyphs are skipped, since they could draw nothing.
        if (font->name() != name || font->glyphCount() == 0) {
            continue;
        }
        if ((font->style() & 3) == style) {
            return font;
        }
        // An exact style match returns at once in id order; otherwise the first font with the
        // name, of any style, is kept as fallback.
        sameName = sameName != nullptr ? sameName : font;
    }
    if (sameName != nullptr) {
        return sameName;
    }
    // A name the movie has no font for: the field's own font still draws what it can.
    return own;
}

} // namespace vexel

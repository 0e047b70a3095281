// EditTextDefinition: the fields of an edit-text character (tag 37), read from the tag body
// when an instance is made, and the default character and paragraph formats of a new field.
//
// The body is hostile: every read stops at the tag end, and strings without their zero end
// where the body ends. A body too short for its flags' fields yields what was read so far
// with `complete` false.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/color.h"
#include "base/rect.h"
#include "render/text_format.h"

namespace vexel {

struct CharacterEntry;

struct EditTextDefinition {
    static constexpr uint16_t kHasFont = 0x0001;
    static constexpr uint16_t kHasMaxLength = 0x0002;
    static constexpr uint16_t kHasTextColor = 0x0004;
    static constexpr uint16_t kReadOnly = 0x0008;
    static constexpr uint16_t kPassword = 0x0010;
    static constexpr uint16_t kMultiline = 0x0020;
    static constexpr uint16_t kWordWrap = 0x0040;
    static constexpr uint16_t kHasText = 0x0080;
    static constexpr uint16_t kUseOutlines = 0x0100;
    static constexpr uint16_t kHtml = 0x0200;
    static constexpr uint16_t kWasStatic = 0x0400;
    static constexpr uint16_t kBorder = 0x0800;
    static constexpr uint16_t kNoSelect = 0x1000;
    static constexpr uint16_t kHasLayout = 0x2000;
    static constexpr uint16_t kAutoSize = 0x4000;
    static constexpr uint16_t kHasFontClass = 0x8000;

    uint16_t id = 0;
    Rect bounds = Rect::fromEdges(0, 0, 0, 0);
    uint16_t flags = 0;
    uint16_t fontId = 0;
    std::string fontClass;
    uint16_t height = 0; // twips
    Color textColor = Color::fromRgba(0, 0, 0, 255);
    uint16_t maxLength = 0;
    uint8_t align = 0;
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    int16_t indent = 0;
    int16_t leading = 0;
    std::string variableName;
    std::string initialText;
    // False when the body ended before the fields its flags announce.
    bool complete = false;

    bool has(uint16_t flag) const { return (flags & flag) != 0; }
};

// Reads a tag-37 body (id, bounds and the rest).
EditTextDefinition readEditTextDefinition(std::span<const uint8_t> body);

// Finds the font character an edit-text field names, in the movie that defines the field.
class EditTextFontLookup {
public:
    virtual ~EditTextFontLookup() = default;
    // The font character with this id, or null.
    virtual const CharacterEntry* findFont(uint16_t id) const = 0;
};

struct EditTextDefaults {
    CharFormat format;
    ParagraphFormat paragraph;
};

// The formats a new instance starts with. `movieVersion` is that of the defining movie (the
// layout fields count from version 8).
EditTextDefaults editTextDefaults(const EditTextDefinition& definition, uint8_t movieVersion,
                                  const EditTextFontLookup* fonts);

} // namespace vexel

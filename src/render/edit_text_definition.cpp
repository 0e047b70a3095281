// Reading edit-text definitions and the default formats of new fields.
#include "render/edit_text_definition.h"

#include "movie/character_entry.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// A zero-terminated string, or the bytes up to the end of the body when the zero is missing.
std::string readBoundedString(TagReader& reader) {
    // The position is kept so that, when readString finds no zero byte, the bytes from here to the
    // body end can be taken instead.
    const int32_t start = reader.position();
    if (std::optional<std::string_view> text = reader.readString()) {
        return std::string(*text);
    }
    const int32_t end = reader.size();
    // A start that is negative or at or past the end yields an empty string, never a read outside
    // the body.
    if (start < 0 || start >= end) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(reader.data()) + start, static_cast<size_t>(end - start));
}

} // namespace

EditTextDefinition readEditTextDefinition(std::span<const uint8_t> body) {
    EditTextDefinition definition;
    TagReader reader(body);
    definition.id = reader.readU16();
    definition.bounds = reader.readRect();
    definition.flags = reader.readU16();
    // If even the id, bounds and flags fail to read, the flags are zeroed so no optional field
    // counts as present, and complete stays false.
    if (reader.hasError()) {
        definition.flags = 0;
        return definition;
    }
    // With both font flags: the id, then the class name, then one height.
    if (definition.has(EditTextDefinition::kHasFont)) {
        definition.fontId = reader.readU16();
    }
    if (definition.has(EditTextDefinition::kHasFontClass)) {
        definition.fontClass = readBoundedString(reader);
    }
    // One height follows when either font flag is set, so a field with both still reads a single
    // value.
    if (definition.has(EditTextDefinition::kHasFont) || definition.has(EditTextDefinition::kHasFontClass)) {
        definition.height = reader.readU16();
    }
    if (definition.has(EditTextDefinition::kHasTextColor)) {
        definition.textColor = reader.readRgba();
    }
    if (definition.has(EditTextDefinition::kHasMaxLength)) {
        definition.maxLength = reader.readU16();
    }
    if (definition.has(EditTextDefinition::kHasLayout)) {
        definition.align = reader.readU8();
        definition.leftMargin = reader.readU16();
        definition.rightMargin = reader.readU16();
        definition.indent = reader.readS16();
        definition.leading = reader.readS16();
    }
    // A read error stops here, before the strings; the definition keeps what was read with
    // complete false.
    if (reader.hasError()) {
        return definition;
    }
    // The variable name is read whatever the flags; a missing zero takes the rest of the body.
    definition.variableName = readBoundedString(reader);
    if (definition.has(EditTextDefinition::kHasText)) {
        if (reader.hasError()) {
            return definition;
        }
        definition.initialText = readBoundedString(reader);
    }
    // Complete only if no read failed anywhere along the path, the strings included.
    definition.complete = !reader.hasError();
    return definition;
}

EditTextDefaults editTextDefaults(const EditTextDefinition& definition, uint8_t movieVersion,
                                  const EditTextFontLookup* fonts) {
    EditTextDefaults defaults;
    const bool html = definition.has(EditTextDefinition::kHtml);
    // The layout fields shape the paragraph only from movie version 8; HTML fields and alignments
    // above 3 keep the default alignment while margins, indent and leading still apply.
    if (movieVersion >= 8 && definition.has(EditTextDefinition::kHasLayout)) {
        ParagraphFormat& paragraph = defaults.paragraph;
        if (!html && definition.align <= 3) {
            paragraph.align = static_cast<TextAlign>(definition.align);
        }
        paragraph.leftMargin = definition.leftMargin;
        paragraph.rightMargin = definition.rightMargin;
        paragraph.indent = definition.indent;
        paragraph.leading = definition.leading;
    }

    CharFormat& format = defaults.format;
    // The colour is copied even without kHasTextColor, so it is the definition's default opaque
    // black then.
    format.color = definition.textColor;
    const bool namesFont =
        definition.has(EditTextDefinition::kHasFont) || definition.has(EditTextDefinition::kHasFontClass);
    // With neither font flag, size and font name keep the CharFormat defaults.
    if (!namesFont) {
        return defaults;
    }
    format.setSizeTwips(definition.height);
    // Only a numeric font id can be looked up; a field naming just a font class gets its size but
    // no font name.
    const CharacterEntry* font = fonts != nullptr && definition.has(EditTextDefinition::kHasFont)
                                     ? fonts->findFont(definition.fontId)
                                     : nullptr;
    // A character of any other kind under that id is ignored.
    if (font == nullptr || font->kind != CharacterKind::Font) {
        return defaults;
    }
    if (font->tagCode == tag::DefineFont2 || font->tagCode == tag::DefineFont3) {
        format.fontName = font->fontName;
        if (!html) {
            // Bits 0x01 and 0x02 of the font flags give bold and italic; HTML fields leave these
            // styles untouched.
            format.setStyle(text_style::kBold, (font->flags & 0x01) != 0);
            format.setStyle(text_style::kItalic, (font->flags & 0x02) != 0);
        }
        format.setStyle(text_style::kFontFlag, (font->flags & 0x40) != 0);
    } else if (font->tagCode == tag::DefineFont && !font->fontInfo.empty()) {
        // The information body: id, name length, name, flags.
        TagReader info(font->fontInfo);
        // The id and the name are skipped to reach the flags byte; with a name length of 5 the
        // flags sit at offset 2 + 1 + 5 = 8.
        info.readU16();
        const uint8_t nameLength = info.readU8();
        info.skip(nameLength);
        const uint8_t infoFlags = info.readU8();
        // The name is taken even when the information body is short; styles are set only if every
        // read succeeded.
        format.fontName = font->fontName;
        if (!info.hasError()) {
            if (!html) {
                format.setStyle(text_style::kBold, (infoFlags & 0x02) != 0);
                format.setStyle(text_style::kItalic, (infoFlags & 0x04) != 0);
            }
            // Set when the upper four bits equal 2: flags 0x20 to 0x2F set it, 0x30 does not.
            format.setStyle(text_style::kFontFlag, (infoFlags >> 4) == 2);
        }
    }
    return defaults;
}

} // namespace vexel

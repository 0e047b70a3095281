// Reading static text records and drawing their glyphs.
#include "render/static_text.h"

#include <algorithm>

#include "movie/character_dictionary.h"
#include "movie/character_entry.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"
#include "render/font_definition.h"
#include "render/glyph_source.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"

namespace vexel {

namespace {

// Bits of a record's first byte that choose which optional fields follow it; a zero byte ends the
// records.
constexpr uint8_t kHasFont = 0x08;
constexpr uint8_t kHasColor = 0x04;
constexpr uint8_t kHasYOffset = 0x02;
constexpr uint8_t kHasXOffset = 0x01;
// Glyph and advance fields wider than this are rejected before any record is read.
constexpr uint8_t kMaxFieldBits = 32;

// The font a record names: only an embedded font of codes 10, 48 or 75 of the text's movie.
const EmbeddedFont* fontFor(const CharacterEntry& text, uint16_t id) {
    // A text with no owning movie has no dictionary to look the font up in.
    if (text.owner == nullptr) {
        return nullptr;
    }
    CharacterEntry* entry = text.owner->definitions().dictionary().lookupCharacter(id);
    // An imported entry is resolved to the character it imports before its kind is checked.
    if (entry != nullptr && entry->kind == CharacterKind::Imported) {
        entry = CharacterDictionary::resolveImports(entry);
    }
    // A missing entry, a non-font entry or a font with outlineFontContainer set gives null, and
    // that record's glyphs then draw nothing.
    if (entry == nullptr || entry->kind != CharacterKind::Font || entry->outlineFontContainer) {
        return nullptr;
    }
    return embeddedFontOf(entry);
}

// Reads the records, calling onRecord(state, recordSetsColor) for each record and
// onGlyph(state) for each glyph entry that is not skipped. Either returns WalkStep::Stop to end
// the walk. Returns false on malformed records.
template <typename OnRecord, typename OnGlyph>
bool walkRecords(const CharacterEntry& text, OnRecord onRecord, OnGlyph onGlyph) {
    const StaticTextHeader header = readStaticTextHeader(text);
    if (!header.valid) {
        return false;
    }
    if (header.glyphBits > kMaxFieldBits || header.advanceBits > kMaxFieldBits) {
        return false;
    }
    // DefineText2 colours carry alpha; DefineText colours are RGB.
    const bool colorsHaveAlpha = text.tagCode == tag::DefineText2;
    TagReader reader(text.data);
    reader.setPosition(header.recordsOffset);
    // One state serves the whole walk: font, colour, height and position carry over from record to
    // record until a record sets them again.
    StaticTextGlyph state;
    uint32_t recordIndex = 0;
    while (true) {
        const uint8_t flags = reader.readU8();
        if (reader.hasError()) {
            return false;
        }
        if (flags == 0) {
            return true;
        }
        // The fields follow in a fixed order: font id, colour, x, y, then height, which is present
        // only with a font.
        if ((flags & kHasFont) != 0) {
            state.fontId = reader.readU16();
            state.font = fontFor(text, state.fontId);
        }
        if ((flags & kHasColor) != 0) {
            state.color = colorsHaveAlpha ? reader.readRgba() : reader.readRgb();
            state.hasColor = true;
        }
        if ((flags & kHasXOffset) != 0) {
            state.x = reader.readS16();
        }
        if ((flags & kHasYOffset) != 0) {
            state.y = reader.readS16();
        }
        if ((flags & kHasFont) != 0) {
            state.height = reader.readU16();
        }
        // Up to 255 glyph entries follow in this record.
        const uint8_t glyphCount = reader.readU8();
        if (reader.hasError()) {
            return false;
        }
        state.record = recordIndex++;
        // onRecord sees the record's state before its glyphs; Stop ends the walk as a success, not
        // an error.
        if (onRecord(state, (flags & kHasColor) != 0) == WalkStep::Stop) {
            return true;
        }
        // Glyph entries are bit-packed from the next byte, each an unsigned index of glyphBits
        // followed by a signed advance of advanceBits.
        reader.startBits();
        for (uint32_t i = 0; i < glyphCount; ++i) {
            state.glyph = reader.readUnsignedBits(header.glyphBits);
            state.advance = reader.readSignedBits(header.advanceBits);
            if (reader.hasError()) {
                return false;
            }
            // An index past the font's glyph count is dropped along with its advance, so x does
            // not move; with no font every entry is kept.
            if (state.font != nullptr && state.glyph >= state.font->glyphCount()) {
                continue;
            }
            // The visitor sees x before this glyph's advance is added.
            if (onGlyph(state) == WalkStep::Stop) {
                return true;
            }
            // Saturating: a run of huge advances must not wrap around.
            const int64_t next = static_cast<int64_t>(state.x) + state.advance;
            // Example: x = INT32_MAX - 10 plus an advance of 100 is held at INT32_MAX.
            state.x = static_cast<int32_t>(std::clamp<int64_t>(next, INT32_MIN, INT32_MAX));
        }
        // The next record starts on a byte boundary after the bit-packed entries.
        reader.align();
    }
}

uint8_t clampChannel(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

Color transformColor(Color color, const ColorTransform& t) {
    if (t.isIdentity()) {
        return color;
    }
    auto apply = [](uint8_t channel, int16_t multiplier, int16_t addend) {
        // Multipliers are 8.8 fixed point with 256 as 1.0: channel 200 with multiplier 128 and
        // addend 10 gives 100 + 10 = 110, then clamped to 0..255.
        return clampChannel(((static_cast<int32_t>(channel) * multiplier) >> 8) + addend);
    };
    return Color::fromRgba(apply(color.red(), t.redMultiplier, t.redAddend),
                           apply(color.green(), t.greenMultiplier, t.greenAddend),
                           apply(color.blue(), t.blueMultiplier, t.blueAddend),
                           apply(color.alpha(), t.alphaMultiplier, t.alphaAddend));
}

} // namespace

StaticTextHeader readStaticTextHeader(const CharacterEntry& text) {
    StaticTextHeader header;
    // Any other kind or tag returns the default header, whose valid is false.
    if (text.kind != CharacterKind::StaticText ||
        (text.tagCode != tag::DefineText && text.tagCode != tag::DefineText2)) {
        return header;
    }
    TagReader reader(text.data);
    header.id = reader.readU16();
    header.bounds = reader.readRect();
    header.textMatrix = reader.readMatrix();
    header.glyphBits = reader.readU8();
    header.advanceBits = reader.readU8();
    // recordsOffset is the byte just after advanceBits, and the header is valid only if no field
    // read ran past the data's end.
    header.recordsOffset = reader.position();
    header.valid = !reader.hasError();
    return header;
}

bool walkStaticTextGlyphs(const CharacterEntry& text, const std::function<WalkStep(const StaticTextGlyph&)>& visit) {
    // The matrix comes from a separate header read; an invalid header makes walkRecords fail
    // before any glyph is visited.
    const Matrix textMatrix = readStaticTextHeader(text).textMatrix;
    return walkRecords(
        text, [](const StaticTextGlyph&, bool) { return WalkStep::Continue; },
        [&](const StaticTextGlyph& glyph) {
            // Glyphs of records without a font have nothing to show, but the callers of a walk
            // (bounds, hit tests, selection) still see their advance.
            StaticTextGlyph placed = glyph;
            placed.matrix = glyph.font != nullptr ? glyphMatrix(*glyph.font, glyph.height, glyph.x, glyph.y, textMatrix)
                                                  : Matrix{};
            return visit(placed);
        });
}

bool buildStaticTextEdges(const CharacterEntry& text, const ShapeBuildParams& params, ShapeEdges& out) {
    const StaticTextHeader header = readStaticTextHeader(text);
    if (!header.valid) {
        return false;
    }
    const Matrix textToDevice = concatMatrices(header.textMatrix, params.deviceMatrix);
    // Null until a record sets a colour, so glyphs before the first colour record are not drawn.
    FillStyle* current = nullptr;
    uint32_t order = 0;
    bool glyphsOk = true;
    out.edges().setCapacity(params.maxEdgeRecords);

    auto onRecord = [&](const StaticTextGlyph& state, bool setsColor) {
        // Only records that set a colour make a new style; records that change just the font or
        // position keep drawing with the current one.
        if (!setsColor) {
            return WalkStep::Continue;
        }
        FillStyle* style = out.addStyle();
        if (style == nullptr) {
            glyphsOk = false;
            return WalkStep::Stop;
        }
        // The instance's colour transform is applied before premultiplying, and transparency is
        // judged from the transformed alpha.
        const Color color = transformColor(state.color, params.colorTransform);
        style->kind = FillKind::Solid;
        style->color = WideColor::premultiplied(color);
        style->hasTransparency = color.alpha() < 255;
        style->fillOrder = order++;
        if (params.preparer != nullptr) {
            params.preparer->prepareForInstance(*style, params.deviceMatrix, nullptr);
        }
        current = style;
        return WalkStep::Continue;
    };
    auto onGlyph = [&](const StaticTextGlyph& state) {
        if (state.font == nullptr || current == nullptr) {
            return WalkStep::Continue;
        }
        // Each glyph gets a copy of the params whose device matrix places that glyph, leaving the
        // caller's params as they were.
        ShapeBuildParams glyphParams = params;
        glyphParams.deviceMatrix = glyphMatrix(*state.font, state.height, state.x, state.y, textToDevice);
        if (!state.font->appendGlyphEdges(state.glyph, glyphParams, *current, out)) {
            // A glyph outside its font's data ends the text.
            glyphsOk = false;
            return WalkStep::Stop;
        }
        return WalkStep::Continue;
    };
    const bool recordsOk = walkRecords(text, onRecord, onGlyph);
    // A walk stopped by onRecord or onGlyph still returns true, so glyphsOk carries those
    // failures.
    return recordsOk && glyphsOk;
}

} // namespace vexel

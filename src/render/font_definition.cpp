// Decoding embedded font definitions into glyph ranges, code tables and layout tables.
#include "render/font_definition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "movie/character_dictionary.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"

namespace vexel {

namespace {

// Em square of the glyph outlines in shape units: 1024 for codes 10 and 48, and 20480 (twenty
// times finer) for code 75, chosen in decode().
constexpr int32_t kSmallEm = 1024;
constexpr int32_t kLargeEm = 20480;

// A reader over a span, bounded by it.
TagReader readerOver(std::span<const uint8_t> bytes) {
    // Callers do a run of reads and then check hasError() once, rather than checking each read.
    return TagReader(bytes);
}

} // namespace

float halfToFloat(uint16_t bits) {
    const uint32_t sign = (bits >> 15) & 1U;
    const uint32_t exponent = (bits >> 10) & 0x1FU;
    const uint32_t mantissa = bits & 0x3FFU;
    float value = 0;
    if (exponent == 0) {
        // Exponent 0 is subnormal: the mantissa alone, scaled by 2^-24, so 0x0001 gives 2^-24 and
        // 0x0000 gives zero.
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa == 0 ? INFINITY : NAN;
    } else {
        // Normal values add the implicit leading bit. For example, 0x3C00 has exponent 15 and
        // mantissa 0, giving 0x400 × 2^(15-25) = 1024 × 2^-10 = 1.0.
        value = std::ldexp(static_cast<float>(mantissa | 0x400U), static_cast<int>(exponent) - 25);
    }
    return sign != 0 ? -value : value;
}

std::unique_ptr<EmbeddedFont> EmbeddedFont::decode(const CharacterEntry& entry) {
    // Only the three outline font codes are decoded here. Any other code, or an entry that is not
    // a font, gives null.
    if (entry.kind != CharacterKind::Font ||
        (entry.tagCode != tag::DefineFont && entry.tagCode != tag::DefineFont2 &&
         entry.tagCode != tag::DefineFont3)) {
        return nullptr;
    }
    // A failed allocation gives null instead of throwing.
    std::unique_ptr<EmbeddedFont> font(new (std::nothrow) EmbeddedFont());
    if (!font) {
        return nullptr;
    }
    font->m_tagCode = entry.tagCode;
    font->m_name = entry.fontName;
    font->m_emSize = entry.tagCode == tag::DefineFont3 ? kLargeEm : kSmallEm;
    bool wideCodes = false;

    // Code 10 stores no glyph count, so the count is taken from the offset table. Its first offset
    // points just past the table, so a first offset of 0x0010 means 8 two-byte entries and 8
    // glyphs.
    if (entry.tagCode == tag::DefineFont) {
        // id, then the offset table: the glyph count is the first offset / 2.
        font->m_hint = 1;
        const std::span<const uint8_t> glyphData = entry.data.size() >= 2 ? entry.data.subspan(2)
                                                                           : std::span<const uint8_t>{};
        font->m_glyphData = glyphData;
        uint32_t count = 0;
        if (glyphData.size() >= 2) {
            count = static_cast<uint32_t>(glyphData[0] | (glyphData[1] << 8)) / 2;
            // The count is clamped so that it never asks for more two-byte entries than the data
            // holds.
            count = std::min<uint32_t>(count, static_cast<uint32_t>(glyphData.size() / 2));
        }
        // Code 10 has no code table offset, so readOffsetTable() leaves this empty.
        std::optional<uint32_t> none;
        if (!font->readOffsetTable(glyphData, count, false, none)) {
            font->m_malformed = true;
        }
        // The code table comes with the first font information tag.
        if (!entry.fontInfo.empty()) {
            // Font information layout: font id, name length, name, flags byte, and for FontInfo2
            // one more byte before the codes.
            TagReader info = readerOver(entry.fontInfo);
            info.readU16();
            const uint8_t nameLength = info.readU8();
            info.skip(nameLength);
            const uint8_t infoFlags = info.readU8();
            if (entry.fontInfoCode == tag::FontInfo2) {
                info.readU8();
            }
            // A header that runs past the tag leaves the font without codes or style, but the
            // glyphs stay.
            if (!info.hasError()) {
                wideCodes = (infoFlags & kInfoWideCodes) != 0;
                // Style comes from bits 1-2 of the information flags, while codes 48 and 75 keep
                // it in bits 0-1 of their own flags.
                font->m_style = static_cast<uint8_t>((infoFlags >> 1) & 3);
                font->m_flags = infoFlags;
                font->readCodeTable(entry.fontInfo.subspan(static_cast<size_t>(info.position())), wideCodes);
            }
        }
    } else {
        // id, flags, language, name, glyph count, offset table (+ code table offset).
        TagReader reader = readerOver(entry.data);
        reader.readU16();
        const uint8_t flags = reader.readU8();
        reader.readU8();
        const uint8_t nameLength = reader.readU8();
        reader.skip(nameLength);
        const uint16_t count = reader.readU16();
        font->m_flags = flags;
        font->m_style = static_cast<uint8_t>(flags & (kBold | kItalic));
        wideCodes = (flags & kWideCodes) != 0;
        // With a truncated header nothing about the offset table can be located, so the font is
        // returned with no glyphs and marked malformed.
        if (reader.hasError()) {
            font->m_malformed = true;
            return font;
        }
        // Glyph offsets and the code table offset are relative to this span, which starts at the
        // offset table.
        const std::span<const uint8_t> glyphData = entry.data.subspan(static_cast<size_t>(reader.position()));
        font->m_glyphData = glyphData;
        std::optional<uint32_t> codeTableOffset;
        if (!font->readOffsetTable(glyphData, count, (flags & kWideOffsets) != 0, codeTableOffset)) {
            font->m_malformed = true;
        }
        // An offset past the data leaves every glyph without a code, and the font also gets no
        // layout.
        if (codeTableOffset && *codeTableOffset <= glyphData.size()) {
            const std::span<const uint8_t> codes = glyphData.subspan(*codeTableOffset);
            font->readCodeTable(codes, wideCodes);
            if ((flags & kHasLayout) != 0) {
                // The layout block follows the code table, which holds one code per glyph. If the
                // offset table did not fit, m_glyphs is empty and no code table offset was set, so
                // this branch is never reached.
                const uint64_t codeBytes = static_cast<uint64_t>(font->m_glyphs.size()) * (wideCodes ? 2 : 1);
                if (codeBytes <= codes.size()) {
                    font->readLayout(codes.subspan(static_cast<size_t>(codeBytes)), wideCodes);
                }
            }
        }
    }
    // Align zones are keyed by glyph code, so they are read only after the code table has filled
    // in the codes.
    if (!entry.fontAlignZones.empty()) {
        font->readAlignZones(entry.fontAlignZones);
    }
    return font;
}

// Reads `count` glyph offsets (and, for codes 48 and 75, the code table offset after them).
// Offsets are relative to the table's start. A glyph's outline runs to the next glyph's offset
// (or the code table, or the data's end). Entries outside the data or running backwards leave
// that glyph without an outline and make the font malformed.
bool EmbeddedFont::readOffsetTable(std::span<const uint8_t> table, uint32_t count, bool wideOffsets,
                                   std::optional<uint32_t>& codeTableOffset) {
    // Only codes 48 and 75 store a trailing code table offset after the glyph offsets.
    const bool hasCodeOffset = m_tagCode != tag::DefineFont;
    const uint64_t entrySize = wideOffsets ? 4 : 2;
    const uint64_t entries = static_cast<uint64_t>(count) + (hasCodeOffset ? 1 : 0);
    // This check bounds every read in the loop below and keeps the reserve proportional to the
    // data size.
    if (entries * entrySize > table.size()) {
        // The table itself runs past the data: no glyph can be trusted.
        return false;
    }
    std::vector<uint32_t> offsets;
    offsets.reserve(static_cast<size_t>(entries));
    TagReader reader = readerOver(table);
    for (uint64_t i = 0; i < entries; ++i) {
        offsets.push_back(wideOffsets ? reader.readU32() : reader.readU16());
    }
    const uint64_t size = table.size();
    uint64_t dataEnd = size;
    if (hasCodeOffset) {
        // The code table offset is reported even when it lies past the data. decode() checks it
        // again before using it.
        codeTableOffset = offsets.back();
        if (offsets.back() <= size) {
            dataEnd = offsets.back();
        }
    }
    // A code table offset past the data marks the font malformed but keeps the glyphs.
    bool ok = !hasCodeOffset || offsets.back() <= size;
    m_glyphs.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t start = offsets[i];
        const uint64_t end = i + 1 < count ? offsets[i + 1] : dataEnd;
        // An outline may not start inside the offset table, run backwards or pass the data. For
        // example, with 2 narrow glyphs and a code offset, the table is 6 bytes; offsets {6, 20,
        // 30} give glyphs [6,20) and [20,30), while a first offset of 4 rejects glyph 0. A
        // rejected glyph keeps start = end = 0, which appendGlyphEdges() reports as failure.
        if (start < entries * entrySize || start > end || end > size) {
            ok = false;
            continue;
        }
        m_glyphs[i].start = static_cast<uint32_t>(start);
        m_glyphs[i].end = static_cast<uint32_t>(end);
    }
    return ok;
}

void EmbeddedFont::readCodeTable(std::span<const uint8_t> codes, bool wideCodes) {
    const size_t width = wideCodes ? 2 : 1;
    // Only glyphs that have a full code entry get a code. Later glyphs keep nullopt.
    const size_t available = std::min<size_t>(m_glyphs.size(), codes.size() / width);
    m_codeToGlyph.reserve(available);
    for (size_t i = 0; i < available; ++i) {
        // Wide codes are little-endian.
        const uint32_t code = wideCodes ? static_cast<uint32_t>(codes[2 * i] | (codes[2 * i + 1] << 8)) : codes[i];
        m_glyphs[i].code = code;
        // The first glyph for a code wins.
        m_codeToGlyph.emplace(code, static_cast<uint32_t>(i));
    }
}

void EmbeddedFont::readLayout(std::span<const uint8_t> layout, bool wideCodes) {
    TagReader reader = readerOver(layout);
    m_metrics.ascent = reader.readU16();
    m_metrics.descent = reader.readU16();
    m_metrics.leading = reader.readS16();
    // If the header is truncated, the metrics are reset and hasLayout() stays false.
    if (reader.hasError()) {
        m_metrics = FontMetrics{};
        return;
    }
    // Layout counts as present once the header is read. Glyphs past a truncated advance table keep
    // advance 0.
    m_hasLayout = true;
    for (Glyph& glyph : m_glyphs) {
        const int16_t advance = reader.readS16();
        if (reader.hasError()) {
            return;
        }
        glyph.advance = advance;
    }
    // The reservation is capped by the bytes left, so a large glyph count does not reserve more
    // than the tag supplies.
    m_bounds.reserve(std::min<size_t>(m_glyphs.size(), static_cast<size_t>(reader.remaining())));
    for (size_t i = 0; i < m_glyphs.size(); ++i) {
        const Rect bounds = reader.readRect();
        if (reader.hasError()) {
            return;
        }
        // A truncated bounds table leaves m_bounds shorter than m_glyphs, and glyphBounds() gives
        // nullopt for the remaining glyphs.
        m_bounds.push_back(bounds);
    }
    const uint16_t kerningCount = reader.readU16();
    const int32_t recordSize = wideCodes ? 6 : 4;
    // Records are 4 bytes (narrow codes) or 6 bytes (wide codes). The loop stops when the declared
    // count is reached or a full record no longer fits.
    for (uint32_t i = 0; i < kerningCount && reader.remaining() >= recordSize; ++i) {
        const uint32_t first = wideCodes ? reader.readU16() : reader.readU8();
        const uint32_t second = wideCodes ? reader.readU16() : reader.readU8();
        const int16_t adjustment = reader.readS16();
        // The key puts the first code in the high 16 bits, so 'A' (0x41) then 'V' (0x56) gives
        // 0x00410056. A repeated pair keeps its last adjustment.
        m_kerning.insert_or_assign((first << 16) | second, adjustment);
    }
}

void EmbeddedFont::readAlignZones(std::span<const uint8_t> body) {
    TagReader reader = readerOver(body);
    reader.readU16();
    const uint8_t hintByte = reader.readU8();
    if (reader.hasError()) {
        return;
    }
    // The hint is the top two bits of the byte after the font id.
    m_hint = static_cast<uint8_t>(hintByte >> 6);
    std::unordered_map<uint32_t, AlignZone> zones;
    // There is one zone record per glyph, read in glyph order.
    for (const Glyph& glyph : m_glyphs) {
        const uint8_t zoneCount = reader.readU8();
        AlignZone zone;
        if (zoneCount >= 2) {
            zone.first = halfToFloat(reader.readU16());
            zone.second = halfToFloat(reader.readU16());
            // Each zone entry beyond the first two takes 4 bytes (two half values) and is skipped.
            reader.skip((zoneCount - 2) * 4);
        }
        zone.mask = reader.readU8();
        if (reader.hasError()) {
            // A table that runs past the tag is discarded whole.
            return;
        }
        // A glyph without a code has its record consumed but not stored, since zones are looked up
        // by code.
        if (glyph.code) {
            zones.insert_or_assign(*glyph.code, zone);
        }
    }
    // The zones replace m_zones only after the whole table has been read, so a truncated table
    // leaves any earlier zones unchanged.
    m_zones = std::move(zones);
}

std::optional<uint32_t> EmbeddedFont::glyphForCode(uint32_t code) const {
    const auto found = m_codeToGlyph.find(code);
    if (found == m_codeToGlyph.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<uint32_t> EmbeddedFont::codeForGlyph(uint32_t glyph) const {
    return glyph < m_glyphs.size() ? m_glyphs[glyph].code : std::nullopt;
}

int32_t EmbeddedFont::advance(uint32_t glyph) const {
    return glyph < m_glyphs.size() ? m_glyphs[glyph].advance : 0;
}

int32_t EmbeddedFont::kerning(uint32_t firstCode, uint32_t secondCode) const {
    // Keys hold two 16-bit codes, so larger codes can never have a kerning record.
    if (m_kerning.empty() || firstCode > 0xFFFF || secondCode > 0xFFFF) {
        return 0;
    }
    const auto found = m_kerning.find((firstCode << 16) | secondCode);
    return found != m_kerning.end() ? found->second : 0;
}

std::span<const uint8_t> EmbeddedFont::glyphOutline(uint32_t glyph) const {
    if (glyph >= m_glyphs.size()) {
        return {};
    }
    const Glyph& g = m_glyphs[glyph];
    // A rejected glyph has start = end = 0 and gives an empty span.
    return m_glyphData.subspan(g.start, g.end - g.start);
}

std::optional<Rect> EmbeddedFont::glyphBounds(uint32_t glyph) const {
    return glyph < m_bounds.size() ? m_bounds[glyph] : std::nullopt;
}

bool EmbeddedFont::appendGlyphEdges(uint32_t glyph, const ShapeBuildParams& params, FillStyle& fill,
                                    ShapeEdges& out) const {
    if (glyph >= m_glyphs.size()) {
        return false;
    }
    const Glyph& g = m_glyphs[glyph];
    // An empty glyph whose offsets were accepted (start = end, not 0) counts as success. The {0,0}
    // of a rejected glyph counts as failure.
    if (g.end <= g.start) {
        // No outline: an empty glyph (a space) when its offsets were fine, else malformed.
        return g.start != 0 || g.end != 0;
    }
    ShapeBuildParams glyphParams = params;
    // Glyph outlines have no style arrays of their own. Every edge takes the given fill, is filled
    // with non-zero winding, and drops line styles, stroking and the scaling grid.
    glyphParams.styleArrays = StyleArrays::Absent;
    glyphParams.glyphFill = &fill;
    glyphParams.nonZeroWinding = true;
    glyphParams.lines = LineHandling::Ignore;
    glyphParams.stroker = nullptr;
    glyphParams.scalingGrid = nullptr;
    // The outline bytes are parsed as DefineShape shape records.
    ShapeParser parser(m_glyphData.subspan(g.start, g.end - g.start), tag::DefineShape, glyphParams, out);
    return parser.build();
}

const EmbeddedFont* embeddedFontOf(CharacterEntry* entry) {
    if (entry != nullptr && entry->kind == CharacterKind::Imported) {
        // An imported entry is replaced by the entry it resolves to before the kind check.
        entry = CharacterDictionary::resolveImports(entry);
    }
    if (entry == nullptr || entry->kind != CharacterKind::Font) {
        return nullptr;
    }
    if (entry->decoded) {
        // The decoded slot may hold another decoded type, in which case dynamic_cast gives null.
        return dynamic_cast<const EmbeddedFont*>(entry->decoded.get());
    }
    std::unique_ptr<EmbeddedFont> font = EmbeddedFont::decode(*entry);
    // A null result is not cached, so each later call on such an entry tries to decode again.
    if (!font) {
        return nullptr;
    }
    const EmbeddedFont* result = font.get();
    // The entry takes ownership. The returned pointer stays valid as long as the entry keeps its
    // decoded object.
    entry->decoded = std::move(font);
    return result;
}

} // namespace vexel

// EmbeddedFont: a font defined in a movie (codes 10, 48 and 75, with the font information of
// codes 13 and 62 and the align zones of code 73), decoded from its dictionary entry on first
// use and kept in the entry's `decoded` slot.
//
// The tag bytes are hostile. Decoding checks the glyph offset table once (entries inside the
// glyph data and non-decreasing; each glyph's outline ends where the next one starts) and
// keeps what the rest of the tables give before they run out: a code table shorter than the
// glyph count leaves the later glyphs without codes, advances, bounds and kerning records past
// the tag's end are simply absent. A font whose offset table is unusable keeps no glyphs and
// reports it through isMalformed().
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/rect.h"
#include "movie/character_entry.h"
#include "movie/tag_table.h"
#include "render/glyph_source.h"

namespace vexel {

// One align-zone entry of code 73: two zone values and the mask byte.
struct AlignZone {
    float first = 0;
    float second = 0;
    uint8_t mask = 0;
};

class EmbeddedFont final : public GlyphSource, public DecodedCharacter {
public:
    // Flag bits of codes 48 and 75.
    static constexpr uint8_t kHasLayout = 0x80;
    static constexpr uint8_t kShiftJis = 0x40;
    static constexpr uint8_t kSmallText = 0x20;
    static constexpr uint8_t kAnsi = 0x10;
    static constexpr uint8_t kWideOffsets = 0x08;
    static constexpr uint8_t kWideCodes = 0x04;
    static constexpr uint8_t kItalic = 0x02;
    static constexpr uint8_t kBold = 0x01;
    // Flag bit of the font information tags: 16-bit codes.
    static constexpr uint8_t kInfoWideCodes = 0x01;

    // Fonts with more glyphs than this are refused (the count field is 16-bit anyway; tag-10
    // fonts derive theirs from the offset table).
    static constexpr uint32_t kMaxGlyphs = 65535;

    // Decodes a font entry (kind Font, codes 10, 48 or 75). Code-91 fonts and other kinds give
    // null. The result is never null for those codes: a malformed font decodes to one with no
    // glyphs.
    static std::unique_ptr<EmbeddedFont> decode(const CharacterEntry& entry);

    // GlyphSource.
    int32_t emSize() const override { return m_emSize; }
    const std::string& name() const override { return m_name; }
    uint8_t style() const override { return m_style; }
    bool isEmbedded() const override { return true; }
    uint32_t glyphCount() const override { return static_cast<uint32_t>(m_glyphs.size()); }
    std::optional<uint32_t> glyphForCode(uint32_t code) const override;
    std::optional<uint32_t> codeForGlyph(uint32_t glyph) const override;
    bool hasLayout() const override { return m_hasLayout; }
    int32_t advance(uint32_t glyph) const override;
    FontMetrics metrics() const override { return m_metrics; }
    int32_t kerning(uint32_t firstCode, uint32_t secondCode) const override;
    bool appendGlyphEdges(uint32_t glyph, const ShapeBuildParams& params, FillStyle& fill,
                          ShapeEdges& out) const override;

    uint16_t tagCode() const { return m_tagCode; }
    uint8_t flags() const { return m_flags; }
    // True when the definition's glyph offset table or glyph data were unusable.
    bool isMalformed() const { return m_malformed; }
    // Whether the font declares its glyph count (codes 48 and 75; code-10 fonts record none).
    bool knowsGlyphCount() const { return m_tagCode != tag::DefineFont; }
    // The outline bytes of a glyph (shape records without style arrays), empty when out of range.
    std::span<const uint8_t> glyphOutline(uint32_t glyph) const;
    // Per-glyph bounds of the layout block (nullopt when absent for that glyph).
    std::optional<Rect> glyphBounds(uint32_t glyph) const;
    size_t kerningCount() const { return m_kerning.size(); }
    // 0, 1 or 2: the anti-aliasing table hint (1 for code-10 fonts until align zones say otherwise).
    uint8_t antialiasHint() const { return m_hint; }
    const std::unordered_map<uint32_t, AlignZone>& alignZones() const { return m_zones; }

private:
    EmbeddedFont() = default;
    bool readOffsetTable(std::span<const uint8_t> table, uint32_t count, bool wideOffsets,
                         std::optional<uint32_t>& codeTableOffset);
    void readCodeTable(std::span<const uint8_t> codes, bool wideCodes);
    void readLayout(std::span<const uint8_t> layout, bool wideCodes);
    void readAlignZones(std::span<const uint8_t> body);

    struct Glyph {
        uint32_t start = 0;
        uint32_t end = 0;
        int32_t advance = 0;
        std::optional<uint32_t> code;
    };

    std::span<const uint8_t> m_glyphData;
    std::vector<Glyph> m_glyphs;
    std::vector<std::optional<Rect>> m_bounds;
    std::unordered_map<uint32_t, uint32_t> m_codeToGlyph;
    std::unordered_map<uint32_t, int16_t> m_kerning;
    std::unordered_map<uint32_t, AlignZone> m_zones;
    std::string m_name;
    FontMetrics m_metrics;
    int32_t m_emSize = 1024;
    uint16_t m_tagCode = 0;
    uint8_t m_flags = 0;
    uint8_t m_style = 0;
    uint8_t m_hint = 0;
    bool m_hasLayout = false;
    bool m_malformed = false;
};

// The decoded font of a font entry (imports resolved), decoding it on first use; null for
// entries that are not fonts of codes 10, 48 or 75.
const EmbeddedFont* embeddedFontOf(CharacterEntry* entry);

// Converts an IEEE half-precision value (as code 73 stores zone values).
float halfToFloat(uint16_t bits);

} // namespace vexel

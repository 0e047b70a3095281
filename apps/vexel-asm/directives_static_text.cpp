// Directives for static text (tags 11 and 33): a `text ... end` block of text records. `font`,
// `color` and `at` lines change the state the next record carries; each `glyphs` or `string`
// line writes records with that state and its glyph entries. `string` maps its characters
// through the code table of a font assembled earlier in the source and takes the advances
// (with kerning) the source gave the font, scaled to the height. The glyph and advance field
// widths are the smallest that hold every entry; the bounds are measured from the glyphs'
// bounds unless given.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/matrix.h"
#include "base/text.h"
#include "movie/tag_table.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembled_fonts.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {
namespace {

// These flags make up the first byte of each text record: the record-type bit, plus one bit per
// optional field that follows it.
constexpr uint8_t kRecordType = 0x80;
constexpr uint8_t kHasFont = 0x08;
constexpr uint8_t kHasColor = 0x04;
constexpr uint8_t kHasYOffset = 0x02;
constexpr uint8_t kHasXOffset = 0x01;
// The glyph count is written as one byte, so longer runs are split over several records.
constexpr size_t kMaxGlyphsPerRecord = 255;

// Each entry holds a glyph index into the font and the pen advance after it. Both are written with
// the bit widths chosen in end.
struct GlyphEntry {
    uint32_t glyph = 0;
    int32_t advance = 0;
};

// Only fields whose flag bits are set are written. A fresh record has only kRecordType set, so it
// changes no state.
struct TextRecord {
    uint8_t flags = kRecordType;
    uint16_t fontId = 0;
    Color color;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t height = 0;
    std::vector<GlyphEntry> glyphs;
};

class TextBlock : public Block {
public:
    // staticText sets these from the header line before the block is pushed. A requestedTag of 0
    // means the tag is chosen by alpha.
    uint16_t id = 0;
    uint16_t requestedTag = 0;
    Matrix matrix;
    // When set, these bounds are written instead of the measured ones.
    std::optional<Rect> bounds;

    std::string_view name() const override { return "text"; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        Arguments args(context, statement);
        const Token& head = statement.tokens[0];
        bool ok = false;
        // A font line updates both the pending record and the running font and height. The running
        // values drive string mapping and measurement and persist after the pending state is
        // written.
        if (head.isWord("font")) {
            auto fontId = args.integer("a font id", 1, 65535);
            auto height = fontId ? args.twips("a text height", 0, 65535) : std::nullopt;
            ok = height && args.finish();
            if (ok) {
                m_pending.flags |= kHasFont;
                m_pending.fontId = static_cast<uint16_t>(*fontId);
                m_pending.height = static_cast<uint16_t>(*height);
                m_fontId = m_pending.fontId;
                m_height = m_pending.height;
            }
        } else if (head.isWord("color")) {
            auto color = args.color("a text colour", ColorForm::Rgba);
            ok = color && args.finish();
            if (ok) {
                m_pending.flags |= kHasColor;
                m_pending.color = *color;
                // Once any colour has alpha below 255, m_alpha stays set and the whole text needs
                // tag 33.
                m_alpha = m_alpha || color->alpha() < 255;
            }
        } else if (head.isWord("at")) {
            // Offsets are limited to the signed 16-bit range because end writes them with
            // writeS16.
            auto x = args.twips("an x offset", -32768, 32767);
            auto y = x ? args.twips("a y offset", -32768, 32767) : std::nullopt;
            ok = y && args.finish();
            if (ok) {
                // Both offsets are always set together, and the running pen moves to them, so
                // later advances add on from X.
                m_pending.flags |= kHasXOffset | kHasYOffset;
                m_pending.x = *x;
                m_pending.y = *y;
                m_x = *x;
                m_y = *y;
            }
        } else if (head.isWord("glyphs")) {
            ok = explicitGlyphs(args);
        } else if (head.isWord("string")) {
            ok = mappedString(context, args);
        } else {
            return LineResult::NotHandled;
        }
        return ok ? LineResult::Handled : LineResult::Failed;
    }

    bool end(AssemblyContext& context) override;

private:
    // Each entry is GLYPH ':' ADVANCE. A line with no entries still writes one record carrying the
    // pending state.
    bool explicitGlyphs(Arguments& args) {
        std::vector<GlyphEntry> entries;
        while (!args.atEnd()) {
            auto glyph = args.integer("a glyph index", 0, 0xFFFFFFFF);
            if (!glyph) {
                return false;
            }
            if (!args.takePunctuation(':')) {
                return args.expected("':' and an advance after the glyph index");
            }
            auto advance = args.twips("an advance");
            if (!advance) {
                return false;
            }
            entries.push_back(GlyphEntry{static_cast<uint32_t>(*glyph), *advance});
        }
        addEntries(std::move(entries));
        return true;
    }

    bool mappedString(AssemblyContext& context, Arguments& args) {
        auto text = args.string("the text");
        if (!text || !args.finish()) {
            return false;
        }
        // The font is looked up by the id from the last font line. Only fonts already recorded in
        // AssembledFonts at this point are found.
        const auto& fonts = context.state<AssembledFonts>().fonts;
        const auto found = fonts.find(m_fontId);
        if (m_fontId == 0 || found == fonts.end()) {
            return args.error("a string needs a font assembled earlier in this source ('font ID HEIGHT')");
        }
        const AssembledFont& font = found->second;
        if (!font.advancesKnown) {
            return args.error("font " + std::to_string(m_fontId) + " has no advances; use 'glyphs'");
        }
        std::vector<GlyphEntry> entries;
        std::optional<uint32_t> previous;
        // Font units scale to the text height. For example, height 240 on an em of 1024 gives
        // 0.234375, so an advance of 512 becomes 120.
        const double scale = static_cast<double>(m_height) / font.em;
        // Characters are decoded one at a time. A zero length means invalid UTF-8 and aborts the
        // line without adding any entries.
        for (size_t at = 0; at < text->size();) {
            const Utf8Character character = decodeUtf8(std::string_view(*text).substr(at));
            if (character.length == 0) {
                return args.error("the text is not valid UTF-8");
            }
            at += character.length;
            const auto glyph = font.codeToGlyph.find(character.codePoint);
            if (glyph == font.codeToGlyph.end()) {
                return args.error("font " + std::to_string(m_fontId) + " has no glyph for U+" +
                                  std::to_string(character.codePoint));
            }
            // Kerning is keyed by the previous and current code points and added to the previous
            // glyph's advance, which changes the gap between the pair. The first character has no
            // previous one.
            if (previous && !entries.empty()) {
                const auto kern = font.kerning.find((*previous << 16) | character.codePoint);
                if (kern != font.kerning.end()) {
                    entries.back().advance += static_cast<int32_t>(std::lround(kern->second * scale));
                }
            }
            // Each advance is rounded on its own, so rounding differences can add up along a long
            // string.
            entries.push_back(GlyphEntry{glyph->second,
                                         static_cast<int32_t>(std::lround(font.advances[glyph->second] * scale))});
            previous = character.codePoint;
        }
        addEntries(std::move(entries));
        return true;
    }

    // Writes the entries as one record with the pending state (more when over 255 glyphs), and
    // follows the pen for the bounds.
    void addEntries(std::vector<GlyphEntry> entries) {
        // A do-while is used so an empty entry list still emits one record. For example, 600
        // entries give records of 255, 255 and 90 glyphs. Only the first carries the pending
        // state, because m_pending is reset after each copy.
        size_t start = 0;
        do {
            TextRecord record = m_pending;
            m_pending = TextRecord{};
            const size_t end = std::min(entries.size(), start + kMaxGlyphsPerRecord);
            record.glyphs.assign(entries.begin() + static_cast<ptrdiff_t>(start),
                                 entries.begin() + static_cast<ptrdiff_t>(end));
            for (const GlyphEntry& entry : record.glyphs) {
                // Placed glyphs take the running font, height and pen. m_x moves by each advance
                // while m_y stays put until the next 'at' line.
                m_placed.push_back(Placed{m_fontId, m_height, m_x, m_y, entry.glyph});
                m_x += entry.advance;
            }
            m_records.push_back(std::move(record));
            start = end;
        } while (start < entries.size());
    }

    // A glyph as it is measured: its font, height, pen position and index.
    struct Placed {
        uint16_t fontId;
        uint16_t height;
        int32_t x;
        int32_t y;
        uint32_t glyph;
    };

    Rect measure(AssemblyContext& context) const;

    // m_pending holds state changes not yet written. The m_ values below hold the current state
    // across records.
    TextRecord m_pending;
    std::vector<TextRecord> m_records;
    std::vector<Placed> m_placed;
    uint16_t m_fontId = 0;
    uint16_t m_height = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    bool m_alpha = false;
};

// The glyphs' bounds (from their fonts, scaled and placed), mapped by the text matrix; glyphs of
// fonts not assembled here count as their pen position and height.
Rect TextBlock::measure(AssemblyContext& context) const {
    const auto& fonts = context.state<AssembledFonts>().fonts;
    // The edges start inverted so the first included point sets all four. If no point is included,
    // minX stays above maxX.
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    auto include = [&](double x, double y) {
        double mx = 0, my = 0;
        // Each point is mapped through the text matrix before it widens the box, so the bounds are
        // in the text's transformed space.
        matrix.transform(x, y, mx, my);
        minX = std::min(minX, mx);
        maxX = std::max(maxX, mx);
        minY = std::min(minY, my);
        maxY = std::max(maxY, my);
    };
    for (const Placed& placed : m_placed) {
        const auto found = fonts.find(placed.fontId);
        // The glyph index is checked against the font's bounds list before the lookup.
        if (found != fonts.end() && placed.glyph < found->second.bounds.size()) {
            const Rect& glyph = found->second.bounds[placed.glyph];
            if (glyph.isEmpty()) {
                continue;
            }
            const double scale = static_cast<double>(placed.height) / found->second.em;
            // All four corners are included because the matrix may rotate or skew the box.
            include(placed.x + glyph.xmin * scale, placed.y + glyph.ymin * scale);
            include(placed.x + glyph.xmax * scale, placed.y + glyph.ymin * scale);
            include(placed.x + glyph.xmin * scale, placed.y + glyph.ymax * scale);
            include(placed.x + glyph.xmax * scale, placed.y + glyph.ymax * scale);
        } else {
            // Without font data, a glyph counts as the vertical segment from y - height to y at
            // its pen x.
            include(placed.x, placed.y - placed.height);
            include(placed.x, placed.y);
        }
    }
    // No point contributed, so the bounds are an all-zero rectangle.
    if (minX > maxX) {
        return Rect::fromEdges(0, 0, 0, 0);
    }
    // Edges are rounded outward with floor and ceil, then limited to ±1e9 so the int32 casts stay
    // in range.
    auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(v, -1.0e9, 1.0e9)); };
    return Rect::fromEdges(clamp(std::floor(minX)), clamp(std::ceil(maxX)), clamp(std::floor(minY)),
                           clamp(std::ceil(maxY)));
}

bool TextBlock::end(AssemblyContext& context) {
    uint16_t code = requestedTag;
    if (code == 0) {
        // Alpha picks tag 33 and otherwise tag 11. A requested tag 33 without alpha is kept as is.
        code = m_alpha ? tag::DefineText2 : tag::DefineText;
    }
    if (code == tag::DefineText && m_alpha) {
        return context.error("text: tag 11 cannot hold colours with alpha (use tag 33)");
    }
    // Both widths start at 1 and grow to hold the largest entry across all records. For example, a
    // glyph index of 300 needs 9 unsigned bits.
    int glyphBits = 1;
    int advanceBits = 1;
    for (const TextRecord& record : m_records) {
        for (const GlyphEntry& entry : record.glyphs) {
            glyphBits = std::max(glyphBits, MovieWriter::unsignedBitsNeeded(entry.glyph));
            advanceBits = std::max(advanceBits, MovieWriter::signedBitsNeeded(entry.advance));
        }
    }
    MovieWriter& out = context.timeline().writer();
    out.beginTag(code);
    out.writeU16(id);
    // Explicit bounds from the header replace the measurement. Note that value_or evaluates
    // measure in either case.
    out.writeRect(bounds.value_or(measure(context)));
    out.writeMatrix(matrix);
    // Each width fits one byte and applies to every glyph entry in every record.
    out.writeU8(static_cast<uint8_t>(glyphBits));
    out.writeU8(static_cast<uint8_t>(advanceBits));
    for (const TextRecord& record : m_records) {
        // Fields follow the flag byte in this order: font id, colour, x, y, height. The height is
        // written only with the font flag.
        out.writeU8(record.flags);
        if ((record.flags & kHasFont) != 0) {
            out.writeU16(record.fontId);
        }
        if ((record.flags & kHasColor) != 0) {
            // Tag 33 writes four colour bytes and tag 11 writes three.
            code == tag::DefineText2 ? out.writeRgba(record.color) : out.writeRgb(record.color);
        }
        if ((record.flags & kHasXOffset) != 0) {
            out.writeS16(static_cast<int16_t>(record.x));
        }
        if ((record.flags & kHasYOffset) != 0) {
            out.writeS16(static_cast<int16_t>(record.y));
        }
        if ((record.flags & kHasFont) != 0) {
            out.writeU16(record.height);
        }
        // The count is at most 255 because addEntries splits longer runs.
        out.writeU8(static_cast<uint8_t>(record.glyphs.size()));
        for (const GlyphEntry& entry : record.glyphs) {
            out.writeUnsignedBits(entry.glyph, glyphBits);
            out.writeSignedBits(entry.advance, advanceBits);
        }
        // Each record's bit-packed entries are padded to a byte boundary before the next record's
        // flag byte.
        out.flushBits();
    }
    // A zero byte ends the record list.
    out.writeU8(0);
    out.endTag();
    return true;
}

// text ID [tag 11|33] [matrix A B C D TX TY] [bounds X Y W H] ... end
bool staticText(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    if (!id) {
        return false;
    }
    auto block = std::make_unique<TextBlock>();
    block->id = static_cast<uint16_t>(*id);
    while (!args.atEnd()) {
        if (args.takeOption("tag")) {
            auto code = args.integer("a text tag (11 or 33)", 11, 33);
            // The range check runs first, so values between 11 and 33 other than those two get the
            // specific message. A failed read returns false without another message.
            if (!code || (*code != tag::DefineText && *code != tag::DefineText2)) {
                return code ? args.error("the static text tags are 11 and 33") : false;
            }
            block->requestedTag = static_cast<uint16_t>(*code);
        } else if (args.takeOption("matrix")) {
            double terms[4];
            for (double& term : terms) {
                // Terms are stored as 16.16 fixed point, so 1.5 becomes 98304. The ±32768 range
                // keeps each product within int32; for example, 32767 × 65536 = 2147418112.
                auto value = args.decimal("a matrix term", -32768, 32767);
                if (!value) {
                    return false;
                }
                term = *value;
            }
            auto tx = args.twips("a matrix x translation");
            auto ty = tx ? args.twips("a matrix y translation") : std::nullopt;
            if (!ty) {
                return false;
            }
            block->matrix = Matrix::fromFixed(
                static_cast<int32_t>(std::lround(terms[0] * 65536)), static_cast<int32_t>(std::lround(terms[1] * 65536)),
                static_cast<int32_t>(std::lround(terms[2] * 65536)), static_cast<int32_t>(std::lround(terms[3] * 65536)),
                *tx, *ty);
        } else if (args.takeOption("bounds")) {
            auto x = args.twips("a bounds x");
            auto y = x ? args.twips("a bounds y") : std::nullopt;
            auto w = y ? args.twips("a bounds width", 0) : std::nullopt;
            auto h = w ? args.twips("a bounds height", 0) : std::nullopt;
            if (!h) {
                return false;
            }
            // The origin and size are converted to edges, so 'bounds 0 0 200 100' gives xmin 0,
            // xmax 200, ymin 0 and ymax 100 as read by args.twips.
            block->bounds = Rect::fromEdges(*x, *x + *w, *y, *y + *h);
        } else {
            return args.expected("'tag', 'matrix' or 'bounds'");
        }
    }
    // The id is defined only after every option parses. The block then receives the following
    // lines until 'end'.
    if (!context.defineCharacter(static_cast<uint32_t>(*id), "text")) {
        return false;
    }
    context.pushBlock(std::move(block));
    return true;
}

} // namespace

void registerStaticTextDirectives(DirectiveRegistry& registry) {
    registry.add("text", DirectivePlace::Timeline,
                 "text ID [tag 11|33] [matrix A B C D TX TY] [bounds X Y W H] ... end  (lines: font ID HEIGHT, "
                 "color #RRGGBB[AA], at X Y, glyphs G:ADVANCE ..., string \"TEXT\")",
                 staticText);
}

} // namespace vexel::assembler

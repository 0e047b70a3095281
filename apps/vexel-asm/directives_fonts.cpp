// Directives for embedded fonts (tags 10 with 13 or 62, 48 and 75) and static text (tags 11
// and 33). A `font ... end` block collects glyphs, converted from a TrueType or OpenType file
// through FreeType (`ttf`) or written by hand with the shape path syntax in font units; at `end`
// the font tag is written with its offset table, code table and (tags 48 and 75) layout block.
// What `text` (directives_static_text.cpp) needs of each font is kept in AssembledFonts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "movie/tag_table.h"
#include "render/device_font.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembled_fonts.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"
#include "vexel-asm/shape_records.h"

namespace vexel::assembler {
namespace {

// Bits of the flags byte in tags 48 and 75. Bold and italic share their positions with `style`,
// which is ORed in unchanged; the info tag remaps them.
constexpr uint8_t kLayoutFlag = 0x80;
constexpr uint8_t kWideOffsetsFlag = 0x08;
constexpr uint8_t kWideCodesFlag = 0x04;
constexpr uint8_t kItalicFlag = 0x02;
constexpr uint8_t kBoldFlag = 0x01;
// The glyph count is written as a 16-bit value, which sets this limit.
constexpr uint32_t kMaxGlyphs = 65535;
// Range allowed for hand-written coordinates in font units. These are not twips and are checked
// only against this bound.
constexpr int32_t kMaxFontCoordinate = 1 << 20;

// A glyph as collected. `advance` is in font units, and `start` holds the point of the latest
// `move` so that `close` can return to it.
struct GlyphSpec {
    uint32_t code = 0;
    int32_t advance = 0;
    std::vector<PathCommand> path;
    PathPoint start;
};

// The public fields are set by the `font` directive before the block is pushed. The private
// members are filled by the block's own lines and read by `end`.
class FontBlock : public Block {
public:
    uint16_t id = 0;
    uint16_t code = tag::DefineFont2;
    uint16_t infoCode = tag::FontInfo;
    std::string fontName;
    uint8_t style = 0;
    // Forces 16-bit character codes even when every code fits in a byte.
    bool wide = false;
    // Cleared by `nolayout`, which leaves the ascent, advances, bounds and kerning block out of
    // tags 48 and 75.
    bool layout = true;
    // Optional so that `ttf` fills in only the metrics that no earlier line has set.
    std::optional<int32_t> ascent, descent, leading;

    std::string_view name() const override { return "font"; }

    // The em square that all glyph coordinates, advances and metrics use: 20480 for tag 75, and
    // 1024 for tags 10 and 48.
    int32_t em() const { return code == tag::DefineFont3 ? 20480 : 1024; }

    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        Arguments args(context, statement);
        const Token& head = statement.tokens[0];
        bool ok = false;
        if (head.isWord("ttf")) {
            ok = convertFile(context, args);
        } else if (head.isWord("glyph")) {
            ok = startGlyph(args);
        } else if (head.isWord("move") || head.isWord("line") || head.isWord("curve") || head.isWord("close")) {
            ok = pathLine(args, head);
        } else if (head.isWord("ascent") || head.isWord("descent") || head.isWord("leading")) {
            // The range allows both signed and unsigned 16-bit values. Ascent and descent are
            // later written as U16 and leading as S16.
            auto value = args.integer("a metric in font units", -32768, 65535);
            ok = value && args.finish();
            if (ok) {
                (head.isWord("ascent") ? ascent : head.isWord("descent") ? descent : leading) =
                    static_cast<int32_t>(*value);
            }
        } else if (head.isWord("kern")) {
            auto first = readCode(args);
            auto second = first ? readCode(args) : std::nullopt;
            auto value = second ? args.integer("a kerning adjustment", -32768, 32767) : std::nullopt;
            ok = value && args.finish();
            if (ok) {
                // The key packs the first code into the high 16 bits and the second into the low
                // 16 bits. Repeating a pair overwrites its adjustment.
                m_kerning[(*first << 16) | *second] = static_cast<int32_t>(*value);
            }
        } else {
            return LineResult::NotHandled;
        }
        return ok ? LineResult::Handled : LineResult::Failed;
    }

    bool end(AssemblyContext& context) override;

private:
    // A character code: a number, or a string of one character.
    std::optional<uint32_t> readCode(Arguments& args) {
        // A string must hold exactly one UTF-8 character. For example, "é" decodes with length 2,
        // which equals the string's 2 bytes, so it is accepted; "ab" decodes with length 1 against
        // 2 bytes and is rejected.
        if (args.peek() && args.peek()->kind == TokenKind::String) {
            const std::string text = *args.string("a character");
            const Utf8Character character = text.empty() ? Utf8Character{} : decodeUtf8(text);
            if (character.length == 0 || character.length != text.size()) {
                args.error("expected one character in the string");
                return std::nullopt;
            }
            return character.codePoint;
        }
        auto value = args.integer("a character code", 0, 65535);
        return value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
    }

    // Opens a new glyph; the `move`, `line`, `curve` and `close` lines that follow add to it. An
    // explicit advance marks the advances as known for `end`.
    bool startGlyph(Arguments& args) {
        auto glyphCode = readCode(args);
        if (!glyphCode) {
            return false;
        }
        GlyphSpec glyph;
        glyph.code = *glyphCode;
        if (args.takeOption("advance")) {
            auto advance = args.integer("an advance in font units", -32768, 32767);
            if (!advance) {
                return false;
            }
            glyph.advance = static_cast<int32_t>(*advance);
            m_advancesGiven = true;
        }
        if (!args.finish()) {
            return false;
        }
        return addGlyph(args, std::move(glyph));
    }

    // Shared by the hand-written path and `ttf`, so the glyph cap applies to both.
    bool addGlyph(Arguments& args, GlyphSpec glyph) {
        if (m_glyphs.size() >= kMaxGlyphs) {
            return args.error("a font holds at most 65535 glyphs");
        }
        m_glyphs.push_back(std::move(glyph));
        return true;
    }

    bool readFontPoint(Arguments& args, PathPoint& point) {
        auto x = args.integer("an x coordinate in font units", -kMaxFontCoordinate, kMaxFontCoordinate);
        auto y = x ? args.integer("a y coordinate in font units", -kMaxFontCoordinate, kMaxFontCoordinate)
                   : std::nullopt;
        if (!y) {
            return false;
        }
        point = PathPoint{static_cast<int32_t>(*x), static_cast<int32_t>(*y)};
        return true;
    }

    // Appends to the most recent glyph. `close` is a straight line back to the last `move` point,
    // and `move` updates that point for later closes.
    bool pathLine(Arguments& args, const Token& head) {
        if (m_glyphs.empty()) {
            return args.error("path lines belong to a glyph; start one with 'glyph CODE'");
        }
        GlyphSpec& glyph = m_glyphs.back();
        PathCommand command{PathCommand::Kind::Line};
        if (head.isWord("close")) {
            command.to = glyph.start;
        } else if (head.isWord("curve")) {
            command.kind = PathCommand::Kind::Curve;
            if (!readFontPoint(args, command.control) || !readFontPoint(args, command.to)) {
                return false;
            }
        } else {
            command.kind = head.isWord("move") ? PathCommand::Kind::Move : PathCommand::Kind::Line;
            if (!readFontPoint(args, command.to)) {
                return false;
            }
        }
        if (!args.finish()) {
            return false;
        }
        if (command.kind == PathCommand::Kind::Move) {
            glyph.start = command.to;
        }
        glyph.path.push_back(command);
        return true;
    }

    // ttf "PATH" [chars "TEXT"]: one glyph per character (default: the printable ASCII range).
    bool convertFile(AssemblyContext& context, Arguments& args) {
        auto path = args.string("a font file name");
        if (!path) {
            return false;
        }
        std::vector<uint32_t> codes;
        if (args.takeOption("chars")) {
            auto text = args.string("the characters to convert");
            if (!text) {
                return false;
            }
            // Decodes the characters one at a time and drops duplicates, keeping first-appearance
            // order. For example, "abca" yields a, b, c.
            for (size_t at = 0; at < text->size();) {
                const Utf8Character character = decodeUtf8(std::string_view(*text).substr(at));
                if (character.length == 0) {
                    return args.error("the characters are not valid UTF-8");
                }
                if (std::find(codes.begin(), codes.end(), character.codePoint) == codes.end()) {
                    codes.push_back(character.codePoint);
                }
                at += character.length;
            }
        } else {
            // The default is codes 32 to 126, which is 95 glyphs.
            for (uint32_t c = 32; c < 127; ++c) {
                codes.push_back(c);
            }
        }
        if (!args.finish()) {
            return false;
        }
        auto bytes = context.readBinaryFile(*path);
        if (!bytes) {
            return false;
        }
        std::unique_ptr<DeviceFont> font = DeviceFont::openFromBytes(std::move(*bytes), fontName, style);
        if (!font) {
            return args.error("'" + *path + "' is not a scalable font FreeType can read");
        }
        // Converts from the device font's em to this tag's em. The tolerance 0.25/scale is in
        // device units, which equals a quarter of a font unit after scaling.
        const double scale = static_cast<double>(em()) / DeviceFont::kEmSize;
        auto round = [scale](double v) { return static_cast<int32_t>(std::lround(v * scale)); };
        std::vector<std::pair<uint32_t, uint32_t>> converted; // code, font glyph
        for (uint32_t c : codes) {
            const std::optional<uint32_t> index = font->glyphForCode(c);
            if (!index) {
                return args.error("the font has no glyph for U+" + std::to_string(c));
            }
            std::vector<OutlineSegment> outline;
            if (!font->glyphOutline(*index, 0.25 / scale, outline)) {
                return args.error("cannot read the outline of U+" + std::to_string(c));
            }
            GlyphSpec glyph;
            glyph.code = c;
            glyph.advance = round(font->exactAdvance(*index));
            for (const OutlineSegment& segment : outline) {
                PathCommand command{PathCommand::Kind::Line};
                command.to = PathPoint{round(segment.x), round(segment.y)};
                // MoveTo becomes Move and QuadTo becomes Curve with its control point. Any other
                // segment kind stays a Line.
                if (segment.kind == OutlineSegment::Kind::MoveTo) {
                    command.kind = PathCommand::Kind::Move;
                } else if (segment.kind == OutlineSegment::Kind::QuadTo) {
                    command.kind = PathCommand::Kind::Curve;
                    command.control = PathPoint{round(segment.controlX), round(segment.controlY)};
                }
                glyph.path.push_back(command);
            }
            if (!addGlyph(args, std::move(glyph))) {
                return false;
            }
            converted.emplace_back(c, *index);
        }
        // Advances taken from the font count as given, so `end` reports them as known even for tag
        // 10 or `nolayout`.
        m_advancesGiven = true;
        const FontMetrics metrics = font->metrics();
        // Metrics set by lines before `ttf` take priority; a metrics line after `ttf` overwrites
        // these values anyway.
        ascent = ascent.value_or(round(metrics.ascent));
        descent = descent.value_or(round(metrics.descent));
        leading = leading.value_or(round(metrics.leading));
        // Asks the font about every ordered pair of converted characters, including a character
        // with itself. The 95 default characters mean 9025 queries. Only adjustments that are
        // non-zero after rounding, between codes that fit in 16 bits, are kept; they overwrite
        // earlier `kern` lines for the same pair.
        for (const auto& [first, firstGlyph] : converted) {
            for (const auto& [second, secondGlyph] : converted) {
                const int32_t adjustment = round(font->kerning(first, second));
                if (adjustment != 0 && first <= 0xFFFF && second <= 0xFFFF) {
                    m_kerning[(first << 16) | second] = adjustment;
                }
            }
        }
        return true;
    }

    // The order of this vector is the glyph index order used for offsets, codes, advances and
    // bounds.
    std::vector<GlyphSpec> m_glyphs;
    std::map<uint32_t, int32_t> m_kerning;
    bool m_advancesGiven = false;
};

bool FontBlock::end(AssemblyContext& context) {
    const size_t count = m_glyphs.size();
    // Codes take 16 bits if `wide` was given, if the tag is 75, or if any glyph code is above
    // 0xFF.
    bool wideCodes = wide || code == tag::DefineFont3;
    std::vector<std::vector<uint8_t>> outlines;
    std::vector<Rect> bounds;
    AssembledFont table;
    table.em = em();
    // Tells `text` whether per-glyph advances are meaningful: either the tag carries a layout
    // block, or advances came from `glyph ... advance` or `ttf`.
    table.advancesKnown = (code != tag::DefineFont && layout) || m_advancesGiven;
    for (const GlyphSpec& glyph : m_glyphs) {
        wideCodes = wideCodes || glyph.code > 0xFF;
        std::vector<PathCommand> path;
        // Each glyph outline selects fill style 1 first, to match a writer constructed with a
        // single fill style.
        path.push_back(PathCommand{PathCommand::Kind::SelectFill, 1, {}, {}, {}});
        path.insert(path.end(), glyph.path.begin(), glyph.path.end());
        ShapeRecordWriter writer(1, {}, EdgeSplitting::SplitLongLines, StyleRecords::Write);
        MovieWriter records;
        if (!writer.write(context, path, records)) {
            return false;
        }
        outlines.push_back(records.takeBytes());
        bounds.push_back(writer.edgeBounds());
        // `emplace` keeps the first index if a code repeats. The advance pushed next sits at that
        // same index.
        table.codeToGlyph.emplace(glyph.code, static_cast<uint32_t>(table.advances.size()));
        table.advances.push_back(glyph.advance);
    }
    table.bounds = bounds;
    table.kerning = m_kerning;

    // Tags 48 and 75 add one extra offset entry, which points at the code table after the
    // outlines.
    const bool hasCodeOffset = code != tag::DefineFont;
    uint64_t total = 0;
    for (const auto& outline : outlines) {
        total += outline.size();
    }
    const uint64_t entries = count + (hasCodeOffset ? 1 : 0);
    // For example, tag 48 with 3 glyphs totalling 100 bytes gives 4 entries and 4 × 2 + 100 = 108,
    // which fits, so 16-bit offsets are used and the table is 8 bytes. Above 0xFFFF the offsets
    // switch to 32 bits.
    bool wideOffsets = hasCodeOffset && entries * 2 + total > 0xFFFF;
    // Tag 10 has no flags byte, so it has no way to choose 32-bit offsets.
    if (!hasCodeOffset && entries * 2 + total > 0xFFFF) {
        return context.error("font: the glyphs do not fit the 16-bit offsets of tag 10; use tag 48");
    }
    const uint64_t tableSize = entries * (wideOffsets ? 4 : 2);

    MovieWriter& out = context.timeline().writer();
    out.beginTag(code);
    out.writeU16(id);
    if (hasCodeOffset) {
        uint8_t flags = static_cast<uint8_t>((layout ? kLayoutFlag : 0) | (wideOffsets ? kWideOffsetsFlag : 0) |
                                             (wideCodes ? kWideCodesFlag : 0) | style);
        out.writeU8(flags);
        out.writeU8(1);
        // The name length takes one byte, which is why `font` limits names to 255 bytes.
        out.writeU8(static_cast<uint8_t>(fontName.size()));
        out.writeBytes(std::span(reinterpret_cast<const uint8_t*>(fontName.data()), fontName.size()));
        out.writeU16(static_cast<uint16_t>(count));
    }
    // Offsets count from the start of the offset table, so the first offset equals the table's own
    // size.
    uint64_t offset = tableSize;
    for (const auto& outline : outlines) {
        wideOffsets ? out.writeU32(static_cast<uint32_t>(offset)) : out.writeU16(static_cast<uint16_t>(offset));
        offset += outline.size();
    }
    if (hasCodeOffset) {
        wideOffsets ? out.writeU32(static_cast<uint32_t>(offset)) : out.writeU16(static_cast<uint16_t>(offset));
    }
    for (const auto& outline : outlines) {
        out.writeBytes(outline);
    }
    // Writes one code per glyph, in glyph order, as U16 or U8 according to `wideCodes`.
    auto writeCodes = [&](MovieWriter& writer) {
        for (const GlyphSpec& glyph : m_glyphs) {
            wideCodes ? writer.writeU16(static_cast<uint16_t>(glyph.code)) : writer.writeU8(static_cast<uint8_t>(glyph.code));
        }
    };
    if (hasCodeOffset) {
        writeCodes(out);
        if (layout) {
            // A metric that was never set is written as 0. The casts fold the accepted range into
            // 16 bits.
            out.writeU16(static_cast<uint16_t>(ascent.value_or(0)));
            out.writeU16(static_cast<uint16_t>(descent.value_or(0)));
            out.writeS16(static_cast<int16_t>(leading.value_or(0)));
            for (const GlyphSpec& glyph : m_glyphs) {
                // Advances wider than 16 bits are clamped, not wrapped.
                out.writeS16(static_cast<int16_t>(std::clamp(glyph.advance, -32768, 32767)));
            }
            for (const Rect& rect : bounds) {
                out.writeRect(rect);
            }
            // The count is capped at 65535, and the loop stops after that many. The map is ordered
            // by key, so pairs come sorted by first code and then by second code.
            out.writeU16(static_cast<uint16_t>(std::min<size_t>(m_kerning.size(), 0xFFFF)));
            size_t written = 0;
            for (const auto& [key, adjustment] : m_kerning) {
                if (written++ == 0xFFFF) {
                    break;
                }
                if (wideCodes) {
                    out.writeU16(static_cast<uint16_t>(key >> 16));
                    out.writeU16(static_cast<uint16_t>(key & 0xFFFF));
                } else {
                    // With narrow codes only the low byte of each code in the pair is written.
                    out.writeU8(static_cast<uint8_t>(key >> 16));
                    out.writeU8(static_cast<uint8_t>(key & 0xFF));
                }
                out.writeS16(static_cast<int16_t>(std::clamp(adjustment, -32768, 32767)));
            }
        }
        out.endTag();
    } else {
        // A tag 10 font ends after its outlines. The name, style and codes go into the separate
        // information tag that follows.
        out.endTag();
        // The name, style and code table come in a font information tag.
        out.beginTag(infoCode);
        out.writeU16(id);
        out.writeU8(static_cast<uint8_t>(fontName.size()));
        out.writeBytes(std::span(reinterpret_cast<const uint8_t*>(fontName.data()), fontName.size()));
        // The information tag's flag bits sit in different positions from `style`, so bold and
        // italic are tested and moved individually.
        out.writeU8(static_cast<uint8_t>((wideCodes ? 0x01 : 0) | ((style & kBoldFlag) != 0 ? 0x02 : 0) |
                                         ((style & kItalicFlag) != 0 ? 0x04 : 0)));
        if (infoCode == tag::FontInfo2) {
            out.writeU8(1);
        }
        writeCodes(out);
        out.endTag();
    }
    // Records the layout for `text`, replacing any earlier entry for the same id.
    context.state<AssembledFonts>().fonts[id] = std::move(table);
    return true;
}

// font ID "NAME" [tag 10|48|75] [info 13|62] [bold] [italic] [wide] [nolayout] ... end
bool font(AssemblyContext& context, Arguments& args) {
    auto id = args.integer("a character id", 1, 65535);
    auto fontName = id ? args.text("a font name") : std::nullopt;
    if (!fontName) {
        return false;
    }
    // Checked here because the name length is written as a single byte.
    if (fontName->size() > 255) {
        return args.error("a font name is at most 255 bytes");
    }
    auto block = std::make_unique<FontBlock>();
    block->id = static_cast<uint16_t>(*id);
    block->fontName = *fontName;
    while (!args.atEnd()) {
        if (args.takeOption("tag")) {
            // The range check only narrows the input; the exact test below accepts 10, 48 and 75
            // only.
            auto code = args.integer("a font tag (10, 48 or 75)", 10, 75);
            if (!code) {
                return false;
            }
            if (*code != tag::DefineFont && *code != tag::DefineFont2 && *code != tag::DefineFont3) {
                return args.error("the font tags are 10, 48 and 75");
            }
            block->code = static_cast<uint16_t>(*code);
        } else if (args.takeOption("info")) {
            auto code = args.integer("a font information tag (13 or 62)", 13, 62);
            if (!code || (*code != tag::FontInfo && *code != tag::FontInfo2)) {
                return code ? args.error("the font information tags are 13 and 62") : false;
            }
            block->infoCode = static_cast<uint16_t>(*code);
        } else if (args.takeWord("bold")) {
            block->style |= kBoldFlag;
        } else if (args.takeWord("italic")) {
            block->style |= kItalicFlag;
        } else if (args.takeWord("wide")) {
            block->wide = true;
        } else if (args.takeWord("nolayout")) {
            block->layout = false;
        } else {
            return args.expected("'tag', 'info', 'bold', 'italic', 'wide' or 'nolayout'");
        }
    }
    // The id is registered only after every option has parsed, so a bad option leaves it unused.
    if (!context.defineCharacter(static_cast<uint32_t>(*id), "font")) {
        return false;
    }
    context.pushBlock(std::move(block));
    return true;
}

} // namespace

void registerFontsDirectives(DirectiveRegistry& registry) {
    registry.add("font", DirectivePlace::Timeline,
                 "font ID \"NAME\" [tag 10|48|75] [info 13|62] [bold] [italic] [wide] [nolayout] ... end  "
                 "(lines: ttf \"PATH\" [chars \"TEXT\"], glyph CODE [advance N], move X Y, line X Y, "
                 "curve CX CY X Y, close, ascent N, descent N, leading N, kern A B N)",
                 font);
}

} // namespace vexel::assembler

// Directives for bitmap definitions: `bitmap ID file PATH` stores a JPEG, PNG or GIF file as it
// is in a JPEG-family tag (21, 35 with an alpha plane, 90 with a deblocking parameter);
// `bitmap ID lossless PATH` decodes such a file and stores its pixels in a lossless tag (20 or
// 36); `bitmap ID raw WIDTH HEIGHT FORMAT ... end` gives lossless pixels inline, row by row, in
// each lossless format.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "movie/tag_table.h"
#include "render/bitmap_decoder.h"
#include "vexel-asm/arguments.h"
#include "vexel-asm/assembly_context.h"
#include "vexel-asm/directive_registry.h"

namespace vexel::assembler {
namespace {

enum class RawFormat : uint8_t { Indexed8 = 3, Rgb15 = 4, Rgb24 = 5, Argb32 = 6 };

// Compresses at zlib's highest level into a buffer sized by compressBound, which is the worst case
// for this input, and then trims the buffer to the real length. If compress2 fails, the result is
// an empty vector.
std::vector<uint8_t> deflate(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) !=
        Z_OK) {
        return {};
    }
    out.resize(size);
    return out;
}

// Only the leading signature bytes are checked, so nothing is decoded here. JPEG needs the
// two-byte start marker, PNG its eight-byte signature, and GIF either six-byte header. Each size
// test comes before its comparison, so shorter inputs never read past the end.
bool isImageFile(const std::vector<uint8_t>& bytes) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const bool jpeg = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0;
    const bool gif = bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 ||
                                           std::memcmp(bytes.data(), "GIF89a", 6) == 0);
    return jpeg || png || gif;
}

// Reads a tag number in 0..65535 and accepts it only if it is one of `allowed`; `code` is left
// unchanged on failure. For example, allowed {20, 36} with input 21 reports "the tags written here
// are 20, 36, not 21".
bool readTag(Arguments& args, std::initializer_list<uint16_t> allowed, uint16_t& code) {
    auto value = args.integer("a bitmap tag", 0, 65535);
    if (!value) {
        return false;
    }
    if (std::find(allowed.begin(), allowed.end(), *value) == allowed.end()) {
        std::string list;
        for (uint16_t a : allowed) {
            list += (list.empty() ? "" : ", ") + std::to_string(a);
        }
        return args.error("the tags written here are " + list + ", not " + std::to_string(*value));
    }
    code = static_cast<uint16_t>(*value);
    return true;
}

// bitmap ID file "PATH" [tag 21|35|90] [deblock D] [alpha ITEMS...]
bool bitmapFile(AssemblyContext& context, Arguments& args, uint16_t id) {
    // The options may come in any order, and a repeated option replaces the earlier one. `code`
    // stays 0 until `tag` is given, and 0 means the tag is chosen from the other options.
    auto path = args.string("an image file name");
    if (!path) {
        return false;
    }
    uint16_t code = 0;
    std::optional<double> deblock;
    std::optional<std::vector<uint8_t>> alpha;
    while (!args.atEnd()) {
        if (args.takeOption("tag")) {
            if (!readTag(args, {tag::DefineBitsJpeg2, tag::DefineBitsJpeg3, tag::DefineBitsJpeg4}, code)) {
                return false;
            }
        } else if (args.takeOption("deblock")) {
            deblock = args.decimal("a deblocking strength", 0, 255.99609375);
            if (!deblock) {
                return false;
            }
        } else if (args.takeOption("alpha")) {
            // A second `alpha` option starts again from an empty buffer rather than adding to the
            // first.
            alpha.emplace();
            if (!args.data(*alpha)) {
                return false;
            }
        } else {
            return args.expected("'tag', 'deblock' or 'alpha'");
        }
    }
    if (code == 0) {
        // When no tag is named, a deblock value selects 90, an alpha plane selects 35, and
        // otherwise 21 is used. The two checks below therefore only fail for a tag that was named
        // explicitly.
        code = deblock ? tag::DefineBitsJpeg4 : alpha ? tag::DefineBitsJpeg3 : tag::DefineBitsJpeg2;
    }
    if (deblock && code != tag::DefineBitsJpeg4) {
        return args.error("a deblocking strength needs tag 90");
    }
    if (alpha && code == tag::DefineBitsJpeg2) {
        return args.error("an alpha plane needs tag 35 or 90");
    }
    // The file is read and its signature checked before defineCharacter, so a missing or wrong
    // file leaves the id undefined.
    auto bytes = context.readBinaryFile(*path);
    if (!bytes) {
        return false;
    }
    if (!isImageFile(*bytes)) {
        return args.error("\"" + *path + "\" is not a JPEG, PNG or GIF file");
    }
    if (!context.defineCharacter(id, "bitmap")) {
        return false;
    }
    // The alpha plane is stored deflated after the image bytes; without `alpha` nothing is
    // appended.
    std::vector<uint8_t> plane = alpha ? deflate(*alpha) : std::vector<uint8_t>();
    MovieWriter& writer = context.timeline().writer();
    writer.beginTag(code);
    writer.writeU16(id);
    if (code != tag::DefineBitsJpeg2) {
        // Tags 35 and 90 write the image's byte count before the image and its following alpha
        // plane; tag 21 has no such field.
        writer.writeU32(static_cast<uint32_t>(bytes->size()));
    }
    if (code == tag::DefineBitsJpeg4) {
        // Stored as 8.8 fixed point, rounded to nearest: D = 1.5 gives 384.5, which is written as
        // 384. The maximum, 255.99609375, gives 65535.5, which is clamped to 65535.
        writer.writeU16(static_cast<uint16_t>(std::clamp(*deblock * 256.0 + 0.5, 0.0, 65535.0)));
    }
    writer.writeBytes(*bytes);
    writer.writeBytes(plane);
    writer.endTag();
    return true;
}

// Writes a lossless tag from rows already laid out as the file stores them.
void writeLossless(AssemblyContext& context, uint16_t code, uint16_t id, uint8_t format, int32_t width,
                   int32_t height, const std::vector<uint8_t>& table, size_t tableEntries,
                   const std::vector<uint8_t>& rows) {
    // Holds the colour table (empty unless indexed) followed by the pixel rows, deflated as one
    // stream.
    std::vector<uint8_t> raw = table;
    raw.insert(raw.end(), rows.begin(), rows.end());
    MovieWriter& writer = context.timeline().writer();
    writer.beginTag(code);
    writer.writeU16(id);
    writer.writeU8(format);
    writer.writeU16(static_cast<uint16_t>(width));
    writer.writeU16(static_cast<uint16_t>(height));
    if (format == 3) {
        // The stored value is the entry count minus one, so 256 entries are written as 255.
        // Callers reach this only with at least one entry.
        writer.writeU8(static_cast<uint8_t>(tableEntries - 1));
    }
    writer.writeBytes(deflate(raw));
    writer.endTag();
}

// bitmap ID lossless "PATH" [tag 20|36]: the file decoded to premultiplied 32-bit pixels.
bool bitmapLossless(AssemblyContext& context, Arguments& args, uint16_t id) {
    // The `||` chain stops at the first failure. The tag is read only when `tag` is present, and
    // finish rejects any trailing words.
    auto path = args.string("an image file name");
    uint16_t code = 0;
    if (!path ||
        (args.takeOption("tag") &&
         !readTag(args, {tag::DefineBitsLossless, tag::DefineBitsLossless2}, code)) ||
        !args.finish()) {
        return false;
    }
    auto bytes = context.readBinaryFile(*path);
    if (!bytes) {
        return false;
    }
    // Two zero bytes take the place of the character id, so the file can be passed to the decoder
    // as a tag-21 body, the same id-then-image layout that bitmapFile writes.
    std::vector<uint8_t> body = {0, 0};
    body.insert(body.end(), bytes->begin(), bytes->end());
    BitmapDecodeLimits limits;
    limits.maxSide = 65535;
    std::unique_ptr<BitmapImage> image = decodeBitmapTag({tag::DefineBitsJpeg2, body, std::nullopt}, limits);
    if (!image) {
        return args.error("\"" + *path + "\" is not a JPEG, PNG or GIF file that can be decoded");
    }
    // The default tag follows the decoded image: 36 if it has transparency, 20 otherwise. An
    // explicit 20 on a transparent image is refused rather than losing the alpha.
    if (code == 0) {
        code = image->hasAlpha() ? tag::DefineBitsLossless2 : tag::DefineBitsLossless;
    }
    if (code == tag::DefineBitsLossless && image->hasAlpha()) {
        return args.error("\"" + *path + "\" has transparent pixels, which tag 20 cannot hold (use tag 36)");
    }
    if (!context.defineCharacter(id, "bitmap")) {
        return false;
    }
    // File pixels are alpha (or padding), red, green, blue.
    std::vector<uint8_t> rows;
    // Four bytes per pixel, with no row padding needed because 32-bit rows are already 4-byte
    // aligned.
    rows.reserve(static_cast<size_t>(image->width()) * image->height() * 4);
    for (int32_t y = 0; y < image->height(); ++y) {
        for (int32_t x = 0; x < image->width(); ++x) {
            const WideColor c = image->texel(x, y);
            rows.insert(rows.end(), {static_cast<uint8_t>(code == tag::DefineBitsLossless ? 0 : c.alpha),
                                     static_cast<uint8_t>(c.red), static_cast<uint8_t>(c.green),
                                     static_cast<uint8_t>(c.blue)});
        }
    }
    // Always format 5, the 32-bit layout, with no colour table.
    writeLossless(context, code, id, 5, image->width(), image->height(), {}, 0, rows);
    return true;
}

// bitmap ID raw WIDTH HEIGHT indexed8|rgb15|rgb24|argb32 [tag 20|36] ... end
//     palette COLOUR...        (indexed8) table entries, #RRGGBB or #RRGGBBAA
//     row VALUE...             WIDTH values: indices, 15-bit integers or colours
class RawBitmapBlock : public Block {
public:
    // `code` is 0 when no tag was named; the tag is then chosen in end() once the palette and
    // format show whether alpha is needed.
    RawBitmapBlock(uint16_t id, int32_t width, int32_t height, RawFormat format, uint16_t code)
        : m_id(id), m_width(width), m_height(height), m_format(format), m_code(code) {}
    std::string_view name() const override { return "bitmap"; }

    // Only `palette` and `row` lines are taken; any other head is returned as NotHandled for the
    // context to deal with.
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        Arguments args(context, statement);
        const Token& head = statement.tokens[0];
        if (head.isWord("palette")) {
            return palette(args) ? LineResult::Handled : LineResult::Failed;
        }
        if (head.isWord("row")) {
            return row(args) ? LineResult::Handled : LineResult::Failed;
        }
        return LineResult::NotHandled;
    }

    bool end(AssemblyContext& context) override {
        // Every declared row must be present. row() already refuses extra rows, so only a
        // shortfall reaches this check.
        if (m_rowCount != m_height) {
            return context.error("bitmap: " + std::to_string(m_rowCount) + " rows given, " +
                                 std::to_string(m_height) + " declared");
        }
        if (m_format == RawFormat::Indexed8 && m_entries == 0) {
            return context.error("bitmap: an indexed8 bitmap needs a palette");
        }
        // Alpha comes from argb32 pixels or from any palette entry below 255. Rgb15 and rgb24
        // never need tag 36.
        const bool alpha = m_format == RawFormat::Argb32 || m_paletteAlpha;
        uint16_t code = m_code;
        if (code == 0) {
            code = alpha ? tag::DefineBitsLossless2 : tag::DefineBitsLossless;
        }
        if (code == tag::DefineBitsLossless && alpha) {
            return context.error("bitmap: colours with alpha need tag 36");
        }
        std::vector<uint8_t> table;
        // Palette entries are 3 bytes (RGB) in tag 20 and 4 bytes (RGBA) in tag 36.
        for (const Color& c : m_palette) {
            table.insert(table.end(), {c.red(), c.green(), c.blue()});
            if (code == tag::DefineBitsLossless2) {
                table.push_back(c.alpha());
            }
        }
        // Argb32 shares format 5 with rgb24, since both store four bytes per pixel. Indexed8 and
        // rgb15 keep their enum values, 3 and 4.
        const uint8_t format = m_format == RawFormat::Argb32 ? 5 : static_cast<uint8_t>(m_format);
        writeLossless(context, code, m_id, format, m_width, m_height, table, m_entries, m_rows);
        return true;
    }

private:
    // Colours may be spread over several palette lines and may come before or after rows. The 256
    // limit is checked before each push, so the 257th colour fails.
    bool palette(Arguments& args) {
        if (m_format != RawFormat::Indexed8) {
            return args.error("only indexed8 bitmaps have a palette");
        }
        while (!args.atEnd()) {
            auto color = args.color("a palette colour", ColorForm::Rgba);
            if (!color) {
                return false;
            }
            if (m_entries == 256) {
                return args.error("a palette holds at most 256 colours");
            }
            m_paletteAlpha = m_paletteAlpha || color->alpha() < 255;
            m_palette.push_back(*color);
            ++m_entries;
        }
        return true;
    }

    bool row(Arguments& args) {
        // Refuses rows beyond the declared height as soon as they appear, rather than waiting for
        // end().
        if (m_rowCount == m_height) {
            return args.error("more rows than the " + std::to_string(m_height) + " declared");
        }
        // Exactly m_width values are read, and the finish() below rejects any extra values on the
        // line.
        for (int32_t x = 0; x < m_width; ++x) {
            switch (m_format) {
            case RawFormat::Indexed8: {
                auto index = args.integer("a palette index", 0, 255);
                if (!index) {
                    return false;
                }
                m_rows.push_back(static_cast<uint8_t>(*index));
                break;
            }
            case RawFormat::Rgb15: {
                auto value = args.integer("a 15-bit pixel (0 to 0x7FFF)", 0, 0x7FFF);
                if (!value) {
                    return false;
                }
                // Most significant byte first.
                m_rows.insert(m_rows.end(),
                              {static_cast<uint8_t>(*value >> 8), static_cast<uint8_t>(*value)});
                break;
            }
            case RawFormat::Rgb24:
            case RawFormat::Argb32: {
                const ColorForm form = m_format == RawFormat::Argb32 ? ColorForm::Rgba : ColorForm::Rgb;
                auto color = args.color("a pixel colour", form);
                if (!color) {
                    return false;
                }
                // The first byte is alpha in tag 36 and padding in tag 20.
                const uint8_t first = m_format == RawFormat::Argb32        ? color->alpha()
                                      : m_code == tag::DefineBitsLossless2 ? 255
                                                                           : 0;
                m_rows.insert(m_rows.end(), {first, color->red(), color->green(), color->blue()});
                break;
            }
            }
        }
        if (!args.finish()) {
            return false;
        }
        // Rows are padded to 32 bits.
        while (m_rows.size() % 4 != 0) {
            m_rows.push_back(0);
        }
        ++m_rowCount;
        return true;
    }

    uint16_t m_id;
    int32_t m_width;
    int32_t m_height;
    RawFormat m_format;
    // 0 until a tag is named, and then resolved in end().
    uint16_t m_code;
    std::vector<Color> m_palette;
    // Always equal to m_palette.size(); it is passed to writeLossless as the table length.
    size_t m_entries = 0;
    bool m_paletteAlpha = false;
    // All rows so far, each in file layout and padded to a multiple of 4 bytes.
    std::vector<uint8_t> m_rows;
    int32_t m_rowCount = 0;
};

bool bitmapRaw(AssemblyContext& context, Arguments& args, uint16_t id) {
    auto width = args.integer("a width in pixels", 1, 65535);
    // Each value is parsed only if the previous one succeeded, so the first error stops the chain
    // and `format` is empty.
    auto height = width ? args.integer("a height in pixels", 1, 65535) : std::nullopt;
    auto format = height ? args.word("a format (indexed8, rgb15, rgb24 or argb32)") : std::nullopt;
    if (!format) {
        return false;
    }
    RawFormat raw;
    if (*format == "indexed8") {
        raw = RawFormat::Indexed8;
    } else if (*format == "rgb15") {
        raw = RawFormat::Rgb15;
    } else if (*format == "rgb24") {
        raw = RawFormat::Rgb24;
    } else if (*format == "argb32") {
        raw = RawFormat::Argb32;
    } else {
        return args.error("the formats are indexed8, rgb15, rgb24 and argb32, not '" + *format + "'");
    }
    uint16_t code = 0;
    if ((args.takeOption("tag") &&
         !readTag(args, {tag::DefineBitsLossless, tag::DefineBitsLossless2}, code)) ||
        !args.finish()) {
        return false;
    }
    // The rows are kept until "end": refuse what could not be held.
    if (*width * *height > int64_t{64} << 20) {
        return args.error("a raw bitmap holds at most 64M pixels");
    }
    // The id is claimed before the block opens, so rows are collected for an id that is already
    // reserved.
    if (!context.defineCharacter(static_cast<uint32_t>(id), "bitmap")) {
        return false;
    }
    context.pushBlock(std::make_unique<RawBitmapBlock>(id, static_cast<int32_t>(*width),
                                                       static_cast<int32_t>(*height), raw, code));
    return true;
}

bool bitmap(AssemblyContext& context, Arguments& args) {
    // Id 0 is refused; ids run from 1 to 65535.
    auto id = args.integer("a character id", 1, 65535);
    if (!id) {
        return false;
    }
    const uint16_t character = static_cast<uint16_t>(*id);
    if (args.takeWord("file")) {
        return bitmapFile(context, args, character);
    }
    if (args.takeWord("lossless")) {
        return bitmapLossless(context, args, character);
    }
    if (args.takeWord("raw")) {
        return bitmapRaw(context, args, character);
    }
    return args.expected("'file', 'lossless' or 'raw'");
}

} // namespace

// Registers one `bitmap` timeline directive. The usage string lists all three forms, and the
// second word chooses among them.
void registerBitmapsDirectives(DirectiveRegistry& registry) {
    registry.add(
        "bitmap", DirectivePlace::Timeline,
        "bitmap ID file \"PATH\" [tag 21|35|90] [deblock D] [alpha DATA] | bitmap ID lossless \"PATH\" "
        "[tag 20|36] | bitmap ID raw WIDTH HEIGHT indexed8|rgb15|rgb24|argb32 [tag 20|36] ... end "
        "(lines: palette COLOUR..., row VALUE...)",
        bitmap);
}

} // namespace vexel::assembler

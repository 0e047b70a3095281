// Fuzz target for embedded fonts and static text: a fuzzed font tag (10, 48 or 75), an optional
// fuzzed font information tag (13 or 62) and align-zones tag (73), and a fuzzed static text tag
// (11 or 33) are run through the definition tags of a movie; then the font is decoded and every
// glyph drawn, its tables queried, and the text walked and built into edges under assorted
// device matrices and colour transforms. Every stored edge must keep the edge invariants.
//
// Input: byte 0 = options (bits 0-1 font tag, bit 2 text tag 33, bit 3 an information tag,
// bit 4 of code 62, bit 5 an align-zones tag), byte 1 = device matrix selector, byte 2 = colour
// transform selector, then three bodies, each but the last behind a 16-bit length: font,
// information (or align zones), text. The font's id is forced to 1 and the text's to 2.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_movie_stream.h"
#include "fuzz_shape_support.h"
#include "movie/character_dictionary.h"
#include "movie/definition_tags.h"
#include "movie/movie.h"
#include "movie/movie_client.h"
#include "movie/movie_definitions.h"
#include "movie/movie_writer.h"
#include "render/font_definition.h"
#include "render/static_text.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

using namespace fuzz;

constexpr size_t kMaxInput = 64 * 1024;
constexpr uint16_t kFontTags[] = {tag::DefineFont, tag::DefineFont2, tag::DefineFont3, tag::DefineFont2};
// Glyphs drawn per font: enough to reach every table, bounded so one input stays fast.
constexpr uint32_t kMaxGlyphsDrawn = 512;

std::vector<uint8_t> takeBody(const uint8_t*& data, size_t& size, bool last) {
    size_t length = size;
    if (!last) {
        if (size < 2) {
            length = 0;
        } else {
            length = std::min<size_t>(size - 2, static_cast<size_t>(data[0] | (data[1] << 8)));
            data += 2;
            size -= 2;
        }
    }
    std::vector<uint8_t> body(data, data + length);
    data += length;
    size -= length;
    return body;
}

void forceId(std::vector<uint8_t>& body, uint16_t id) {
    if (body.size() >= 2) {
        body[0] = static_cast<uint8_t>(id);
        body[1] = static_cast<uint8_t>(id >> 8);
    }
}

// The glyph outline of a square, for the seeds.
std::vector<uint8_t> squareGlyph() {
    MovieWriter w;
    w.writeUnsignedBits(0x10, 8);
    w.writeBit(false);
    w.writeUnsignedBits(0x03, 5);
    w.writeUnsignedBits(12, 5);
    w.writeSignedBits(0, 12);
    w.writeSignedBits(-800, 12);
    w.writeBit(true);
    for (const auto& [dx, dy] : {std::pair{800, 0}, std::pair{0, 800}, std::pair{-800, 0}, std::pair{0, -800}}) {
        w.writeUnsignedBits(0x3, 2);
        w.writeUnsignedBits(10, 4);
        w.writeBit(true);
        w.writeSignedBits(dx, 12);
        w.writeSignedBits(dy, 12);
    }
    w.writeUnsignedBits(0, 6);
    w.flushBits();
    return w.takeBytes();
}

std::vector<uint8_t> seedInput(uint8_t options, const std::vector<uint8_t>& font, const std::vector<uint8_t>& second,
                               const std::vector<uint8_t>& text) {
    std::vector<uint8_t> input{options, 1, 1};
    for (const std::vector<uint8_t>* body : {&font, &second}) {
        input.push_back(static_cast<uint8_t>(body->size()));
        input.push_back(static_cast<uint8_t>(body->size() >> 8));
        input.insert(input.end(), body->begin(), body->end());
    }
    input.insert(input.end(), text.begin(), text.end());
    return input;
}

std::vector<uint8_t> textBody(bool alpha) {
    MovieWriter w;
    w.writeU16(2);
    w.writeRect(Rect::fromEdges(0, 2000, -1000, 200));
    w.writeMatrix(Matrix::identity());
    w.writeU8(4);
    w.writeU8(12);
    w.writeU8(0x8F);
    w.writeU16(1);
    alpha ? w.writeRgba(Color::fromRgba(10, 20, 30, 128)) : w.writeRgb(Color::fromRgba(10, 20, 30));
    w.writeS16(40);
    w.writeS16(600);
    w.writeU16(400);
    w.writeU8(3);
    for (uint32_t glyph : {0u, 1u, 2u}) {
        w.writeUnsignedBits(glyph, 4);
        w.writeSignedBits(420, 12);
    }
    w.flushBits();
    w.writeU8(0x84);
    alpha ? w.writeRgba(Color::fromRgba(200, 0, 0, 255)) : w.writeRgb(Color::fromRgba(200, 0, 0));
    w.writeU8(1);
    w.writeUnsignedBits(1, 4);
    w.writeSignedBits(-30, 12);
    w.flushBits();
    w.writeU8(0);
    return w.takeBytes();
}

} // namespace

std::vector<std::vector<uint8_t>> fuzzSeedInputs() {
    const std::vector<uint8_t> glyph = squareGlyph();
    std::vector<std::vector<uint8_t>> seeds;
    for (uint8_t tagSelector : {1, 2}) {
        // Tag 48 or 75 with layout, wide codes for 75, kerning.
        const bool wide = tagSelector == 2;
        MovieWriter w;
        w.writeU16(1);
        w.writeU8(static_cast<uint8_t>(0x80 | (wide ? 0x04 : 0)));
        w.writeU8(1);
        w.writeU8(1);
        w.writeU8('F');
        w.writeU16(2);
        w.writeU16(6);
        w.writeU16(static_cast<uint16_t>(6 + glyph.size()));
        w.writeU16(static_cast<uint16_t>(6 + 2 * glyph.size()));
        w.writeBytes(glyph);
        w.writeBytes(glyph);
        for (uint16_t code : {'a', 'b'}) {
            wide ? w.writeU16(code) : w.writeU8(static_cast<uint8_t>(code));
        }
        w.writeU16(900);
        w.writeU16(200);
        w.writeS16(20);
        w.writeS16(1000);
        w.writeS16(1100);
        w.writeRect(Rect::fromEdges(0, 800, -800, 0));
        w.writeRect(Rect::fromEdges(0, 800, -800, 0));
        w.writeU16(1);
        wide ? w.writeU16('a') : w.writeU8('a');
        wide ? w.writeU16('b') : w.writeU8('b');
        w.writeS16(-50);
        // Align zones for the two glyphs.
        MovieWriter zones;
        zones.writeU16(1);
        zones.writeU8(0x40);
        for (int i = 0; i < 2; ++i) {
            zones.writeU8(2);
            zones.writeU16(0x3C00);
            zones.writeU16(0x4000);
            zones.writeU8(3);
        }
        seeds.push_back(seedInput(static_cast<uint8_t>(tagSelector | 0x20 | (wide ? 4 : 0)), w.takeBytes(),
                                  zones.takeBytes(), textBody(wide)));
    }
    {
        // Tag 10 with a code-13 information tag.
        MovieWriter font;
        font.writeU16(1);
        font.writeU16(4);
        font.writeU16(static_cast<uint16_t>(4 + glyph.size()));
        font.writeBytes(glyph);
        font.writeBytes(glyph);
        MovieWriter info;
        info.writeU16(1);
        info.writeU8(1);
        info.writeU8('F');
        info.writeU8(0x02);
        info.writeU8('a');
        info.writeU8('b');
        seeds.push_back(seedInput(0x08, font.takeBytes(), info.takeBytes(), textBody(false)));
    }
    return seeds;
}

void fuzzFontDefinition(const uint8_t* data, size_t size) {
    if (size < 3 || size > kMaxInput) {
        return;
    }
    const uint8_t options = data[0];
    BuildSetup setup(data[1], data[2], 0, ZeroWidthLines::Allowed);
    data += 3;
    size -= 3;
    const uint16_t fontTag = kFontTags[options & 3];
    const uint16_t textTag = (options & 4) != 0 ? tag::DefineText2 : tag::DefineText;
    std::vector<uint8_t> font = takeBody(data, size, false);
    std::vector<uint8_t> second = takeBody(data, size, false);
    std::vector<uint8_t> text = takeBody(data, size, true);
    forceId(font, 1);
    forceId(second, 1);
    forceId(text, 2);

    MovieWriter writer;
    MovieHeader header;
    header.version = 10;
    header.frameCount = 1;
    writer.beginMovie(header);
    writer.writeTag(fontTag, font);
    if ((options & 8) != 0) {
        writer.writeTag((options & 0x10) != 0 ? tag::FontInfo2 : tag::FontInfo, second);
    } else if ((options & 0x20) != 0) {
        writer.writeTag(tag::FontAlignZones, second);
    }
    writer.writeTag(textTag, text);
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    const std::vector<uint8_t> file = writer.finishMovie();

    NullMovieClient client;
    Movie movie(client, MovieRole::Level, 1);
    movie.pushData(file.data(), file.size());
    const auto image = movie.image();
    TagReader reader(image.data(), static_cast<int32_t>(image.size()), movie.firstTagOffset());
    int32_t deferred = -1;
    while (true) {
        const int32_t code = reader.readTagHeader(static_cast<int32_t>(movie.bytesHeld()));
        if (code <= 0) {
            break;
        }
        TagReader body = reader.tagBodyReader();
        DefinitionContext context{movie, movie.definitions(), nullptr, nullptr, &deferred,
                                  static_cast<int32_t>(movie.bytesHeld())};
        handleDefinitionTag(context, body, static_cast<uint16_t>(code));
        reader.setPosition(reader.tagEnd());
    }

    CharacterDictionary& dictionary = movie.definitions().dictionary();
    if (const EmbeddedFont* decoded = embeddedFontOf(dictionary.lookupCharacter(1))) {
        // Every table query stays in range, and every glyph (up to the cap) draws or fails cleanly.
        const uint32_t count = decoded->glyphCount();
        FillStyle fill;
        for (uint32_t glyph = 0; glyph <= std::min(count, kMaxGlyphsDrawn); ++glyph) {
            const std::optional<uint32_t> code = decoded->codeForGlyph(glyph);
            if (code && decoded->glyphForCode(*code) >= count) {
                __builtin_trap();
            }
            (void)decoded->advance(glyph);
            (void)decoded->glyphBounds(glyph);
            (void)decoded->kerning(code.value_or(0), 'a');
            ShapeEdges edges;
            const bool drawn = decoded->appendGlyphEdges(glyph, setup.params, fill, edges);
            if (glyph == count && drawn) {
                __builtin_trap();
            }
            checkEdges(edges, setup.params.coordinateLimit, &fill);
        }
    }
    if (const CharacterEntry* textEntry = dictionary.lookupCharacter(2, CharacterKind::StaticText)) {
        ShapeEdges edges;
        buildStaticTextEdges(*textEntry, setup.params, edges);
        checkEdges(edges, setup.params.coordinateLimit);
        size_t visited = 0;
        walkStaticTextGlyphs(*textEntry, [&](const StaticTextGlyph& glyph) {
            if (glyph.font != nullptr && glyph.glyph >= glyph.font->glyphCount()) {
                __builtin_trap();
            }
            return ++visited < 4096 ? WalkStep::Continue : WalkStep::Stop;
        });
    }
}

} // namespace vexel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vexel::fuzzFontDefinition(data, size);
    return 0;
}

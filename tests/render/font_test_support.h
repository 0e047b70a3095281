// Test support for fonts and static text: glyph outlines written as shape records, font and
// static text tag bodies, and a movie built from them with the definition tags run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "movie/definition_test_support.h"
#include "movie/movie_writer.h"

namespace vexel::fonttest {

struct Point {
    int32_t x;
    int32_t y;
};

// A glyph outline: the index-bit nibbles (1 fill bit, 0 line bits), then per contour a move
// with fill 0 = 1 and straight edges around the polygon, closed; then the end record.
inline std::vector<uint8_t> polygonGlyph(const std::vector<std::vector<Point>>& contours) {
    MovieWriter w;
    w.writeUnsignedBits(1, 4);
    w.writeUnsignedBits(0, 4);
    bool first = true;
    for (const auto& contour : contours) {
        // Style change: move-to, and fill 0 on the first contour.
        w.writeUnsignedBits(0, 1);
        w.writeUnsignedBits(first ? 0x03 : 0x01, 5);
        w.writeUnsignedBits(20, 5);
        w.writeSignedBits(contour[0].x, 20);
        w.writeSignedBits(contour[0].y, 20);
        if (first) {
            w.writeUnsignedBits(1, 1);
        }
        first = false;
        for (size_t i = 1; i <= contour.size(); ++i) {
            const Point from = contour[i - 1];
            const Point to = contour[i % contour.size()];
            w.writeUnsignedBits(1, 1);  // edge
            w.writeUnsignedBits(1, 1);  // straight
            w.writeUnsignedBits(15, 4); // 17 bits per delta
            w.writeUnsignedBits(1, 1);  // general line
            w.writeSignedBits(to.x - from.x, 17);
            w.writeSignedBits(to.y - from.y, 17);
        }
    }
    w.writeUnsignedBits(0, 6);
    w.flushBits();
    return w.takeBytes();
}

// A square glyph of side `size` from (0, -size) to (size, 0): on the baseline, above it.
inline std::vector<uint8_t> squareGlyph(int32_t size) {
    return polygonGlyph({{{0, -size}, {size, -size}, {size, 0}, {0, 0}}});
}

struct FontRecipe {
    uint16_t id = 1;
    uint16_t code = 48;
    uint8_t flags = 0x80; // layout
    std::string name = "Test";
    std::vector<std::vector<uint8_t>> glyphs;
    std::vector<uint16_t> codes;
    std::vector<int16_t> advances;
    uint16_t ascent = 800, descent = 200;
    int16_t leading = 40;
    // (first, second, adjustment)
    std::vector<std::tuple<uint16_t, uint16_t, int16_t>> kerning;
};

// The body of a tag-48/75 font (the offset table sized by flags bit 3, codes by bit 2).
inline std::vector<uint8_t> fontBody(const FontRecipe& recipe) {
    MovieWriter w;
    const bool wideOffsets = (recipe.flags & 0x08) != 0;
    const bool wideCodes = (recipe.flags & 0x04) != 0;
    w.writeU16(recipe.id);
    w.writeU8(recipe.flags);
    w.writeU8(1);
    w.writeU8(static_cast<uint8_t>(recipe.name.size()));
    for (char c : recipe.name) {
        w.writeU8(static_cast<uint8_t>(c));
    }
    w.writeU16(static_cast<uint16_t>(recipe.glyphs.size()));
    const uint32_t entrySize = wideOffsets ? 4 : 2;
    uint32_t offset = static_cast<uint32_t>((recipe.glyphs.size() + 1) * entrySize);
    for (const auto& glyph : recipe.glyphs) {
        wideOffsets ? w.writeU32(offset) : w.writeU16(static_cast<uint16_t>(offset));
        offset += static_cast<uint32_t>(glyph.size());
    }
    wideOffsets ? w.writeU32(offset) : w.writeU16(static_cast<uint16_t>(offset));
    for (const auto& glyph : recipe.glyphs) {
        w.writeBytes(glyph);
    }
    for (uint16_t code : recipe.codes) {
        wideCodes ? w.writeU16(code) : w.writeU8(static_cast<uint8_t>(code));
    }
    if ((recipe.flags & 0x80) != 0) {
        w.writeU16(recipe.ascent);
        w.writeU16(recipe.descent);
        w.writeS16(recipe.leading);
        for (int16_t advance : recipe.advances) {
            w.writeS16(advance);
        }
        for (size_t i = 0; i < recipe.glyphs.size(); ++i) {
            w.writeRect(Rect::fromEdges(0, 100, -100, 0));
        }
        w.writeU16(static_cast<uint16_t>(recipe.kerning.size()));
        for (const auto& [first, second, adjustment] : recipe.kerning) {
            wideCodes ? w.writeU16(first) : w.writeU8(static_cast<uint8_t>(first));
            wideCodes ? w.writeU16(second) : w.writeU8(static_cast<uint8_t>(second));
            w.writeS16(adjustment);
        }
    }
    return w.takeBytes();
}

// The body of a tag-10 font: the 16-bit offset table and the glyphs.
inline std::vector<uint8_t> font10Body(uint16_t id, const std::vector<std::vector<uint8_t>>& glyphs) {
    MovieWriter w;
    w.writeU16(id);
    uint32_t offset = static_cast<uint32_t>(glyphs.size() * 2);
    for (const auto& glyph : glyphs) {
        w.writeU16(static_cast<uint16_t>(offset));
        offset += static_cast<uint32_t>(glyph.size());
    }
    for (const auto& glyph : glyphs) {
        w.writeBytes(glyph);
    }
    return w.takeBytes();
}

// A font information body (13 or 62) with 8-bit or 16-bit codes (flags bit 0).
inline std::vector<uint8_t> fontInfoBody(uint16_t code, uint16_t id, const std::string& name, uint8_t flags,
                                         const std::vector<uint16_t>& codes) {
    MovieWriter w;
    w.writeU16(id);
    w.writeU8(static_cast<uint8_t>(name.size()));
    for (char c : name) {
        w.writeU8(static_cast<uint8_t>(c));
    }
    w.writeU8(flags);
    if (code == 62) {
        w.writeU8(1);
    }
    for (uint16_t c : codes) {
        (flags & 0x01) != 0 ? w.writeU16(c) : w.writeU8(static_cast<uint8_t>(c));
    }
    return w.takeBytes();
}

struct TextRecordSpec {
    uint8_t flags = 0x80;
    uint16_t fontId = 0;
    Color color = Color::fromRgba(0, 0, 0, 255);
    int16_t x = 0;
    int16_t y = 0;
    uint16_t height = 0;
    // (glyph index, advance)
    std::vector<std::pair<uint32_t, int32_t>> glyphs;
};

// A static text body (tag 11 or 33) with the given field widths.
inline std::vector<uint8_t> textBody(uint16_t code, uint16_t id, const std::vector<TextRecordSpec>& records,
                                     int glyphBits = 8, int advanceBits = 16, const Matrix& matrix = Matrix{}) {
    MovieWriter w;
    w.writeU16(id);
    w.writeRect(Rect::fromEdges(0, 1000, -1000, 100));
    w.writeMatrix(matrix);
    w.writeU8(static_cast<uint8_t>(glyphBits));
    w.writeU8(static_cast<uint8_t>(advanceBits));
    for (const TextRecordSpec& record : records) {
        w.writeU8(record.flags);
        if ((record.flags & 0x08) != 0) {
            w.writeU16(record.fontId);
        }
        if ((record.flags & 0x04) != 0) {
            code == 33 ? w.writeRgba(record.color) : w.writeRgb(record.color);
        }
        if ((record.flags & 0x01) != 0) {
            w.writeS16(record.x);
        }
        if ((record.flags & 0x02) != 0) {
            w.writeS16(record.y);
        }
        if ((record.flags & 0x08) != 0) {
            w.writeU16(record.height);
        }
        w.writeU8(static_cast<uint8_t>(record.glyphs.size()));
        for (const auto& [glyph, advance] : record.glyphs) {
            w.writeUnsignedBits(glyph, std::min(glyphBits, 32));
            w.writeSignedBits(advance, std::min(advanceBits, 32));
        }
        w.flushBits();
    }
    w.writeU8(0);
    return w.takeBytes();
}

// A loaded movie of version `version` holding the given tags (code, body), with the definition
// tags run into the movie's own definitions (where drawing looks fonts up).
struct FontMovie {
    explicit FontMovie(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& tags, uint8_t version = 10)
        : movie(std::make_unique<Movie>(client, MovieRole::Level, 1)) {
        bytes = deftest::buildMovie(version, [&](MovieWriter& w) {
            for (const auto& [code, body] : tags) {
                w.writeTag(code, body);
            }
        });
        movie->setUrl(MovieUrl{"file:///movies/fonts.qvj", TextEncoding::Utf8});
        movie->pushData(bytes.data(), bytes.size());
        const auto image = movie->image();
        TagReader reader(image.data(), static_cast<int32_t>(image.size()), movie->firstTagOffset());
        int32_t deferred = -1;
        while (true) {
            const int32_t code = reader.readTagHeader(static_cast<int32_t>(movie->bytesHeld()));
            if (code <= 0) {
                break;
            }
            TagReader body = reader.tagBodyReader();
            DefinitionContext context{*movie, movie->definitions(), nullptr, nullptr, &deferred,
                                      static_cast<int32_t>(movie->bytesHeld())};
            handleDefinitionTag(context, body, static_cast<uint16_t>(code));
            reader.setPosition(reader.tagEnd());
        }
    }
    CharacterEntry* entry(uint16_t id) { return movie->definitions().dictionary().lookupCharacter(id); }
    int fatalCount() const { return client.fatalCount; }

    deftest::RecordingClient client;
    std::unique_ptr<Movie> movie;
    std::vector<uint8_t> bytes;
};

} // namespace vexel::fonttest

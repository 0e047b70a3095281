// The display directives (place, move, replace, remove, sprite, export, import) and the shape
// directives (rect, shape): their tags decoded back with TagReader, and the messages for bad uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "asm/parsed_movie.h"
#include "movie/tag_reader.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

using testing::ParsedMovie;
using testing::ParsedTag;
using testing::parseMovie;
using testing::parseTags;

// Assembles the source under the name "test.vxa" and parses the result back into its tags. A
// failed assembly is recorded as a non-fatal failure that shows the first error message. If
// parsing fails, the result is an empty list, so any later indexing depends on these expectations
// having passed.
std::vector<ParsedTag> assembleTags(const std::string& source) {
    AssemblyResult result = assembleText(source, "test.vxa");
    EXPECT_TRUE(result.ok) << (result.errors.empty() ? std::string() : result.errors.front());
    auto movie = parseMovie(result.movie);
    EXPECT_TRUE(movie.has_value());
    return movie ? movie->tags : std::vector<ParsedTag>{};
}

// The first tag with this code.
ParsedTag firstTag(const std::vector<ParsedTag>& tags, int code) {
    for (const ParsedTag& tag : tags) {
        if (tag.code == code) {
            return tag;
        }
    }
    ADD_FAILURE() << "no tag " << code;
    return ParsedTag{};
}

// The reader starts at the first byte of the tag body; the tag's code and length header are not
// part of it.
TagReader readerOf(const ParsedTag& tag) {
    return TagReader(std::span<const uint8_t>(tag.body));
}

// A placement decoded the way the player reads tags 4, 26 and 70 (without clip actions).
struct DecodedPlacement {
    // The tag code the placement was read from: 4, 26 or 70.
    int code = 0;
    // Stays 0 for tag 4, which has no flags field.
    uint16_t flags = 0;
    uint16_t depth = 0;
    uint16_t character = 0;
    Matrix matrix;
    ColorTransform colorTransform;
    uint16_t ratio = 0;
    std::string name;
    uint16_t clipDepth = 0;
    std::string className;
    uint8_t blendMode = 0;
    uint8_t cacheAsBitmap = 0;
    // Byte offset of the clip-action block within the body; it stays -1 unless flag 0x80 is set.
    int32_t clipActionsAt = -1;
    // True when every byte was consumed without a read error, or when the reader stopped at the
    // start of a clip-action block.
    bool readToEnd = false;
};

// Tag 4 has a fixed layout; tags 26 and 70 list only the fields their flags name, in a fixed
// order. The filter list is not parsed, so the caller passes its byte length in filterBytes to
// reach the blend mode and cache byte that follow it. For example, flags 0x06 mean a character id
// followed by a matrix, with nothing else after the depth.
DecodedPlacement decodePlacement(const ParsedTag& tag, size_t filterBytes = 0) {
    DecodedPlacement placement;
    placement.code = tag.code;
    TagReader reader = readerOf(tag);
    if (tag.code == 4) {
        placement.character = reader.readU16();
        placement.depth = reader.readU16();
        placement.matrix = reader.readMatrix();
        // In tag 4 the colour transform is present only if bytes remain after the matrix, and it
        // has no alpha terms.
        if (reader.remaining() > 0) {
            placement.colorTransform = reader.readColorTransform(ColorTransformVariant::WithoutAlpha);
        }
        placement.readToEnd = reader.remaining() == 0 && !reader.hasError();
        return placement;
    }
    // Tag 26 has an 8-bit flags field and tag 70 a 16-bit one; both are followed by the depth.
    placement.flags = tag.code == 26 ? reader.readU8() : reader.readU16();
    placement.depth = reader.readU16();
    uint16_t flags = placement.flags;
    // The class name exists only in tag 70, where it comes straight after the depth and before the
    // character id.
    if (tag.code == 70 && (flags & 0x800)) {
        placement.className = std::string(reader.readString().value_or(""));
    }
    if (flags & 0x02)
        placement.character = reader.readU16();
    if (flags & 0x04)
        placement.matrix = reader.readMatrix();
    if (flags & 0x08)
        placement.colorTransform = reader.readColorTransform(ColorTransformVariant::WithAlpha);
    if (flags & 0x10)
        placement.ratio = reader.readU16();
    if (flags & 0x20)
        placement.name = std::string(reader.readString().value_or(""));
    if (flags & 0x40)
        placement.clipDepth = reader.readU16();
    if (tag.code == 70) {
        // The filter bytes are skipped whole. Reading a filter list here would mean duplicating
        // the player's filter parser.
        if (flags & 0x100)
            reader.skip(static_cast<int32_t>(filterBytes));
        if (flags & 0x200)
            placement.blendMode = reader.readU8();
        if (flags & 0x400)
            placement.cacheAsBitmap = reader.readU8();
    }
    // Clip actions are left for readClipActions; only their starting offset is kept. This is why
    // readToEnd does not require an empty remainder when flag 0x80 is set.
    if (flags & 0x80) {
        placement.clipActionsAt = reader.position();
    }
    placement.readToEnd = (reader.remaining() == 0 || (flags & 0x80)) && !reader.hasError();
    return placement;
}

// The arguments run in order: red, green, blue and alpha multipliers, then the four addends.
// Multipliers are 8.8 fixed point, so 256 is 1.0, 128 is 0.5 and 512 is 2.
ColorTransform transformOf(int rm, int gm, int bm, int am, int ra, int ga, int ba, int aa) {
    ColorTransform transform;
    transform.redMultiplier = static_cast<int16_t>(rm);
    transform.greenMultiplier = static_cast<int16_t>(gm);
    transform.blueMultiplier = static_cast<int16_t>(bm);
    transform.alphaMultiplier = static_cast<int16_t>(am);
    transform.redAddend = static_cast<int16_t>(ra);
    transform.greenAddend = static_cast<int16_t>(ga);
    transform.blueAddend = static_cast<int16_t>(ba);
    transform.alphaAddend = static_cast<int16_t>(aa);
    return transform;
}

// Compares the eight terms one by one. A default transform therefore matches any decoded transform
// that has the same term values.
bool sameTerms(const ColorTransform& a, const ColorTransform& b) {
    return a.redMultiplier == b.redMultiplier && a.greenMultiplier == b.greenMultiplier &&
           a.blueMultiplier == b.blueMultiplier && a.alphaMultiplier == b.alphaMultiplier &&
           a.redAddend == b.redAddend && a.greenAddend == b.greenAddend && a.blueAddend == b.blueAddend &&
           a.alphaAddend == b.alphaAddend;
}

// One statement paired with the decoded values it must produce. Ratio, name and clip depth have
// defaults, so most rows stop after the colour transform.
struct PlacementCase {
    const char* statement;
    int code;
    uint16_t flags;
    uint16_t depth;
    uint16_t character;
    Matrix matrix;
    ColorTransform colorTransform;
    uint16_t ratio = 0;
    const char* name = "";
    uint16_t clipDepth = 0;
};

TEST(AsmDisplay, PlacementFieldsDecodeBack) {
    // Rows that write no cxform expect the default transform that decodePlacement leaves in place.
    const ColorTransform none;
    // Pixel values are multiplied by 20 into twips, so "at 100 50" gives 2000 and 1000; "1tw" is
    // already in twips. Matrix terms are 16.16 fixed point: rotate 30 gives a = d = round(cos 30°
    // × 65536) = 56756 and b = 32768. Skew 0 45 gives c = -46341 and d = 46341. Flag bits are 0x01
    // move, 0x02 character, 0x04 matrix, 0x08 cxform, 0x10 ratio, 0x20 name and 0x40 clip depth.
    // For example, "move … at" gives 0x05 and "replace" gives 0x03.
    const PlacementCase cases[] = {
        {"place 1 depth 3", 26, 0x02, 3, 1, Matrix::identity(), none},
        {"place 1 depth 3 at 100 50", 26, 0x06, 3, 1, Matrix::fromFixed(0x10000, 0, 0, 0x10000, 2000, 1000),
         none},
        {"place 1 depth=2 at 1tw -2tw scale 2", 26, 0x06, 2, 1,
         Matrix::fromFixed(0x20000, 0, 0, 0x20000, 1, -2), none},
        {"place 1 depth 2 scale 0.5 -3", 26, 0x06, 2, 1, Matrix::fromFixed(0x8000, 0, 0, -0x30000, 0, 0),
         none},
        // Rotation turns both axes: a = cos, b = sin, c = -sin, d = cos (16.16, rounded).
        {"place 1 depth 2 rotate 90 scale 0.5", 26, 0x06, 2, 1,
         Matrix::fromFixed(0, 0x8000, -0x8000, 0, 0, 0), none},
        {"place 1 depth 2 rotate 30", 26, 0x06, 2, 1, Matrix::fromFixed(56756, 32768, -32768, 56756, 0, 0),
         none},
        // Skew turns the x axis by the first angle and the y axis by the second.
        {"place 1 depth 2 skew 0 45", 26, 0x06, 2, 1, Matrix::fromFixed(0x10000, 0, -46341, 46341, 0, 0),
         none},
        {"place 1 depth 2 matrix 1.5 0.25 -0.25 1 at 5 5", 26, 0x06, 2, 1,
         Matrix::fromFixed(0x18000, 0x4000, -0x4000, 0x10000, 100, 100), none},
        {"place 1 depth 2 cxform mul 0.5 1 1 0.75 add 10 -20 0 0", 26, 0x0A, 2, 1, Matrix::identity(),
         transformOf(128, 256, 256, 192, 10, -20, 0, 0)},
        {"place 1 depth 2 cxform add 1 2 3", 26, 0x0A, 2, 1, Matrix::identity(),
         transformOf(256, 256, 256, 256, 1, 2, 3, 0)},
        {"place 1 depth 4 ratio 5 name \"a\\\"b\" clipdepth 9", 26, 0x72, 4, 1, Matrix::identity(), none, 5,
         "a\"b", 9},
        {"move depth 7 at 1 0", 26, 0x05, 7, 0, Matrix::fromFixed(0x10000, 0, 0, 0x10000, 20, 0), none},
        {"move depth 7 ratio 65535", 26, 0x11, 7, 0, Matrix::identity(), none, 65535},
        {"replace 1 depth 7", 26, 0x03, 7, 1, Matrix::identity(), none},
        {"place 1 depth 3 tag 70", 70, 0x02, 3, 1, Matrix::identity(), none},
        {"move depth 3 tag 70 name x", 70, 0x21, 3, 0, Matrix::identity(), none, 0, "x"},
        {"place 1 depth 3 tag 4 at 1 1 cxform mul 2 1 1", 4, 0, 3, 1,
         Matrix::fromFixed(0x10000, 0, 0, 0x10000, 20, 20), transformOf(512, 256, 256, 256, 0, 0, 0, 0)},
        {"place 1 depth 3 tag 4", 4, 0, 3, 1, Matrix::identity(), none},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.statement);
        // Each statement is preceded by a rect that defines character 1. Without it, "place 1"
        // would fail the check for an undefined character.
        auto tags = assembleTags(std::string("rect 1 10 10 #000000\n") + c.statement);
        // Looking the tag up by the expected code also checks which placement tag the assembler
        // chose.
        DecodedPlacement placement = decodePlacement(firstTag(tags, c.code));
        EXPECT_TRUE(placement.readToEnd);
        EXPECT_EQ(placement.flags, c.flags);
        EXPECT_EQ(placement.depth, c.depth);
        EXPECT_EQ(placement.character, c.character);
        // Tag 4 has no flags, so its rows expect flags 0 even though they carry a matrix and a
        // colour transform.
        EXPECT_EQ(placement.matrix, c.matrix);
        EXPECT_TRUE(sameTerms(placement.colorTransform, c.colorTransform));
        EXPECT_EQ(placement.ratio, c.ratio);
        EXPECT_EQ(placement.name, c.name);
        EXPECT_EQ(placement.clipDepth, c.clipDepth);
    }
}

// Any of class, blend, cache or filters makes the assembler write tag 70 instead of tag 26.
TEST(AsmDisplay, Version3FieldsChooseTag70) {
    auto tags = assembleTags("rect 1 10 10 #000000\n"
                             "place 1 depth 2 class \"Ball\" blend 3 cache on filters 0102 ratio 1\n"
                             "place 1 depth 3 bitmap\n");
    ASSERT_EQ(tags.size(), 5u); // shape, two placements, show frame, end
    // "filters 0102" writes two raw bytes, and passing 2 lets the decoder step over them. The
    // expected flags are 0x0F12: class 0x800, cache 0x400, blend 0x200, filters 0x100, ratio 0x10
    // and character 0x02.
    DecodedPlacement first = decodePlacement(tags[1], 2);
    EXPECT_EQ(first.code, 70);
    EXPECT_EQ(first.flags, 0x0F12);
    EXPECT_EQ(first.className, "Ball");
    EXPECT_EQ(first.ratio, 1);
    EXPECT_EQ(first.blendMode, 3);
    EXPECT_EQ(first.cacheAsBitmap, 1);
    EXPECT_TRUE(first.readToEnd);
    // The filter list sits between the clip depth and the blend mode, as written.
    std::vector<uint8_t> expectedTail = {0x01, 0x02, 0x03, 0x01};
    EXPECT_EQ(std::vector<uint8_t>(tags[1].body.end() - 4, tags[1].body.end()), expectedTail);
    // A bare "bitmap" sets 0x1000. Reading 0x1002 only works with tag 70's 16-bit flags; an 8-bit
    // read of tag 26 would have given 0x02.
    EXPECT_EQ(decodePlacement(tags[2]).flags, 0x1002);
}

// One clip-event record as stored. Length is the byte count written after it, and that count
// includes the key code when there is one.
struct ClipEventRecordView {
    uint32_t mask;
    uint32_t length;
    // Set only when the mask contains 0x20000, the bit that puts a key-code byte before the
    // actions.
    std::optional<uint8_t> keyCode;
    std::vector<uint8_t> actions;
};

// Reads the clip-action block from its start; masks are u16 before version 6, u32 from it.
std::vector<ClipEventRecordView> readClipActions(TagReader& reader, bool wide, uint32_t& allEvents) {
    auto mask = [&] { return wide ? reader.readU32() : reader.readU16(); };
    // The leading u16 must be zero.
    EXPECT_EQ(reader.readU16(), 0);
    allEvents = mask();
    std::vector<ClipEventRecordView> records;
    for (uint32_t m = mask(); m != 0 && !reader.hasError(); m = mask()) {
        ClipEventRecordView record{m, reader.readU32(), std::nullopt, {}};
        int32_t actionBytes = static_cast<int32_t>(record.length);
        if (m & 0x20000) {
            record.keyCode = reader.readU8();
            // The key code uses one of the length bytes, so one fewer byte remains for the
            // actions.
            --actionBytes;
        }
        auto bytes = reader.readBytes(actionBytes);
        record.actions.assign(bytes.begin(), bytes.end());
        records.push_back(record);
    }
    return records;
}

TEST(AsmDisplay, ClipEventBlocksFollowTheMovieVersion) {
    const char* events = "place 1 depth 1 events\n"
                         "    on onLoad onEnterFrame : 07 00\n"
                         "    on onRelease onDragOver\n"
                         "    %s\n"
                         "end\n";
    // wide selects 32-bit masks; records is the number of records expected before the terminating
    // zero mask.
    struct Case {
        const char* version;
        const char* extra;
        bool wide;
        uint32_t allEvents;
        size_t records;
    };
    // The all-events mask is the union of the record masks: 0x3 | 0x8800 | 0x60000 = 0x68803, or
    // 0x8803 without the third record. "allevents 0x1234" replaces the union with the value given.
    const Case cases[] = {
        {"version 6", "on keyPress 13 onConstruct : 9600", true, 0x68803, 3},
        {"version 5", "allevents 0x1234", false, 0x1234, 2},
        {"version 10", "", true, 0x8803, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        char body[512];
        // The extra line is substituted into the event block; the version 10 row substitutes an
        // empty line, which adds no record.
        std::snprintf(body, sizeof body, events, c.extra);
        auto tags = assembleTags(std::string(c.version) + "\nrect 1 10 10 #000000\n" + body);
        const ParsedTag& tag = firstTag(tags, 26);
        DecodedPlacement placement = decodePlacement(tag);
        // 0x82 is character plus clip actions; the clip-action flag keeps decodePlacement from
        // reading past the block's start.
        EXPECT_EQ(placement.flags, 0x82);
        TagReader reader = readerOf(tag);
        reader.setPosition(placement.clipActionsAt);
        uint32_t allEvents = 0;
        auto records = readClipActions(reader, c.wide, allEvents);
        EXPECT_FALSE(reader.hasError());
        // The terminating zero mask is the last thing in the body, so nothing may follow it.
        EXPECT_EQ(reader.remaining(), 0);
        EXPECT_EQ(allEvents, c.allEvents);
        ASSERT_EQ(records.size(), c.records);
        EXPECT_EQ(records[0].mask, 0x3u);
        EXPECT_EQ(records[0].actions, (std::vector<uint8_t>{0x07, 0x00}));
        EXPECT_EQ(records[1].mask, 0x8800u);
        EXPECT_EQ(records[1].length, 0u);
        if (c.records == 3) {
            EXPECT_EQ(records[2].mask, 0x60000u);
            EXPECT_EQ(records[2].length, 3u); // the key code counts
            EXPECT_EQ(records[2].keyCode, std::optional<uint8_t>(13));
            EXPECT_EQ(records[2].actions, (std::vector<uint8_t>{0x96, 0x00}));
        }
    }
}

// The expected order is the shape, two sprites, removal with a character (5), removal by depth
// only (28), export (56), import (71 under version 8), import forced to tag 57, and the closing
// show frame and end tags.
TEST(AsmDisplay, RemovalsSpritesExportsAndImports) {
    auto tags = assembleTags("version 8\n"
                             "rect 1 10 10 #000000\n"
                             "sprite 2\n"
                             "    sprite 3\n"
                             "        showframe 3\n"
                             "    end\n"
                             "    place 3 depth 1\n"
                             "    showframe\n"
                             "    remove depth 1\n"
                             "end\n"
                             "sprite 4 frames 1000\n"
                             "end\n"
                             "remove 2 depth 5\n"
                             "remove depth 6\n"
                             "export 2 \"outer\" 1 box\n"
                             "import \"lib.qvj\" 10 \"a\" 11 b\n"
                             "import \"old.qvj\" tag 57 12 c\n");
    std::vector<int> codes;
    for (const ParsedTag& tag : tags) {
        codes.push_back(tag.code);
    }
    EXPECT_EQ(codes, (std::vector<int>{2, 39, 39, 5, 28, 56, 71, 57, 1, 0}));

    // Sprite 2: its frames counted (the one after the last show frame closed automatically),
    // holding sprite 3 with its own three frames.
    TagReader outer = readerOf(tags[1]);
    // A sprite body starts with its id and frame count as u16 values, and its own tag list follows
    // from byte 4.
    EXPECT_EQ(outer.readU16(), 2);
    EXPECT_EQ(outer.readU16(), 2);
    ASSERT_GE(tags[1].body.size(), 4u);
    auto inner = parseTags(std::span<const uint8_t>(tags[1].body).subspan(4));
    ASSERT_TRUE(inner.has_value());
    std::vector<int> innerCodes;
    for (const ParsedTag& tag : *inner) {
        innerCodes.push_back(tag.code);
    }
    // The inner list is sprite 3, the placement, a show frame, the removal, a show frame added for
    // the open last frame, and end.
    EXPECT_EQ(innerCodes, (std::vector<int>{39, 26, 1, 28, 1, 0}));
    TagReader nested = readerOf((*inner)[0]);
    EXPECT_EQ(nested.readU16(), 3);
    EXPECT_EQ(nested.readU16(), 3);
    TagReader declared = readerOf(tags[2]);
    EXPECT_EQ(declared.readU16(), 4);
    // A declared frame count is written as given, even though sprite 4 holds no frames.
    EXPECT_EQ(declared.readU16(), 1000);

    // The character id comes before the depth, both as little-endian u16 values.
    EXPECT_EQ(tags[3].body, (std::vector<uint8_t>{2, 0, 5, 0}));
    EXPECT_EQ(tags[4].body, (std::vector<uint8_t>{6, 0}));
    // The explicit length keeps the embedded zero bytes. The literal is split after escapes like
    // "\x00" because a hex escape would otherwise swallow the following hex letters, such as the
    // "b" of "box".
    EXPECT_EQ(tags[5].body, testing::bytesOf(std::string("\x02\x00\x02\x00outer\0\x01\x00"
                                                         "box\0",
                                                         16)));
    // Tag 71 has two extra bytes (01 00) after the URL before the count 2; tag 57 below goes
    // straight from the URL to its count of 1.
    EXPECT_EQ(tags[6].body, testing::bytesOf(std::string("lib.qvj\0\x01\x00\x02\x00\x0a\x00"
                                                         "a\0\x0b\x00"
                                                         "b\0",
                                                         20)));
    EXPECT_EQ(tags[7].body, testing::bytesOf(std::string("old.qvj\0\x01\x00\x0c\x00"
                                                         "c\0",
                                                         14)));
}

// With no "version" line, an import is written as tag 71; version 7 falls back to tag 57.
TEST(AsmDisplay, ImportTagFollowsTheVersion) {
    auto old = assembleTags("version 7\nimport \"a.qvj\" 5 x\n");
    EXPECT_EQ(old.front().code, 57);
    auto current = assembleTags("import \"a.qvj\" 5 x\n");
    EXPECT_EQ(current.front().code, 71);
}

// A shape decoded: bounds, styles and the points its path passes through.
struct DecodedShape {
    Rect bounds;
    std::vector<Color> fills;
    // Line width in twips, paired with the colour.
    std::vector<std::pair<uint16_t, Color>> lines;
    // Pen positions after each record, with the selected fill and line at that point.
    struct Step {
        char kind; // 'm' move, 'l' line, 'c' curve
        int32_t x, y;
        // Style indices start at 1; 0 means no fill or no line is selected.
        uint32_t fill, line;
    };
    std::vector<Step> steps;
    // True only when the end record was reached and the aligned reader had consumed the body
    // without error.
    bool clean = false;
};

// The id is skipped, and the style lists are read with a count byte where 0xFF means a u16 count
// follows. Tag 32 stores colours as RGBA and the other tags as RGB. Bit-packed records follow: a
// leading 1 bit marks an edge, otherwise five flag bits describe a style change or end the shape.
// Positions accumulate as absolute twips. The guard ends the loop after 10000 records, and clean
// then stays false.
DecodedShape decodeShape(const ParsedTag& tag) {
    DecodedShape shape;
    bool alpha = tag.code == 32;
    TagReader reader = readerOf(tag);
    reader.readU16();
    shape.bounds = reader.readRect();
    auto count = [&] {
        uint32_t n = reader.readU8();
        return n == 0xFF ? reader.readU16() : n;
    };
    for (uint32_t i = 0, n = count(); i < n; ++i) {
        // Each fill is expected to be type 0 followed by a single colour.
        EXPECT_EQ(reader.readU8(), 0);
        shape.fills.push_back(alpha ? reader.readRgba() : reader.readRgb());
    }
    for (uint32_t i = 0, n = count(); i < n; ++i) {
        uint16_t width = reader.readU16();
        shape.lines.emplace_back(width, alpha ? reader.readRgba() : reader.readRgb());
    }
    reader.startBits();
    // These widths are the bit sizes of the fill and line indices in the style-change records.
    int fillBits = static_cast<int>(reader.readUnsignedBits(4));
    int lineBits = static_cast<int>(reader.readUnsignedBits(4));
    int32_t x = 0, y = 0;
    uint32_t fill = 0, line = 0;
    for (int guard = 0; guard < 10000 && !reader.hasError(); ++guard) {
        if (reader.readBit()) {
            bool straight = reader.readBit();
            // An edge stores 2 more bits than the 4-bit field says, at most 17 signed bits, so one
            // straight edge moves at most ±65535 twips.
            int bits = static_cast<int>(reader.readUnsignedBits(4)) + 2;
            if (straight) {
                bool general = reader.readBit();
                // A non-general straight edge moves along one axis only, and the next bit picks
                // vertical.
                bool vertical = !general && reader.readBit();
                x += general || !vertical ? reader.readSignedBits(bits) : 0;
                y += general || vertical ? reader.readSignedBits(bits) : 0;
                shape.steps.push_back({'l', x, y, fill, line});
            } else {
                // A curve stores a control delta and then an anchor delta, and only the anchor is
                // recorded as a step.
                x += reader.readSignedBits(bits);
                y += reader.readSignedBits(bits);
                x += reader.readSignedBits(bits);
                y += reader.readSignedBits(bits);
                shape.steps.push_back({'c', x, y, fill, line});
            }
            continue;
        }
        uint32_t flags = reader.readUnsignedBits(5);
        // All five flags clear marks the end record; the reader is aligned to a byte before
        // checking that nothing is left.
        if (flags == 0) {
            reader.align();
            shape.clean = !reader.hasError() && reader.remaining() == 0;
            return shape;
        }
        if (flags & 0x01) {
            int bits = static_cast<int>(reader.readUnsignedBits(5));
            // A move is absolute, with its own 5-bit coordinate width, rather than a delta.
            x = reader.readSignedBits(bits);
            y = reader.readSignedBits(bits);
        }
        if (flags & 0x02)
            fill = reader.readUnsignedBits(fillBits);
        if (flags & 0x04)
            reader.readUnsignedBits(fillBits);
        if (flags & 0x08)
            line = reader.readUnsignedBits(lineBits);
        // New style lists inside the records are not expected from this assembler.
        EXPECT_EQ(flags & 0x10, 0u);
        // The move step is pushed after the style bits are read, so it carries the fill and line
        // selected in the same record.
        if (flags & 0x01) {
            shape.steps.push_back({'m', x, y, fill, line});
        }
    }
    return shape;
}

TEST(AsmShapes, RectangleIsOneFilledPath) {
    // The first rect is 100×50 pixels at the origin; the second starts at (-5, 10) pixels and is
    // 1×2 twips, which gives edges -100..-99 and 200..202.
    auto tags = assembleTags("rect 1 100 50 #ff8000\nrect 2 -5 10 1tw 2tw #00000080");
    DecodedShape plain = decodeShape(tags[0]);
    EXPECT_EQ(tags[0].code, 2);
    EXPECT_TRUE(plain.clean);
    EXPECT_EQ(plain.bounds, Rect::fromEdges(0, 2000, 0, 1000));
    EXPECT_EQ(plain.fills, (std::vector<Color>{Color::fromRgba(255, 128, 0)}));
    EXPECT_TRUE(plain.lines.empty());
    // A move followed by four lines, the last of which returns to the origin.
    ASSERT_EQ(plain.steps.size(), 5u);
    EXPECT_EQ(plain.steps[0].kind, 'm');
    EXPECT_EQ(plain.steps[0].fill, 1u);
    EXPECT_EQ(plain.steps[2].x, 2000);
    EXPECT_EQ(plain.steps[2].y, 1000);
    EXPECT_EQ(plain.steps[4].x, 0);
    EXPECT_EQ(plain.steps[4].y, 0);

    // A colour with alpha needs tag 32; the origin moves the rectangle.
    EXPECT_EQ(tags[1].code, 32);
    DecodedShape translucent = decodeShape(tags[1]);
    EXPECT_TRUE(translucent.clean);
    EXPECT_EQ(translucent.bounds, Rect::fromEdges(-100, -99, 200, 202));
    EXPECT_EQ(translucent.fills, (std::vector<Color>{Color::fromRgba(0, 0, 0, 0x80)}));
}

// The path mixes edges and curves, switches styles partway, and includes a line longer than one
// edge record can hold.
TEST(AsmShapes, PathsWithCurvesStrokesAndLongLines) {
    auto tags = assembleTags("shape 3\n"
                             "    fill #00ff00\n"
                             "    stroke 2 #000000\n"
                             "    move 0 0\n"
                             "    line 10 0\n"
                             "    curve 20 0 20 10\n" // x stays within 20, y within 0..10
                             "    curve 20 20 0 10\n" // bulges down to y = 15
                             "    close\n"
                             "    fill none\n"
                             "    stroke none\n"
                             "    move 0 0\n"
                             "    line 0 6000\n" // 120000 twips: two records
                             "end\n");
    ASSERT_EQ(tags[0].code, 2);
    DecodedShape shape = decodeShape(tags[0]);
    EXPECT_TRUE(shape.clean);
    ASSERT_EQ(shape.lines.size(), 1u);
    // "stroke 2" is 2 pixels, which is 40 twips.
    EXPECT_EQ(shape.lines[0].first, 40);
    // Stroked edges widen the bounds by half the line width (20 twips); the long line is unstroked.
    EXPECT_EQ(shape.bounds, Rect::fromEdges(-20, 420, -20, 120000));
    std::vector<std::string> path;
    for (const auto& step : shape.steps) {
        path.push_back(std::string(1, step.kind) + std::to_string(step.x) + "," + std::to_string(step.y) +
                       " f" + std::to_string(step.fill) + " l" + std::to_string(step.line));
    }
    // From (200,0), "curve 20 0 20 10" ends at (400,200). "close" adds the line back to (0,0). The
    // 120000-twip line exceeds one record's ±65535 range and is split into two 60000-twip halves.
    EXPECT_EQ(path,
              (std::vector<std::string>{"m0,0 f1 l1", "l200,0 f1 l1", "c400,200 f1 l1", "c0,200 f1 l1",
                                        "l0,0 f1 l1", "m0,0 f0 l0", "l0,60000 f0 l0", "l0,120000 f0 l0"}));
}

// 255 fills need the extended count (0xFF, then a u16), and that makes the assembler choose tag
// 22. An explicit "tag 32" is honoured even without an alpha colour.
TEST(AsmShapes, TagFollowsTheStyles) {
    std::string many = "shape 4\n";
    for (int i = 0; i < 255; ++i) {
        many += "    fill #010203\n";
    }
    many += "    line 1 1\nend\n";
    auto tags = assembleTags(many);
    EXPECT_EQ(tags[0].code, 22);
    DecodedShape shape = decodeShape(tags[0]);
    EXPECT_TRUE(shape.clean);
    EXPECT_EQ(shape.fills.size(), 255u);
    // Selecting fill 255 needs an 8-bit index field.
    EXPECT_EQ(shape.steps.back().fill, 255u);
    EXPECT_EQ(assembleTags("rect 5 1 1 #000000 tag 32").front().code, 32);
}

struct ErrorCase {
    const char* source;
    const char* message;
};

TEST(AsmDisplay, BadUsesAreReported) {
    // Each source is assembled as "bad.vxa" and only the first error is compared. A later
    // "version" that lowers the movie version is reported at the line of the earlier block that
    // needed the higher one.
    const ErrorCase cases[] = {
        {"place 1 depth 1",
         "bad.vxa:1: place: character 1 is not defined (add 'unchecked' to place it anyway)"},
        {"rect 1 1 1 #000000\nplace 1", "bad.vxa:2: place: missing 'depth'"},
        {"rect 1 1 1 #000000\nplace 1 depth 65536",
         "bad.vxa:2: place: expected a depth from 0 to 65535, found '65536'"},
        {"rect 1 1 1 #000000\nplace 1 depth 1 spin 3",
         "bad.vxa:2: place: expected a placement field (at, scale, rotate, skew, matrix, cxform, ratio, "
         "name, "
         "clipdepth, blend, cache, filters, class, bitmap, tag, unchecked, events), found 'spin'"},
        {"rect 1 1 1 #000000\nplace 1 depth 1 tag 5",
         "bad.vxa:2: place: the placement tags are 4, 26 and 70, not 5"},
        {"rect 1 1 1 #000000\nplace 1 depth 1 tag 4 name x",
         "bad.vxa:2: place: tag 4 carries only a character, a depth, a matrix and a colour transform"},
        {"rect 1 1 1 #000000\nplace 1 depth 1 tag 4 cxform mul 1 1 1 0.5",
         "bad.vxa:2: place: the colour transform of tag 4 has no alpha terms"},
        {"move depth 1 tag 4 at 1 1",
         "bad.vxa:1: move: tag 4 always creates: a move or replacement needs tag 26 or 70"},
        {"move depth 1 tag 26 blend 2",
         "bad.vxa:1: move: blend, cache, filters, class and bitmap need tag 70"},
        {"move depth 1 cxform", "bad.vxa:1: move: missing 'mul' or 'add' after 'cxform'"},
        {"move depth 1 cxform mul 1 1",
         "bad.vxa:1: move: expected 3 or 4 multipliers (red green blue [alpha]), found '1'"},
        {"move depth 1 cxform add 1 2 3 16384",
         "bad.vxa:1: move: expected an addend from -16384 to 16383, found '16384'"},
        {"move depth 1 matrix 1 0 0 1 scale 2",
         "bad.vxa:1: move: 'matrix' gives all four terms: it cannot be combined with scale, rotate or skew"},
        {"move depth 1 scale 20000",
         "bad.vxa:1: move: expected a scale from -16383.99998 to 16383.99998, found '20000'"},
        {"move depth 1 name \"a\\0\"", "bad.vxa:1: move: an instance name cannot contain a zero byte"},
        {"move depth 1 events x", "bad.vxa:1: move: 'events' opens a block and must end the line"},
        {"move depth 1 events\n on onClick\nend",
         "bad.vxa:2: on: expected an event (onLoad, onEnterFrame, ... or keyPress KEY), found 'onClick'"},
        {"move depth 1 events\n on\nend",
         "bad.vxa:2: on: missing an event (onLoad, onEnterFrame, ... or keyPress KEY)"},
        {"move depth 1 events\n on keyPress 1 keyPress 2\nend",
         "bad.vxa:2: on: a record has one key code; write a second 'on keyPress' record"},
        {"version 5\nmove depth 1 events\n on onDragOut\nend",
         "bad.vxa:3: on: onDragOut, keyPress and onConstruct need a movie of version 6 or later"},
        {"move depth 1 events\n on onLoad\nend\nversion 5",
         "bad.vxa:1: this clip-event block was written for a movie of version 6 or later, but "
         "the movie is version 5: put 'version' before it"},
        {"move depth 1 events\n showframe\nend", "bad.vxa:2: 'showframe' is not allowed inside 'events'"},
        {"remove", "bad.vxa:1: remove: missing 'depth'"},
        {"remove depth 1 2", "bad.vxa:1: remove: unexpected '2'"},
        {"sprite 0", "bad.vxa:1: sprite: expected a character id from 1 to 65535, found '0'"},
        {"sprite 2\nend\nsprite 2\nend", "bad.vxa:3: character 2 is already defined (as sprite at line 1)"},
        {"sprite 2\n", "bad.vxa:1: 'sprite' block is not closed by 'end' before the end of bad.vxa"},
        {"sprite 2\nversion 6\nend",
         "bad.vxa:2: 'version' is not allowed inside 'sprite' (only at the top level)"},
        {"export 9 x", "bad.vxa:1: export: character 9 is not defined (add 'unchecked' after 'export' to "
                       "export it anyway)"},
        {"export", "bad.vxa:1: export: missing pairs of a character id and a name"},
        {"export unchecked 9 \"\"", "bad.vxa:1: export: a name must be non-empty and free of zero bytes"},
        {"import lib.qvj 1 a",
         "bad.vxa:1: import: expected the URL of the movie to import from in double quotes, "
         "found 'lib.qvj'"},
        {"import \"l\" tag 60 1 a", "bad.vxa:1: import: the import tags are 57 and 71, not 60"},
        {"rect 1 1 1 #000000\nimport \"l\" 1 a",
         "bad.vxa:2: character 1 is already defined (as shape at line 1)"},
        {"import \"l\" 3 a\nversion 7", "bad.vxa:1: this import tag was written for a movie of version 8 or "
                                        "later, but the movie is version 7: put 'version' before it"},
        // Shapes.
        {"rect 1 10 #000000",
         "bad.vxa:1: rect: expected a height (pixels, or twips with 'tw') from 0 to 536870911 "
         "twips, found '#000000'"},
        {"rect 1 10 10 #00000080 tag 2",
         "bad.vxa:1: shape: tag 2 cannot hold colours with alpha (use tag 32)"},
        {"rect 1 10 10 red", "bad.vxa:1: rect: expected a fill colour as #RRGGBB or #RRGGBBAA, found 'red'"},
        {"shape 1 tag 3\nend", "bad.vxa:1: shape: the shape tags written here are 2, 22, 32 and 83, not 3"},
        {"shape 1\n fill 1\nend", "bad.vxa:2: fill: no style 1 is defined yet"},
        {"shape 1\n stroke 1 2 3\nend", "bad.vxa:2: stroke: no style 1 is defined yet"},
        {"shape 1\n line 1\nend", "bad.vxa:2: line: missing a y coordinate (pixels, or twips with 'tw') from "
                                  "-536870912 to 536870911 twips"},
        {"shape 1\n curve 4000 0 0 0\nend", "bad.vxa:2: curve: a curve's control point and end must each lie "
                                            "within 65535 twips (3276.75 pixels) of "
                                            "the point before; split the curve"},
        {"shape 1\n place 1 depth 1\nend", "bad.vxa:2: 'place' is not allowed inside 'shape'"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        AssemblyResult result = assembleText(c.source, "bad.vxa");
        EXPECT_FALSE(result.ok);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_EQ(result.errors.front(), c.message);
    }
}

} // namespace
} // namespace vexel::assembler

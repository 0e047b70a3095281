// The first switch: every definition code with a valid and a short body, the id and kind rules,
// fonts, sounds, bitmap shapes, script limits, scene data and the deferral of bytecode tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "movie/definition_tags.h"
#include "movie/scene_data.h"
#include "movie/definition_test_support.h"

namespace vexel {
namespace {

using deftest::LoadedMovie;
using deftest::TagBody;
using deftest::buildMovie;
using deftest::writeTag;

// Shared bounds that many bodies write and that later tests compare against the bounds stored on
// entries, so a mismatch shows whether a field was read from the right place.
const Rect kBounds = Rect::fromEdges(0, 400, 0, 200);

// Bodies of one definition each, for id 5.
TagBody shapeBody = [](MovieWriter& w) { w.writeU16(5); w.writeRect(kBounds); w.writeU8(0); };
// Its row has minimumBytes 0, so the cut-off is computed as the whole body size minus 4, and the
// trailing bytes after the second rectangle are never cut in the loop.
TagBody shape83Body = [](MovieWriter& w) {
    w.writeU16(5); w.writeRect(kBounds); w.writeRect(kBounds); w.writeU8(3); w.writeU8(0);
};
// The id plus four zero bytes. Its rows use a minimum of 2, so only cuts of 0 or 1 byte must fail;
// a body holding just the id still has to define the character.
TagBody idOnly = [](MovieWriter& w) { w.writeU16(5); w.writeU32(0); };
// Its row needs 3 bytes: the id and the single byte after it, while the trailing u16 may be cut.
TagBody button34 = [](MovieWriter& w) { w.writeU16(5); w.writeU8(1); w.writeU16(0); };
// Like the other rows with minimumBytes 0, every cut shorter than the body minus its last four
// bytes must define nothing.
TagBody morph46 = [](MovieWriter& w) { w.writeU16(5); w.writeRect(kBounds); w.writeRect(kBounds); w.writeU32(0); };
TagBody morph84 = [](MovieWriter& w) {
    w.writeU16(5); w.writeRect(kBounds); w.writeRect(kBounds); w.writeRect(kBounds); w.writeRect(kBounds);
    w.writeU8(1); w.writeU32(0);
};
TagBody font48 = [](MovieWriter& w) { w.writeU16(5); w.writeU8(0); w.writeU8(1); w.writeU8(2); w.writeU8('A'); w.writeU8('b'); };
TagBody font10 = [](MovieWriter& w) { w.writeU16(5); w.writeU16(4); w.writeU16(5); w.writeU8(0); };
// Format byte 0x3E is one the SoundFormats table below does not list; its row says a body cut
// below 7 bytes (id, format, u32) defines nothing.
TagBody sound14 = [](MovieWriter& w) { w.writeU16(5); w.writeU8(0x3E); w.writeU32(100); w.writeU8(0); };
TagBody sprite39 = [](MovieWriter& w) { w.writeU16(5); w.writeU16(3); w.writeU16(0); };
TagBody video60 = [](MovieWriter& w) { w.writeU16(5); w.writeU16(10); w.writeU16(32); w.writeU16(24); w.writeU8(0); w.writeU8(2); };
TagBody binary87 = [](MovieWriter& w) { w.writeU16(5); w.writeU32(0); w.writeU8(42); };
// One flag byte and a name string; its row needs 9 bytes, so a cut anywhere inside the name fails.
TagBody font91 = [](MovieWriter& w) { w.writeU16(5); w.writeU8(1); w.writeString("Serif"); };

// One row of the per-code table. The body is held by pointer so several codes can share one body
// lambda.
struct DefinitionCase {
    uint16_t code;
    const TagBody* body;
    // The lookup must succeed with exactly this kind; a lookup with any other kind returns null.
    CharacterKind kind;
    int minimumBytes; // bodies cut below this are too short for their fields
};

// Each definition code appears once, paired with the kind it must create. Codes 14 and 1022 both
// give sounds from the same body, and 48 and 75 both give fonts.
const DefinitionCase kDefinitionCases[] = {
    {2, &shapeBody, CharacterKind::Shape, 3},        {22, &shapeBody, CharacterKind::Shape, 3},
    {32, &shapeBody, CharacterKind::Shape, 3},       {83, &shape83Body, CharacterKind::Shape, 0},
    {6, &idOnly, CharacterKind::Bitmap, 2},          {20, &idOnly, CharacterKind::Bitmap, 2},
    {21, &idOnly, CharacterKind::Bitmap, 2},         {35, &idOnly, CharacterKind::Bitmap, 2},
    {36, &idOnly, CharacterKind::Bitmap, 2},         {90, &idOnly, CharacterKind::Bitmap, 2},
    {7, &idOnly, CharacterKind::Button, 2},          {34, &button34, CharacterKind::Button, 3},
    {10, &font10, CharacterKind::Font, 2},           {11, &shapeBody, CharacterKind::StaticText, 3},
    {33, &shapeBody, CharacterKind::StaticText, 3},  {14, &sound14, CharacterKind::Sound, 7},
    {1022, &sound14, CharacterKind::Sound, 7},       {37, &shapeBody, CharacterKind::EditText, 3},
    {39, &sprite39, CharacterKind::Sprite, 4},       {46, &morph46, CharacterKind::MorphShape, 0},
    {84, &morph84, CharacterKind::MorphShape, 0},    {48, &font48, CharacterKind::Font, 5},
    {75, &font48, CharacterKind::Font, 5},           {60, &video60, CharacterKind::VideoStream, 10},
    {87, &binary87, CharacterKind::BinaryData, 6},   {91, &font91, CharacterKind::Font, 9},
};

// The body of one case, cut to `length` bytes (or whole when length < 0).
std::vector<uint8_t> bodyBytes(const TagBody& body, int length = -1) {
    MovieWriter writer;
    body(writer);
    std::vector<uint8_t> bytes = writer.takeBytes();
    // A length at or past the body's size also leaves it whole, so an oversized cut changes
    // nothing.
    if (length >= 0 && static_cast<size_t>(length) < bytes.size()) {
        bytes.resize(static_cast<size_t>(length));
    }
    return bytes;
}

TEST(DefinitionTags, EveryDefinitionCodeMakesItsKindAndShortBodiesMakeNothing) {
    for (const DefinitionCase& row : kDefinitionCases) {
        // Every failure inside the loop is tagged with the tag code under test.
        SCOPED_TRACE(row.code);
        const std::vector<uint8_t> whole = bodyBytes(*row.body);
        // The movie holds this one tag, then an end-of-frame and an end tag. run keeps only
        // Handled results, so exactly one result is expected.
        LoadedMovie valid(buildMovie(8, [&](MovieWriter& w) { w.writeTag(row.code, whole); }));
        const auto results = valid.run();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_FALSE(results[0].fatalData);
        // Passing the kind makes the lookup fail if the code created the wrong kind under id 5.
        CharacterEntry* entry = valid.dictionary().lookupCharacter(5, row.kind);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->tagCode, row.code);
        // The entry records the Movie that defined it.
        EXPECT_EQ(entry->owner, valid.movie.get());
        EXPECT_FALSE(entry->data.empty());

        // Every cut that loses a field the definition needs gives no entry and no fatal flag.
        const int needed = row.minimumBytes > 0 ? row.minimumBytes : static_cast<int>(whole.size()) - 4;
        for (int length = 0; length < needed; ++length) {
            LoadedMovie cut(buildMovie(8, [&](MovieWriter& w) { w.writeTag(row.code, bodyBytes(*row.body, length)); }));
            cut.run();
            // Looked up without a kind, so an entry of any kind under id 5 would fail the check.
            EXPECT_EQ(cut.dictionary().lookupCharacter(5), nullptr) << "length " << length;
            // A short body counts as a skipped tag, not as fatal data.
            EXPECT_EQ(cut.client.fatalCount, 0) << "length " << length;
        }
    }
}

TEST(DefinitionTags, ControlAndUnknownCodesAreLeftToTheControlSwitch) {
    for (uint16_t code : {1, 4, 5, 9, 12, 15, 26, 28, 43, 59, 61, 66, 70, 89, 100, 1000}) {
        // These codes make isDefinitionTag return false, including 1, which run hands to
        // processDeferredBytecodeTags instead.
        EXPECT_FALSE(isDefinitionTag(code)) << code;
    }
    for (uint16_t code : {67, 68, 69, 80, 81}) {
        // These codes count as definition tags even though they create no character in
        // kDefinitionCases.
        EXPECT_TRUE(isDefinitionTag(code)) << code;
    }
}

TEST(DefinitionTags, FirstDefinitionIsKeptAndReservedIdsAreRefused) {
    LoadedMovie movie(buildMovie(8, [](MovieWriter& w) {
        // First definition of id 5; its bounds must survive the second tag below.
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(5); b.writeRect(Rect::fromEdges(0, 20, 0, 20)); });
        // Same id again with other bounds. It is ignored rather than replacing the first entry.
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(5); b.writeRect(Rect::fromEdges(0, 99, 0, 99)); });
        // Reserved ids are refused for both a shape code and a bitmap code, as the two lines below
        // show.
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(0xFFFE); b.writeRect(kBounds); });
        writeTag(w, 21, [](MovieWriter& b) { b.writeU16(0xFFF4); });
    }));
    movie.run();
    EXPECT_EQ(movie.dictionary().lookupCharacter(5)->bounds, Rect::fromEdges(0, 20, 0, 20));
    EXPECT_EQ(movie.dictionary().findLocal(0xFFFE), nullptr);
    EXPECT_EQ(movie.dictionary().findLocal(0xFFF4), nullptr);
    // Only the first tag defined anything; the duplicate and both reserved ids added nothing.
    EXPECT_EQ(movie.dictionary().definedCount(), 1u);
}

TEST(DefinitionTags, RemovalOfAShownCharacterParksIt) {
    LoadedMovie movie(buildMovie(8, [](MovieWriter& w) {
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(5); b.writeRect(kBounds); });
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(6); b.writeRect(kBounds); });
    }));
    movie.run();
    CharacterEntry* shown = movie.dictionary().lookupCharacter(5);
    // Marks id 5 as shown by an instance, which decides between parking and destroying on removal.
    shown->useCount = 1;
    // Code 3 removes "at once" in the file format, but never frees what an instance shows.
    const std::vector<uint8_t> removeFive{5, 0};
    const std::vector<uint8_t> removeSix{6, 0};
    LoadedMovie removal(buildMovie(8, [&](MovieWriter& w) { w.writeTag(3, removeFive); w.writeTag(3, removeSix); }));
    // Run the removals against the first movie's definitions.
    removal.definitions = std::move(movie.definitions);
    removal.run();
    EXPECT_EQ(removal.dictionary().lookupCharacter(5), nullptr);
    EXPECT_EQ(removal.dictionary().lookupCharacter(6), nullptr);
    // Only the shown entry is parked; id 6 had no users and is destroyed.
    ASSERT_EQ(removal.dictionary().parkedCount(), 1u);
    // The parked entry keeps its data, so the `shown` pointer taken before removal still reads
    // valid bounds.
    EXPECT_EQ(shown->bounds, kBounds);
    // Parking rewrites the id to the reserved parked id, which is why lookups by 5 now fail.
    EXPECT_EQ(shown->id, kParkedCharacterId);
}

TEST(DefinitionTags, SoundFormats) {
    struct Row {
        uint8_t format;
        bool defined;
        uint16_t seek;
    };
    // Only 0x00, 0x2E, 0x6E and 0xB0 define a sound. The trailing u16 becomes seekSamples only in
    // the 0x2E row; the other defined rows store 0.
    const Row rows[] = {{0x00, true, 0}, {0x2E, true, 0x0102}, {0x6E, true, 0}, {0x7E, false, 0},
                        {0x80, false, 0}, {0xA0, false, 0}, {0xB0, true, 0}, {0xC0, false, 0}, {0xF0, false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.format));
        LoadedMovie movie(buildMovie(8, [&](MovieWriter& w) {
            // Id 9, the format byte under test, sample count 777, then a u16 0x0102 read as a seek
            // value for the one format that uses it.
            writeTag(w, 14, [&](MovieWriter& b) { b.writeU16(9); b.writeU8(row.format); b.writeU32(777); b.writeU16(0x0102); });
        }));
        movie.run();
        CharacterEntry* sound = movie.dictionary().lookupCharacter(9, CharacterKind::Sound);
        ASSERT_EQ(sound != nullptr, row.defined);
        if (sound != nullptr) {
            EXPECT_EQ(sound->sampleCount, 777u);
            EXPECT_EQ(sound->seekSamples, row.seek);
            // No row sets wrappedSoundFile, whatever its format.
            EXPECT_FALSE(sound->wrappedSoundFile);
        }
    }
}

TEST(DefinitionTags, FontVersion1GlyphTableIsValidated) {
    struct Row {
        std::vector<uint16_t> offsets; // the table, written as u16s after the id
        int extraBytes;
        bool fatal;
    };
    // In the valid row, offsets {4, 5} plus 2 extra bytes give 6 bytes after the id. The first
    // offset, 4, equals the two u16 entries' length, and both offsets stay below 6.
    const Row rows[] = {
        {{4, 5}, 2, false},   // two glyphs, ascending offsets inside the body
        {{}, 0, false},       // no glyphs
        {{3}, 2, true},       // odd first offset
        {{40, 4}, 0, true},   // table longer than the body
        {{6, 8, 7}, 4, true}, // decreasing offsets
        {{4, 50}, 0, true},   // an offset past the body
    };
    for (const Row& row : rows) {
        LoadedMovie movie(buildMovie(8, [&](MovieWriter& w) {
            writeTag(w, 10, [&](MovieWriter& b) {
                b.writeU16(5);
                for (uint16_t offset : row.offsets) {
                    b.writeU16(offset);
                }
                for (int i = 0; i < row.extraBytes; ++i) {
                    b.writeU8(0);
                }
            });
        }));
        const auto results = movie.run();
        // A bad table raises the client's fatal flag exactly once; a good or empty one never does.
        EXPECT_EQ(movie.client.fatalCount, row.fatal ? 1 : 0);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].fatalData, row.fatal);
        // A fatal table leaves no font behind, and every valid table defines one.
        EXPECT_EQ(movie.dictionary().lookupCharacter(5) != nullptr, !row.fatal);
    }
}

TEST(DefinitionTags, FontLanguageRule) {
    struct Row {
        uint8_t version;
        uint8_t flags;
        uint8_t language;
        uint8_t expected;
    };
    // Only the version 8 row stores the written language byte. The version 5 and 6 rows store 2 or
    // 1 instead, depending on the flags and the movie version.
    const Row rows[] = {{5, 0x40, 9, 2}, {5, 0x00, 9, 1}, {6, 0x40, 0, 1}, {8, 0x00, 3, 3}};
    for (const Row& row : rows) {
        // The movie version is per row because the stored language depends on it.
        LoadedMovie movie(buildMovie(row.version, [&](MovieWriter& w) {
            writeTag(w, 48, [&](MovieWriter& b) { b.writeU16(5); b.writeU8(row.flags); b.writeU8(row.language); b.writeU8(0); });
        }));
        movie.run();
        CharacterEntry* font = movie.dictionary().lookupCharacter(5, CharacterKind::Font);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->language, row.expected) << int(row.version);
        // The flag byte is stored unchanged in every row.
        EXPECT_EQ(font->flags, row.flags);
    }
}

TEST(DefinitionTags, DataForExistingEntriesChecksTheKindAndKeepsTheFirst) {
    LoadedMovie movie(buildMovie(8, [](MovieWriter& w) {
        // Id 1 is a button (code 7) and id 2 is a shape, so the data tags below can be checked
        // against each kind.
        writeTag(w, 7, [](MovieWriter& b) { b.writeU16(1); });
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(2); b.writeRect(kBounds); });
        writeTag(w, 17, [](MovieWriter& b) { b.writeU16(1); b.writeU8(0xAA); });
        // Second code-17 tag for the same button. It is dropped because the first data is kept.
        writeTag(w, 17, [](MovieWriter& b) { b.writeU16(1); b.writeU8(0xBB); });
        writeTag(w, 17, [](MovieWriter& b) { b.writeU16(2); b.writeU8(0xCC); }); // not a button
        writeTag(w, 23, [](MovieWriter& b) { b.writeU16(1); b.writeU8(0xDD); });
        writeTag(w, 74, [](MovieWriter& b) { b.writeU16(2); b.writeU8(0xEE); });  // not a text
        writeTag(w, 78, [](MovieWriter& b) { b.writeU16(2); b.writeRect(kBounds); });
        // Code 78 for an id that was never defined adds nothing and raises no error.
        writeTag(w, 78, [](MovieWriter& b) { b.writeU16(9); b.writeRect(kBounds); }); // undefined
    }));
    movie.run();
    CharacterEntry* button = movie.dictionary().lookupCharacter(1);
    CharacterEntry* shape = movie.dictionary().lookupCharacter(2);
    // Three bytes with 0xAA at index 2 show the stored data is the whole body, id included, taken
    // from the first code-17 tag.
    ASSERT_EQ(button->buttonSound.size(), 3u);
    EXPECT_EQ(button->buttonSound[2], 0xAA);
    // Code 23 attaches its three-byte body to the button the same way.
    ASSERT_EQ(button->buttonColorTransform.size(), 3u);
    EXPECT_TRUE(shape->buttonSound.empty());
    EXPECT_TRUE(shape->textSettings.empty());
    // Code 78 is accepted on a shape, unlike 17 and 74.
    EXPECT_FALSE(shape->scalingGrid.empty());
}

TEST(DefinitionTags, BitmapShapesAreReportedOnePerBitmap) {
    LoadedMovie movie(buildMovie(8, [](MovieWriter& w) {
        writeTag(w, 21, [](MovieWriter& b) { b.writeU16(1); });
        writeTag(w, 21, [](MovieWriter& b) { b.writeU16(2); });
        // Body: bitmap id, depth, rectangle. The placement reports the depth and a shape entry
        // that fills that bitmap.
        writeTag(w, 85, [](MovieWriter& b) { b.writeU16(1); b.writeU16(3); b.writeRect(kBounds); });
        writeTag(w, 85, [](MovieWriter& b) { b.writeU16(2); b.writeU16(4); b.writeRect(kBounds); });
        writeTag(w, 85, [](MovieWriter& b) { b.writeU16(7); b.writeU16(5); b.writeRect(kBounds); }); // no bitmap
        writeTag(w, 85, [](MovieWriter& b) { b.writeU16(1); });                                      // short
    }));
    const auto results = movie.run();
    // All six tags are handled and each gives a result, even the two 85s that make no placement;
    // results 2 to 5 belong to the 85 tags.
    ASSERT_EQ(results.size(), 6u);
    ASSERT_TRUE(results[2].bitmapShape.has_value());
    ASSERT_TRUE(results[3].bitmapShape.has_value());
    EXPECT_FALSE(results[4].bitmapShape.has_value());
    EXPECT_FALSE(results[5].bitmapShape.has_value());
    const BitmapShapePlacement first = *results[2].bitmapShape;
    const BitmapShapePlacement second = *results[3].bitmapShape;
    EXPECT_EQ(first.depth, 3);
    EXPECT_EQ(second.depth, 4);
    // Different bitmaps with the same rectangle still get separate shape entries.
    ASSERT_NE(first.entry, second.entry);
    EXPECT_EQ(first.entry->bitmap, movie.dictionary().lookupCharacter(1));
    EXPECT_EQ(second.entry->bitmap, movie.dictionary().lookupCharacter(2));
    EXPECT_EQ(first.entry->bounds, kBounds);
}

TEST(DefinitionTags, ScriptLimits) {
    // Seconds become milliseconds, capped at 60000, and 0 falls back to 15000. For example, 100 s
    // would be 100000 ms, but 60000 is stored.
    const std::pair<uint16_t, uint32_t> rows[] = {{0, 15000}, {5, 5000}, {60, 60000}, {100, 60000}};
    for (const auto& [seconds, expected] : rows) {
        LoadedMovie movie(buildMovie(8, [&](MovieWriter& w) {
            // Recursion depth 256 first, then the timeout in seconds.
            writeTag(w, 65, [&](MovieWriter& b) { b.writeU16(256); b.writeU16(seconds); });
        }));
        const auto results = movie.run();
        ASSERT_TRUE(results.at(0).scriptLimits.has_value());
        EXPECT_EQ(results[0].scriptLimits->timeoutMilliseconds, expected);
        // The limits are kept on the definitions as well as returned in the tag's result.
        ASSERT_TRUE(movie.definitions->scriptLimits().has_value());
        EXPECT_EQ(movie.definitions->scriptLimits()->maxRecursionDepth, 256);
    }
}

TEST(DefinitionTags, JpegTablesAndFontNamesAreKeptOnce) {
    LoadedMovie movie(buildMovie(8, [](MovieWriter& w) {
        writeTag(w, 8, [](MovieWriter& b) { b.writeU8(0x11); });
        // A second code-8 tag is ignored, so only the first tag's single byte is kept.
        writeTag(w, 8, [](MovieWriter& b) { b.writeU8(0x22); });
        writeTag(w, 91, [](MovieWriter& b) { b.writeU16(3); b.writeU8(2); b.writeString("Sans"); });
        writeTag(w, 91, [](MovieWriter& b) { b.writeU16(4); b.writeU8(6); b.writeString("Sans"); });
        writeTag(w, 91, [](MovieWriter& b) { b.writeU16(5); b.writeU8(1); b.writeString("Sans"); });
    }));
    movie.run();
    ASSERT_EQ(movie.definitions->jpegTables().size(), 1u);
    EXPECT_EQ(movie.definitions->jpegTables()[0], 0x11);
    // Three code-91 tags yield two names in the list; each is a prefix byte followed by the name.
    EXPECT_EQ(movie.definitions->fontNames(), (std::vector<std::string>{"\x22Sans", "\x21Sans"}));
    // The tag for id 4 also marks that font entry as an outline font container.
    EXPECT_TRUE(movie.dictionary().lookupCharacter(4)->outlineFontContainer);
}

TEST(DefinitionTags, ExportsNeedADefinitionFirst) {
    LoadedMovie movie(buildMovie(8, [](MovieWriter& w) {
        // The export count is 2, but ids 5 and 6 are not defined yet, so neither name is recorded,
        // even after id 5 is defined later.
        writeTag(w, 56, [](MovieWriter& b) { b.writeU16(2); b.writeU16(5); b.writeString("early"); b.writeU16(6); b.writeString("nobody"); });
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(5); b.writeRect(kBounds); });
        // Exported after the definition, so "late" resolves to the shape.
        writeTag(w, 56, [](MovieWriter& b) { b.writeU16(1); b.writeU16(5); b.writeString("late"); });
        writeTag(w, 56, [](MovieWriter& b) { b.writeU16(3); b.writeU16(5); b.writeString("cut"); }); // count too big
    }));
    movie.run();
    EXPECT_EQ(movie.dictionary().lookupExport("early"), nullptr);
    EXPECT_EQ(movie.dictionary().lookupExport("nobody"), nullptr);
    EXPECT_EQ(movie.dictionary().lookupExport("late"), movie.dictionary().lookupCharacter(5));
    // An export list cut short by its count is not fatal.
    EXPECT_EQ(movie.client.fatalCount, 0);
}

TEST(DefinitionTags, VideoFramesGoToTheirStreamModuloTheFrameCount) {
    LoadedMovie movie(buildMovie(8, [](MovieWriter& w) {
        // Stream 1 declares 3 frames with width and height 2; stream 2 below declares 0 frames.
        writeTag(w, 60, [](MovieWriter& b) { b.writeU16(1); b.writeU16(3); b.writeU16(2); b.writeU16(2); b.writeU8(0); b.writeU8(2); });
        writeTag(w, 60, [](MovieWriter& b) { b.writeU16(2); b.writeU16(0); b.writeU16(2); b.writeU16(2); b.writeU8(0); b.writeU8(2); });
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(3); b.writeRect(kBounds); });
    }));
    movie.run();
    struct Row {
        uint16_t id;
        uint16_t frame;
        bool stored;
    };
    // Frame 4 goes to stream 1 as slot 4 mod 3 = 1. Stream 2 has no frames, id 3 is a shape and id
    // 9 is undefined, so those three are refused.
    const Row rows[] = {{1, 4, true}, {2, 4, false}, {3, 0, false}, {9, 0, false}};
    for (const Row& row : rows) {
        MovieWriter w;
        w.writeU16(row.id);
        w.writeU16(row.frame);
        w.writeU8(0x55);
        const std::vector<uint8_t> bytes = w.takeBytes();
        TagReader body(bytes);
        // Called directly rather than through run, with the dictionary built above.
        EXPECT_EQ(storeVideoFrame(movie.dictionary(), body), row.stored) << row.id;
    }
    CharacterEntry* stream = movie.dictionary().lookupCharacter(1);
    // One slot per declared frame.
    ASSERT_EQ(stream->videoFrames.size(), 3u);
    // Five bytes (id, frame, one data byte): the whole body is stored in the slot.
    EXPECT_EQ(stream->videoFrames[1].size(), 5u);
    // Width and height 2 give edges of 40, a factor of 20.
    EXPECT_EQ(stream->bounds, Rect::fromEdges(0, 40, 0, 40));
}

// --- scene data -----------------------------------------------------------------------------

SceneDataResult decodeScenes(const TagBody& body, uint32_t frameCount) {
    // Builds the body bytes and decodes them against a caller-supplied frame count rather than a
    // movie.
    const std::vector<uint8_t> bytes = bodyBytes(body);
    TagReader reader(bytes);
    return decodeSceneData(reader, frameCount);
}

TEST(SceneData, ValidScenesGetLengthsFromTheNextOffset) {
    // Two scenes at frames 0 and 4, then one label at frame 300, decoded against 10 frames.
    const SceneDataResult result = decodeScenes(
        [](MovieWriter& w) {
            w.writeVariableU32(2);
            w.writeVariableU32(0);
            w.writeString("Intro");
            w.writeVariableU32(4);
            w.writeString("Main");
            w.writeVariableU32(1);
            w.writeVariableU32(300);
            w.writeString("far");
        },
        10);
    ASSERT_EQ(result.status, SceneDataStatus::Valid);
    const SceneData& data = *result.data;
    ASSERT_EQ(data.scenes.size(), 2u);
    EXPECT_EQ(data.scenes[0].name, "Intro");
    // Each scene's length is the next scene's offset minus its own: 4 - 0 = 4.
    EXPECT_EQ(data.scenes[0].frameCount, 4u);
    EXPECT_EQ(data.scenes[1].firstFrame, 4u);
    // The last scene runs to the frame count: 10 - 4 = 6.
    EXPECT_EQ(data.scenes[1].frameCount, 6u);
    ASSERT_EQ(data.labels.size(), 1u);
    // The label frame is stored even though it lies past the 10 frames; only scene offsets are
    // checked against the frame count.
    EXPECT_EQ(data.labels[0].frame, 300u);
}

TEST(SceneData, MalformedBodies) {
    struct Row {
        const char* what;
        TagBody body;
        SceneDataStatus status;
    };
    const Row rows[] = {
        {"huge scene count", [](MovieWriter& w) { w.writeVariableU32(0xFFFFFFFF); w.writeVariableU32(0); w.writeString("a"); }, SceneDataStatus::Malformed},
        {"huge label count", [](MovieWriter& w) { w.writeVariableU32(1); w.writeVariableU32(0); w.writeString("a"); w.writeVariableU32(200000000); }, SceneDataStatus::Malformed},
        {"unterminated name", [](MovieWriter& w) { w.writeVariableU32(1); w.writeVariableU32(0); w.writeU8('a'); w.writeU8('b'); }, SceneDataStatus::Malformed},
        {"decreasing offsets", [](MovieWriter& w) { w.writeVariableU32(2); w.writeVariableU32(5); w.writeString("a"); w.writeVariableU32(2); w.writeString("b"); w.writeVariableU32(0); }, SceneDataStatus::Malformed},
        {"offset past the frames", [](MovieWriter& w) { w.writeVariableU32(1); w.writeVariableU32(11); w.writeString("a"); w.writeVariableU32(0); }, SceneDataStatus::Malformed},
        {"empty body", [](MovieWriter&) {}, SceneDataStatus::Malformed},
        {"no scenes", [](MovieWriter& w) { w.writeVariableU32(0); w.writeVariableU32(0); }, SceneDataStatus::NoScenes},
    };
    for (const Row& row : rows) {
        // Each row is decoded against 10 frames, so offset 11 is past the end.
        const SceneDataResult result = decodeScenes(row.body, 10);
        EXPECT_EQ(result.status, row.status) << row.what;
        // No result carries data unless it is Valid, including NoScenes.
        EXPECT_FALSE(result.data.has_value()) << row.what;
    }
}

TEST(SceneData, MalformedTagRaisesTheFatalFlag) {
    LoadedMovie bad(buildMovie(8, [](MovieWriter& w) {
        // A huge scene count with nothing after it makes the tag malformed.
        writeTag(w, 86, [](MovieWriter& b) { b.writeVariableU32(0x7FFFFFFF); });
    }));
    const auto results = bad.run();
    EXPECT_TRUE(results.at(0).fatalData);
    EXPECT_EQ(bad.client.fatalCount, 1);

    LoadedMovie good(buildMovie(8, [](MovieWriter& w) {
        writeTag(w, 86, [](MovieWriter& b) { b.writeVariableU32(1); b.writeVariableU32(0); b.writeString("S"); b.writeVariableU32(0); });
    }, 3));
    good.run();
    ASSERT_TRUE(good.definitions->sceneData().has_value());
    EXPECT_EQ(good.definitions->sceneData()->scenes.at(0).frameCount, 3u);
}

// --- deferred bytecode tags -------------------------------------------------------------------

class RecordingHooks : public DefinitionHooks {
public:
    // Records each block as its name, its byte size and whether it runs lazily or now.
    void handBytecodeBlock(Movie&, std::span<const uint8_t> block, std::string_view name, BytecodeInit init) override {
        events.push_back("block " + std::string(name) + " " + std::to_string(block.size()) +
                         (init == BytecodeInit::Lazy ? " lazy" : " now"));
    }
    void bindClass(Movie&, CharacterEntry* entry, std::string_view className) override {
        // Records a binding as the entry's id, or 0 when no entry was resolved, then the class
        // name.
        events.push_back("bind " + std::to_string(entry != nullptr ? entry->id : 0) + " " + std::string(className));
    }
    void finishBytecodeBatch(Movie&) override { events.push_back("finish"); }
    std::vector<std::string> events;
};

void bytecodeFrame(MovieWriter& w, uint32_t attributeFlags) {
    // Its attribute flags decide whether the bytecode tags below are processed at all.
    writeTag(w, 69, [&](MovieWriter& b) { b.writeU32(attributeFlags); });
    writeTag(w, 39, [](MovieWriter& b) { b.writeU16(3); b.writeU16(1); b.writeU16(0); });
    // Flag word 1, name "lazyOne", then two bytes of block. The expected events show it handed
    // over lazily with size 2.
    writeTag(w, 82, [](MovieWriter& b) { b.writeU32(1); b.writeString("lazyOne"); b.writeU8(1); b.writeU8(2); });
    // Two bindings: id 3 to "Hero" and id 0 to "Main".
    writeTag(w, 76, [](MovieWriter& b) { b.writeU16(2); b.writeU16(3); b.writeString("Hero"); b.writeU16(0); b.writeString("Main"); });
    // A one-byte block without a name; it is handed over to run now.
    writeTag(w, 72, [](MovieWriter& b) { b.writeU8(9); });
    // A later binding in the same frame.
    writeTag(w, 76, [](MovieWriter& b) { b.writeU16(1); b.writeU16(3); b.writeString("Late"); });
}

TEST(DefinitionTags, BytecodeTagsAreDeferredAndHandedOverOnce) {
    RecordingHooks hooks;
    // Version 10 with the bytecode-scripts attribute set, so the deferred tags are processed.
    LoadedMovie movie(buildMovie(10, [](MovieWriter& w) { bytecodeFrame(w, kAttributeBytecodeScripts); }));
    movie.hooks = &hooks;
    movie.run();
    // The second 76 processes the batch (both blocks, then both bindings); the end of the frame
    // finds everything processed already.
    const std::vector<std::string> expected{"block lazyOne 2 lazy", "block  1 now", "bind 3 Hero", "bind 0 Main",
                                            "bind 3 Late", "finish", "finish"};
    EXPECT_EQ(hooks.events, expected);
    // Nothing is left deferred after the frame.
    EXPECT_EQ(movie.deferredOffset, -1);
}

TEST(DefinitionTags, BytecodeTagsAreSkippedInOlderMovies) {
    RecordingHooks hooks;
    // The same tags without the attribute flag produce no hook calls at all.
    LoadedMovie movie(buildMovie(10, [](MovieWriter& w) { bytecodeFrame(w, 0); }));
    movie.hooks = &hooks;
    movie.run();
    EXPECT_TRUE(hooks.events.empty());
    // Skipping leaves no deferred position either.
    EXPECT_EQ(movie.deferredOffset, -1);
}

} // namespace
} // namespace vexel

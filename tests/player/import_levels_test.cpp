// Imports through the player: sources loaded from local files beside the importing movie into
// definitions-only movies, found again by URL, missing or malformed sources, cycles, remote
// importers, and the reset that destroys the sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "display/display_list.h"
#include "display/instance.h"
#include "movie/movie_definitions.h"
#include "movie/movie_writer.h"
#include "player/import_levels.h"
#include "player/player.h"
#include "player/recording_host.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

using TagWriter = std::function<void(MovieWriter&)>;

// A movie whose first frame holds the given tags, with `frames` frames (uncompressed, so it can
// be cut anywhere). A movie of two frames or more loops back and meets its imports again.
std::vector<uint8_t> movie(const std::vector<TagWriter>& tags, int frames = 1) {
    MovieWriter writer;
    MovieHeader header;
    header.version = 8;
    header.frameRect = Rect::fromEdges(0, 200 * 20, 0, 100 * 20);
    header.frameRate = 10 << 8;
    writer.beginMovie(header);
    for (const TagWriter& tag : tags) {
        tag(writer);
    }
    for (int frame = 0; frame < frames; ++frame) {
        writer.writeTag(tag::ShowFrame, {});
    }
    writer.writeTag(tag::End, {});
    return writer.finishMovie(MovieCompression::None);
}

TagWriter shape(uint16_t id) {
    return [id](MovieWriter& w) {
        w.beginTag(tag::DefineShape);
        w.writeU16(id);
        w.writeRect(Rect::fromEdges(0, 200, 0, 200));
        w.writeU8(0); // no fill styles
        w.writeU8(0); // no line styles
        w.writeU8(0); // no style index bits
        w.writeU8(0); // end of the shape
        w.endTag();
    };
}

TagWriter exportName(uint16_t id, std::string name) {
    return [id, name](MovieWriter& w) {
        w.beginTag(tag::ExportNames);
        w.writeU16(1);
        w.writeU16(id);
        w.writeString(name);
        w.endTag();
    };
}

// Code 71 (version 8 and later), with the reserved byte that asks for a missing source.
TagWriter importName(std::string url, uint16_t id, std::string name) {
    return [url, id, name](MovieWriter& w) {
        w.beginTag(tag::Import2);
        w.writeString(url);
        w.writeU8(1);
        w.writeU8(0);
        w.writeU16(1);
        w.writeU16(id);
        w.writeString(name);
        w.endTag();
    };
}

TagWriter place(uint16_t id, uint16_t depth) {
    return [id, depth](MovieWriter& w) {
        w.beginTag(tag::PlaceObject2);
        w.writeU8(0x02); // has a character
        w.writeU16(depth);
        w.writeU16(id);
        w.endTag();
    };
}

class ImportLevelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vexel-import-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    std::string path(const std::string& name) const { return m_directory + "/" + name; }

    void writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    void open(const std::string& name) {
        ASSERT_EQ(m_player.openUrlInLevel0(path(name)), OpenResult::Opened);
        ASSERT_TRUE(m_player.hasStarted());
    }

    // The dictionary of the movie loaded from `name`: the root, or a definitions-only movie.
    CharacterDictionary* dictionaryOf(const std::string& name) {
        Movie* root = m_player.rootMovie();
        if (root != nullptr && root->url().text == path(name)) {
            return &root->definitions().dictionary();
        }
        Movie* source = m_player.importLevels().definitionsOnlyMovie(path(name));
        return source != nullptr ? &source->definitions().dictionary() : nullptr;
    }

    // The real character behind `id` in the movie from `name`, after following imports.
    CharacterEntry* character(const std::string& name, uint16_t id) {
        CharacterDictionary* dictionary = dictionaryOf(name);
        return dictionary != nullptr ? dictionary->lookupCharacter(id) : nullptr;
    }

    const Instance* rootChildAt(int32_t depth) const {
        const Instance* clip = m_player.displayList().levelClip(0);
        return clip != nullptr ? m_player.displayList().childAtDepth(*clip, depth) : nullptr;
    }

    // Plays `frames` more frames; every one must come (no import may block the timeline).
    void play(int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            ASSERT_TRUE(m_player.stepFrame([this](double ms) { m_host.advanceClock(ms); }))
                << "frame " << frame;
        }
    }

    size_t sourceCount() const { return m_player.importLevels().movieCount(); }

    std::string m_directory;
    RecordingHost m_host;
    Player m_player{m_host};
};

TEST_F(ImportLevelsTest, ImportsByNameFromAFileBesideTheMovie) {
    writeFile("lib.qvj", movie({shape(7), exportName(7, "Ball")}));
    struct Case {
        const char* reference; // the URL written in the import tag
        bool rootAsFileUrl;    // the root opened as file:// rather than as a path
    };
    const Case cases[] = {{"lib.qvj", false}, {"lib.qvj", true}, {"sub/../lib.qvj", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        writeFile("main.qvj",
                  movie({importName(c.reference, 20, "Ball"), place(20, 1), shape(3), place(3, 2)}, 2));
        const std::string url = c.rootAsFileUrl ? "file://" + path("main.qvj") : path("main.qvj");
        ASSERT_EQ(m_player.openUrlInLevel0(url), OpenResult::Opened);

        ASSERT_EQ(sourceCount(), 1u);
        Movie* source = m_player.importLevels().definitionsOnlyMovie(path("lib.qvj"));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->definitions().definitionsOnly(), DefinitionsOnly::Yes);
        EXPECT_GT(source->level(), DisplayList::kMaxLevel); // not a level scripts can name
        EXPECT_EQ(m_player.level(source->level()), nullptr);

        CharacterEntry* ball = m_player.rootMovie()->definitions().dictionary().lookupCharacter(20);
        ASSERT_NE(ball, nullptr);
        EXPECT_EQ(ball->id, 7);
        EXPECT_EQ(ball->kind, CharacterKind::Shape);
        EXPECT_EQ(ball->owner, source);
        const Instance* placed = rootChildAt(1);
        ASSERT_NE(placed, nullptr);
        EXPECT_EQ(placed->character(), ball);
        ASSERT_NE(rootChildAt(2), nullptr);

        // The root loops back to its first frame, meeting the import again: found, not reloaded.
        play(3);
        EXPECT_EQ(sourceCount(), 1u);
        EXPECT_EQ(m_player.importLevels().definitionsOnlyMovie(path("lib.qvj")), source);
        EXPECT_EQ(rootChildAt(1)->character(), ball);
    }
}

// Whatever is wrong with the source, the import gives up, the timeline goes on past it, and the
// failed load is remembered rather than tried again on every loop.
TEST_F(ImportLevelsTest, MissingOrMalformedSourceGivesUp) {
    const std::vector<uint8_t> library = movie({shape(7), exportName(7, "Ball")});
    struct Case {
        const char* name;
        std::function<void()> makeSource;
    };
    const Case cases[] = {
        {"missing", [] {}},
        {"not a movie",
         [&] {
             writeFile("lib.qvj", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'});
         }},
        // Cut inside the export tag: the header promises more than the file holds.
        {"truncated",
         [&] { writeFile("lib.qvj", std::vector<uint8_t>(library.begin(), library.end() - 8)); }},
        {"a directory", [&] { std::filesystem::create_directory(path("lib.qvj")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(path("lib.qvj"));
        c.makeSource();
        writeFile("main.qvj",
                  movie({importName("lib.qvj", 20, "Ball"), place(20, 1), shape(3), place(3, 2)}, 2));
        open("main.qvj");

        Movie& root = *m_player.rootMovie();
        EXPECT_FALSE(root.definitions().pendingImport().has_value());
        EXPECT_EQ(root.definitions().dictionary().lookupCharacter(20), nullptr);
        EXPECT_EQ(rootChildAt(1), nullptr);
        EXPECT_NE(rootChildAt(2), nullptr); // placed after the import, in the same frame
        play(3);
        EXPECT_EQ(sourceCount(), 1u);
        EXPECT_FALSE(m_player.fatalDataFlag());
        EXPECT_EQ(m_player.exitStatus(), PlayerExitStatus::Running);
    }
}

// Movies that import from each other or from themselves: every import resolves and nothing waits.
TEST_F(ImportLevelsTest, CyclesAndSelfImportsEnd) {
    struct Expectation {
        const char* movie; // the importing file
        uint16_t id;       // the id it imports
        const char* owner; // the file whose character that id shows
        uint16_t realId;
    };
    struct Case {
        const char* name;
        std::map<std::string, std::vector<uint8_t>> files; // main.qvj is opened
        std::vector<Expectation> expected;
        size_t sources;
    };
    const std::vector<Case> cases = {
        {"root and source import from each other",
         {{"main.qvj", movie({shape(10), exportName(10, "A"), importName("b.qvj", 20, "B"), place(20, 1)})},
          {"b.qvj", movie({shape(11), exportName(11, "B"), importName("main.qvj", 21, "A")})}},
         {{"main.qvj", 20, "b.qvj", 11}, {"b.qvj", 21, "main.qvj", 10}},
         1},
        {"root imports from itself",
         {{"main.qvj",
           movie({shape(10), exportName(10, "A"), importName("main.qvj", 20, "A"), place(20, 1)})}},
         {{"main.qvj", 20, "main.qvj", 10}},
         0},
        {"a source imports from itself",
         {{"main.qvj", movie({importName("lib.qvj", 20, "L"), place(20, 1)})},
          {"lib.qvj", movie({shape(7), exportName(7, "L"), importName("lib.qvj", 8, "L")})}},
         {{"main.qvj", 20, "lib.qvj", 7}, {"lib.qvj", 8, "lib.qvj", 7}},
         1},
        {"two sources import from each other",
         {{"main.qvj", movie({importName("b.qvj", 20, "B"), place(20, 1)})},
          {"b.qvj", movie({shape(11), exportName(11, "B"), importName("c.qvj", 21, "C")})},
          {"c.qvj", movie({shape(12), exportName(12, "C"), importName("b.qvj", 22, "B")})}},
         {{"main.qvj", 20, "b.qvj", 11}, {"b.qvj", 21, "c.qvj", 12}, {"c.qvj", 22, "b.qvj", 11}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, bytes] : c.files) {
            writeFile(name, bytes);
        }
        open("main.qvj");
        EXPECT_EQ(sourceCount(), c.sources);
        for (const Expectation& e : c.expected) {
            SCOPED_TRACE(std::string(e.movie) + " id " + std::to_string(e.id));
            CharacterEntry* entry = character(e.movie, e.id);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->id, e.realId);
            EXPECT_EQ(entry, character(e.owner, e.realId));
        }
        EXPECT_NE(rootChildAt(1), nullptr);
        play(3);
        EXPECT_EQ(sourceCount(), c.sources);
        EXPECT_FALSE(m_player.fatalDataFlag());
        for (const auto& [name, bytes] : c.files) {
            std::filesystem::remove(path(name));
        }
    }
}

TEST_F(ImportLevelsTest, SourceOfTwoImportersIsLoadedOnce) {
    writeFile("lib.qvj", movie({shape(7), exportName(7, "Ball")}));
    // b names the library by another spelling of the same path.
    writeFile("b.qvj", movie({shape(11), exportName(11, "X"), importName("sub/../lib.qvj", 22, "Ball")}));
    writeFile("main.qvj", movie({importName("lib.qvj", 20, "Ball"), importName("b.qvj", 21, "X"),
                                 importName("lib.qvj", 23, "Ball")}));
    open("main.qvj");
    EXPECT_EQ(sourceCount(), 2u);
    CharacterEntry* ball = character("lib.qvj", 7);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(character("main.qvj", 20), ball);
    EXPECT_EQ(character("main.qvj", 23), ball);
    EXPECT_EQ(character("b.qvj", 22), ball);
    EXPECT_EQ(character("main.qvj", 21), character("b.qvj", 11));
}

// A long chain of sources, each importing from the next, is read only to a bounded depth.
TEST_F(ImportLevelsTest, LongImportChainIsBounded) {
    const int length = ImportLevels::kMaxNesting + 8;
    for (int index = 0; index < length; ++index) {
        const std::string next = std::to_string(index + 1);
        writeFile("s" + std::to_string(index) + ".qvj",
                  movie({shape(7), exportName(7, "N" + std::to_string(index)),
                         importName("s" + next + ".qvj", 8, "N" + next)}));
    }
    writeFile("main.qvj", movie({importName("s0.qvj", 20, "N0"), place(20, 1)}));
    open("main.qvj");
    EXPECT_EQ(sourceCount(), static_cast<size_t>(ImportLevels::kMaxNesting) + 1);
    EXPECT_EQ(character("main.qvj", 20), character("s0.qvj", 7));
    play(2);
    EXPECT_EQ(sourceCount(), static_cast<size_t>(ImportLevels::kMaxNesting) + 1);
}

TEST_F(ImportLevelsTest, RemoteMovieMayNotImportLocalFiles) {
    writeFile("lib.qvj", movie({shape(7), exportName(7, "Ball")}));
    const std::vector<uint8_t> main =
        movie({importName("lib.qvj", 20, "Ball"), importName("file://" + path("lib.qvj"), 21, "Ball"),
               shape(3), place(3, 2)});
    Movie& root = m_player.createOrResetLevel0();
    root.setUrl(MovieUrl{"http://example.invalid/movies/main.qvj", TextEncoding::Utf8});
    root.setExpectedLength(static_cast<int64_t>(main.size()));
    root.pushData(main.data(), main.size());
    root.endOfData();
    root.finishLoad(LoadOutcome::Succeeded, 8);
    ASSERT_TRUE(m_player.hasStarted());
    // The relative name is looked for beside the movie, on the network (which cannot load yet).
    EXPECT_EQ(sourceCount(), 1u);
    EXPECT_NE(m_player.importLevels().definitionsOnlyMovie("http://example.invalid/movies/lib.qvj"), nullptr);
    EXPECT_EQ(m_player.importLevels().definitionsOnlyMovie(path("lib.qvj")), nullptr);
    EXPECT_EQ(root.definitions().dictionary().lookupCharacter(20), nullptr);
    EXPECT_EQ(root.definitions().dictionary().lookupCharacter(21), nullptr);
    EXPECT_NE(rootChildAt(2), nullptr);
}

TEST_F(ImportLevelsTest, ResetDestroysTheSources) {
    writeFile("lib.qvj", movie({shape(7), exportName(7, "Ball")}));
    writeFile("main.qvj", movie({importName("lib.qvj", 20, "Ball"), place(20, 1)}));
    writeFile("plain.qvj", movie({shape(3), place(3, 1)}));
    open("main.qvj");
    ASSERT_EQ(sourceCount(), 1u);
    const std::weak_ptr<CharacterDictionary> sourceDictionary =
        m_player.importLevels().definitionsOnlyMovie(path("lib.qvj"))->definitions().sharedDictionary();

    open("plain.qvj");
    EXPECT_EQ(sourceCount(), 0u);
    EXPECT_TRUE(sourceDictionary.expired()); // nothing kept the old source alive

    open("main.qvj"); // loaded afresh
    EXPECT_EQ(sourceCount(), 1u);
    EXPECT_NE(character("main.qvj", 20), nullptr);
    m_player.unloadAllLevels();
    EXPECT_EQ(sourceCount(), 0u);
}

} // namespace
} // namespace vexel

// Export and import by name across movies: waiting for the source, version rules, URL rules,
// init actions of sources, malformed lists, cycles and the lifetime of imported characters.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "movie/import_loader.h"
#include "movie/import_resolver.h"
#include "movie/definition_test_support.h"

namespace vexel {
namespace {

using deftest::LoadedMovie;
using deftest::TagBody;
using deftest::buildMovie;
using deftest::writeTag;

// Shared bounds for every shape the tests write; the lifetime test checks that an imported entry
// still carries them.
const Rect kBounds = Rect::fromEdges(0, 400, 0, 200);

// Levels by URL. Loads of unknown URLs come from `library` (whole, or cut to `cutAt` bytes).
class FakeLoader : public ImportLoader {
public:
    int32_t findLoadedMovie(std::string_view url) override {
        for (auto& [level, movie] : levels) {
            if (movie->movie->url().text == url) {
                return level;
            }
        }
        return kNoLevel;
    }
    // Every call is recorded in requested, even for URLs missing from the library, which return
    // kNoLevel. Found bytes go into a fresh level counted up from 100 and are marked
    // definitions-only.
    int32_t loadDefinitionsOnlyMovie(std::string_view url) override {
        requested.emplace_back(url);
        auto found = library.find(std::string(url));
        if (found == library.end()) {
            return kNoLevel;
        }
        const int32_t level = nextLevel++;
        auto movie = std::make_unique<LoadedMovie>(found->second, std::string(url), cutAt);
        movie->definitions->setDefinitionsOnly(DefinitionsOnly::Yes);
        movie->loader = this;
        levels[level] = std::move(movie);
        return level;
    }
    // Returns nullptr once a level is gone, which is how the tests make a source disappear.
    Movie* movieInLevel(int32_t level) override {
        auto found = levels.find(level);
        return found == levels.end() ? nullptr : found->second->movie.get();
    }
    // Maps a movie back to its definitions by identity; nullptr when no level holds that movie.
    MovieDefinitions* definitionsOf(Movie& movie) override {
        for (auto& [level, loaded] : levels) {
            if (loaded->movie.get() == &movie) {
                return loaded->definitions.get();
            }
        }
        return nullptr;
    }
    // The source's own timeline reads its definitions once all its bytes are there.
    bool isMovieComplete(Movie& movie) override {
        for (auto& [level, loaded] : levels) {
            if (loaded->movie.get() == &movie && movie.isImageComplete()) {
                // ranDefinitions makes the source's definitions run at most once, however often
                // completeness is asked.
                if (!loaded->ranDefinitions) {
                    loaded->ranDefinitions = true;
                    loaded->run();
                }
                return true;
            }
        }
        return false;
    }
    // Adds a movie at a chosen level with all its bytes and no entry in requested, so it acts as
    // already loaded.
    LoadedMovie& add(int32_t level, std::vector<uint8_t> bytes, std::string url) {
        levels[level] = std::make_unique<LoadedMovie>(bytes, std::move(url));
        levels[level]->loader = this;
        return *levels[level];
    }

    std::map<int32_t, std::unique_ptr<LoadedMovie>> levels;
    std::map<std::string, std::vector<uint8_t>> library;
    std::vector<std::string> requested;
    // SIZE_MAX keeps library loads whole unless a test sets a smaller cut.
    size_t cutAt = SIZE_MAX;
    int32_t nextLevel = 100;
};

// Records the callbacks the import code makes: each init-action body handed over, and counts of
// waits started and resolved.
class InitRecorder : public DefinitionHooks {
public:
    void queueImportedInitActions(Movie&, Movie&, std::span<const uint8_t> body) override {
        initBodies.emplace_back(body.begin(), body.end());
    }
    void importPending(Movie&) override { ++pending; }
    void importResolved(Movie&) override { ++resolved; }
    std::vector<std::vector<uint8_t>> initBodies;
    int pending = 0;
    int resolved = 0;
};

// A source library: shape 7 exported as "Ball", sprite 8 as "Hero", and an init-action tag.
std::vector<uint8_t> sourceLibrary(uint8_t version = 8) {
    // The export tag gives a count of 2, then each id with its name. The init-action tag body is
    // sprite id 8 as two bytes and one zero byte, which is the {8, 0, 0} the importer's hooks
    // later receive.
    return buildMovie(version, [](MovieWriter& w) {
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(7); b.writeRect(kBounds); });
        writeTag(w, 39, [](MovieWriter& b) { b.writeU16(8); b.writeU16(1); b.writeU16(0); });
        writeTag(w, 56, [](MovieWriter& b) { b.writeU16(2); b.writeU16(7); b.writeString("Ball"); b.writeU16(8); b.writeString("Hero"); });
        writeTag(w, 59, [](MovieWriter& b) { b.writeU16(8); b.writeU8(0); });
    });
}

// An import tag of `code` from `url` for the given (id, name) pairs.
TagBody importTag(uint16_t code, std::string url, std::vector<std::pair<uint16_t, std::string>> names,
                  uint8_t firstReserved = 1) {
    // url and names are copied into the returned function, so it can run after the caller's
    // arguments are gone; the inner lambda's references point at those copies and are used only
    // during writeTag.
    return [=](MovieWriter& w) {
        writeTag(w, code, [&](MovieWriter& b) {
            b.writeString(url);
            // Code 71 carries two bytes after the URL, the first set by firstReserved; code 57 has
            // none, so its count follows the URL directly.
            if (code == 71) {
                b.writeU8(firstReserved);
                b.writeU8(0);
            }
            b.writeU16(static_cast<uint16_t>(names.size()));
            for (const auto& [id, name] : names) {
                b.writeU16(id);
                b.writeString(name);
            }
        });
    };
}

struct Scenario {
    FakeLoader loader;
    InitRecorder hooks;
    std::unique_ptr<LoadedMovie> importer;

    void makeImporter(uint8_t version, const TagBody& tags, std::string url = "file:///movies/main.qvj") {
        importer = std::make_unique<LoadedMovie>(buildMovie(version, tags), std::move(url));
        importer->loader = &loader;
        importer->hooks = &hooks;
    }
};

TEST(ImportExport, ImportByNameAcrossTwoMovies) {
    Scenario s;
    s.loader.library["file:///movies/lib.qvj"] = sourceLibrary();
    s.makeImporter(8, importTag(71, "lib.qvj", {{20, "Ball"}, {21, "Hero"}, {22, "Missing"}}));
    s.importer->run();
    // The relative reference was resolved against the importer's URL before loading, and the first
    // loaded source lands in level 100.
    ASSERT_EQ(s.loader.requested, (std::vector<std::string>{"file:///movies/lib.qvj"}));
    LoadedMovie& library = *s.loader.levels.at(100);

    CharacterEntry* ball = library.dictionary().lookupCharacter(7);
    // The importer gets its own entry of kind Imported for id 20, while lookupCharacter follows it
    // to the source's shape 7, also when a kind is asked for.
    CharacterEntry* imported = s.importer->dictionary().findLocal(20);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->kind, CharacterKind::Imported);
    EXPECT_EQ(s.importer->dictionary().lookupCharacter(20), ball);
    EXPECT_EQ(s.importer->dictionary().lookupCharacter(20, CharacterKind::Shape), ball);
    EXPECT_EQ(s.importer->dictionary().lookupCharacter(21, CharacterKind::Sprite), library.dictionary().lookupCharacter(8));
    // A name the source does not export defines nothing and raises no fatal flag.
    EXPECT_EQ(s.importer->dictionary().findLocal(22), nullptr);
    // Version 6 and later: the names enter the importer's export table, and the source's init
    // actions are queued once.
    EXPECT_EQ(s.importer->dictionary().lookupExport("Ball"), imported);
    ASSERT_EQ(s.hooks.initBodies.size(), 1u);
    EXPECT_EQ(s.hooks.initBodies[0], (std::vector<uint8_t>{8, 0, 0}));
    EXPECT_EQ(s.importer->definitions->pendingImport(), std::nullopt);
    EXPECT_EQ(s.importer->client.fatalCount, 0);
}

TEST(ImportExport, TheImporterWaitsForAnIncompleteSource) {
    Scenario s;
    s.loader.library["file:///movies/lib.qvj"] = sourceLibrary();
    // Cutting the source at 30 bytes leaves it incomplete, so the importer stops at the import tag
    // and the shape after it stays undefined.
    s.loader.cutAt = 30;
    s.makeImporter(8, [](MovieWriter& w) {
        importTag(71, "lib.qvj", {{20, "Ball"}})(w);
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(30); b.writeRect(kBounds); });
    });
    s.importer->run();
    EXPECT_TRUE(s.importer->waited);
    EXPECT_EQ(s.hooks.pending, 1);
    EXPECT_EQ(s.importer->dictionary().findLocal(20), nullptr);
    EXPECT_EQ(s.importer->dictionary().findLocal(30), nullptr); // the dispatcher did not go on
    DefinitionContext context = s.importer->context();
    // True while the source is still incomplete; after pushRest sends the source's remaining bytes
    // the wait resolves and reports false.
    EXPECT_TRUE(waitForPendingImport(context));

    s.loader.levels.at(100)->pushRest();
    EXPECT_FALSE(waitForPendingImport(context));
    EXPECT_EQ(s.hooks.resolved, 1);
    EXPECT_NE(s.importer->dictionary().lookupCharacter(20, CharacterKind::Shape), nullptr);
}

TEST(ImportExport, VersionAndReservedByteRules) {
    struct Row {
        const char* what;
        uint8_t version;
        uint16_t code;
        uint8_t firstReserved;
        bool loads;
    };
    // Code 57 acts only below version 8 and code 71 only when its first reserved byte is nonzero;
    // a row that does not load also makes no request.
    const Row rows[] = {
        {"code 57 in version 7", 7, 57, 0, true},
        {"code 57 in version 8 does nothing", 8, 57, 0, false},
        {"code 71 with its first reserved byte set", 8, 71, 1, true},
        {"code 71 with a zero reserved byte loads nothing", 8, 71, 0, false},
    };
    for (const Row& row : rows) {
        Scenario s;
        s.loader.library["file:///movies/lib.qvj"] = sourceLibrary();
        s.makeImporter(row.version, importTag(row.code, "lib.qvj", {{20, "Ball"}}, row.firstReserved));
        s.importer->run();
        EXPECT_EQ(s.loader.requested.size(), row.loads ? 1u : 0u) << row.what;
        EXPECT_EQ(s.importer->dictionary().lookupCharacter(20) != nullptr, row.loads) << row.what;
    }
}

TEST(ImportExport, AMovieAlreadyLoadedIsUsedAndOldMoviesGetNoExportNames) {
    Scenario s;
    LoadedMovie& library = s.loader.add(3, sourceLibrary(), "file:///movies/lib.qvj");
    s.makeImporter(5, importTag(57, "lib.qvj", {{20, "Ball"}}));
    s.importer->run();
    // Level 3 already holds the URL, so the loader is never asked; the importer at version 5 gets
    // the character but no export name and no init actions.
    EXPECT_TRUE(s.loader.requested.empty());
    EXPECT_EQ(s.importer->dictionary().lookupCharacter(20), library.dictionary().lookupCharacter(7));
    EXPECT_EQ(s.importer->dictionary().lookupExport("Ball"), nullptr);
    EXPECT_TRUE(s.hooks.initBodies.empty());
}

TEST(ImportExport, AnIdAlreadyDefinedIsNotImported) {
    Scenario s;
    s.loader.add(3, sourceLibrary(), "file:///movies/lib.qvj");
    // Id 20 is defined before the import names it, so the local definition stays and its owner is
    // the importer's movie.
    s.makeImporter(8, [](MovieWriter& w) {
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(20); b.writeRect(kBounds); });
        importTag(71, "lib.qvj", {{20, "Ball"}})(w);
    });
    s.importer->run();
    EXPECT_EQ(s.importer->dictionary().lookupCharacter(20)->owner, s.importer->movie.get());
}

TEST(ImportExport, MalformedImportListsRaiseTheFatalFlag) {
    struct Row {
        const char* what;
        TagBody tags;
    };
    // In the first two rows the bytes 1, 0 after the URL are code 71's reserved bytes; then a
    // count of 500 with one entry, a name without terminator, and a URL without terminator. Each
    // must raise the fatal flag exactly once and leave no import pending.
    const Row rows[] = {
        {"count beyond the body", [](MovieWriter& w) {
             writeTag(w, 71, [](MovieWriter& b) { b.writeString("lib.qvj"); b.writeU16(1); b.writeU16(500); b.writeU16(20); b.writeString("Ball"); });
         }},
        {"unterminated name", [](MovieWriter& w) {
             writeTag(w, 71, [](MovieWriter& b) { b.writeString("lib.qvj"); b.writeU16(1); b.writeU16(1); b.writeU16(20); b.writeU8('B'); b.writeU8('a'); b.writeU8('l'); });
         }},
        {"unterminated URL", [](MovieWriter& w) { writeTag(w, 71, [](MovieWriter& b) { b.writeU8('l'); b.writeU8('i'); }); }},
    };
    for (const Row& row : rows) {
        Scenario s;
        s.loader.add(3, sourceLibrary(), "file:///movies/lib.qvj");
        s.makeImporter(8, row.tags);
        s.importer->run();
        EXPECT_EQ(s.importer->client.fatalCount, 1) << row.what;
        EXPECT_EQ(s.importer->definitions->pendingImport(), std::nullopt) << row.what;
    }
}

TEST(ImportExport, CyclesAndSelfImportsEnd) {
    Scenario s;
    // a exports its shape 1 as "A" and imports "B" from b as id 2, then exports nothing else;
    // b does the same the other way round. Each also imports its own name from itself.
    auto cyclic = [](uint16_t ownId, const char* ownName, const char* otherUrl, const char* otherName) {
        return buildMovie(8, [=](MovieWriter& w) {
            writeTag(w, 2, [&](MovieWriter& b) { b.writeU16(ownId); b.writeRect(kBounds); });
            writeTag(w, 56, [&](MovieWriter& b) { b.writeU16(1); b.writeU16(ownId); b.writeString(ownName); });
            importTag(71, otherUrl, {{9, otherName}, {10, "Loop"}})(w);
            writeTag(w, 56, [&](MovieWriter& b) { b.writeU16(1); b.writeU16(9); b.writeString("Loop"); });
        });
    };
    // Both sources sit at levels 1 and 2 under their URLs, so each import finds the other already
    // loaded and nothing is requested.
    LoadedMovie& a = s.loader.add(1, cyclic(1, "A", "b.qvj", "B"), "file:///m/a.qvj");
    LoadedMovie& b = s.loader.add(2, cyclic(1, "B", "a.qvj", "A"), "file:///m/b.qvj");
    a.run();
    b.run();
    a.run(); // again: everything is defined already, nothing loops
    EXPECT_EQ(a.dictionary().lookupCharacter(9), b.dictionary().lookupCharacter(1));
    EXPECT_EQ(b.dictionary().lookupCharacter(9), a.dictionary().lookupCharacter(1));
    // "Loop" names, in each source, an imported entry: the import is flattened to the real one.
    CharacterEntry* loop = b.dictionary().findLocal(10);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->kind, CharacterKind::Imported);
    // Trace: b's id 10 names a's "Loop", which is a's id 9, itself imported as b's "B", that is
    // b's id 1; importTarget points straight at that entry, not at a's imported one.
    EXPECT_EQ(loop->importTarget, b.dictionary().lookupCharacter(1));
    EXPECT_EQ(b.dictionary().lookupCharacter(10), b.dictionary().lookupCharacter(1));

    Scenario self;
    // A movie importing from its own URL finds itself at level 4: "Me" maps id 2 onto id 1 and
    // "Nobody" defines nothing.
    LoadedMovie& lone = self.loader.add(4, buildMovie(8, [](MovieWriter& w) {
        writeTag(w, 2, [](MovieWriter& b) { b.writeU16(1); b.writeRect(kBounds); });
        writeTag(w, 56, [](MovieWriter& b) { b.writeU16(1); b.writeU16(1); b.writeString("Me"); });
        importTag(71, "self.qvj", {{2, "Me"}, {3, "Nobody"}})(w);
    }), "file:///m/self.qvj");
    lone.run();
    EXPECT_EQ(lone.dictionary().lookupCharacter(2), lone.dictionary().lookupCharacter(1));
}

TEST(ImportExport, ImportedCharactersOutliveAnUnloadedSource) {
    Scenario s;
    LoadedMovie& library = s.loader.add(3, sourceLibrary(), "file:///movies/lib.qvj");
    s.makeImporter(8, importTag(71, "lib.qvj", {{20, "Ball"}}));
    s.importer->run();
    CharacterEntry* ball = s.importer->dictionary().lookupCharacter(20);
    ASSERT_NE(ball, nullptr);
    // The entry is marked in use before its source is unloaded; the checks below read it after the
    // unload.
    ball->useCount = 1; // on stage in the importer's level

    // Definitions are destroyed before the movie, then the level is dropped, so the loader no
    // longer finds the source.
    library.definitions.reset();
    library.movie.reset();
    s.loader.levels.erase(3);
    // The importer's lookup now finds nothing, while the held entry has no owner and still carries
    // its bounds and bytes; its first data byte is the shape id 7 the source wrote.
    EXPECT_EQ(s.importer->dictionary().lookupCharacter(20), nullptr);
    EXPECT_EQ(ball->owner, nullptr);
    EXPECT_EQ(ball->bounds, kBounds);
    ASSERT_FALSE(ball->data.empty());
    EXPECT_EQ(ball->data[0], 7); // the source's bytes are still there
}

TEST(ImportExport, ASourceUnloadedWhileWaitingEndsTheWait) {
    Scenario s;
    s.loader.library["file:///movies/lib.qvj"] = sourceLibrary();
    // At 20 bytes the source is incomplete, so the importer waits; clearing every level then
    // removes the source while the wait is pending.
    s.loader.cutAt = 20;
    s.makeImporter(8, importTag(71, "lib.qvj", {{20, "Ball"}}));
    s.importer->run();
    ASSERT_TRUE(s.importer->waited);
    s.loader.levels.clear();
    DefinitionContext context = s.importer->context();
    EXPECT_FALSE(waitForPendingImport(context));
    EXPECT_EQ(s.importer->dictionary().findLocal(20), nullptr);
}

TEST(ImportExport, UrlResolution) {
    struct Row {
        const char* base;
        const char* reference;
        const char* expected; // nullptr: refused
    };
    // A relative name joins the base directory; a query in the base is not part of the directory
    // even when it holds '/'; plain paths and bare names join the same way; a leading '/' goes to
    // the host root; an absolute URL replaces the base; a remote base may not reach file: in any
    // letter case; "C:/lib.qvj" counts as relative.
    const Row rows[] = {
        {"file:///movies/main.qvj", "lib.qvj", "file:///movies/lib.qvj"},
        {"file:///movies/main.qvj?x=1/2", "sub/lib.qvj", "file:///movies/sub/lib.qvj"},
        {"/home/u/main.qvj", "lib.qvj", "/home/u/lib.qvj"},
        {"main.qvj", "lib.qvj", "lib.qvj"},
        {"http://example.org/a/main.qvj", "lib.qvj", "http://example.org/a/lib.qvj"},
        {"http://example.org/a/main.qvj", "/lib.qvj", "http://example.org/lib.qvj"},
        {"https://example.org/main.qvj", "http://other.org/x.qvj", "http://other.org/x.qvj"},
        {"http://example.org/main.qvj", "file:///etc/passwd", nullptr},
        {"HTTPS://example.org/main.qvj", "FILE:///etc/passwd", nullptr},
        {"http://example.org", "/lib.qvj", "http://example.org/lib.qvj"},
        {"file:///movies/main.qvj", "C:/lib.qvj", "file:///movies/C:/lib.qvj"},
        {"file:///movies/main.qvj", "http://example.org/lib.qvj", "http://example.org/lib.qvj"},
    };
    for (const Row& row : rows) {
        const std::optional<std::string> resolved = resolveImportUrl(row.base, row.reference);
        if (row.expected == nullptr) {
            EXPECT_FALSE(resolved.has_value()) << row.base << " + " << row.reference;
        } else {
            EXPECT_EQ(resolved.value_or("<refused>"), row.expected) << row.base << " + " << row.reference;
        }
    }
}

// An absolute file: reference from a remote importer is refused before loading, so requested stays
// empty and nothing is defined.
TEST(ImportExport, RemoteMoviesCannotImportLocalFiles) {
    Scenario s;
    s.loader.library["file:///etc/lib.qvj"] = sourceLibrary();
    s.makeImporter(8, importTag(71, "file:///etc/lib.qvj", {{20, "Ball"}}), "http://example.org/main.qvj");
    s.importer->run();
    EXPECT_TRUE(s.loader.requested.empty());
    EXPECT_EQ(s.importer->dictionary().findLocal(20), nullptr);
}

} // namespace
} // namespace vexel

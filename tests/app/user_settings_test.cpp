// Per-user settings: parsing the settings file, loading it from $XDG_CONFIG_HOME, and the legacy
// code page it chooses, through to the conversions of movie text and URLs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "app/standalone_app.h"
#include "app/test_files.h"
#include "app/test_movies.h"
#include "app/user_settings.h"
#include "movie/movie_url.h"
#include "platform/headless/headless_host.h"

namespace vexel {
namespace {

using testing::ScopedEnvironment;
using testing::TempDir;

// The code page is one setting for the whole process: every test leaves the default behind.
class LegacyCodePageTest : public ::testing::Test {
protected:
    // Google Test runs TearDown even after an ASSERT fails partway through a test, so no test can
    // leave another code page behind for later tests.
    void TearDown() override { setLegacyCodePage(kDefaultLegacyCodePage); }
};

// Each case parses one text and checks the code page that results and the line numbers reported as
// problems. "windows-1252" is the expected result whenever no valid line sets the key.
TEST(UserSettingsTest, ParsesKeyValueLines) {
    struct Case {
        const char* name;
        const char* text;
        const char* codePage;
        std::vector<int> problemLines;
    };
    const Case cases[] = {
        {"empty file", "", "windows-1252", {}},
        {"plain", "legacy-code-page=CP1251\n", "CP1251", {}},
        {"spaces, tabs and CRLF", "  legacy-code-page \t=  CP1251 \r\n", "CP1251", {}},
        {"no final line break", "legacy-code-page = KOI8-R", "KOI8-R", {}},
        {"key case does not matter", "Legacy-Code-Page = cp1251\n", "cp1251", {}},
        {"comments and blank lines",
         "# legacy-code-page = KOI8-R\n\n   # indented = x\n",
         "windows-1252",
         {}},
        {"the last line wins", "legacy-code-page = KOI8-R\nlegacy-code-page = CP1251\n", "CP1251", {}},
        {"unknown keys are ignored quietly",
         "volume = 3\nlegacy-code-page = CP1251\nfuture.key=\n",
         "CP1251",
         {}},
        {"byte-order mark", "\xEF\xBB\xBFlegacy-code-page = CP1251\n", "CP1251", {}},
        {"bad lines are counted with blanks and comments",
         "# c\n\nno equals sign\n= CP1251\nlegacy-code-page =\n",
         "windows-1252",
         {3, 4, 5}},
        {"an empty value keeps the earlier one",
         "legacy-code-page = CP1251\nlegacy-code-page = \n",
         "CP1251",
         {2}},
        {"'=' inside the value stays", "legacy-code-page = a=b\n", "a=b", {}},
    };
    // Collecting the line numbers in order checks both which lines were reported and their order.
    // Every problem must also carry a non-empty reason.
    for (const Case& c : cases) {
        LoadedSettings loaded = parseUserSettings(c.text);
        EXPECT_EQ(loaded.settings.legacyCodePage, c.codePage) << c.name;
        std::vector<int> lines;
        for (const SettingsProblem& problem : loaded.problems) {
            lines.push_back(problem.line);
            EXPECT_FALSE(problem.reason.empty()) << c.name;
        }
        EXPECT_EQ(lines, c.problemLines) << c.name;
    }
}

// XDG_CONFIG_HOME points at a folder that does not exist yet. The expected path shows that it
// comes from the variable with vexelplayer/settings appended.
TEST(UserSettingsTest, LoadsFromTheConfigFolder) {
    TempDir dir;
    ScopedEnvironment config("XDG_CONFIG_HOME", dir.file("config"));
    std::optional<std::string> file = defaultUserSettingsFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, dir.file("config/vexelplayer/settings"));

    // Missing: the defaults, nothing to complain about.
    LoadedSettings missing = loadUserSettings(*file);
    EXPECT_EQ(missing.settings.legacyCodePage, "windows-1252");
    EXPECT_TRUE(missing.problems.empty());

    // The folder is created only after the missing-file check, so the same path serves both cases.
    std::filesystem::create_directories(dir.file("config/vexelplayer"));
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the file before loadUserSettings reads it.
    std::ofstream(*file) << "legacy-code-page = ISO-8859-15\n";
    EXPECT_EQ(loadUserSettings(*file).settings.legacyCodePage, "ISO-8859-15");
}

TEST(UserSettingsTest, UnusableFilesGiveTheDefaultsAndOneProblem) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The first line of the huge file is valid. The defaults it yields show the whole file is
    // rejected rather than partly read.
    std::ofstream(dir.file("huge")) << "legacy-code-page = CP1251\n" << std::string(100 * 1024, '#');
    for (const char* name : {"folder", "fifo", "huge"}) {
        // A FIFO must not block start-up.
        LoadedSettings loaded = loadUserSettings(dir.file(name));
        EXPECT_EQ(loaded.settings.legacyCodePage, "windows-1252") << name;
        ASSERT_EQ(loaded.problems.size(), 1u) << name;
        EXPECT_EQ(loaded.problems[0].line, 0) << name;
    }
}

// Each pass first sets CP1251, so the fallback to windows-1252 shows up as a change. The exact
// text also checks that each pass gives one warning, naming the file and the rejected code page.
TEST_F(LegacyCodePageTest, ApplyWarnsOncePerProblemAndFallsBackForUnusableCodePages) {
    // Unknown to iconv, an iconv option smuggled in, not a superset of ASCII (Shift_JIS has a
    // yen sign at 0x5C; UTF-16 makes two bytes of each letter).
    for (const char* name : {"NO-SUCH-CODE-PAGE", "CP1251//IGNORE", "SHIFT_JIS", "UTF-16"}) {
        ASSERT_TRUE(setLegacyCodePage("CP1251"));
        LoadedSettings loaded;
        loaded.settings.legacyCodePage = name;
        std::ostringstream warnings;
        applyUserSettings(loaded, "/c/settings", warnings);
        EXPECT_EQ(warnings.str(),
                  std::string("vexelplayer: /c/settings: legacy code page \"") + name +
                      "\" is unknown to iconv or not a superset of ASCII; using windows-1252\n");
        EXPECT_EQ(legacyCodePage(), "windows-1252") << name;
        // Checks the converter itself, not only the name that legacyCodePage() reports: byte 0x80
        // must convert the windows-1252 way.
        EXPECT_EQ(legacyToUtf8("\x80"), "\xE2\x82\xAC") << name;
    }

    LoadedSettings loaded = parseUserSettings("oops\nlegacy-code-page = CP1251\n");
    std::ostringstream warnings;
    applyUserSettings(loaded, "/c/settings", warnings);
    EXPECT_EQ(warnings.str(), "vexelplayer: /c/settings:1: not a \"key = value\" line; ignored\n");
    EXPECT_EQ(legacyCodePage(), "CP1251");
}

// UTF-8 text and its bytes in one code page.
struct Encoded {
    // Each direction must turn one of these into the other exactly.
    const char* utf8;
    const char* legacy;
};

// For each code page, the sample texts must convert both ways, every byte below 0x80 must
// round-trip, and every high byte except undefinedByte must round-trip. undefinedByte must decode
// to the replacement sequence. CP932 skips the high-byte loop because it is a double-byte code
// page, so a lone high byte is not always a whole character.
TEST_F(LegacyCodePageTest, ConvertsThroughTheChosenCodePage) {
    struct CodePage {
        const char* name;
        std::vector<Encoded> texts;
        const char* undefinedByte; // nullptr when every byte is defined
    };
    const CodePage codePages[] = {
        {"windows-1252",
         {{"caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\x9C", "caf\xE9 \x80\x93"}, {"\xC2\x81", "\x81"}},
         nullptr},
        {"ISO-8859-15", {{"\xE2\x82\xAC \xC5\x93 \xC3\xA9", "\xA4 \xBD \xE9"}}, nullptr},
        {"CP1251",
         {{"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82/x.qvj", "\xCF\xF0\xE8\xE2\xE5\xF2/x.qvj"}},
         "\x98"},
        {"CP932", {{"\xE6\x97\xA5\xE6\x9C\xAC.qvj", "\x93\xFA\x96\x7B.qvj"}}, nullptr},
    };
    for (const CodePage& codePage : codePages) {
        SCOPED_TRACE(codePage.name);
        // ASSERT stops this code page's checks if the name is rejected, rather than checking
        // conversions under the previous code page.
        ASSERT_TRUE(setLegacyCodePage(codePage.name));
        EXPECT_EQ(legacyCodePage(), codePage.name);
        for (const Encoded& text : codePage.texts) {
            EXPECT_EQ(utf8ToLegacy(text.utf8), text.legacy);
            EXPECT_EQ(legacyToUtf8(text.legacy), text.utf8);
        }
        // Every single byte that the code page defines comes back unchanged.
        for (int byte = 0; byte < 0x80; ++byte) {
            const std::string one(1, static_cast<char>(byte));
            EXPECT_EQ(utf8ToLegacy(legacyToUtf8(one)), one) << byte;
        }
        if (std::string_view(codePage.name) != "CP932") {
            for (int byte = 0x80; byte < 0x100; ++byte) {
                const std::string one(1, static_cast<char>(byte));
                const std::string utf8 = legacyToUtf8(one);
                if (codePage.undefinedByte != nullptr && one == codePage.undefinedByte) {
                    EXPECT_EQ(utf8, "\xEF\xBF\xBD");
                } else {
                    EXPECT_EQ(utf8ToLegacy(utf8), one) << byte;
                }
            }
        }
        // Characters the code page lacks are one '?' each; malformed UTF-8 (a cut-off sequence,
        // an overlong '/', a stray continuation byte) is one '?' per byte.
        EXPECT_EQ(utf8ToLegacy("a\xF0\x9F\x98\x80"
                               "b"),
                  "a?b");
        EXPECT_EQ(utf8ToLegacy("\xC0\xAF|\x80|\xE4\xB8"), "??|?|??");
    }
    // A lead byte cut off at the end of legacy text.
    ASSERT_TRUE(setLegacyCodePage("CP932"));
    // With CP932, a lead byte at the very end, with no trail byte, gives one replacement sequence
    // after the "a".
    EXPECT_EQ(legacyToUtf8("a\x93"), "a\xEF\xBF\xBD");
}

// The code page is shared by the whole process, not kept per thread: a new thread converts with
// CP1251 too. convertUrlForMovieVersion goes through the same current choice.
TEST_F(LegacyCodePageTest, EveryThreadAndEveryUrlUsesTheCurrentChoice) {
    ASSERT_TRUE(setLegacyCodePage("CP1251"));
    EXPECT_EQ(legacyToUtf8("\xE6"), "\xD0\xB6");
    std::string onOtherThread;
    std::thread([&] { onOtherThread = legacyToUtf8("\xE6"); }).join();
    EXPECT_EQ(onOtherThread, "\xD0\xB6");

    const MovieUrl url{"/\xD0\xB6.qvj", TextEncoding::Utf8};
    // For a version 5 movie, the UTF-8 URL is converted to legacy bytes in CP1251.
    EXPECT_EQ(convertUrlForMovieVersion(url, 5).text, "/\xE6.qvj");
    // Switching back is seen at once by the thread that converted before.
    ASSERT_TRUE(setLegacyCodePage("windows-1252"));
    EXPECT_EQ(legacyToUtf8("\xE6"), "\xC3\xA6");
    // windows-1252 lacks this character, so the URL gets one '?' in its place.
    EXPECT_EQ(convertUrlForMovieVersion(url, 5).text, "/?.qvj");
}

// The executable is 100 filler bytes, then a version 5 movie, then two little-endian words: a
// fixed value and the movie length. The file name is UTF-8, and the root URL must hold its CP1251
// bytes. That is only possible if the settings file was applied before the movie was loaded.
TEST_F(LegacyCodePageTest, StartupReadsTheSettingsBeforeTheMovie) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("config"));
    std::ofstream(dir.file("config/settings")) << "# Cyrillic movies\nlegacy-code-page = CP1251\n";
    const std::string name = "\xD0\xB6-5"; // a Cyrillic letter in UTF-8
    std::vector<uint8_t> executable(100, 1);
    const std::vector<uint8_t> movie = testing::makeMovie(1, MovieCompression::None, 5);
    executable.insert(executable.end(), movie.begin(), movie.end());
    testing::appendLittleU32(executable, 0xFA123456u);
    testing::appendLittleU32(executable, static_cast<uint32_t>(movie.size()));
    testing::writeFile(dir.file(name), executable);

    HeadlessHost host;
    StandaloneSetup setup;
    setup.executablePath = dir.file(name);
    setup.currentDirectory = dir.path();
    setup.settingsFile = dir.file("config/settings");
    std::ostringstream warnings;
    setup.warnings = &warnings;
    StandaloneApp app(host, setup);
    app.start(std::nullopt);
    ASSERT_NE(app.player().rootMovie(), nullptr);
    EXPECT_EQ(app.player().rootMovie()->url().text, dir.path() + "/\xE6-5");
    // No warnings are expected, so the comment line in the settings file counts as clean.
    EXPECT_EQ(warnings.str(), "");
}

} // namespace
} // namespace vexel

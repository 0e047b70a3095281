// Start-up of the standalone player: where the movie comes from, local trust, the projector
// flag, the recent-movie list and the headless exit codes.
#include <gtest/gtest.h>

#include <sstream>

#include "app/exit_codes.h"
#include "app/projector.h"
#include "app/recent_movies.h"
#include "app/standalone_app.h"
#include "app/test_files.h"
#include "app/test_movies.h"
#include "platform/headless/headless_host.h"

namespace vexel {
namespace {

using testing::appendLittleU32;
using testing::makeMovie;
using testing::TempDir;
using testing::writeFile;

// Appends the movie and a trailer carrying its length to the executable bytes, the same layout
// writeProjector produces.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> executable, const std::vector<uint8_t>& movie) {
    executable.insert(executable.end(), movie.begin(), movie.end());
    appendLittleU32(executable, kProjectorMagic);
    appendLittleU32(executable, static_cast<uint32_t>(movie.size()));
    return executable;
}

// The fixture provides a 4000-byte plain player and a projector made of the same 4000 bytes plus a
// 3-frame uncompressed movie. It also provides a 2-frame zlib movie as a separate file. setup
// points the app at one executable, with the recent list inside the temp folder.
class StandaloneAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir.file("plain-player"), std::vector<uint8_t>(4000, 0x90));
        writeFile(dir.file("projector"), withTrailer(std::vector<uint8_t>(4000, 0x90), projectorMovie));
        writeFile(dir.file("movie.qvj"), commandLineMovie);
    }

    StandaloneSetup setup(const std::string& executable) {
        StandaloneSetup result;
        result.executablePath = dir.file(executable);
        result.recentMoviesFile = recentFile();
        // Relative arguments such as "movie.qvj" resolve against this folder.
        result.currentDirectory = dir.path();
        return result;
    }
    std::string recentFile() const { return dir.file("config/recent-movies"); }
    std::vector<std::string> recentEntries() const { return RecentMovies::load(recentFile()).entries(); }

    // The report text is kept in lastReport for failure messages and content checks.
    int report(StandaloneApp& app) {
        std::ostringstream out;
        int code = app.reportHeadless(out);
        lastReport = out.str();
        return code;
    }

    TempDir dir;
    HeadlessHost host;
    std::string lastReport;
    // These members are initialised before SetUp runs, so SetUp can write them to disk.
    const std::vector<uint8_t> projectorMovie = makeMovie(3, MovieCompression::None);
    const std::vector<uint8_t> commandLineMovie = makeMovie(2, MovieCompression::Zlib);
};

TEST_F(StandaloneAppTest, ProjectorPlaysItsPayloadWithLocalTrust) {
    StandaloneApp app(host, setup("projector"));
    app.start(std::nullopt);
    EXPECT_TRUE(app.isProjector());
    // A projector's own payload is trusted: the trust is set but left unlocked.
    EXPECT_EQ(app.localTrust().value(), LocalTrust::kTrusted);
    EXPECT_TRUE(app.localTrust().wasSet());
    EXPECT_FALSE(app.localTrust().isLocked());
    ASSERT_NE(app.player().rootMovie(), nullptr);
    const Movie& movie = *app.player().rootMovie();
    EXPECT_TRUE(movie.isImageComplete());
    EXPECT_TRUE(movie.loadSucceeded());
    EXPECT_EQ(movie.bytesReceived(), projectorMovie.size()); // the trailer never reached the loader
    EXPECT_EQ(movie.frameCount(), 3);
    // The movie's URL is the projector executable's own path.
    EXPECT_EQ(movie.url().text, dir.file("projector"));
    EXPECT_EQ(report(app), kExitSuccess) << lastReport;
    EXPECT_NE(lastReport.find("(projector)"), std::string::npos) << lastReport;
    // A projector keeps no recent-movie list.
    EXPECT_FALSE(std::filesystem::exists(recentFile()));
}

// A path argument wins over the executable's payload. Trust stays untrusted and is locked, and
// only the named file is opened.
TEST_F(StandaloneAppTest, PathArgumentSkipsThePayloadSearch) {
    StandaloneApp app(host, setup("projector"));
    app.start("movie.qvj");
    EXPECT_FALSE(app.isProjector());
    EXPECT_EQ(app.localTrust().value(), LocalTrust::kUntrusted);
    EXPECT_TRUE(app.localTrust().isLocked());
    EXPECT_EQ(host.calls().openedFiles,
              std::vector<std::string>{dir.file("movie.qvj")}); // never the executable
    ASSERT_NE(app.player().rootMovie(), nullptr);
    EXPECT_EQ(app.player().rootMovie()->frameCount(), 2);
    // The player sized the stage and started the frame clock through the host.
    EXPECT_EQ(host.calls().movieSizes, (std::vector<HeadlessCallRecord::Size>{{550, 400}}));
    EXPECT_TRUE(host.calls().clockRunning);
    EXPECT_DOUBLE_EQ(host.calls().frameIntervalMilliseconds, 1000.0 / 12);
    EXPECT_EQ(report(app), kExitSuccess) << lastReport;
    // A movie opened from a path argument is added to the recent list.
    EXPECT_EQ(recentEntries(), std::vector<std::string>{dir.file("movie.qvj")});
    // Shutdown unloads every level, which stops the clock.
    app.shutdown();
    EXPECT_EQ(app.player().rootMovie(), nullptr);
    EXPECT_FALSE(host.calls().clockRunning);
}

TEST_F(StandaloneAppTest, PlainPlayerWithoutMovie) {
    // There are two routes to no movie: an executable without a trailer, and a projector the host
    // refuses to open. Both must give locked untrusted trust, no root movie and a successful "no
    // movie" report.
    for (bool failOpen : {false, true}) {
        // A fresh host is used on each pass, so the failOpening setting does not carry over.
        HeadlessHost plainHost;
        if (failOpen) {
            plainHost.failOpening(dir.file("projector")); // an unreadable executable has no payload
        }
        StandaloneApp app(plainHost, setup(failOpen ? "projector" : "plain-player"));
        app.start(std::nullopt);
        EXPECT_FALSE(app.isProjector());
        EXPECT_EQ(app.localTrust().value(), LocalTrust::kUntrusted);
        EXPECT_TRUE(app.localTrust().isLocked());
        EXPECT_EQ(app.player().rootMovie(), nullptr);
        EXPECT_EQ(report(app), kExitSuccess) << lastReport;
        EXPECT_NE(lastReport.find("no movie"), std::string::npos) << lastReport;
    }
}

TEST_F(StandaloneAppTest, ShortPayloadReadFinishesTheLoadAsFailed) {
    // The payload starts at 4000, after the fake executable, and reads fail from 4020, so only 20
    // bytes reach the loader.
    host.failReadingRange(dir.file("projector"), 4000 + 20, 4000 + 30); // 20 payload bytes, then damage
    StandaloneApp app(host, setup("projector"));
    app.start(std::nullopt);
    EXPECT_TRUE(app.isProjector());
    ASSERT_NE(app.player().rootMovie(), nullptr);
    EXPECT_EQ(app.player().rootMovie()->bytesReceived(), 20u);
    EXPECT_TRUE(app.player().rootMovie()->isLoadFinished());
    EXPECT_FALSE(app.player().rootMovie()->loadSucceeded());
    // A load that fails during start-up gives kExitStartupFailure.
    EXPECT_EQ(report(app), kExitStartupFailure) << lastReport;
}

TEST_F(StandaloneAppTest, ProjectorNamedOnTheCommandLinePlaysItsPayloadWithoutTrust) {
    StandaloneApp app(host, setup("plain-player"));
    // The projector named as an argument still plays its 3-frame payload, but without trust and
    // not as a projector.
    app.start("projector");
    EXPECT_FALSE(app.isProjector());
    EXPECT_EQ(app.localTrust().value(), LocalTrust::kUntrusted);
    ASSERT_NE(app.player().rootMovie(), nullptr);
    EXPECT_EQ(app.player().rootMovie()->frameCount(), 3);
    EXPECT_EQ(report(app), kExitSuccess) << lastReport;
}

TEST_F(StandaloneAppTest, OlderPayloadGetsItsUrlInTheLegacyCodePage) {
    // The payload version decides the URL encoding. Version 5 yields legacy text that differs from
    // the UTF-8 file name, and version 6 keeps the name as it is.
    for (uint8_t version : {5, 6}) {
        const std::string name = version == 5 ? "proj\xC3\xA9-5" : "proj\xC3\xA9-6"; // "é" in UTF-8
        writeFile(dir.file(name),
                  withTrailer(std::vector<uint8_t>(100, 1), makeMovie(1, MovieCompression::None, version)));
        // A fresh host is made for each version, so file opens from one pass are not seen in the
        // next.
        HeadlessHost payloadHost;
        StandaloneApp app(payloadHost, setup(name));
        app.start(std::nullopt);
        ASSERT_NE(app.player().rootMovie(), nullptr);
        const MovieUrl& url = app.player().rootMovie()->url();
        if (version == 5) {
            EXPECT_EQ(url.encoding, TextEncoding::Legacy);
            EXPECT_EQ(url.text, dir.path() + "/proj\xE9-5");
        } else {
            EXPECT_EQ(url.encoding, TextEncoding::Utf8);
            EXPECT_EQ(url.text, dir.file(name));
        }
    }
}

TEST_F(StandaloneAppTest, StartupFailuresExitNonZeroAndStayOffTheRecentList) {
    writeFile(dir.file("bad.qvj"), {'j', 'v', 'q', 10, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::filesystem::create_directory(dir.file("folder"));
    struct Case {
        const char* argument;
        const char* message;
    };
    const Case cases[] = {
        {"missing.qvj", "no such file"},
        {"folder", "not a regular file"},
        {"http://example.com/movie.qvj", "URL"},
        {"bad.qvj", "error -1"},
    };
    // Each case gets a fresh host and app, but all of them share one recent file, so the final
    // check sees the effect of every case.
    for (const Case& c : cases) {
        HeadlessHost failingHost;
        StandaloneApp app(failingHost, setup("plain-player"));
        app.start(c.argument);
        EXPECT_EQ(report(app), kExitStartupFailure) << c.argument;
        EXPECT_NE(lastReport.find(c.message), std::string::npos) << lastReport;
    }
    // Only the movie that opened is listed (bad.qvj opened, then failed its header check).
    EXPECT_EQ(recentEntries(), std::vector<std::string>{dir.file("bad.qvj")});
}

TEST_F(StandaloneAppTest, MalformedDataEndsInTheFatalDataQuit) {
    writeFile(dir.file("malformed.qvj"), testing::makeMalformedMovie());
    StandaloneApp app(host, setup("plain-player"));
    app.start("malformed.qvj");
    // A movie whose data is malformed ends with the player's FatalDataQuit status, which the
    // report maps to kExitFatalData.
    EXPECT_EQ(report(app), kExitFatalData) << lastReport;
    EXPECT_EQ(app.player().exitStatus(), PlayerExitStatus::FatalDataQuit);
}

} // namespace
} // namespace vexel

// The minimal Player: level 0 loading from files, the root's start, the fatal-data quit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "actions/interpreter.h"
#include "actions/script_runtime.h"
#include "movie/movie_writer.h"
#include "player/action_engine.h"
#include "player/player.h"
#include "player/recording_host.h"
#include "movie/tag_table.h"

namespace vexel {
namespace {

// Builds a zlib-compressed movie of one frame: a frame rectangle of 200x100 pixels in twips (20
// per pixel), a tag with code 77 holding `padding` bytes of 0x42, ShowFrame, then End. With
// malformedTail set, a broken tag header is written between ShowFrame and End.
std::vector<uint8_t> makeMovie(uint8_t version, bool malformedTail, size_t padding = 0) {
    MovieWriter writer;
    MovieHeader header;
    header.version = version;
    header.frameRect = Rect::fromEdges(0, 200 * 20, 0, 100 * 20);
    // 25 frames per second in 8.8 fixed point; LoadsALocalFileAndStartsTheRoot expects the
    // matching 40 ms interval (1000 / 25) in the host's start call.
    header.frameRate = 25 << 8;
    writer.beginMovie(header);
    writer.writeTag(77, std::vector<uint8_t>(padding, 0x42));
    writer.writeTag(tag::ShowFrame, {});
    if (malformedTail) {
        // Packs code 77 above the low six bits and sets all six, so the length is taken from the
        // 32-bit word written next.
        writer.writeU16(static_cast<uint16_t>((77 << 6) | 0x3F));
        writer.writeU32(0xFFFFFFF0); // a long length with its top bit set
    }
    writer.writeTag(tag::End, {});
    return writer.finishMovie(MovieCompression::Zlib);
}

// Each test gets a fresh directory under /tmp and a player bound to its own recording host; the
// directory and every file written into it are removed after the test.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vexel-player-test-XXXXXX";
        // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the path of
        // the directory it created.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    // Writes the bytes as a binary file in the test directory and returns the full path, ready for
    // openUrlInLevel0.
    std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = m_directory + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string m_directory;
    RecordingHost m_host;
    Player m_player{m_host};
};

TEST_F(PlayerTest, LoadsALocalFileAndStartsTheRoot) {
    // Before any movie loads, the content version reads 10; once a movie is opened it becomes the
    // root's header version.
    EXPECT_EQ(m_player.versionString(), "WIN 10,0,45,2");
    EXPECT_EQ(m_player.contentVersion(), 10);
    // Larger than one 64 KiB read, so several chunks are fed.
    const std::string path = writeFile("movie.qvj", makeMovie(7, false, 200000));
    ASSERT_EQ(m_player.openUrlInLevel0(path), OpenResult::Opened);
    Movie* root = m_player.rootMovie();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->error(), MovieError::None);
    EXPECT_TRUE(root->loadSucceeded());
    EXPECT_EQ(root->url().text, path);
    EXPECT_EQ(m_player.contentVersion(), 7);
    EXPECT_TRUE(m_player.hasStarted());
    // The host sees exactly two calls, in this order: the stage size in pixels, then the frame
    // interval in milliseconds as std::to_string formats it.
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"size 200x100", "start " + std::to_string(40.0)}));
    EXPECT_GE(m_host.repaints, 1);
    m_player.tick();
    EXPECT_EQ(m_player.exitStatus(), PlayerExitStatus::Running);
}

TEST_F(PlayerTest, OpensFileUrlsAndRefusesWhatItCannotRead) {
    const std::vector<uint8_t> movie = makeMovie(10, false);
    writeFile("with space.qvj", movie);
    // The %20 escape in a file URL decodes to the space in the file name.
    EXPECT_EQ(m_player.openUrlInLevel0("file://" + m_directory + "/with%20space.qvj"), OpenResult::Opened);
    EXPECT_EQ(m_player.rootMovie()->error(), MovieError::None);
    // The scheme is matched regardless of case, and an explicit localhost host is accepted, while
    // any other host is refused below.
    EXPECT_EQ(m_player.openUrlInLevel0("FILE://localhost" + m_directory + "/with%20space.qvj"), OpenResult::Opened);

    const std::string fifo = m_directory + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string url;
        OpenResult expected;
    };
    // Anything that is not a readable regular local file is refused: a directory, a FIFO, a
    // device, a missing path, a remote scheme, a non-local host and the empty string.
    const Case cases[] = {
        {m_directory, OpenResult::NotRegularFile},
        {fifo, OpenResult::NotRegularFile}, // must not hang waiting for a writer
        {"/dev/null", OpenResult::NotRegularFile},
        {m_directory + "/missing.qvj", OpenResult::NotFound},
        {"http://example.invalid/movie.qvj", OpenResult::UnsupportedUrl},
        {"file://otherhost/movie.qvj", OpenResult::UnsupportedUrl},
        {"", OpenResult::UnsupportedUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(m_player.openUrlInLevel0(c.url), c.expected);
        // Each refused open leaves hasStarted false, even though the two opens above succeeded.
        EXPECT_FALSE(m_player.hasStarted());
    }
}

// The player's collector is made with the host's settings: in the stress mode that the movie
// tests use (--gc-stress) it collects at every allocation, so starting a movie, which sets up
// the script globals, collects many times, where the default collects at most a few times.
TEST_F(PlayerTest, CollectorTakesTheHostsSettings) {
    // Both players open the same file, so the host's collector settings are the only difference
    // between the two counts.
    const std::string path = writeFile("movie.qvj", makeMovie(7, false));
    RecordingHost stressHost;
    stressHost.gcSettings.heapChecks = GcHeapChecks::kCollectEveryAllocation;
    Player stressed(stressHost);
    ASSERT_EQ(stressed.openUrlInLevel0(path), OpenResult::Opened);
    ASSERT_EQ(m_player.openUrlInLevel0(path), OpenResult::Opened);
    const auto collections = [](Player& player) {
        return player.actionEngine().interpreter().runtime().collector().stats().collections;
    };
    EXPECT_GT(collections(stressed), 100u);
    EXPECT_LT(collections(m_player), 5u);
}

TEST(LocalPathFromUrl, Forms) {
    EXPECT_EQ(localPathFromUrl("/a/b.qvj"), "/a/b.qvj");
    // A colon without a following double slash is not taken as a scheme, so the string comes back
    // unchanged as a path.
    EXPECT_EQ(localPathFromUrl("relative:name.qvj"), "relative:name.qvj");
    // Valid escapes decode (%41 becomes A); a malformed escape and one cut short at the end are
    // kept as literal text.
    EXPECT_EQ(localPathFromUrl("file:///a/%41%zz%2"), "/a/A%zz%2");
    // A decoded NUL byte makes the URL unusable, and so does any scheme other than file.
    EXPECT_EQ(localPathFromUrl("file:///a%00b"), std::nullopt);
    EXPECT_EQ(localPathFromUrl("ftp://host/x"), std::nullopt);
}

// The broken tag raises the fatal-data flag during loading, but the quit waits for the next host
// entry, here tick. That entry reports FatalDataQuit to the hook, unloads every level and stops
// the frame clock; later entries are refused and the hook never runs again.
TEST_F(PlayerTest, FatalDataQuitsOnceAtTheNextHostEntry) {
    int quits = 0;
    PlayerExitStatus seen = PlayerExitStatus::Running;
    m_player.setQuitHook([&](PlayerExitStatus status) {
        ++quits;
        seen = status;
    });
    const std::string path = writeFile("bad.qvj", makeMovie(9, true));
    ASSERT_EQ(m_player.openUrlInLevel0(path), OpenResult::Opened);
    EXPECT_TRUE(m_player.fatalDataFlag());
    EXPECT_EQ(m_player.exitStatus(), PlayerExitStatus::Running);
    EXPECT_EQ(m_player.levelCount(), 1u);

    m_player.tick();
    EXPECT_EQ(m_player.exitStatus(), PlayerExitStatus::FatalDataQuit);
    EXPECT_EQ(seen, PlayerExitStatus::FatalDataQuit);
    EXPECT_EQ(m_player.levelCount(), 0u);
    EXPECT_EQ(m_host.calls.back(), "stop");
    m_player.tick();
    EXPECT_FALSE(m_player.beginHostEntry());
    EXPECT_EQ(quits, 1);
}

TEST_F(PlayerTest, QuitCommandIsANormalQuit) {
    Movie& root = m_player.createOrResetLevel0();
    // A second call returns the same level-0 movie instead of making a new one.
    EXPECT_EQ(&m_player.createOrResetLevel0(), &root);
    // Host commands match regardless of case; AQuitPlayerTakesNoInput sends the same command with
    // different capitals.
    m_player.sendHostCommand("tkcommand:QUIT");
    EXPECT_EQ(m_player.exitStatus(), PlayerExitStatus::Quit);
    // A plain quit reports Quit rather than FatalDataQuit and removes the root straight away,
    // without waiting for a tick.
    EXPECT_EQ(m_player.rootMovie(), nullptr);
}

// A version-8 movie whose only tag before its frame is FileAttributes; the player's heap flag and
// rendering mode are read back after loading it.
TEST_F(PlayerTest, RootFlagsFromTheMovie) {
    MovieWriter writer;
    MovieHeader header;
    header.version = 8;
    writer.beginMovie(header);
    writer.beginTag(tag::FileAttributes);
    writer.writeU32(0x20);
    writer.endTag();
    writer.writeTag(tag::ShowFrame, {});
    writer.writeTag(tag::End, {});
    const std::string path = writeFile("v8.qvj", writer.finishMovie());
    ASSERT_EQ(m_player.openUrlInLevel0(path), OpenResult::Opened);
    EXPECT_TRUE(m_player.heapVersion8Flag());
    EXPECT_EQ(m_player.renderingMode(), kRenderingModeDirect);
}

} // namespace
} // namespace vexel

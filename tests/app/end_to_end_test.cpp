// Runs the built vexel-render and vexelplayer programs on movies made with MovieWriter and on a
// projector made by vexelplayer --make-projector, checking their output and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "app/exit_codes.h"
#include "app/projector.h"
#include "app/test_files.h"
#include "app/test_movies.h"

namespace vexel {
namespace {

using testing::makeMovie;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// exitCode stays -1 when popen fails or the shell ends by a signal rather than an exit, so no
// expected exit code can match by accident.
struct RunResult {
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Each test gets a fresh TempDir. Its config folder is where run points XDG_CONFIG_HOME, so the
// recent-movies file the player writes lands inside the temporary folder, and checks on its
// absence see only what the current test did.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string binaryDir = binaryDirectory();
        render = binaryDir + "/apps/vexel-render/vexel-render";
        player = binaryDir + "/apps/vexelplayer/vexelplayer";
        // Asserting here stops the test before any command runs when a program is not built, and
        // the streamed path shows which one is missing.
        ASSERT_TRUE(std::filesystem::exists(render)) << render;
        ASSERT_TRUE(std::filesystem::exists(player)) << player;
        // The tests later read config/vexelplayer/recent-movies below this folder, and run exports
        // this path as XDG_CONFIG_HOME.
        std::filesystem::create_directory(dir.file("config"));
    }

    // VEXEL_BINARY_DIR, or the build tree this test program sits in (tests/host/ below it).
    static std::string binaryDirectory() {
        const char* fromEnvironment = std::getenv("VEXEL_BINARY_DIR");
        // An empty variable counts as unset.
        if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
            return fromEnvironment;
        }
        // On Linux, /proc/self/exe names this test program. Taking the parent three times turns
        // <build>/tests/host/test-program into <build>/tests/host, then <build>/tests, then
        // <build>.
        return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path();
    }

    // Runs a command line in the temporary folder with its own configuration folder, without a
    // display, so the player never opens a window here.
    RunResult run(const std::string& program, const std::string& arguments) {
        // Program and paths are single-quoted so spaces in them survive. The arguments are
        // appended unquoted, so the shell splits them into words. Unsetting the display variables
        // is what makes the player report kExitNoDisplay. 2>&1 merges stderr into the pipe, so
        // output line counts cover both streams.
        std::string command = "cd '" + dir.path() +
                              "' && unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER && XDG_CONFIG_HOME='" + dir.file("config") + "' '" +
                              program + "' " + arguments + " 2>&1";
        RunResult result;
        FILE* pipe = popen(command.c_str(), "r");
        // If popen fails, the empty result with exit code -1 is returned.
        if (pipe == nullptr) {
            return result;
        }
        char buffer[4096];
        size_t count = 0;
        // fread returns 0 only at end of file, which comes once the child closes its output, so
        // run blocks until the program has finished writing.
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            result.output.append(buffer, count);
        }
        // pclose waits for the shell and returns its wait status. WIFEXITED is false when the
        // shell was killed by a signal, and that case maps to -1.
        int status = pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::string readFileText(const std::string& name) const {
        // The name is taken relative to the temporary folder, like every path given to run.
        std::vector<uint8_t> bytes = readFile(dir.file(name));
        return std::string(bytes.begin(), bytes.end());
    }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    TempDir dir;
    std::string render;
    std::string player;
};

TEST_F(EndToEndTest, RenderInfoReportsHeaderAndTags) {
    // The movie on disk is zlib-compressed. The expected declared length is the size of the same
    // movie built uncompressed, so the header counts the plain image.
    const std::vector<uint8_t> movie = makeMovie(2, MovieCompression::Zlib);
    writeFile(dir.file("movie.qvj"), movie);
    RunResult result = run(render, "--info movie.qvj");
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.output;
    const std::vector<uint8_t> plain = makeMovie(2, MovieCompression::None);
    // Each expected line keeps its newline, so "frame count: 2" cannot match a longer value such
    // as "frame count: 20". The per-code tag counts add up to the total: 1 + 2 + 1 = 4.
    for (const std::string& line :
         {std::string("signature: ZVQ\n"), std::string("version: 10\n"),
          "declared length: " + std::to_string(plain.size()) + "\n", std::string("stage: 550 x 400 pixels\n"),
          std::string("frame rate: 12\n"), std::string("frame count: 2\n"), std::string("tags: 4\n"),
          std::string("  code 0: 1\n"), std::string("  code 1: 2\n"), std::string("  code 9: 1\n")}) {
        EXPECT_TRUE(contains(result.output, line)) << line << "in:\n" << result.output;
    }
}

// A movie whose first frame runs a script that never ends still gets its report.
TEST_F(EndToEndTest, RenderInfoStopsAScriptThatDoesNotEnd) {
    const char* data = std::getenv("VEXEL_TEST_DATA");
    // VEXEL_TEST_DATA must be set. run first changes into the temporary folder, so a relative
    // value would be resolved from there.
    ASSERT_NE(data, nullptr);
    RunResult result = run(render, "--info " + std::string(data) + "/actions/timeout.qvj");
    EXPECT_EQ(result.exitCode, kExitSuccess) << result.output;
    // The exit code shows the endless script was stopped; the signature line shows the report was
    // still printed.
    EXPECT_TRUE(contains(result.output, "signature: ")) << result.output;
}

TEST_F(EndToEndTest, RenderFailuresAndUsageErrors) {
    // A short file that cannot be loaded as a movie.
    writeFile(dir.file("bad.qvj"), {'J', 'V', 'Q', 0, 20, 0, 0, 0, 1, 2, 3, 4});
    RunResult bad = run(render, "--info bad.qvj");
    EXPECT_EQ(bad.exitCode, kExitStartupFailure) << bad.output;
    EXPECT_TRUE(contains(bad.output, "error -1")) << bad.output;
    // Exactly one newline means the failure is reported as a single line and nothing else is
    // printed.
    EXPECT_EQ(std::count(bad.output.begin(), bad.output.end(), '\n'), 1) << bad.output;

    RunResult missing = run(render, "--info missing.qvj");
    // A missing file gives the same exit code as an unreadable one.
    EXPECT_EQ(missing.exitCode, kExitStartupFailure) << missing.output;

    // Each row must end with kExitUsage and print the given fragment. No a.qvj exists, so these
    // errors must be found from the options alone: opening the movie first would end with
    // kExitStartupFailure instead.
    struct Usage {
        const char* arguments;
        const char* message;
    };
    const Usage usages[] = {
        {"", "no MOVIE"},
        {"--info", "no MOVIE"},
        {"--info a.qvj b.qvj", "more than one"},
        {"--bogus a.qvj", "unknown option"},
        {"a.qvj", "--info"},
        {"-o out.png --frames 2 a.qvj", "%d"},
        {"--output= a.qvj", "--output needs a PATH"},
        {"--frames 1-3 a.qvj", "--frames needs"},
        {"--quality high a.qvj", "--quality applies only to --output"},
        {"--dump-display-list --info a.qvj", "cannot be combined"},
        {"--trace --info a.qvj", "do not apply to --info"},
        {"--trace --events missing-events.txt a.qvj", "cannot read"},
        {"--wav out.wav a.qvj", "not yet available"},
    };
    for (const Usage& usage : usages) {
        RunResult result = run(render, usage.arguments);
        EXPECT_EQ(result.exitCode, kExitUsage) << usage.arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, usage.message)) << usage.arguments << "\n" << result.output;
    }
    EXPECT_EQ(run(render, "--help").exitCode, kExitSuccess);
}

TEST_F(EndToEndTest, RenderWritesFramesAsPng) {
    writeFile(dir.file("movie.qvj"), makeMovie(2, MovieCompression::None));
    // "%d" in the output name takes the frame number, so frames 1-2 give out1.png and out2.png.
    RunResult result = run(render, "-o out%d.png --frames 1-2 --quality low movie.qvj");
    ASSERT_EQ(result.exitCode, kExitSuccess) << result.output;
    for (const char* name : {"out1.png", "out2.png"}) {
        const std::vector<uint8_t> png = readFile(dir.file(name));
        // 24 bytes reach the end of the header chunk's width and height at offsets 16 to 23.
        ASSERT_GE(png.size(), 24u) << name;
        // Bytes 1 to 3 of a PNG signature spell "PNG".
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG") << name;
        // The header chunk gives the stage's pixel size, big-endian.
        EXPECT_EQ((png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19]), 550) << name;
        EXPECT_EQ((png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23]), 400) << name;
    }
    // Writing into a folder that does not exist is a startup failure, and the message names the
    // path.
    RunResult unwritable = run(render, "-o missing-dir/out.png movie.qvj");
    EXPECT_EQ(unwritable.exitCode, kExitStartupFailure) << unwritable.output;
    EXPECT_TRUE(contains(unwritable.output, "missing-dir/out.png")) << unwritable.output;
}

TEST_F(EndToEndTest, PlayerOptionsAndHeadlessPlay) {
    RunResult version = run(player, "--version");
    EXPECT_EQ(version.exitCode, kExitSuccess);
    // --version prints exactly this one line and nothing more.
    EXPECT_EQ(version.output, "10,0,45,2\n");
    EXPECT_EQ(run(player, "--help").exitCode, kExitSuccess);
    EXPECT_EQ(run(player, "--bogus").exitCode, kExitUsage);
    // --make-projector needs both a movie and an output path; one path alone is a usage error.
    EXPECT_EQ(run(player, "--make-projector only-one").exitCode, kExitUsage);

    writeFile(dir.file("my movie.qvj"), makeMovie(1, MovieCompression::None));
    // Unquoted, the two words are one path.
    // Without a display the movie loads, but cannot be shown.
    RunResult played = run(player, "my movie.qvj");
    // kExitNoDisplay comes from run unsetting the display variables.
    EXPECT_EQ(played.exitCode, kExitNoDisplay) << played.output;
    EXPECT_TRUE(contains(played.output, "no display available")) << played.output;
    EXPECT_EQ(std::count(played.output.begin(), played.output.end(), '\n'), 1) << played.output;
    // The movie is recorded even though it was never shown. The expected entry is the full path
    // under the temporary folder, although the command line named it relatively.
    EXPECT_TRUE(contains(readFileText("config/vexelplayer/recent-movies"),
                         "RecentMovie1=" + dir.file("my movie.qvj")));

    writeFile(dir.file("malformed.qvj"), testing::makeMalformedMovie());
    RunResult fatal = run(player, "malformed.qvj");
    // Malformed data and a missing file end with different codes: kExitFatalData and
    // kExitStartupFailure.
    EXPECT_EQ(fatal.exitCode, kExitFatalData) << fatal.output;
    EXPECT_EQ(run(player, "missing.qvj").exitCode, kExitStartupFailure);
}

TEST_F(EndToEndTest, ProjectorMadeByThePlayerPlaysItsMovie) {
    const std::vector<uint8_t> compressed = makeMovie(3, MovieCompression::Zlib);
    // The uncompressed twin is built only to compare sizes and bytes.
    const std::vector<uint8_t> plain = makeMovie(3, MovieCompression::None);
    writeFile(dir.file("movie.qvj"), compressed);
    RunResult made = run(player, "--make-projector movie.qvj projector");
    ASSERT_EQ(made.exitCode, kExitSuccess) << made.output;
    // Mode 0755 lets the projector be run directly further down.
    EXPECT_EQ(testing::fileMode(dir.file("projector")), 0755u);

    // The payload is the uncompressed image, after an exact copy of the player.
    const std::vector<uint8_t> playerBytes = readFile(player);
    const std::vector<uint8_t> projectorBytes = readFile(dir.file("projector"));
    // The projector is the player, then the uncompressed movie, then 8 more bytes, although the
    // source file was compressed.
    ASSERT_EQ(projectorBytes.size(), playerBytes.size() + plain.size() + 8);
    EXPECT_TRUE(std::equal(playerBytes.begin(), playerBytes.end(), projectorBytes.begin()));
    // The payload is the slice between the copied player and the final 8 bytes.
    std::vector<uint8_t> payload(projectorBytes.begin() + static_cast<long>(playerBytes.size()),
                                 projectorBytes.end() - 8);
    EXPECT_EQ(payload, plain);

    // Run by itself, the projector finds its payload (without a display it cannot show it; with
    // no movie it would end successfully) and keeps no recent list.
    RunResult projector = run(dir.file("projector"), "");
    EXPECT_EQ(projector.exitCode, kExitNoDisplay) << projector.output;
    EXPECT_TRUE(contains(projector.output, "no display available")) << projector.output;
    // No earlier step in this test wrote the file, so its absence shows the projector kept no
    // list.
    EXPECT_FALSE(std::filesystem::exists(dir.file("config/vexelplayer/recent-movies")));

    // Named on the command line of either tool, its payload plays too.
    RunResult info = run(render, "--info projector");
    EXPECT_EQ(info.exitCode, kExitSuccess) << info.output;
    // The payload is stored uncompressed, so its signature is JVQ rather than the ZVQ a compressed
    // movie reports.
    EXPECT_TRUE(contains(info.output, "signature: JVQ\n")) << info.output;
    EXPECT_TRUE(contains(info.output, "frame count: 3\n")) << info.output;
    // Named, it is a movie like any other and goes on the recent list.
    RunResult named = run(player, "projector");
    EXPECT_EQ(named.exitCode, kExitNoDisplay) << named.output;
    EXPECT_TRUE(contains(readFileText("config/vexelplayer/recent-movies"), "RecentMovie1=" + dir.file("projector")));

    // A projector writing a projector replaces its own payload.
    writeFile(dir.file("other.qvj"), makeMovie(1, MovieCompression::None));
    // Run from the projector, --make-projector still copies only the player part. The expected
    // size is built from playerBytes, not projectorBytes.
    RunResult again = run(dir.file("projector"), "--make-projector other.qvj second");
    ASSERT_EQ(again.exitCode, kExitSuccess) << again.output;
    EXPECT_EQ(readFile(dir.file("second")).size(),
              playerBytes.size() + makeMovie(1, MovieCompression::None).size() + 8);

    // Refusals: the output is the running program; a truncated movie.
    EXPECT_EQ(run(dir.file("projector"), "--make-projector other.qvj projector").exitCode,
              kExitStartupFailure);
    EXPECT_EQ(readFile(dir.file("projector")), projectorBytes);
    // Dropping the last 3 bytes makes the file shorter than the movie it declares.
    std::vector<uint8_t> truncated(plain.begin(), plain.end() - 3);
    writeFile(dir.file("truncated.qvj"), truncated);
    RunResult refused = run(player, "--make-projector truncated.qvj third");
    EXPECT_EQ(refused.exitCode, kExitStartupFailure) << refused.output;
    EXPECT_TRUE(contains(refused.output, "not completely loaded")) << refused.output;
    // A refused projector leaves no output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("third")));
}

} // namespace
} // namespace vexel

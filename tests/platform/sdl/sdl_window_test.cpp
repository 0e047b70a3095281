// The desktop player's window as a whole program: it refuses cleanly without a display; under a
// virtual X server it plays the demo movie and ends cleanly on SIGTERM, shows the stage's pixels
// at the movie's size and scaled into a resized window, and takes keys and clicks (seen through
// the input trace the player prints under VEXEL_TRACE_INPUT); a click on a button runs its
// actions (seen in the script trace of --trace).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/exit_codes.h"
#include "platform/sdl/xwd_image.h"

extern char** environ;

namespace {


std::string binaryDirectory() {
    const char* fromEnvironment = std::getenv("VEXEL_BINARY_DIR");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        return fromEnvironment;
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().parent_path();
}

std::string player() { return binaryDirectory() + "/apps/vexelplayer/vexelplayer"; }
std::string demoMovie() { return binaryDirectory() + "/examples/demo.qvj"; }
std::string windowMovie(const char* name) { return binaryDirectory() + "/tests/platform/sdl/movies/" + name; }

// The environment of this process without the display variables, plus `extra`.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("DISPLAY=", 0) == 0 || text.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            text.rfind("SDL_VIDEODRIVER=", 0) == 0) {
            continue;
        }
        result.push_back(text);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// Settings and recent movies of the players these tests start.
std::string testHome() {
    return (std::filesystem::temp_directory_path() / ("vexel-window-home-" + std::to_string(getpid()))).string();
}

// The same for a player that opens a real window: the X, GL and D-Bus libraries it loads keep
// allocations of their own past exit (from modules already unloaded, so they cannot be
// suppressed by name), so leak checking is off for that child in sanitizer builds.
std::vector<std::string> windowEnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> result = environmentWith(extra);
    // The player keeps its recent-movie list and settings in a folder of the test's own.
    const std::string home = testHome();
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        result.erase(std::remove_if(result.begin(), result.end(),
                                    [&](const std::string& entry) { return entry.rfind(std::string(variable) + "=", 0) == 0; }),
                     result.end());
        result.push_back(std::string(variable) + "=" + home + "/" + variable);
    }
    bool asanOptions = false;
    for (std::string& entry : result) {
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            entry += ":detect_leaks=0";
            asanOptions = true;
        }
    }
    if (!asanOptions) {
        result.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    return result;
}

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& outputFile) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitForExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string readText(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, count);
        }
        std::fclose(file);
    }
    return text;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find(':', start), rest.size());
        if (access((rest.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::string outputFile(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()))).string();
}

TEST(SdlWindow, WithoutDisplayPrintsOneLineAndFails) {
    const std::string log = outputFile("vexel-nodisplay");
    pid_t pid = spawn({player(), demoMovie()}, environmentWith({}), log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForExit(pid), vexel::kExitNoDisplay);
    const std::string text = readText(log);
    EXPECT_EQ(text,
              "vexelplayer: no display available (set DISPLAY or WAYLAND_DISPLAY); use vexel-render to render "
              "movies headlessly\n");
    std::filesystem::remove(log);
}

// A virtual X server for one test; `skipReason` is set when none can be started here.
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (!onPath("Xvfb")) {
            skipReason = "Xvfb is not installed (tools/install-deps installs it); the real-window tests need an X server";
            return;
        }
        m_number = 200 + static_cast<int>(getpid() % 500);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(m_number);
        m_log = outputFile("vexel-xvfb");
        m_server = spawn({"Xvfb", ":" + std::to_string(m_number), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                         environmentWith({}), m_log);
        // Wait for the server's socket (it may not come, when the server cannot start here).
        for (int i = 0; i < 100 && m_server > 0 && !std::filesystem::exists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_server <= 0 || !std::filesystem::exists(socket)) {
            skipReason = "Xvfb could not be started: " + readText(m_log);
        }
    }
    ~VirtualDisplay() {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitForExit(m_server);
        }
        std::filesystem::remove(m_log);
        std::filesystem::remove_all(testHome());
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    std::string variable() const { return "DISPLAY=:" + std::to_string(m_number); }

    std::string skipReason;

private:
    int m_number = 0;
    pid_t m_server = -1;
    std::string m_log;
};

// Runs a command line through the shell on the display and returns what it printed.
std::string runOn(const VirtualDisplay& display, const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(("env " + display.variable() + " " + command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, count);
        }
        pclose(pipe);
    }
    return text;
}

// Waits (up to 10 s) until the file contains `line`.
bool waitForLine(const std::string& path, const std::string& line) {
    for (int i = 0; i < 200; ++i) {
        if (readText(path).find(line) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(SdlWindow, PlaysUnderXvfbAndEndsOnSigterm) {
    VirtualDisplay display;
    if (!display.skipReason.empty()) {
        GTEST_SKIP() << display.skipReason;
    }
    const std::string log = outputFile("vexel-window");
    pid_t pid = spawn({player(), demoMovie()}, windowEnvironmentWith({display.variable()}), log);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the player ended early: " << readText(log);
    kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid), 0) << readText(log);
    std::filesystem::remove(log);
}

// The player running one of the window movies on the virtual display with input tracing on:
// its log, a file for screenshots and the window's id. At the end the player is stopped (it must
// end with status 0) and the files are removed.
struct PlayerWindow {
    PlayerWindow(const VirtualDisplay& display, const std::string& name)
        : display(display), log(outputFile(("vexel-window-" + name).c_str())),
          shot(outputFile(("vexel-window-" + name + "-shot").c_str())) {}
    PlayerWindow(const PlayerWindow&) = delete;
    PlayerWindow& operator=(const PlayerWindow&) = delete;
    ~PlayerWindow() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            EXPECT_EQ(waitForExit(pid), 0) << readText(log);
        }
        std::filesystem::remove(log);
        std::filesystem::remove(shot);
    }

    // Starts the player on `movie` (with `options` before it), finds its window by its title (the
    // movie's file name) and waits until it has the input focus. False, with the failure
    // recorded, when any of that fails.
    bool start(const std::string& movie, const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments{player()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(windowMovie(movie.c_str()));
        pid = spawn(arguments, windowEnvironmentWith({display.variable(), "VEXEL_TRACE_INPUT=1"}), log);
        if (pid <= 0) {
            ADD_FAILURE() << "the player did not start";
            return false;
        }
        const std::string found = runOn(display, "timeout 10 xdotool search --sync --onlyvisible --name " + movie);
        window = found.substr(0, found.find('\n'));
        if (window.empty() || !waitForLine(log, "focus in")) {
            ADD_FAILURE() << "no focused window for " << movie << ": " << readText(log);
            return false;
        }
        return true;
    }

    const VirtualDisplay& display;
    const std::string log;
    const std::string shot;
    pid_t pid = 0;
    std::string window;
};

// Why the window input tests cannot run here, or empty.
std::string inputSkipReason(const VirtualDisplay& display) {
    if (!display.skipReason.empty()) {
        return display.skipReason;
    }
    if (!onPath("xdotool") || !onPath("xwd")) {
        return "xdotool or xwd is not installed (tools/install-deps installs them)";
    }
    return {};
}

TEST(SdlWindow, ShowsTheStageAndTakesKeysAndClicks) {
    VirtualDisplay display;
    if (const std::string reason = inputSkipReason(display); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    PlayerWindow run(display, "input");
    ASSERT_TRUE(run.start("window_static.qvj"));
    const std::string& log = run.log;
    const std::string& shot = run.shot;
    const std::string& window = run.window;

    // The client area is the movie's 200 x 100 pixels, showing the green left half over the blue
    // background, with a sharp edge at x = 100.
    const std::string geometry = runOn(display, "xdotool getwindowgeometry --shell " + window);
    EXPECT_NE(geometry.find("WIDTH=200"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=100"), std::string::npos) << geometry;
    runOn(display, "xwd -silent -id " + window + " -out " + shot);
    std::optional<vexel::testing::XwdImage> image = vexel::testing::readXwd(shot);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 200);
    ASSERT_EQ(image->height, 100);
    EXPECT_EQ(image->rgb(50, 50), 0x00C000u);
    EXPECT_EQ(image->rgb(99, 99), 0x00C000u);
    EXPECT_EQ(image->rgb(100, 0), 0x204080u);
    EXPECT_EQ(image->rgb(199, 99), 0x204080u);

    // A key, a click (stage twips through the mapping), Ctrl+Z as the undo key.
    runOn(display, "xdotool key a");
    EXPECT_TRUE(waitForLine(log, "key down 97 virtual key 65")) << readText(log);
    EXPECT_TRUE(waitForLine(log, "character 97")) << readText(log);
    runOn(display, "xdotool mousemove --window " + window + " 150 50 click 1");
    EXPECT_TRUE(waitForLine(log, "mouse down at 150,50 twips 3000,1000")) << readText(log);
    EXPECT_TRUE(waitForLine(log, "mouse up at 150,50")) << readText(log);
    // One wheel notch each way is three lines.
    runOn(display, "xdotool click 4");
    EXPECT_TRUE(waitForLine(log, "wheel 3")) << readText(log);
    runOn(display, "xdotool click 5");
    EXPECT_TRUE(waitForLine(log, "wheel -3")) << readText(log);
    runOn(display, "xdotool key ctrl+z");
    EXPECT_TRUE(waitForLine(log, "character 20 special")) << readText(log);
    // F11 is a shortcut and does not reach the movie; Escape leaves full screen and does.
    runOn(display, "xdotool key F11");
    EXPECT_TRUE(waitForLine(log, "window: full screen")) << readText(log);
    EXPECT_EQ(readText(log).find("key down 51"), std::string::npos) << "F11 reached the movie";
    runOn(display, "xdotool key Escape");
    EXPECT_TRUE(waitForLine(log, "window: windowed")) << readText(log);
    EXPECT_TRUE(waitForLine(log, "key down 19 virtual key 27")) << readText(log);

    // Resized to 400 x 200 the stage shows at twice its size (show all, centred).
    runOn(display, "xdotool windowsize --sync " + window + " 400 200");
    bool scaled = false;
    for (int i = 0; i < 100 && !scaled; ++i) {
        runOn(display, "xwd -silent -id " + window + " -out " + shot);
        image = vexel::testing::readXwd(shot);
        scaled = image && image->width == 400 && image->rgb(198, 100) == 0x00C000u && image->rgb(202, 100) == 0x204080u;
        if (!scaled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(scaled) << "the stage did not scale into the resized window";
    runOn(display, "xdotool mousemove --window " + window + " 300 100 click 1");
    EXPECT_TRUE(waitForLine(log, "mouse down at 300,100 twips 3000,1000")) << readText(log);
}

// The horizontal extent, in pixels, of dark ink inside the field's interior (0 when none).
int32_t inkWidth(const vexel::testing::XwdImage& image) {
    int32_t left = image.width;
    int32_t right = -1;
    for (int32_t y = 13; y < 48; ++y) {
        for (int32_t x = 13; x < 187; ++x) {
            const uint32_t c = image.rgb(x, y);
            if (((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < left ? 0 : right - left + 1;
}

TEST(SdlWindow, ClickedInputFieldTakesTypedText) {
    VirtualDisplay display;
    if (const std::string reason = inputSkipReason(display); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    PlayerWindow run(display, "field");
    ASSERT_TRUE(run.start("window_field.qvj"));
    const std::string& log = run.log;
    const std::string& shot = run.shot;
    const std::string& window = run.window;

    // The empty field shows no text; after a click into it and typing, the text is drawn across
    // the field (wider than any caret).
    runOn(display, "xwd -silent -id " + window + " -out " + shot);
    std::optional<vexel::testing::XwdImage> image = vexel::testing::readXwd(shot);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 200);
    EXPECT_EQ(inkWidth(*image), 0);
    runOn(display, "xdotool mousemove --window " + window + " 60 30 click 1");
    ASSERT_TRUE(waitForLine(log, "mouse up at 60,30")) << readText(log);
    runOn(display, "xdotool type --delay 20 HelloWorld");
    ASSERT_TRUE(waitForLine(log, "character 100")) << readText(log);
    int32_t width = 0;
    for (int i = 0; i < 100 && width < 40; ++i) {
        runOn(display, "xwd -silent -id " + window + " -out " + shot);
        image = vexel::testing::readXwd(shot);
        width = image ? inkWidth(*image) : 0;
        if (width < 40) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_GE(width, 40) << "the typed text did not show in the field";
}

TEST(SdlWindow, ClickOnAButtonRunsItsActions) {
    VirtualDisplay display;
    if (const std::string reason = inputSkipReason(display); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    PlayerWindow run(display, "button");
    ASSERT_TRUE(run.start("window_button.qvj", {"--trace"}));
    const std::string& log = run.log;
    const std::string& shot = run.shot;
    const std::string& window = run.window;

    // A click beside the button runs nothing; moving onto it rolls over (the pointer may have
    // started over it, so the roll overs are counted) and shows the over state, and a click on it
    // runs the release actions.
    const auto rollOvers = [&log] {
        const std::string text = readText(log);
        size_t count = 0;
        for (size_t at = text.find("button over"); at != std::string::npos; at = text.find("button over", at + 1)) {
            ++count;
        }
        return count;
    };
    runOn(display, "xdotool mousemove --window " + window + " 10 10 click 1");
    ASSERT_TRUE(waitForLine(log, "mouse up at 10,10")) << readText(log);
    EXPECT_EQ(readText(log).find("button released"), std::string::npos) << readText(log);
    const size_t before = rollOvers();
    runOn(display, "xdotool mousemove --window " + window + " 100 50");
    for (int i = 0; i < 200 && rollOvers() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(rollOvers(), before + 1) << readText(log);
    bool over = false;
    for (int i = 0; i < 100 && !over; ++i) {
        runOn(display, "xwd -silent -id " + window + " -out " + shot);
        std::optional<vexel::testing::XwdImage> image = vexel::testing::readXwd(shot);
        over = image && image->width == 200 && image->rgb(100, 50) == 0xFF9900u && image->rgb(10, 10) == 0xFFFFFFu;
        if (!over) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(over) << "the button did not show its over state";
    runOn(display, "xdotool click 1");
    EXPECT_TRUE(waitForLine(log, "button released")) << readText(log);
}

// After Zoom In from the context menu, a drag on the stage where nothing takes the press pans the
// view: the content follows the mouse. window_static shows green left of x = 100 and blue right
// of it; zoomed twice around (100, 50) the edge stays at x = 100, and a drag 40 pixels to the
// left moves it to x = 60.
TEST(SdlWindow, DragPansAZoomedView) {
    VirtualDisplay display;
    if (const std::string reason = inputSkipReason(display); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    PlayerWindow run(display, "pan");
    ASSERT_TRUE(run.start("window_static.qvj"));
    const std::string& log = run.log;
    const std::string& shot = run.shot;
    const std::string& window = run.window;

    // "Zoom In" is the menu's first item: it zooms around the right click.
    runOn(display, "xdotool mousemove --window " + window + " 100 50 click 3");
    ASSERT_TRUE(waitForLine(log, "right button at 100,50")) << readText(log);
    runOn(display, "xdotool key Down");
    runOn(display, "xdotool key Return");
    ASSERT_TRUE(waitForLine(log, "key up 13")) << readText(log);
    runOn(display, "xdotool mousemove --window " + window + " 150 50 mousedown 1");
    ASSERT_TRUE(waitForLine(log, "mouse down at 150,50")) << readText(log);
    for (int x : {140, 130, 120, 110}) {
        runOn(display, "xdotool mousemove --window " + window + " " + std::to_string(x) + " 50");
    }
    runOn(display, "xdotool mouseup 1");
    ASSERT_TRUE(waitForLine(log, "mouse up at 110,50")) << readText(log);
    constexpr uint32_t kGreen = 0x00C000u;
    constexpr uint32_t kBlue = 0x204080u;
    bool panned = false;
    for (int i = 0; i < 100 && !panned; ++i) {
        runOn(display, "xwd -silent -id " + window + " -out " + shot);
        std::optional<vexel::testing::XwdImage> image = vexel::testing::readXwd(shot);
        panned = image && image->width == 200 && image->rgb(55, 50) == kGreen && image->rgb(65, 50) == kBlue &&
                 image->rgb(150, 50) == kBlue;
        if (!panned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(panned) << "the zoomed view did not follow the drag";
}

} // namespace

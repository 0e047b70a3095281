// The desktop player's window as a whole program: it refuses cleanly without a display, and
// under a virtual X server it stays up playing the demo movie and ends cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/exit_codes.h"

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

// The same for a player that opens a real window: the X, GL and D-Bus libraries it loads keep
// allocations of their own past exit (from modules already unloaded, so they cannot be
// suppressed by name), so leak checking is off for that child in sanitizer builds.
std::vector<std::string> windowEnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> result = environmentWith(extra);
    for (std::string& entry : result) {
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            entry += ":detect_leaks=0";
        }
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

TEST(SdlWindow, PlaysUnderXvfbAndEndsOnSigterm) {
    if (!onPath("Xvfb")) {
        GTEST_SKIP() << "Xvfb is not installed; the real-window test needs an X server";
    }
    const int display = 200 + static_cast<int>(getpid() % 500);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    const std::string serverLog = outputFile("vexel-xvfb");
    pid_t server = spawn({"Xvfb", ":" + std::to_string(display), "-screen", "0", "800x600x24", "-nolisten", "tcp"},
                         environmentWith({}), serverLog);
    ASSERT_GT(server, 0);
    // Wait for the server's socket (it may not come, when the server cannot start here).
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(socket)) {
        kill(server, SIGTERM);
        waitForExit(server);
        GTEST_SKIP() << "Xvfb could not be started: " << readText(serverLog);
    }

    const std::string log = outputFile("vexel-window");
    pid_t pid = spawn({player(), demoMovie()}, windowEnvironmentWith({"DISPLAY=:" + std::to_string(display)}), log);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the player ended early: " << readText(log);
    kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid), 0) << readText(log);

    kill(server, SIGTERM);
    waitForExit(server);
    std::filesystem::remove(log);
    std::filesystem::remove(serverLog);
}

} // namespace

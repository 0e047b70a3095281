// The "exec" launcher: the names it refuses, and a real program started from a temporary
// command folder, in that folder, without arguments, without a shell and without our descriptors.
#include "app/exec_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/test_files.h"

namespace vexel {
namespace {

using testing::TempDir;

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits (bounded) for a file the child writes last; the child runs on its own.
bool waitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (access(path.c_str(), F_OK) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True when process `pid` has gone completely (reaped), false while it exists, even as a zombie.
bool waitUntilReaped(const std::string& pid) {
    for (int i = 0; i < 1000; ++i) {
        if (access(("/proc/" + pid).c_str(), F_OK) != 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ExecLauncher, AllowsOnlyPlainNames) {
    struct Case {
        const char* name;
        bool allowed;
    };
    const Case cases[] = {
        {"tool", true},         {"Tool_2.sh", true},   {"a", true},          {"A.B.C", true},
        {"", false},            {".", false},          {"..", false},        {".hidden", false},
        {"../tool", false},     {"..\\tool", false},   {"sub/tool", false},  {"/bin/sh", false},
        {"tool arg", false},    {"tool;ls", false},    {"$(id)", false},     {"a|b", false},
        {"tool\n", false},      {"t\xC3\xA9", false},  {"tool*", false},     {"~user", false},
        {"a-b", false},         {"C:tool", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExecLauncher::isAllowedName(c.name), c.allowed) << "name \"" << c.name << "\"";
    }
    // A name with a NUL inside is refused, not cut short.
    EXPECT_FALSE(ExecLauncher::isAllowedName(std::string_view("tool\0x", 6)));
}

TEST(ExecLauncher, RefusedNamesRunNothing) {
    TempDir dir;
    const std::string marker = dir.file("ran");
    // A program that a refused name could reach through a path, if paths were allowed.
    writeFile(dir.file("prog"), "#!/bin/sh\ntouch '" + marker + "'\n", 0755);
    ASSERT_EQ(mkdir(dir.file("tkcommand").c_str(), 0755), 0);
    ExecLauncher launcher(dir.file("tkcommand"));
    for (const char* name : {"../prog", "..", ".", "", "..\\prog", "prog;x"}) {
        EXPECT_EQ(launcher.run(name), ExecResult::RefusedName) << name;
    }
    EXPECT_EQ(launcher.run("prog"), ExecResult::NotFound);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST(ExecLauncher, RequiresARegularExecutableFile) {
    TempDir dir;
    writeFile(dir.file("plain"), "#!/bin/sh\nexit 0\n", 0644);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0755), 0);
    ExecLauncher launcher(dir.path());
    EXPECT_EQ(launcher.run("plain"), ExecResult::NotExecutable);
    EXPECT_EQ(launcher.run("folder"), ExecResult::NotExecutable);
    EXPECT_EQ(launcher.run("fifo"), ExecResult::NotExecutable);
    EXPECT_EQ(launcher.run("missing"), ExecResult::NotFound);
    EXPECT_EQ(ExecLauncher("").run("plain"), ExecResult::NoFolder);
}

TEST(ExecLauncher, StartsTheProgramInItsFolderWithoutArgumentsOrOurDescriptors) {
    TempDir dir;
    const std::string folder = dir.file("tkcommand");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // A descriptor of ours without close-on-exec, at a number the shell does not use itself.
    const int leaked = fcntl(STDERR_FILENO, F_DUPFD, 50);
    ASSERT_GE(leaked, 50);
    const std::string script = "#!/bin/sh\n"
                               "pwd > out.tmp\n"
                               "echo \"$0|$#\" >> out.tmp\n"
                               "if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then echo open; else echo closed; fi >> out.tmp\n"
                               "read line; echo \"stdin:$?\" >> out.tmp\n"
                               "echo $$ >> out.tmp\n"
                               "mv out.tmp out.txt\n";
    writeFile(folder + "/Report_1.sh", script, 0755);

    ExecLauncher launcher(folder);
    EXPECT_EQ(launcher.run("Report_1.sh"), ExecResult::Started);
    close(leaked);
    ASSERT_TRUE(waitForFile(folder + "/out.txt"));

    std::istringstream lines(readFile(folder + "/out.txt"));
    std::string workingDirectory, arguments, descriptor, input, pid;
    std::getline(lines, workingDirectory);
    std::getline(lines, arguments);
    std::getline(lines, descriptor);
    std::getline(lines, input);
    std::getline(lines, pid);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(folder.c_str(), resolved), nullptr);
    EXPECT_EQ(workingDirectory, resolved);
    EXPECT_EQ(arguments, folder + "/Report_1.sh|0");
    EXPECT_EQ(descriptor, "closed");
    // stdin is /dev/null: read meets the end at once.
    EXPECT_EQ(input, "stdin:1");
    // The player never waits for it, yet it does not stay behind as a zombie.
    EXPECT_TRUE(waitUntilReaped(pid));
}

TEST(ExecLauncher, NeverFallsBackToAShell) {
    TempDir dir;
    const std::string marker = dir.file("ran");
    // Executable text without an interpreter line: a shell would run it, execve refuses it.
    writeFile(dir.file("commands"), "touch '" + marker + "'\n", 0755);
    ExecLauncher launcher(dir.path());
    EXPECT_EQ(launcher.run("commands"), ExecResult::SpawnFailed);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST(ExecLauncher, FolderBesideExecutableFollowsTheLink) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    writeFile(dir.file("bin/player"), "", 0755);
    ASSERT_EQ(symlink(dir.file("bin/player").c_str(), dir.file("link").c_str()), 0);
    EXPECT_EQ(ExecLauncher::folderBesideExecutable(dir.file("link")), dir.file("bin/tkcommand"));
    EXPECT_EQ(ExecLauncher::folderBesideExecutable(dir.file("no-such-link")), "");
    EXPECT_NE(ExecLauncher::folderBesideExecutable(), "");
}

} // namespace
} // namespace vexel

// The vexel-asm executable: exit codes, messages on standard error, output and depfile.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "asm/temporary_directory.h"
#include "vexel-asm/assembler.h"

namespace vexel::assembler {
namespace {

// VEXEL_BINARY_DIR in the environment overrides the directory compiled in, so the tests can find
// the built tool in another build tree.
std::string toolPath() {
    const char* binaryDir = std::getenv("VEXEL_BINARY_DIR");
    return std::string(binaryDir ? binaryDir : VEXEL_BINARY_DIR_FALLBACK) + "/apps/vexel-asm/vexel-asm";
}

// The path is put in single quotes so that spaces, such as in "good movie.vxa", do not split it
// into two shell words.
std::string shellQuoted(const std::string& text) {
    return "'" + text + "'";
}

struct ToolRun {
    int exitCode = -1;
    std::string errors;
};

// Runs the tool with `arguments` (already quoted), standard error captured in a file.
ToolRun runTool(const std::string& arguments, const testing::TemporaryDirectory& dir) {
    std::string errorFile = dir.file("stderr.txt");
    std::string command =
        shellQuoted(toolPath()) + " " + arguments + " 2>" + shellQuoted(errorFile) + " >/dev/null";
    int status = std::system(command.c_str());
    ToolRun run;
    // A tool killed by a signal has no exit status; -1 then stands for it, which no test expects.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errorFile);
    run.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(AsmTool, WritesTheMovieAndItsDependencies) {
    testing::TemporaryDirectory dir;
    dir.write("part.vxi", "label \"x\"\n");
    std::string source = dir.write("good movie.vxa", "include \"part.vxi\"\nshowframe\n");
    std::string output = dir.file("out.qvj");
    ToolRun run = runTool(
        shellQuoted(source) + " -o " + shellQuoted(output) + " --depfile " + shellQuoted(output + ".d"), dir);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "");
    // The same source is assembled in-process, and the file the tool wrote must match it byte for
    // byte.
    AssemblyResult expected = assembleFile(source);
    ASSERT_TRUE(expected.ok);
    std::string written = readFile(output);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected.movie);
    // Make syntax: the target, then every file read, with blanks escaped.
    std::string canonical = std::filesystem::weakly_canonical(dir.path()).string();
    std::string escapedSource = canonical + "/good\\ movie.vxa";
    EXPECT_EQ(readFile(output + ".d"),
              output + ": \\\n  " + escapedSource + " \\\n  " + canonical + "/part.vxi\n");
}

TEST(AsmTool, AssemblyErrorsExitWithOneAndWriteNothing) {
    testing::TemporaryDirectory dir;
    std::string source = dir.write("bad.vxa", "showframe\nrate x\n");
    std::string output = dir.file("out.qvj");
    ToolRun run = runTool(shellQuoted(source) + " -o " + shellQuoted(output), dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, source + ":2: rate: expected a frame rate from 0 to 255.99609375, found 'x'\n");
    // A failed assembly must not leave a partial movie behind.
    EXPECT_FALSE(std::filesystem::exists(output));

    run = runTool(shellQuoted(dir.file("missing.vxa")) + " -o " + shellQuoted(output), dir);
    EXPECT_EQ(run.exitCode, 1);
    // An unreadable source is an assembly error (exit 1) too, with the path and no line number.
    EXPECT_EQ(run.errors, dir.file("missing.vxa") + ": cannot read the source: no such file\n");
}

TEST(AsmTool, UsageErrorsExitWithTwo) {
    testing::TemporaryDirectory dir;
    std::string source = dir.write("ok.vxa", "showframe\n");
    // Each case must print usage and exit 2: no arguments, no output option, -o with no value, two
    // sources, an unknown option, and a depfile with output to "-".
    const std::string cases[] = {
        "",
        shellQuoted(source),
        shellQuoted(source) + " -o",
        shellQuoted(source) + " " + shellQuoted(source) + " -o x.qvj",
        shellQuoted(source) + " -o x.qvj --frobnicate",
        shellQuoted(source) + " -o - --depfile d",
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        ToolRun run = runTool(arguments, dir);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.errors.find("usage: vexel-asm"), std::string::npos);
    }
}

} // namespace
} // namespace vexel::assembler

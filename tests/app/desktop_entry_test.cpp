// Desktop entry and MIME package: file contents, quoting of odd program paths in the Exec line,
// install and uninstall below $XDG_DATA_HOME, and running the database programs.
#include <gtest/gtest.h>

#include <sstream>

#include "app/desktop_entry.h"
#include "app/exit_codes.h"
#include "app/test_files.h"

namespace vexel {
namespace {

using testing::fileMode;
using testing::readText;
using testing::ScopedEnvironment;
using testing::TempDir;

// Stands for a field code in the arguments that parseExecLine returns.
constexpr const char* kFileFieldCode = "<%f>";

// An independent reading of an Exec value as a launcher does it: the escapes of string values,
// then field codes ("%%" is a '%'), then the argument quoting rules.
std::vector<std::string> parseExecLine(std::string_view value) {
    // First pass undoes the escapes of string values, so "\\s" becomes a space and "\\\\" one
    // backslash; a backslash at the very end has nothing to escape and is kept as text.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char next = value[++i];
            unescaped += next == 'n'   ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                         : next == 's' ? ' '
                                       : next;
            // Only n, t, r, s and a backslash may follow a backslash; any other character is
            // reported as a failure but still kept, so parsing goes on and later checks still run.
            if (next != 'n' && next != 't' && next != 'r' && next != 's' && next != '\\') {
                ADD_FAILURE() << "unknown string escape \\" << next;
            }
        } else {
            unescaped += value[i];
        }
    }
    // '\x01' marks where a field code stood, so that a literal "%f" in a path stays text.
    std::string expanded;
    // Second pass expands field codes on the unescaped text. For "/100%%/p" the "%%" yields one
    // '%', giving "/100%/p". Only "%f" becomes a marker; any other code is a failure and adds
    // nothing.
    for (size_t i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] == '%' && i + 1 < unescaped.size()) {
            char code = unescaped[++i];
            if (code == '%') {
                expanded += '%';
            } else if (code == 'f') {
                expanded += '\x01';
            } else {
                ADD_FAILURE() << "unexpected field code %" << code;
            }
        } else if (unescaped[i] == '%') {
            // A '%' as the last character has no code after it.
            ADD_FAILURE() << "lone % at the end";
        } else {
            expanded += unescaped[i];
        }
    }
    // Third pass splits on spaces. Runs of spaces between arguments are skipped, so they produce
    // no empty arguments.
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < expanded.size()) {
        if (expanded[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        // Inside double quotes a backslash may only escape '"', '`', '$' or a backslash. For
        // "/a$b" the file holds "\"/a\\\\$b\"": the first pass leaves one backslash before '$',
        // and this loop drops it, giving /a$b.
        if (expanded[i] == '"') {
            for (++i; i < expanded.size() && expanded[i] != '"'; ++i) {
                if (expanded[i] == '\\' && i + 1 < expanded.size()) {
                    ++i;
                    EXPECT_NE(std::string_view("\"`$\\").find(expanded[i]), std::string_view::npos)
                        << "needless escape in quotes";
                }
                argument += expanded[i];
            }
            // The loop stops on the closing quote; if it ran off the end instead, the quote was
            // never closed. The ++i then steps past the quote.
            EXPECT_LT(i, expanded.size()) << "unterminated quote";
            ++i;
        } else {
            for (; i < expanded.size() && expanded[i] != ' '; ++i) {
                // Unquoted arguments must hold none of the reserved characters, which is why the
                // quoting function has to wrap paths that contain them.
                EXPECT_EQ(std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(expanded[i]),
                          std::string_view::npos)
                    << "reserved character outside quotes: " << expanded;
                argument += expanded[i];
            }
        }
        // Only an argument that is exactly the marker is the field code. A literal "%f" in a path
        // was written "%%f", so after the second pass it stays text.
        arguments.push_back(argument == "\x01" ? kFileFieldCode : argument);
    }
    return arguments;
}

// Returns the Exec value up to the end of its line, or an empty string when the key is missing.
// The search for "\nExec=" means the key is never the entry's first line.
std::string execValue(const std::string& entry) {
    size_t start = entry.find("\nExec=");
    if (start == std::string::npos) {
        return {};
    }
    // Skips the six characters of "\nExec=".
    start += 6;
    return entry.substr(start, entry.find('\n', start) - start);
}

// Records every argument list it is given and answers with the preset outcome, so a test can check
// the calls and make the database programs fail.
class RecordingToolRunner : public ToolRunner {
public:
    Outcome run(const std::vector<std::string>& arguments) override {
        calls.push_back(arguments);
        return outcome;
    }
    std::vector<std::vector<std::string>> calls;
    Outcome outcome = Outcome::Succeeded;
};

TEST(DesktopEntryTest, QuotesTheProgramPathByTheRules) {
    struct Case {
        const char* path;
        const char* written; // nullptr: only the round trip is checked
    };
    // Each path must quote, parse back to exactly itself, and appear as the program of the Exec
    // line. The "/a\\b" case shows the two layers: quoting doubles the backslash, then string
    // escaping doubles each of those, giving four.
    const Case cases[] = {
        {"/usr/bin/vexelplayer", "/usr/bin/vexelplayer"},
        {"/opt/my player/vexelplayer", "\"/opt/my player/vexelplayer\""},
        {"/a$b", "\"/a\\\\$b\""},     // \\$ in the file, as the rules show
        {"/a\\b", "\"/a\\\\\\\\b\""}, // four backslashes for one
        {"/100%/p", "/100%%/p"},      // '%' alone does not need quotes
        {"/x\"y/p", "\"/x\\\\\"y/p\""},
        {"/tab\there", "\"/tab\\there\""},
        {"/new\nline", "\"/new\\nline\""},
        {"/~user/it's/a;b|c&d<e>f*g?h#i(j)k`l`", nullptr},
        {"/caf\xC3\xA9 \xE4\xB8\xAD/p=q", nullptr},
        {"/%f %% %u/p", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> quoted = quoteExecArgument(c.path);
        ASSERT_TRUE(quoted) << c.path;
        if (c.written != nullptr) {
            EXPECT_EQ(*quoted, c.written) << c.path;
        }
        EXPECT_EQ(parseExecLine(*quoted), std::vector<std::string>{c.path}) << *quoted;

        std::optional<std::string> entry = desktopEntryText(c.path);
        ASSERT_TRUE(entry) << c.path;
        std::vector<std::string> command = parseExecLine(execValue(*entry));
        // A '%' in the program path goes through env, unless env would read the path as a variable.
        std::string_view path = c.path;
        // Expected form of the whole Exec line: a '%' in the path puts env in front of it, but a
        // path that also contains '=' is written without env.
        if (path.find('%') != std::string_view::npos && path.find('=') == std::string_view::npos) {
            EXPECT_EQ(command, (std::vector<std::string>{"env", c.path, kFileFieldCode})) << *entry;
        } else {
            EXPECT_EQ(command, (std::vector<std::string>{c.path, kFileFieldCode})) << *entry;
        }
    }
}

TEST(DesktopEntryTest, RefusesPathsThatCannotBeWritten) {
    // Each path is rejected: the empty path, a cut-off UTF-8 sequence, an overlong encoding, a
    // control character, an embedded NUL (its length of 6 is given so the NUL is kept) and DEL.
    for (std::string_view path :
         {std::string_view(""), std::string_view("/bad\xC3"), std::string_view("/over\xC0\xAF"),
          std::string_view("/bell\a"), std::string_view("/nul\0x", 6), std::string_view("/del\x7F")}) {
        EXPECT_FALSE(quoteExecArgument(path)) << ::testing::PrintToString(std::string(path));
        EXPECT_FALSE(desktopEntryText(path));
    }
}

TEST(DesktopEntryTest, InstallWritesBothFilesAndRefreshesTheDatabases) {
    TempDir dir;
    const DesktopEntryPaths paths = desktopEntryPathsIn(dir.file("data"));
    RecordingToolRunner tools;
    std::ostringstream out;
    std::ostringstream err;
    // The program path contains a space, so the Exec line checked below must hold it in quotes.
    ASSERT_TRUE(installDesktopEntry(paths, "/opt/vexel player/vexelplayer", tools, out, err)) << err.str();
    EXPECT_EQ(err.str(), "");

    EXPECT_EQ(paths.desktopFile, dir.file("data/applications/vexelplayer.desktop"));
    EXPECT_EQ(paths.mimePackageFile, dir.file("data/mime/packages/vexelplayer.xml"));
    const std::string entry = readText(paths.desktopFile);
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=\"/opt/vexel player/vexelplayer\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-qvj-movie;\n"), std::string::npos);
    EXPECT_EQ(fileMode(paths.desktopFile), 0644u);

    const std::string package = readText(paths.mimePackageFile);
    EXPECT_NE(package.find("<mime-type type=\"application/x-qvj-movie\">"), std::string::npos) << package;
    EXPECT_NE(package.find("<glob pattern=\"*.qvj\"/>"), std::string::npos);
    EXPECT_NE(package.find("<match type=\"string\" offset=\"0\" value=\"JVQ\"/>"), std::string::npos);
    EXPECT_NE(package.find("<match type=\"string\" offset=\"0\" value=\"ZVQ\"/>"), std::string::npos);
    EXPECT_EQ(fileMode(paths.mimePackageFile), 0644u);

    // The mime database is refreshed before the desktop database, each on its own folder below the
    // data directory.
    const std::vector<std::vector<std::string>> expectedCalls = {
        {"update-mime-database", dir.file("data/mime")},
        {"update-desktop-database", dir.file("data/applications")},
    };
    EXPECT_EQ(tools.calls, expectedCalls);
    // Only the two files, no temporary files beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("data/applications")),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("data/mime/packages")),
                            std::filesystem::directory_iterator()),
              1);

    // Installing again replaces the entry; a database program that fails is told, not fatal.
    tools.outcome = ToolRunner::Outcome::Failed;
    // With every database program failing, install still returns true; the failure only shows up
    // as a message on err.
    ASSERT_TRUE(installDesktopEntry(paths, "/usr/bin/vexelplayer", tools, out, err));
    EXPECT_NE(readText(paths.desktopFile).find("\nExec=/usr/bin/vexelplayer %f\n"), std::string::npos);
    EXPECT_NE(err.str().find("update-mime-database"), std::string::npos) << err.str();
}

TEST(DesktopEntryTest, InstallFailsWithoutTouchingAnythingForAnUnwritablePath) {
    TempDir dir;
    const DesktopEntryPaths paths = desktopEntryPathsIn(dir.file("data"));
    RecordingToolRunner tools;
    std::ostringstream out;
    std::ostringstream err;
    // An unwritable program path fails before any folder is created and before any database
    // program runs.
    EXPECT_FALSE(installDesktopEntry(paths, "/bad\xC3", tools, out, err));
    EXPECT_FALSE(std::filesystem::exists(dir.file("data")));
    EXPECT_TRUE(tools.calls.empty());

    // A file where the applications folder should be.
    testing::writeFile(dir.file("blocked"), {});
    // Here "blocked" is a regular file, so the folders below it cannot be created. Install fails
    // and runs no database program.
    const DesktopEntryPaths blocked = desktopEntryPathsIn(dir.file("blocked"));
    EXPECT_FALSE(installDesktopEntry(blocked, "/usr/bin/vexelplayer", tools, out, err));
    EXPECT_TRUE(tools.calls.empty());
}

TEST(DesktopEntryTest, UninstallRemovesBothFilesAndIsRepeatable) {
    TempDir dir;
    const DesktopEntryPaths paths = desktopEntryPathsIn(dir.file("data"));
    RecordingToolRunner tools;
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_TRUE(installDesktopEntry(paths, "/usr/bin/vexelplayer", tools, out, err));
    tools.calls.clear();

    // Uninstall runs both database programs again after removing the files.
    EXPECT_TRUE(uninstallDesktopEntry(paths, tools, out, err)) << err.str();
    EXPECT_FALSE(std::filesystem::exists(paths.desktopFile));
    EXPECT_FALSE(std::filesystem::exists(paths.mimePackageFile));
    // The caches must forget the type as well.
    EXPECT_EQ(tools.calls.size(), 2u);

    out.str("");
    // A second uninstall still succeeds; it reports on out that nothing was installed and writes
    // nothing to err.
    EXPECT_TRUE(uninstallDesktopEntry(paths, tools, out, err));
    EXPECT_NE(out.str().find("was not installed"), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");

    // Nothing ever installed and no folders: nothing to refresh either.
    const DesktopEntryPaths empty = desktopEntryPathsIn(dir.file("never"));
    tools.calls.clear();
    // With no data folders at all there is no database to refresh, so no program is run.
    EXPECT_TRUE(uninstallDesktopEntry(empty, tools, out, err));
    EXPECT_TRUE(tools.calls.empty());
}

// Writes an executable shell script.
void writeScript(const std::string& path, const std::string& body) {
    // The temporary stream is flushed and closed at the end of this statement, so the script is
    // complete before its mode is set.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

TEST(DesktopEntryTest, CommandsUseTheEnvironmentAndSpawnTheDatabasePrograms) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("bin"));
    // Each fake program records its arguments, one per line.
    writeScript(dir.file("bin/update-mime-database"),
                "for a in \"$@\"; do echo \"$a\"; done > '" + dir.file("mime-args") + "'\n");
    // This fake program fails with status 3, so its failure must be reported while the command
    // still succeeds.
    writeScript(dir.file("bin/update-desktop-database"), "exit 3\n");
    // A space in the data folder forces the Exec line to quote the program path. PATH holds only
    // the fake programs.
    ScopedEnvironment dataHome("XDG_DATA_HOME", dir.file("share dir"));
    ScopedEnvironment path("PATH", dir.file("bin"));

    std::ostringstream out;
    std::ostringstream err;
    // The installed program is /proc/self/exe resolved to the test binary's own path, which the
    // Exec line is compared with below.
    EXPECT_EQ(installDesktopEntryCommand("/proc/self/exe", out, err), kExitSuccess) << err.str();
    const std::string ownPath = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<std::string> command =
        parseExecLine(execValue(readText(dir.file("share dir/applications/vexelplayer.desktop"))));
    ASSERT_FALSE(command.empty());
    // An env prefix appears only if the resolved path needs it, so the program is either the first
    // or the second argument.
    EXPECT_EQ(command.front() == "env" ? command[1] : command[0], ownPath);
    EXPECT_EQ(readText(dir.file("mime-args")), dir.file("share dir/mime") + "\n");
    EXPECT_NE(err.str().find("update-desktop-database"), std::string::npos) << err.str();

    // Without the programs the files are still installed and removed.
    ScopedEnvironment noPrograms("PATH", dir.file("nothing-here"));
    SpawnToolRunner runner;
    // A program that cannot be found on PATH is reported as NotInstalled, not as Failed.
    EXPECT_EQ(runner.run({"update-mime-database", "/"}), ToolRunner::Outcome::NotInstalled);
    err.str("");
    EXPECT_EQ(uninstallDesktopEntryCommand(out, err), kExitSuccess) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("share dir/applications/vexelplayer.desktop")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("share dir/mime/packages/vexelplayer.xml")));

    // A link that leads nowhere is refused before anything is written.
    std::filesystem::remove_all(dir.file("share dir"));
    // A path that does not exist makes the command return the startup-failure code, and the data
    // folder is never created.
    EXPECT_EQ(installDesktopEntryCommand(dir.file("no-such-link"), out, err), kExitStartupFailure);
    EXPECT_FALSE(std::filesystem::exists(dir.file("share dir")));
}

} // namespace
} // namespace vexel

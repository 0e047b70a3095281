// DesktopEntry: the file associations of vexelplayer in their freedesktop form, installed only on
// request (--install-desktop-entry), never at start-up.
//
// Installing writes a desktop entry that opens movies with this player and a shared-mime-info
// package that declares application/x-qvj-movie (glob *.qvj, "JVQ" or "ZVQ" at offset 0), both
// below $XDG_DATA_HOME, and then refreshes the desktop and MIME databases with
// update-desktop-database and update-mime-database when those programs are installed.
// Uninstalling removes both files and refreshes the databases the same way.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vexel {

constexpr std::string_view kMovieMimeType = "application/x-qvj-movie";

struct DesktopEntryPaths {
    std::string applicationsFolder; // $XDG_DATA_HOME/applications
    std::string mimeFolder;         // $XDG_DATA_HOME/mime
    std::string desktopFile;        // applicationsFolder + "/vexelplayer.desktop"
    std::string mimePackageFile;    // mimeFolder + "/packages/vexelplayer.xml"
};

// The paths below `dataHome`.
DesktopEntryPaths desktopEntryPathsIn(const std::string& dataHome);
// The paths below $XDG_DATA_HOME (or ~/.local/share); nullopt when neither can be found.
std::optional<DesktopEntryPaths> defaultDesktopEntryPaths();

// One argument of an Exec line as the desktop-entry rules want it, ready to be written into the
// file: quoted when it holds a reserved character (with '"', '`', '$' and '\' escaped inside the
// quotes), '%' doubled, then the escapes of string values applied. nullopt when the text cannot
// be written at all (empty, not UTF-8, or holding control characters other than tab, newline and
// carriage return).
std::optional<std::string> quoteExecArgument(std::string_view argument);

// The text of the desktop entry for the player at `executablePath`; nullopt when the path cannot
// be written in an Exec line.
std::optional<std::string> desktopEntryText(std::string_view executablePath);
// The text of the shared-mime-info package.
std::string mimePackageText();

// Runs a program found through PATH with its arguments (no shell) and waits for it.
class ToolRunner {
public:
    enum class Outcome { Succeeded, NotInstalled, Failed };
    virtual ~ToolRunner() = default;
    virtual Outcome run(const std::vector<std::string>& arguments) = 0;
};

// The ToolRunner of the process: posix_spawnp, then waitpid.
class SpawnToolRunner : public ToolRunner {
public:
    Outcome run(const std::vector<std::string>& arguments) override;
};

// Writes both files atomically (creating the folders), then refreshes the databases. Missing
// database programs are not an error; a failing one is reported on `err` and is not one either,
// since the files are in place. Returns false when a file could not be written.
bool installDesktopEntry(const DesktopEntryPaths& paths, std::string_view executablePath, ToolRunner& tools,
                         std::ostream& out, std::ostream& err);

// Removes both files (a missing one is fine), then refreshes the databases.
// False when a file exists but could not be removed.
bool uninstallDesktopEntry(const DesktopEntryPaths& paths, ToolRunner& tools, std::ostream& out,
                           std::ostream& err);

// The command-line forms: paths from the environment, the executable behind `ownExecutableLink`
// (normally /proc/self/exe). Return the exit code.
int installDesktopEntryCommand(const std::string& ownExecutableLink, std::ostream& out, std::ostream& err);
int uninstallDesktopEntryCommand(std::ostream& out, std::ostream& err);

} // namespace vexel

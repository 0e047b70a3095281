// The command line of vexelplayer: options, the argument tail that names the movie, and
// the classification of that tail as a URL or a local path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexel {

// The longest quoted path taken from the argument tail, in bytes after the opening quote.
constexpr size_t kQuotedPathLimit = 260;

// The argument tail of `arguments` (argv[1..]): the arguments joined with single spaces, so an unquoted path
// followed by a further word stays one path; leading spaces and control characters dropped. A tail that
// starts with a double quote is the text up to the closing quote (looked for within the first
// kQuotedPathLimit bytes; the rest of the tail is ignored). nullopt when nothing is left.
std::optional<std::string> argumentTail(const std::vector<std::string>& arguments);

// What the argument tail names.
struct MovieLocation {
    enum class Kind { Url, LocalPath };
    Kind kind = Kind::LocalPath;
    // The URL unchanged, or the absolute path.
    std::string text;
};

// True when the text starts with a URL scheme followed by "://". A Linux file name may
// contain ":" anywhere, so nothing else counts as a URL.
bool hasUrlScheme(std::string_view text);

// A URL stays as it is; anything else becomes an absolute path against `currentDirectory`
// ("." segments and repeated slashes removed; ".." kept, since a symlink may sit before it).
MovieLocation classifyMovieArgument(std::string_view tail, std::string_view currentDirectory);

// The process's current directory, or "/" when it cannot be read.
std::string currentDirectory();

// The parsed command line of vexelplayer.
struct PlayerCommandLine {
    enum class Action {
        Play,
        Help,
        Version,
        MakeProjector,
        InstallDesktopEntry,
        UninstallDesktopEntry,
        UsageError
    };
    Action action = Action::Play;
    std::optional<std::string> movieArgument; // Play: the argument tail, if any
    bool trace = false;                       // Play: print script trace output on standard error
    std::string projectorMovie;               // MakeProjector
    std::string projectorOutput;              // MakeProjector
    std::string error;                        // UsageError
};

// Options come first and only as the first argument ("--" ends them); everything else is the
// argument tail, so a movie path may itself begin with "-" after "--".
PlayerCommandLine parsePlayerCommandLine(const std::vector<std::string>& arguments);

// The usage text of vexelplayer.
std::string playerUsage(std::string_view programName);

} // namespace vexel

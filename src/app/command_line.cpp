// Command-line parsing and movie-argument classification of vexelplayer.
#include "app/command_line.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <utility>

namespace vexel {

// Joins with single spaces and then trims the front, e.g. {"my", "movie.qvj"} gives "my
// movie.qvj". An empty vector or all-blank arguments give nullopt.
std::optional<std::string> argumentTail(const std::vector<std::string>& arguments) {
    std::string joined;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            joined += ' ';
        }
        joined += arguments[i];
    }
    // Spaces and control characters before the first visible character are not part of the tail.
    size_t start = 0;
    // '!' is the first visible ASCII character, so space, tab and control bytes are skipped. Bytes
    // of 0x80 and above count as visible.
    while (start < joined.size() && static_cast<unsigned char>(joined[start]) < '!') {
        ++start;
    }
    if (start == joined.size()) {
        return std::nullopt;
    }
    std::string_view tail = std::string_view(joined).substr(start);
    if (tail.front() != '"') {
        return std::string(tail);
    }
    // A quoted path ends at its closing quote; text after the quote belongs to no path.
    // Without a closing quote the window is taken whole rather than losing its last byte.
    std::string_view window = tail.substr(1, kQuotedPathLimit);
    size_t closing = window.find('"');
    return std::string(closing == std::string_view::npos ? window : window.substr(0, closing));
}

bool hasUrlScheme(std::string_view text) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then "://".
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) {
        return false;
    }
    size_t i = 1;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) {
            break;
        }
        ++i;
    }
    // Near the end of the text substr() returns fewer than three characters, which never equals
    // "://".
    return text.substr(i, 3) == "://";
}

namespace {

// Keeps only non-empty segments other than ".", each with a leading slash. "/a//./b/" becomes
// "/a/b", and a path with no segments left becomes "/".
std::string normalizeAbsolutePath(std::string_view path) {
    std::string result;
    size_t position = 0;
    // The `<=` visits the segment after the last slash. After a trailing slash that segment is
    // empty and is skipped.
    while (position <= path.size()) {
        size_t next = path.find('/', position);
        if (next == std::string_view::npos) {
            next = path.size();
        }
        std::string_view segment = path.substr(position, next - position);
        if (!segment.empty() && segment != ".") {
            result += '/';
            result += segment;
        }
        position = next + 1;
    }
    return result.empty() ? std::string("/") : result;
}

} // namespace

// A relative tail is joined to the directory with a slash: "m.qvj" in "/home/u" gives
// "/home/u/m.qvj". An empty tail names the directory itself.
MovieLocation classifyMovieArgument(std::string_view tail, std::string_view currentDirectory) {
    if (hasUrlScheme(tail)) {
        return {MovieLocation::Kind::Url, std::string(tail)};
    }
    std::string absolute;
    if (!tail.empty() && tail.front() == '/') {
        absolute = tail;
    } else {
        absolute = std::string(currentDirectory) + "/" + std::string(tail);
    }
    return {MovieLocation::Kind::LocalPath, normalizeAbsolutePath(absolute)};
}

std::string currentDirectory() {
    // ERANGE means the buffer is too small, so it doubles from 4096 bytes up to 1 MiB. Any other
    // error, or a directory longer than that, gives "/".
    std::string buffer(4096, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            // getcwd writes a NUL-terminated string, so the string is cut at that NUL.
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() >= (1u << 20)) {
            return "/";
        }
        buffer.resize(buffer.size() * 2);
    }
}

PlayerCommandLine parsePlayerCommandLine(const std::vector<std::string>& arguments) {
    PlayerCommandLine result;
    if (arguments.empty()) {
        return result;
    }
    const std::string& first = arguments.front();
    // --trace before the movie: script trace output goes to standard error.
    if (first == "--trace") {
        // The rest is parsed as a full command line. An error from it passes through unchanged,
        // and only Play keeps the trace flag.
        PlayerCommandLine rest = parsePlayerCommandLine({arguments.begin() + 1, arguments.end()});
        // For example, "--trace --version" becomes a usage error instead of printing the version.
        if (rest.action != PlayerCommandLine::Action::Play && rest.action != PlayerCommandLine::Action::UsageError) {
            rest = PlayerCommandLine{};
            rest.action = PlayerCommandLine::Action::UsageError;
            rest.error = "--trace applies only to playing a movie";
        }
        rest.trace = rest.action == PlayerCommandLine::Action::Play;
        return rest;
    }
    // Options that stand alone.
    const std::pair<const char*, PlayerCommandLine::Action> plainOptions[] = {
        {"--help", PlayerCommandLine::Action::Help},
        {"-h", PlayerCommandLine::Action::Help},
        {"--version", PlayerCommandLine::Action::Version},
        {"--install-desktop-entry", PlayerCommandLine::Action::InstallDesktopEntry},
        {"--uninstall-desktop-entry", PlayerCommandLine::Action::UninstallDesktopEntry},
    };
    for (const auto& [option, action] : plainOptions) {
        if (first != option) {
            continue;
        }
        result.action = action;
        // Any word after a stand-alone option is an error, e.g. "--help foo".
        if (arguments.size() > 1) {
            result.action = PlayerCommandLine::Action::UsageError;
            result.error = first + " takes no arguments";
        }
        return result;
    }
    if (first == "--make-projector") {
        // Exactly two words must follow: the movie and the output.
        if (arguments.size() != 3) {
            result.action = PlayerCommandLine::Action::UsageError;
            result.error = "--make-projector needs MOVIE and OUTPUT";
            return result;
        }
        result.action = PlayerCommandLine::Action::MakeProjector;
        result.projectorMovie = arguments[1];
        result.projectorOutput = arguments[2];
        return result;
    }
    // Everything after "--" is the tail, even a path such as "-x.qvj".
    if (first == "--") {
        result.movieArgument = argumentTail({arguments.begin() + 1, arguments.end()});
        return result;
    }
    // A lone "-" is not an option, so it falls through and becomes the movie tail.
    if (first.size() > 1 && first.front() == '-') {
        result.action = PlayerCommandLine::Action::UsageError;
        result.error = "unknown option " + first;
        return result;
    }
    result.movieArgument = argumentTail(arguments);
    return result;
}

std::string playerUsage(std::string_view programName) {
    std::string name(programName);
    return "Usage: " + name +
           " [--trace] [PATH-OR-URL]\n"
           "       " +
           name +
           " --make-projector MOVIE OUTPUT\n"
           "       " +
           name +
           " --install-desktop-entry | --uninstall-desktop-entry\n"
           "       " +
           name +
           " --help | --version\n"
           "\n"
           "Plays a QVJ movie. Without a movie, a projector plays the movie appended to it.\n"
           "Everything after the program name is one path, spaces included (use -- before a\n"
           "path that begins with \"-\"). A text starting with a scheme and \"://\" is a URL.\n"
           "\n"
           "  --trace                        print what the movie's scripts trace on\n"
           "                                 standard error, one line per value\n"
           "  --make-projector MOVIE OUTPUT  write OUTPUT: this player with MOVIE appended,\n"
           "                                 a program that plays MOVIE by itself\n"
           "  --install-desktop-entry        make this player the opener of .qvj movies on\n"
           "                                 the desktop: writes vexelplayer.desktop and the\n"
           "                                 application/x-qvj-movie type below\n"
           "                                 $XDG_DATA_HOME (~/.local/share)\n"
           "  --uninstall-desktop-entry      remove both files again\n"
           "  --help                         show this text\n"
           "  --version                      show the version (10,0,45,2)\n"
           "\n"
           "Settings are read from $XDG_CONFIG_HOME/vexelplayer/settings (~/.config/...),\n"
           "\"key = value\" lines: legacy-code-page = NAME sets the code page of text in\n"
           "movies before version 6 (an iconv name; windows-1252 by default).\n";
}

} // namespace vexel

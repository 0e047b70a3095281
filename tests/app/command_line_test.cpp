// Argument tail, movie-argument classification and option parsing of vexelplayer.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace vexel {
namespace {

// expected is nullopt when the arguments give no movie path.
struct TailCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> expected;
};

// Per the table: arguments are joined with single spaces and leading spaces are dropped, which is
// why an empty first argument leaves just "movie.qvj". A tail of only spaces or control characters
// gives no path. A closing quote ends the path and later words are dropped. An unclosed quote
// loses only the opening quote. A quoted path is cut to 260 characters, and trailing spaces stay.
TEST(ArgumentTail, FollowsTheTailRules) {
    const std::string longName(300, 'a');
    const TailCase cases[] = {
        {"no arguments", {}, std::nullopt},
        {"only spaces", {"   "}, std::nullopt},
        {"spaces and control characters", {" \t", "\n "}, std::nullopt},
        {"plain path", {"movie.qvj"}, "movie.qvj"},
        {"leading spaces dropped", {"  movie.qvj"}, "movie.qvj"},
        {"path plus word stays one path", {"my", "movie.qvj"}, "my movie.qvj"},
        {"an empty argument joins too", {"", "movie.qvj"}, "movie.qvj"},
        {"quoted path with a space", {"\"my movie.qvj\""}, "my movie.qvj"},
        {"quoted path then more words", {"\"a b.qvj\"", "extra"}, "a b.qvj"},
        {"quote never closed keeps its last byte", {"\"movie.qvj"}, "movie.qvj"},
        {"quoted empty path", {"\"\""}, ""},
        {"quoted path longer than the limit", {"\"" + longName + "\""}, std::string(260, 'a')},
        {"trailing spaces are part of the path", {"movie.qvj "}, "movie.qvj "},
    };
    for (const TailCase& c : cases) {
        EXPECT_EQ(argumentTail(c.arguments), c.expected) << c.name;
    }
}

// Only a scheme followed by "://" makes a URL, and '+' may appear in the scheme. A tail with a
// digit before the scheme, a single slash, or an empty scheme is a local path. Local paths are
// joined to the base directory, "." and doubled slashes are removed, and ".." is kept.
TEST(MovieArgument, UrlsOnlyWithSchemeAndSlashes) {
    struct Case {
        const char* tail;
        MovieLocation::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {"http://example.com/a.qvj", MovieLocation::Kind::Url, "http://example.com/a.qvj"},
        {"file:///tmp/x.qvj", MovieLocation::Kind::Url, "file:///tmp/x.qvj"},
        {"svn+ssh://host/a b", MovieLocation::Kind::Url, "svn+ssh://host/a b"},
        {"movie.qvj", MovieLocation::Kind::LocalPath, "/home/u/movie.qvj"},
        {"sub/./movie.qvj", MovieLocation::Kind::LocalPath, "/home/u/sub/movie.qvj"},
        {"../movie.qvj", MovieLocation::Kind::LocalPath, "/home/u/../movie.qvj"},
        {"/abs//path/m.qvj", MovieLocation::Kind::LocalPath, "/abs/path/m.qvj"},
        // Names with ":" are file names on Linux, wherever the colon stands.
        {"C:movie.qvj", MovieLocation::Kind::LocalPath, "/home/u/C:movie.qvj"},
        {"notes:v2.qvj", MovieLocation::Kind::LocalPath, "/home/u/notes:v2.qvj"},
        {"http:/one-slash.qvj", MovieLocation::Kind::LocalPath, "/home/u/http:/one-slash.qvj"},
        {"1http://x", MovieLocation::Kind::LocalPath, "/home/u/1http:/x"},
        {"://x", MovieLocation::Kind::LocalPath, "/home/u/:/x"},
        {"my movie.qvj", MovieLocation::Kind::LocalPath, "/home/u/my movie.qvj"},
    };
    for (const Case& c : cases) {
        // The base directory is passed in, so relative tails resolve against "/home/u" and not
        // against the process's working directory.
        MovieLocation location = classifyMovieArgument(c.tail, "/home/u");
        EXPECT_EQ(location.kind, c.kind) << c.tail;
        EXPECT_EQ(location.text, c.text) << c.tail;
    }
}

TEST(PlayerCommandLineTest, ParsesOptionsAndPaths) {
    using Action = PlayerCommandLine::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::optional<std::string> movie;
    };
    // Only the first argument is read as an option, and "--" ends options. --version and the
    // desktop-entry actions refuse extra arguments, and --make-projector with one argument is a
    // usage error.
    const Case cases[] = {
        {{}, Action::Play, std::nullopt},
        {{"a.qvj"}, Action::Play, "a.qvj"},
        {{"my", "a.qvj"}, Action::Play, "my a.qvj"},
        {{"--", "-dash.qvj"}, Action::Play, "-dash.qvj"},
        {{"--help"}, Action::Help, std::nullopt},
        {{"--version"}, Action::Version, std::nullopt},
        {{"--version", "x"}, Action::UsageError, std::nullopt},
        {{"--make-projector", "m.qvj"}, Action::UsageError, std::nullopt},
        {{"--bogus"}, Action::UsageError, std::nullopt},
        {{"--install-desktop-entry"}, Action::InstallDesktopEntry, std::nullopt},
        {{"--uninstall-desktop-entry"}, Action::UninstallDesktopEntry, std::nullopt},
        {{"--install-desktop-entry", "x"}, Action::UsageError, std::nullopt},
        // Only the first argument can be an option: later words belong to the path.
        {{"a.qvj", "--help"}, Action::Play, "a.qvj --help"},
    };
    for (const Case& c : cases) {
        PlayerCommandLine parsed = parsePlayerCommandLine(c.arguments);
        EXPECT_EQ(parsed.action, c.action) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parsed.movieArgument, c.movie) << ::testing::PrintToString(c.arguments);
    }
    // --trace before the movie (or before "--" and the movie); not with the other actions.
    const PlayerCommandLine traced = parsePlayerCommandLine({"--trace", "a.qvj"});
    EXPECT_EQ(traced.action, Action::Play);
    EXPECT_TRUE(traced.trace);
    EXPECT_EQ(traced.movieArgument, "a.qvj");
    EXPECT_TRUE(parsePlayerCommandLine({"--trace", "--", "-a.qvj"}).trace);
    EXPECT_FALSE(parsePlayerCommandLine({"a.qvj"}).trace);
    EXPECT_EQ(parsePlayerCommandLine({"--trace", "--version"}).action, Action::UsageError);
    EXPECT_EQ(parsePlayerCommandLine({"--trace", "--bogus"}).action, Action::UsageError);
    // --make-projector needs exactly the input movie and the output, in that order.
    PlayerCommandLine make = parsePlayerCommandLine({"--make-projector", "in.qvj", "out"});
    EXPECT_EQ(make.action, Action::MakeProjector);
    EXPECT_EQ(make.projectorMovie, "in.qvj");
    EXPECT_EQ(make.projectorOutput, "out");
}

} // namespace
} // namespace vexel

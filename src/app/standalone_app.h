// StandaloneApp: the application of vexelplayer. Start-up finds the movie (the path or URL on the
// command line, else the payload of the player's own executable), sets local trust, feeds the
// movie into level 0 of the Player and keeps the recent-movie list; shutdown unloads every level
// before the player and then the host go away. The per-user settings take effect before any
// movie is read.
//
// With a window the host plays the movie once start-up reports no problem; headless, the app
// loads the movie, reports the outcome in one line and ends.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/local_trust.h"
#include "app/projector.h"
#include "player/player.h"
#include "player/host.h"

namespace vexel {

struct StandaloneSetup {
    // The player's own executable, searched for a projector payload.
    std::string executablePath = "/proc/self/exe";
    // The recent-movie list; nullopt keeps no list.
    std::optional<std::string> recentMoviesFile;
    // Relative movie paths are resolved against this.
    std::string currentDirectory;
    // The per-user settings, read and put into effect when the app is built; nullopt leaves the
    // process's settings as they are.
    std::optional<std::string> settingsFile;
    // Where problems with the settings are told, one line each; nullptr keeps them quiet.
    std::ostream* warnings = nullptr;
};

// Where start-up took the movie from, and how that went.
struct StartupLoad {
    // Window: opened from the window (Open, a recent movie, a dropped file).
    enum class Source { None, CommandLine, Payload, Window };
    enum class Problem { None, NotFound, NotRegularFile, ReadFailed, UnsupportedUrl };
    Source source = Source::None;
    // The URL, absolute path or executable path of the movie.
    std::string location;
    Problem problem = Problem::None;
};

class StandaloneApp {
public:
    StandaloneApp(Host& host, StandaloneSetup setup);
    ~StandaloneApp();
    StandaloneApp(const StandaloneApp&) = delete;
    StandaloneApp& operator=(const StandaloneApp&) = delete;

    // Start-up with the argument tail of the command line (nullopt when there is none).
    void start(const std::optional<std::string>& argumentTail);

    // After start: when start-up ends here (no movie, a movie that could not be opened or
    // loaded), one line about it on `out` and the exit code; nullopt when the movie is ready to
    // play. The first entry from the host happens here, so a fatal-data flag raised while
    // loading ends in the fatal-data quit.
    std::optional<int> reportStartupProblem(std::ostream& out);

    // After start: one line about the outcome on `out`, and the exit code (headless use).
    int reportHeadless(std::ostream& out);

    // The window title: the movie's file name, or the program's name without a movie.
    std::string windowTitle() const;

    // Unloads every level. Also run by the destructor; running it twice is harmless.
    void shutdown();

    // Window commands. openMovie opens a path or URL the way the command line does (a projector
    // file plays its payload) and puts it on the recent-movie list when it opened; a projector
    // refuses it (false, nothing changes). The outcome is in startupLoad(); describeLoadProblem
    // tells a failed one in one line (empty when it went well).
    bool openMovie(const std::string& pathOrUrl);
    std::string describeLoadProblem() const;
    // Unloads every level, so the window shows an empty white stage; a projector refuses it
    // (false: closing its movie ends it, which is the caller's to do).
    bool closeMovie();
    // The root movie has no error and its header is parsed.
    bool isRootMovieLoaded() const;
    // The root movie is completely loaded, without error.
    bool isRootMovieComplete() const;
    // Writes a projector of the root movie; refused (MovieIncomplete) unless it is complete.
    ProjectorWriteOutcome createProjector(const std::string& targetPath) const;
    // The recent-movie list, newest first (empty when no list is kept).
    std::vector<std::string> recentMovies() const;

    Player& player() { return m_player; }
    const StartupLoad& startupLoad() const { return m_load; }
    bool isProjector() const { return m_projector; }
    const LocalTrust& localTrust() const { return m_localTrust; }

private:
    void openCommandLineMovie(const std::string& tail);
    void loadMovie(const std::string& argument, StartupLoad::Source source);
    bool loadOwnPayload();
    void rememberRecentMovie(const std::string& location);

    Host& m_host;
    StandaloneSetup m_setup;
    Player m_player;
    LocalTrust m_localTrust;
    StartupLoad m_load;
    // Set as soon as a valid projector trailer is found; never cleared.
    bool m_projector = false;
    bool m_shutDown = false;
};

} // namespace vexel

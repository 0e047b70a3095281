// StandaloneApp: start-up, headless report and shutdown of vexelplayer.
#include "app/standalone_app.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "base/twips.h"
#include "app/command_line.h"
#include "app/exit_codes.h"
#include "app/movie_file_loader.h"
#include "app/projector.h"
#include "app/recent_movies.h"
#include "app/user_settings.h"

namespace vexel {

namespace {

// Each OpenResult maps onto the StartupLoad::Problem of the same name, so the player's verdict on
// an open reaches m_load unchanged.
StartupLoad::Problem problemOf(OpenResult result) {
    switch (result) {
    case OpenResult::Opened:
        return StartupLoad::Problem::None;
    case OpenResult::NotFound:
        return StartupLoad::Problem::NotFound;
    case OpenResult::NotRegularFile:
        return StartupLoad::Problem::NotRegularFile;
    case OpenResult::ReadFailed:
        return StartupLoad::Problem::ReadFailed;
    case OpenResult::UnsupportedUrl:
        return StartupLoad::Problem::UnsupportedUrl;
    }
    // A value outside the listed enumerators falls out of the switch and is reported as a read
    // failure rather than as success.
    return StartupLoad::Problem::ReadFailed;
}

// Why a local path could not be opened.
StartupLoad::Problem openProblem(const std::string& path) {
    struct stat status {};
    // This runs only after the open has failed. A failing stat gives NotFound; an existing regular
    // file that still could not be opened gives ReadFailed; a directory, device or FIFO gives
    // NotRegularFile.
    if (stat(path.c_str(), &status) != 0) {
        return StartupLoad::Problem::NotFound;
    }
    return S_ISREG(status.st_mode) ? StartupLoad::Problem::ReadFailed : StartupLoad::Problem::NotRegularFile;
}

// The phrases are lowercase and have no final stop because callers splice them into "Cannot open
// X: …" and add their own "." or newline.
const char* describeProblem(StartupLoad::Problem problem) {
    switch (problem) {
    case StartupLoad::Problem::None:
        return "no problem";
    case StartupLoad::Problem::NotFound:
        return "no such file";
    case StartupLoad::Problem::NotRegularFile:
        return "not a regular file";
    case StartupLoad::Problem::ReadFailed:
        return "read failed";
    case StartupLoad::Problem::UnsupportedUrl:
        return "this kind of URL cannot be opened yet";
    }
    return "unknown problem";
}

// The file behind a path such as /proc/self/exe, for the movie's URL.
std::string resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    // When realpath fails, the path is used as given, so the location is empty only if
    // executablePath is empty.
    if (realpath(path.c_str(), buffer) != nullptr) {
        return buffer;
    }
    return path;
}

} // namespace

// Settings are applied here, before start() can read any movie. An empty currentDirectory is
// filled from the process so that relative command-line paths still resolve.
StandaloneApp::StandaloneApp(Host& host, StandaloneSetup setup)
    : m_host(host), m_setup(std::move(setup)), m_player(host) {
    if (m_setup.currentDirectory.empty()) {
        m_setup.currentDirectory = currentDirectory();
    }
    if (m_setup.settingsFile) {
        // An ostream with no buffer sets badbit on every write and drops the text, so warnings go
        // nowhere when setup.warnings is null.
        std::ostream discard(nullptr);
        applyUserSettings(loadUserSettings(*m_setup.settingsFile), *m_setup.settingsFile,
                          m_setup.warnings != nullptr ? *m_setup.warnings : discard);
    }
}

StandaloneApp::~StandaloneApp() {
    // shutdown runs while m_player is still alive, so every level is unloaded before the player is
    // destroyed; an earlier explicit call makes this one return at once.
    shutdown();
}

void StandaloneApp::start(const std::optional<std::string>& argumentTail) {
    // A path on the command line wins: the payload is not even looked for, so a projector
    // started with a path plays that path and does not count as a projector.
    if (!argumentTail) {
        // The boolean result is not needed: m_projector is what decides the path below.
        loadOwnPayload();
    }
    if (m_projector) {
        return;
    }
    // Only non-projectors reach this point, and trust is fixed before the command-line movie is
    // opened. With neither an argument nor a payload, m_load keeps Source::None.
    m_localTrust.setAndLock(LocalTrust::kUntrusted);
    if (argumentTail) {
        openCommandLineMovie(*argumentTail);
    }
}

bool StandaloneApp::loadOwnPayload() {
    // If the executable cannot be opened or has no payload, this returns false and leaves m_load
    // and trust untouched.
    std::unique_ptr<HostFile> file = m_host.openFile(m_setup.executablePath);
    if (!file) {
        return false;
    }
    std::optional<ProjectorPayload> payload = findProjectorPayload(*file);
    if (!payload) {
        return false;
    }
    m_projector = true;
    m_localTrust.set(LocalTrust::kTrusted);
    m_load.source = StartupLoad::Source::Payload;
    m_load.location = resolvedPath(m_setup.executablePath);
    Movie& movie = m_player.createOrResetLevel0();
    // A count short of payload->length marks the load ReadFailed, but the app stays a projector
    // with trusted local access.
    if (loadProjectorPayload(*file, *payload, m_load.location, movie) != payload->length) {
        m_load.problem = StartupLoad::Problem::ReadFailed;
    }
    return true;
}

void StandaloneApp::openCommandLineMovie(const std::string& tail) { loadMovie(tail, StartupLoad::Source::CommandLine); }

void StandaloneApp::loadMovie(const std::string& argument, StartupLoad::Source source) {
    MovieLocation location = classifyMovieArgument(argument, m_setup.currentDirectory);
    // Resetting m_load means a problem from the previous movie cannot outlive this load.
    m_load = StartupLoad{};
    m_load.source = source;
    m_load.location = location.text;
    if (location.kind == MovieLocation::Kind::Url) {
        m_load.problem = problemOf(m_player.openUrlInLevel0(location.text));
    } else if (std::unique_ptr<HostFile> file = m_host.openFile(location.text)) {
        // A projector made elsewhere plays its payload here; its trailer gives it no trust.
        if (std::optional<ProjectorPayload> payload = embeddedProjectorPayload(*file)) {
            // Every level of the previous movie goes before level 0 is reset, so nothing from it
            // plays alongside the payload.
            m_player.unloadAllLevels();
            Movie& movie = m_player.createOrResetLevel0();
            if (loadProjectorPayload(*file, *payload, location.text, movie) != payload->length) {
                m_load.problem = StartupLoad::Problem::ReadFailed;
            }
        } else {
            // The handle is dropped before the player opens the same path itself, so the file is
            // not held open twice.
            file.reset();
            m_load.problem = problemOf(m_player.openUrlInLevel0(location.text));
        }
    } else {
        // No file was opened, so openProblem asks the file system why.
        m_load.problem = openProblem(location.text);
    }
    // Only what could be opened goes on the list, so it never fills with mistyped names.
    if (m_load.problem == StartupLoad::Problem::None) {
        rememberRecentMovie(location.text);
    }
}

bool StandaloneApp::openMovie(const std::string& pathOrUrl) {
    // This is refused after shutdown too, so a late window event cannot load into unloaded levels.
    // A true result only means the load was attempted; its outcome is in m_load.
    if (m_projector || m_shutDown) {
        return false;
    }
    loadMovie(pathOrUrl, StartupLoad::Source::Window);
    return true;
}

std::string StandaloneApp::describeLoadProblem() const {
    // The checks run in the same order as reportStartupProblem, minus the fatal-data check. A
    // missing root movie is told as BadHeader.
    if (m_load.source == StartupLoad::Source::None) {
        return {};
    }
    if (m_load.problem != StartupLoad::Problem::None) {
        return "Cannot open " + m_load.location + ": " + describeProblem(m_load.problem) + ".";
    }
    const Movie* movie = m_player.rootMovie();
    if (movie == nullptr || movie->error() != MovieError::None) {
        const MovieError error = movie != nullptr ? movie->error() : MovieError::BadHeader;
        return m_load.location + " failed to load: " + describeMovieError(error) + ".";
    }
    if (!movie->isHeaderParsed() || !movie->isImageComplete()) {
        return m_load.location + " is incomplete.";
    }
    return {};
}

bool StandaloneApp::closeMovie() {
    if (m_projector) {
        return false;
    }
    m_player.unloadAllLevels();
    // Clearing m_load returns windowTitle to the program's name and makes describeLoadProblem
    // empty.
    m_load = StartupLoad{};
    return true;
}

bool StandaloneApp::isRootMovieLoaded() const {
    const Movie* movie = m_player.rootMovie();
    return movie != nullptr && movie->error() == MovieError::None && movie->isHeaderParsed();
}

bool StandaloneApp::isRootMovieComplete() const {
    const Movie* movie = m_player.rootMovie();
    // isRootMovieLoaded is false for a null movie, so the short-circuit keeps movie from being
    // dereferenced when it is null.
    return isRootMovieLoaded() && movie->isImageComplete();
}

ProjectorWriteOutcome StandaloneApp::createProjector(const std::string& targetPath) const {
    const Movie* movie = m_player.rootMovie();
    if (movie == nullptr || !isRootMovieComplete()) {
        return ProjectorWriteOutcome{ProjectorWriteResult::MovieIncomplete, 0};
    }
    // The new projector is written from the running player's own executable together with the root
    // movie.
    return writeProjectorForMovie(*movie, m_setup.executablePath, targetPath);
}

std::vector<std::string> StandaloneApp::recentMovies() const {
    if (!m_setup.recentMoviesFile) {
        return {};
    }
    // The file is read on every call; nothing is cached in the app.
    return RecentMovies::load(*m_setup.recentMoviesFile).entries();
}

void StandaloneApp::rememberRecentMovie(const std::string& location) {
    if (!m_setup.recentMoviesFile) {
        return;
    }
    RecentMovies recent = RecentMovies::load(*m_setup.recentMoviesFile);
    // The list is saved only when add reports a nonzero result.
    if (recent.add(location) != 0) {
        // A list that cannot be saved is not worth failing start-up for.
        recent.save(*m_setup.recentMoviesFile);
    }
}

std::optional<int> StandaloneApp::reportStartupProblem(std::ostream& out) {
    // The first entry from the host: a fatal-data flag raised while loading quits here.
    m_player.beginHostEntry();
    // Malformed data wins over every other outcome, including a load that otherwise looks
    // complete.
    if (m_player.exitStatus() == PlayerExitStatus::FatalDataQuit) {
        out << "vexelplayer: " << m_load.location << ": malformed movie data, the player quit\n";
        return kExitFatalData;
    }
    if (m_load.source == StartupLoad::Source::None) {
        out << "vexelplayer: no movie to play; name a movie file on the command line\n";
        // Having no movie is not a failure: the hint is printed and the exit is successful.
        return kExitSuccess;
    }
    if (m_load.problem != StartupLoad::Problem::None) {
        out << "vexelplayer: cannot open " << m_load.location << ": " << describeProblem(m_load.problem)
            << "\n";
        return kExitStartupFailure;
    }
    const Movie* movie = m_player.rootMovie();
    if (movie == nullptr || movie->error() != MovieError::None) {
        MovieError error = movie != nullptr ? movie->error() : MovieError::BadHeader;
        // Both the numeric error and its description are printed, so scripts can match on the
        // number.
        out << "vexelplayer: " << m_load.location << " failed to load: error " << static_cast<int>(error)
            << " (" << describeMovieError(error) << ")\n";
        return kExitStartupFailure;
    }
    if (!movie->isHeaderParsed() || !movie->isImageComplete()) {
        // For example, "1200 of 5000 bytes" means the movie declared 5000 bytes but only 1200
        // arrived.
        out << "vexelplayer: " << m_load.location << " is incomplete: " << movie->bytesHeld() << " of "
            << movie->declaredLength() << " bytes\n";
        return kExitStartupFailure;
    }
    return std::nullopt;
}

int StandaloneApp::reportHeadless(std::ostream& out) {
    if (std::optional<int> code = reportStartupProblem(out)) {
        return *code;
    }
    // A nullopt result guarantees a non-null root movie with a parsed header and a complete image,
    // so the dereferences below are sound.
    const Movie* movie = m_player.rootMovie();
    const Rect& stage = movie->frameRect();
    // Twips are divided by kTwipsPerPixel with integer division, so any fraction of a pixel is
    // dropped.
    out << "vexelplayer: loaded " << m_load.location << (m_projector ? " (projector)" : "") << ": version "
        << static_cast<int>(movie->version()) << ", " << stage.width() / kTwipsPerPixel << " x "
        << stage.height() / kTwipsPerPixel << " pixels, " << movie->frameCount() << " frames\n";
    return kExitSuccess;
}

std::string StandaloneApp::windowTitle() const {
    if (m_load.source == StartupLoad::Source::None || m_load.location.empty()) {
        return "Vexel Player";
    }
    // The last part of a path or URL, without a query.
    std::string name = m_load.location.substr(0, m_load.location.find_first_of("?#"));
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < name.size()) {
        name = name.substr(slash + 1);
    }
    return name;
}

void StandaloneApp::shutdown() {
    if (m_shutDown) {
        return;
    }
    // The flag is set first, and openMovie checks it, so nothing new is loaded after shutdown.
    m_shutDown = true;
    m_player.unloadAllLevels();
}

} // namespace vexel

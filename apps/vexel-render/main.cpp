// vexel-render: the headless player as a command-line tool. It loads a movie (or the movie of a
// projector) into the same Player the window uses, on the headless host, and reports on it:
// --info prints the header and a census of tags; --dump-display-list plays the movie on a
// stepped clock and prints, after each frame, "frame K" and one line per instance (the format
// of display/display_list_dump.h); --output writes the stage of each frame as a PNG file;
// --trace prints what the movie's scripts trace, one line per value, on standard output;
// --events replays timed mouse and keyboard input (event_script.h) through the player's entries.
#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/display_list_dump.h"
#include "event_script.h"
#include "frame_png_output.h"
#include "app/command_line.h"
#include "app/exit_codes.h"
#include "app/movie_file_loader.h"
#include "movie_info.h"
#include "platform/headless/headless_host.h"
#include "player/player.h"
#include "render_options.h"

namespace {

using namespace vexel;

// The original signature of the movie in the file (or in the projector payload).
std::string sourceSignature(HostFile& file) {
    std::optional<ProjectorPayload> payload = embeddedProjectorPayload(file);
    std::array<uint8_t, 3> signature{};
    if (!file.seek(payload ? payload->offset : 0) || file.read(signature) != 3) {
        return "?";
    }
    std::string text;
    for (uint8_t c : signature) {
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    return text;
}

// Loads MOVIE into level 0 of the player. On failure prints why and returns the exit code;
// on success returns nullopt and gives the source file's signature.
std::optional<int> loadRootMovie(const std::string& moviePath, HeadlessHost& host, Player& player,
                                 std::string& signature, std::string& path) {
    MovieLocation location = classifyMovieArgument(moviePath, currentDirectory());
    if (location.kind != MovieLocation::Kind::LocalPath) {
        std::cerr << "vexel-render: " << moviePath << ": only local files can be loaded\n";
        return kExitStartupFailure;
    }
    path = location.text;
    std::unique_ptr<HostFile> file = host.openFile(location.text);
    if (!file) {
        std::cout << "vexel-render: cannot open " << location.text
                  << " (missing, unreadable or not a regular file)\n";
        return kExitStartupFailure;
    }
    signature = sourceSignature(*file);
    Movie& movie = player.createOrResetLevel0();
    loadMovieFile(*file, location.text, movie);
    // The first entry from the host honours a fatal-data flag raised while loading.
    player.beginHostEntry();
    const Movie* root = player.rootMovie();
    if (root == nullptr || player.exitStatus() == PlayerExitStatus::FatalDataQuit) {
        std::cout << "vexel-render: " << location.text << ": error "
                  << static_cast<int>(MovieError::FatalData) << " ("
                  << describeMovieError(MovieError::FatalData) << ")\n";
        return kExitStartupFailure;
    }
    if (root->error() != MovieError::None) {
        std::cout << "vexel-render: " << location.text << ": error " << static_cast<int>(root->error())
                  << " (" << describeMovieError(root->error()) << ")\n";
        return kExitStartupFailure;
    }
    if (!root->isHeaderParsed()) {
        std::cout << "vexel-render: " << location.text << ": error "
                  << static_cast<int>(MovieError::BadHeader) << " (no movie header)\n";
        return kExitStartupFailure;
    }
    return std::nullopt;
}

// Plays the movie frame by frame on the stepped clock and calls `visit` after each frame asked
// for (frame 1 is the picture after the start entered frame 0). Stops when `visit` fails.
// Scripts in the tool: trace lines on standard output when asked; the run-time limit on the
// wall clock (the stepped frame clock stands still while a script runs), and a stuck script is
// stopped without asking, since nobody is there to answer.
void setUpScripts(const RenderOptions& options, Player& player) {
    if (options.trace) {
        player.setTraceSink([](std::string_view line) { std::cout << line << '\n'; });
    }
    player.setScriptClock([] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    });
    player.setScriptTimeoutOverride(options.scriptTimeoutMilliseconds);
    player.setStuckScriptPolicy(StuckScriptPolicy::Stop);
}

int runInfo(const std::string& moviePath) {
    HeadlessHost host;
    Player player(host);
    // Loading runs the first frame's scripts. Nobody reads what they do here, so a script that
    // does not end is stopped after a second instead of holding the report back for good.
    RenderOptions scripts;
    scripts.scriptTimeoutMilliseconds = 1000;
    setUpScripts(scripts, player);
    std::string signature;
    std::string path;
    if (std::optional<int> failed = loadRootMovie(moviePath, host, player, signature, path)) {
        return *failed;
    }
    const Movie& root = *player.rootMovie();
    printMovieInfo(root, signature, std::cout);
    return root.isImageComplete() ? kExitSuccess : kExitStartupFailure;
}

// Reads and parses the --events file; on failure prints why (with the line) and returns false.
bool loadEventScript(const std::string& path, EventScript& script) {
    constexpr std::streamsize kMaxBytes = 16 << 20;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) {
        text.resize(static_cast<size_t>(kMaxBytes) + 1);
        in.read(text.data(), kMaxBytes + 1);
        text.resize(static_cast<size_t>(in.gcount()));
    }
    if (!in && !in.eof()) {
        std::cerr << "vexel-render: --events: cannot read " << path << "\n";
        return false;
    }
    if (text.size() > static_cast<size_t>(kMaxBytes)) {
        std::cerr << "vexel-render: --events: " << path << " is larger than 16 MiB\n";
        return false;
    }
    std::string error;
    std::optional<EventScript> parsed = parseEventScript(text, error);
    if (!parsed) {
        std::cerr << "vexel-render: --events: " << path << ": " << error << "\n";
        return false;
    }
    script = std::move(*parsed);
    return true;
}

int playFrames(const RenderOptions& options, const std::function<bool(Player&, int64_t frame)>& visit) {
    EventScript events;
    if (!options.events.empty() && !loadEventScript(options.events, events)) {
        return kExitUsage;
    }
    size_t nextEvent = 0;
    HeadlessHost host;
    if (options.gcStress) {
        GcSettings stress;
        stress.heapChecks = GcHeapChecks::kCollectEveryAllocation;
        host.setCollectorSettings(stress);
    }
    Player player(host);
    setUpScripts(options, player);
    std::string signature;
    std::string path;
    if (std::optional<int> failed = loadRootMovie(options.movie, host, player, signature, path)) {
        return *failed;
    }
    if (!player.hasStarted()) {
        std::cerr << "vexel-render: " << path << ": the movie has no complete first frame\n";
        return kExitStartupFailure;
    }
    auto advanceClock = [&host](double milliseconds) { host.advanceClock(milliseconds); };
    const Rect stage = player.rootMovie()->frameRect();
    for (int64_t frame = 1; frame <= options.lastFrame; ++frame) {
        // The input of a frame comes before its tick (that of frame 1 right after the start).
        replayEvents(player, events, frame, nextEvent, stage.xmin, stage.ymin);
        if (frame > 1 && !player.stepFrame(advanceClock)) {
            std::cout.flush();
            if (player.exitStatus() == PlayerExitStatus::FatalDataQuit || player.fatalDataFlag()) {
                std::cerr << "vexel-render: " << path
                          << ": malformed movie data made the player quit before frame " << frame << "\n";
            } else {
                std::cerr << "vexel-render: " << path << ": the player stopped before frame " << frame
                          << "\n";
            }
            return kExitStartupFailure;
        }
        if (frame >= options.firstFrame && !visit(player, frame)) {
            return kExitStartupFailure;
        }
    }
    std::cout.flush();
    return std::cout ? kExitSuccess : kExitStartupFailure;
}

// Prints "frame K" and the display list after each frame asked for.
int runDisplayListDump(const RenderOptions& options) {
    return playFrames(options, [](Player& player, int64_t frame) {
        std::cout << "frame " << frame << '\n';
        dumpDisplayList(player.displayList(), std::cout);
        return true;
    });
}

// Writes the stage of each frame asked for as a PNG file.
int runRenderFrames(const RenderOptions& options) {
    FramePngOutput output(options.output, renderQualityFromName(options.quality).value_or(RenderQuality::High));
    return playFrames(options, [&output](Player& player, int64_t frame) {
        std::string error;
        if (!output.writeFrame(player, frame, error)) {
            std::cerr << "vexel-render: frame " << frame << ": " << error << "\n";
            return false;
        }
        return true;
    });
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    RenderOptions options = parseRenderOptions(arguments);
    switch (options.action) {
    case RenderOptions::Action::Help:
        std::cout << renderUsage("vexel-render");
        return kExitSuccess;
    case RenderOptions::Action::UsageError:
        std::cerr << "vexel-render: " << options.error << "\nTry 'vexel-render --help'.\n";
        return kExitUsage;
    case RenderOptions::Action::DumpDisplayList:
        return runDisplayListDump(options);
    case RenderOptions::Action::RenderFrames:
        return runRenderFrames(options);
    case RenderOptions::Action::Trace:
        return playFrames(options, [](Player&, int64_t) { return true; });
    case RenderOptions::Action::Info:
        break;
    }
    return runInfo(options.movie);
}

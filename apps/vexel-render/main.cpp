// vexel-render: the headless player as a command-line tool. It loads a movie (or the movie of a
// projector) into the same Player the window uses, on the headless host, and reports on it.
#include <array>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/exit_codes.h"
#include "host/movie_file_loader.h"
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

int runInfo(const std::string& moviePath) {
    MovieLocation location = classifyMovieArgument(moviePath, currentDirectory());
    if (location.kind != MovieLocation::Kind::LocalPath) {
        std::cerr << "vexel-render: " << moviePath << ": only local files can be loaded\n";
        return kExitStartupFailure;
    }
    HeadlessHost host;
    Player player(host);
    std::unique_ptr<HostFile> file = host.openFile(location.text);
    if (!file) {
        std::cout << "vexel-render: cannot open " << location.text
                  << " (missing, unreadable or not a regular file)\n";
        return kExitStartupFailure;
    }
    std::string signature = sourceSignature(*file);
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
    printMovieInfo(*root, signature, std::cout);
    return root->isImageComplete() ? kExitSuccess : kExitStartupFailure;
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
    case RenderOptions::Action::Info:
        break;
    }
    return runInfo(options.movie);
}

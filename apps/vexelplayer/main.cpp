// vexelplayer: plays a QVJ movie named on the command line, or the movie appended to this
// program when it is a projector; --make-projector writes such a projector, and
// --install-desktop-entry makes it the desktop's opener of movie files.
#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/desktop_entry.h"
#include "app/exec_launcher.h"
#include "app/exit_codes.h"
#include "app/make_projector.h"
#include "app/recent_movies.h"
#include "app/standalone_app.h"
#include "app/user_settings.h"
#include "app/window_session.h"
#include "platform/headless/headless_host.h"
#include "platform/sdl/sdl_host.h"

namespace {

constexpr const char* kVersionText = "10,0,45,2";
constexpr const char* kOwnExecutable = "/proc/self/exe";
constexpr const char* kNoDisplay =
    "vexelplayer: no display available (set DISPLAY or WAYLAND_DISPLAY); use vexel-render to render movies "
    "headlessly";

vexel::StandaloneSetup playerSetup() {
    vexel::StandaloneSetup setup;
    setup.executablePath = kOwnExecutable;
    setup.recentMoviesFile = vexel::RecentMovies::defaultFile();
    setup.settingsFile = vexel::defaultUserSettingsFile();
    setup.warnings = &std::cerr;
    return setup;
}

// Without a display the movie is still loaded, so a bad movie is reported as such; a good one
// cannot be shown.
// With --trace, the scripts' trace lines go to standard error.
void setUpTrace(vexel::StandaloneApp& app, bool trace) {
    if (trace) {
        app.player().setTraceSink([](std::string_view line) { std::cerr << line << '\n'; });
    }
}

int runWithoutDisplay(const std::optional<std::string>& movieArgument, bool trace) {
    vexel::HeadlessHost host;
    int exitCode = vexel::kExitSuccess;
    {
        vexel::StandaloneApp app(host, playerSetup());
        setUpTrace(app, trace);
        // The headless clock stands still and nobody can answer the timeout question: frame 0's
        // scripts get the movie's limit on the wall clock and are stopped when they pass it.
        app.player().setScriptClock([] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        });
        app.player().setStuckScriptPolicy(vexel::StuckScriptPolicy::Stop);
        app.start(movieArgument);
        if (std::optional<int> problem = app.reportStartupProblem(std::cout)) {
            exitCode = *problem;
        } else {
            std::cerr << kNoDisplay << "\n";
            exitCode = vexel::kExitNoDisplay;
        }
        app.shutdown();
    }
    // The host outlives the application object.
    return exitCode;
}

int runInWindow(vexel::SdlHost& host, const std::optional<std::string>& movieArgument, bool trace) {
    vexel::StandaloneApp app(host, playerSetup());
    setUpTrace(app, trace);
    app.start(movieArgument);
    // Without a movie the window opens empty and waits for a dropped file or Open.
    if (app.startupLoad().source != vexel::StartupLoad::Source::None) {
        if (std::optional<int> problem = app.reportStartupProblem(std::cout)) {
            return *problem;
        }
    }
    // Menus, host commands, drops and shortcuts; it goes before the application object.
    vexel::WindowSessionSetup sessionSetup;
    sessionSetup.commandFolder = vexel::ExecLauncher::folderBesideExecutable(kOwnExecutable);
    vexel::WindowSession session(app, host, std::move(sessionSetup));
    host.setCommands(&session);
    host.setTitle(app.windowTitle());
    std::string error;
    const bool shown = host.run(app.player(), error);
    // Shutdown order: leave full screen, unload every level, then the session, the application
    // object and the host go.
    host.setFullScreen(false);
    host.setCommands(nullptr);
    if (!shown) {
        std::cerr << "vexelplayer: cannot show the window: " << error << "\n";
        return vexel::kExitStartupFailure;
    }
    const bool fatal = app.player().exitStatus() == vexel::PlayerExitStatus::FatalDataQuit;
    app.shutdown();
    return fatal ? vexel::kExitFatalData : vexel::kExitSuccess;
}

} // namespace

int main(int argc, char** argv) {
    // A closed network peer must end a write with an error, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    vexel::PlayerCommandLine commandLine = vexel::parsePlayerCommandLine(arguments);
    switch (commandLine.action) {
    case vexel::PlayerCommandLine::Action::Help:
        std::cout << vexel::playerUsage("vexelplayer");
        return vexel::kExitSuccess;
    case vexel::PlayerCommandLine::Action::Version:
        std::cout << kVersionText << "\n";
        return vexel::kExitSuccess;
    case vexel::PlayerCommandLine::Action::UsageError:
        std::cerr << "vexelplayer: " << commandLine.error << "\n"
                  << "Try 'vexelplayer --help'.\n";
        return vexel::kExitUsage;
    case vexel::PlayerCommandLine::Action::MakeProjector: {
        vexel::HeadlessHost host;
        return vexel::makeProjectorCommand(host, commandLine.projectorMovie, commandLine.projectorOutput,
                                           kOwnExecutable, std::cout, std::cerr);
    }
    case vexel::PlayerCommandLine::Action::InstallDesktopEntry:
        return vexel::installDesktopEntryCommand(kOwnExecutable, std::cout, std::cerr);
    case vexel::PlayerCommandLine::Action::UninstallDesktopEntry:
        return vexel::uninstallDesktopEntryCommand(std::cout, std::cerr);
    case vexel::PlayerCommandLine::Action::Play:
        break;
    }

    std::string displayError;
    std::unique_ptr<vexel::SdlHost> host = vexel::SdlHost::create(displayError);
    if (!host) {
        return runWithoutDisplay(commandLine.movieArgument, commandLine.trace);
    }
    // The application object goes before the host.
    return runInWindow(*host, commandLine.movieArgument, commandLine.trace);
}

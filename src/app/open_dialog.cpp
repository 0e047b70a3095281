// The desktop file chooser run as a separate program, for Open and Create Projector.
#include "app/open_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

// environ is declared here so the spawned chooser inherits the player's whole environment.
extern char** environ;

namespace vexel {
namespace {

// This is the cap on how much of the chooser's stdout is kept, 64 KiB.
constexpr size_t kMaximumOutput = 64 * 1024;

// The first executable regular file named `name` in the colon-separated `searchPath`.
std::string findInPath(const std::string& searchPath, const std::string& name) {
    size_t start = 0;
    // The loop uses <= so that a final empty entry is still visited and then skipped. For example,
    // "/usr/bin:" yields "/usr/bin" and then "". After the last entry, end + 1 exceeds the size
    // and the loop ends.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string folder = searchPath.substr(start, end - start);
        // Empty and relative entries would search the current directory: never for a program
        // the player starts on its own.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            struct stat status {};
            // The candidate must exist, be a regular file, and be executable by this process. A
            // directory or a non-executable file with that name is passed over, and the search
            // goes on to later folders.
            if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return {};
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    // This is a plain substring scan with ASCII case folding. An empty part matches at i = 0, so
    // it always returns true. For example, "ubuntu:GNOME" contains no "kde", while "KDE" and "kde"
    // both match.
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        bool same = true;
        for (size_t j = 0; j < part.size() && same; ++j) {
            same = std::tolower(static_cast<unsigned char>(text[i + j])) == std::tolower(static_cast<unsigned char>(part[j]));
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// An unset variable gives the fallback. A variable that is set but empty returns the empty string,
// not the fallback.
const char* environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

} // namespace

// With PATH unset, only /usr/bin and /bin are searched.
DesktopFileChooser::DesktopFileChooser()
    : DesktopFileChooser(environmentOr("PATH", "/usr/bin:/bin"), environmentOr("XDG_CURRENT_DESKTOP", "")) {}

DesktopFileChooser::DesktopFileChooser(const std::string& searchPath, const std::string& desktop) {
    const std::string zenity = findInPath(searchPath, "zenity");
    const std::string kdialog = findInPath(searchPath, "kdialog");
    const bool kde = containsIgnoringCase(desktop, "KDE");
    // kdialog is chosen on KDE, or whenever zenity is missing; otherwise zenity is used. When
    // neither is found, m_program stays None and isAvailable reports false. For example, with both
    // installed and desktop "GNOME", zenity wins.
    if (!kdialog.empty() && (kde || zenity.empty())) {
        m_program = Program::KDialog;
        m_executable = kdialog;
    } else if (!zenity.empty()) {
        m_program = Program::Zenity;
        m_executable = zenity;
    }
}

// Program::None gives an empty list, which runForPath rejects without spawning anything.
std::vector<std::string> DesktopFileChooser::openArguments(Program program, const std::string& executable) {
    switch (program) {
    case Program::Zenity:
        return {executable, "--file-selection", "--title=Open Movie", "--file-filter=Movies (*.qvj) | *.qvj *.QVJ",
                "--file-filter=All files | *"};
    case Program::KDialog:
        return {executable, "--title", "Open Movie", "--getopenfilename", ".", "*.qvj *.QVJ|Movies (*.qvj)\n*|All files"};
    case Program::None:
        break;
    }
    return {};
}

std::vector<std::string> DesktopFileChooser::saveArguments(Program program, const std::string& executable) {
    switch (program) {
    case Program::Zenity:
        return {executable, "--file-selection", "--save", "--confirm-overwrite", "--title=Create Projector",
                "--filename=projector"};
    case Program::KDialog:
        return {executable, "--title", "Create Projector", "--getsavefilename", "projector", "*|All files"};
    case Program::None:
        break;
    }
    return {};
}

std::optional<std::string> DesktopFileChooser::chooseMovieToOpen() {
    if (m_program == Program::None) {
        return std::nullopt;
    }
    return runForPath(openArguments(m_program, m_executable));
}

std::optional<std::string> DesktopFileChooser::chooseProjectorTarget() {
    if (m_program == Program::None) {
        return std::nullopt;
    }
    return runForPath(saveArguments(m_program, m_executable));
}

std::optional<std::string> DesktopFileChooser::runForPath(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return std::nullopt;
    }
    int pipeEnds[2];
    // Both pipe ends are close-on-exec so they do not leak into other children. The write end
    // still reaches the chooser, because the dup2 onto stdout yields a descriptor without that
    // flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    // The child starts with every signal at its default action and nothing blocked. Signals the
    // player ignores or masks therefore do not carry over into the chooser.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The chooser reads stdin from /dev/null and writes stdout to the pipe. Every descriptor above
    // stderr is closed, and stderr stays shared with the player.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // argv needs mutable char pointers, so the const arguments are copied first. The copies must
    // outlive the posix_spawn call.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must already be a full path, as findInPath
    // produces.
    const int spawned = posix_spawn(&pid, copies[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its write end, or read would never see end of file and would block
    // after the chooser exits.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return std::nullopt;
    }

    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
        // EINTR is retried. Any other error ends reading just like end of file, and the exit
        // status still decides the result.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        // Read to the end so the chooser never blocks on a full pipe, but keep only the start.
        if (output.size() < kMaximumOutput) {
            // For example, with 65,000 bytes already held and a 4,096-byte read, only 536 bytes
            // are appended. Later reads are drained and discarded.
            output.append(buffer, std::min(static_cast<size_t>(count), kMaximumOutput - output.size()));
        }
    }
    close(pipeEnds[0]);
    int status = 0;
    // waitpid is retried on EINTR so the child is always reaped and its status is known.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A cancelled dialog exits nonzero, and a chooser killed by a signal is not WIFEXITED. Both
    // give nullopt.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    // Only the first line is kept, without its newline. For example, "/tmp/a.qvj\n" gives
    // "/tmp/a.qvj". Output that starts with a newline yields an empty path.
    const std::string path = output.substr(0, output.find('\n'));
    if (path.empty()) {
        return std::nullopt;
    }
    return path;
}

} // namespace vexel

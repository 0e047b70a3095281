// Starting "exec" programs: posix_spawn with argv = {path}, never a shell. The ENOEXEC fallback
// to /bin/sh that execvp and system() have is absent from posix_spawn, so a text file without
// an interpreter line fails to start instead of being run as shell commands.
#include "app/exec_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

extern char** environ;

namespace vexel {
namespace {

bool isAllowedCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// Collects the child when it ends, without making the window thread wait.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
public:
    SpawnSetup() {
        m_ok = posix_spawnattr_init(&m_attributes) == 0;
        m_ok = posix_spawn_file_actions_init(&m_actions) == 0 && m_ok;
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child starts clean: every signal at its default (the player ignores SIGPIPE), nothing
    // blocked, stdin from /dev/null, no descriptor of ours above the standard three, and the
    // command folder as its working directory.
    bool prepare(const std::string& folder) {
        if (!m_ok) {
            return false;
        }
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        return posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
               posix_spawnattr_setsigdefault(&m_attributes, &all) == 0 &&
               posix_spawnattr_setsigmask(&m_attributes, &none) == 0 &&
               posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) == 0 &&
               posix_spawn_file_actions_addchdir_np(&m_actions, folder.c_str()) == 0;
    }

    const posix_spawnattr_t* attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

} // namespace

std::string ExecLauncher::folderBesideExecutable(const std::string& executableLink) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink(executableLink.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size() - 1) {
        return {};
    }
    std::string path(buffer.data(), static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos) {
        return {};
    }
    return path.substr(0, slash + 1) + std::string(kFolderName);
}

bool ExecLauncher::isAllowedName(std::string_view name) {
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        if (!isAllowedCharacter(c)) {
            return false;
        }
    }
    return true;
}

ExecResult ExecLauncher::run(std::string_view name) const {
    if (!isAllowedName(name)) {
        return ExecResult::RefusedName;
    }
    if (m_folder.empty()) {
        return ExecResult::NoFolder;
    }
    const std::string path = m_folder + "/" + std::string(name);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return ExecResult::NotFound;
    }
    if (!S_ISREG(status.st_mode) || access(path.c_str(), X_OK) != 0) {
        return ExecResult::NotExecutable;
    }

    SpawnSetup setup;
    if (!setup.prepare(m_folder)) {
        return ExecResult::SpawnFailed;
    }
    std::string argument0 = path;
    char* argv[] = {argument0.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argv, environ) != 0) {
        return ExecResult::SpawnFailed;
    }
    reapInBackground(pid);
    return ExecResult::Started;
}

} // namespace vexel

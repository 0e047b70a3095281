// ExecLauncher: starts the programs that movies ask for through the "exec" host command.
//
// Only a plain file name from the "tkcommand" folder beside the player's executable runs: letters,
// digits, "." and "_", not empty and not starting with "." (so "." and ".." never name a folder).
// The program must be a regular executable file. It starts without a shell and without
// arguments (argv is just its path), in the "tkcommand" folder, with the default signal
// dispositions and no descriptors of ours besides the standard three (stdin reads /dev/null).
// The player does not wait for it; a reaper thread collects it when it ends, so no zombie stays.
#pragma once

#include <string>
#include <string_view>

namespace vexel {

enum class ExecResult {
    Started,
    RefusedName,   // empty, starts with ".", or has a character outside the allowed set
    NoFolder,      // the command folder is unknown
    NotFound,      // no such file
    NotExecutable, // not a regular file, or not executable by us
    SpawnFailed    // the system could not start it (also a file that is not a program)
};

class ExecLauncher {
public:
    static constexpr std::string_view kFolderName = "tkcommand";

    // `commandFolder` is the folder programs are taken from; empty refuses every name.
    explicit ExecLauncher(std::string commandFolder) : m_folder(std::move(commandFolder)) {}

    // The "tkcommand" folder beside the executable named by `executableLink` (resolved through
    // the link, as /proc/self/exe is); empty when it cannot be resolved.
    static std::string folderBesideExecutable(const std::string& executableLink = "/proc/self/exe");

    // True when `name` may name a program: not empty, not starting with ".", only A-Z, a-z,
    // 0-9, "." and "_".
    static bool isAllowedName(std::string_view name);

    const std::string& folder() const { return m_folder; }

    // Starts the program `name` from the folder and returns at once.
    ExecResult run(std::string_view name) const;

private:
    std::string m_folder;
};

} // namespace vexel

// HostCommands: the commands movies send to the standalone player as "TKCommand:" requests
// ("quit", "fullscreen", "allowscale", "exec", "showmenu", "trapallkeys"; names compare
// case-insensitively). Each acts on the window through WindowControls; "exec" starts a program
// through the ExecLauncher. A name outside the table is not handled.
#pragma once

#include <optional>
#include <string_view>

#include "app/exec_launcher.h"
#include "player/window_overlay.h"

namespace vexel {

enum class HostCommand { Quit, FullScreen, AllowScale, Exec, ShowMenu, TrapAllKeys };

// The command a name stands for (case-insensitive), nullopt when none.
std::optional<HostCommand> findHostCommand(std::string_view name);

// The name after a case-insensitive "TKCommand:" prefix; nullopt when the text has no prefix.
std::optional<std::string_view> hostCommandName(std::string_view requestText);

// A host command's argument as a boolean: when the whole text, spaces around it aside, is a
// number, true when that number is neither 0 nor NaN; otherwise true only for "true" and "yes"
// (any case). Everything else, the empty text included, is false.
bool hostBooleanArgument(std::string_view argument);

class HostCommands {
public:
    HostCommands(WindowControls& window, const ExecLauncher& launcher) : m_window(window), m_launcher(launcher) {}

    // Runs the command `name` with its argument. True when the name is one of the table's
    // ("exec" counts as handled even when it refuses the name).
    bool handle(std::string_view name, std::string_view argument);

    // What the last "exec" did (nullopt before the first).
    std::optional<ExecResult> lastExecResult() const { return m_lastExec; }

private:
    WindowControls& m_window;
    const ExecLauncher& m_launcher;
    std::optional<ExecResult> m_lastExec;
};

} // namespace vexel

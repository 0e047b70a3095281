// File choosers for the window's Open and Create Projector commands.
//
// The window system (SDL) has no file dialogs, so the desktop's own chooser runs as a separate
// program: zenity (GNOME and most others) or kdialog (preferred on KDE Plasma). That is the
// dialog a Linux user knows, and it needs no toolkit inside the player. The portal
// (org.freedesktop.portal.FileChooser) would need a D-Bus client and a parent-window handle
// exchange, far more machinery for the same dialog. The chooser is started with posix_spawn
// (no shell; the arguments are fixed texts), its stdout is read through a pipe, and the player
// waits for it like a modal dialog.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexel {

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Whether a chooser exists at all; without one the window tells the user so.
    virtual bool isAvailable() const = 0;
    // The movie file the user chose to open; nullopt when cancelled or no chooser runs.
    virtual std::optional<std::string> chooseMovieToOpen() = 0;
    // The projector file to write (the chooser asks before overwriting); nullopt when cancelled.
    virtual std::optional<std::string> chooseProjectorTarget() = 0;
};

class DesktopFileChooser final : public FileChooser {
public:
    enum class Program { None, Zenity, KDialog };

    // Looks for the programs in $PATH; `desktop` is $XDG_CURRENT_DESKTOP (KDE prefers kdialog).
    DesktopFileChooser();
    DesktopFileChooser(const std::string& searchPath, const std::string& desktop);

    Program program() const { return m_program; }
    bool isAvailable() const override { return m_program != Program::None; }
    std::optional<std::string> chooseMovieToOpen() override;
    std::optional<std::string> chooseProjectorTarget() override;

    // The argument lists (argv[0] included) each chooser gets.
    static std::vector<std::string> openArguments(Program program, const std::string& executable);
    static std::vector<std::string> saveArguments(Program program, const std::string& executable);

    // Runs `arguments` (argv[0] is the program's path) without a shell and returns its output's
    // first line when it ends with status 0; nullopt otherwise. At most 64 KiB is read.
    static std::optional<std::string> runForPath(const std::vector<std::string>& arguments);

private:
    Program m_program = Program::None;
    std::string m_executable;
};

} // namespace vexel

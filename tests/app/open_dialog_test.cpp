// The desktop file chooser: which program is picked, and how its answer is read (first line on
// success, nothing when cancelled), with stand-in programs in a temporary folder.
#include "app/open_dialog.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/test_files.h"

namespace vexel {
namespace {

using testing::TempDir;

// Writes a shell script with a shebang and the given body, then sets mode 0755 so a search of the
// path folders treats it as a runnable program.
void writeScript(const std::string& path, const std::string& body) {
    {
        // The inner scope closes the stream, which flushes the script to disk before chmod runs
        // and before any test executes it.
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body;
    }
    chmod(path.c_str(), 0755);
}

// Each case pairs a search path and a desktop name with the program that should be picked. When
// both programs are present, the desktop name decides. A lone program is taken whatever the
// desktop. A folder holding nothing runnable gives None.
TEST(DesktopFileChooser, PicksTheDesktopsProgram) {
    TempDir both;
    writeScript(both.file("zenity"), "exit 0\n");
    writeScript(both.file("kdialog"), "exit 0\n");
    TempDir onlyKde;
    writeScript(onlyKde.file("kdialog"), "exit 0\n");
    // This folder gets an empty zenity written through ofstream and never chmod-ed, so it has no
    // execute bit and must not count as found.
    TempDir notExecutable;
    {
        std::ofstream out(notExecutable.file("zenity"));
    }
    struct Case {
        std::string path;
        std::string desktop;
        DesktopFileChooser::Program expected;
    };
    const Case cases[] = {
        {both.path(), "GNOME", DesktopFileChooser::Program::Zenity},
        {both.path(), "KDE", DesktopFileChooser::Program::KDialog},
        {both.path(), "ubuntu:GNOME", DesktopFileChooser::Program::Zenity},
        {onlyKde.path(), "GNOME", DesktopFileChooser::Program::KDialog},
        {notExecutable.path(), "GNOME", DesktopFileChooser::Program::None},
        {"", "GNOME", DesktopFileChooser::Program::None},
        // Relative entries would search the current directory: ignored.
        {".:relative", "GNOME", DesktopFileChooser::Program::None},
        {"/nonexistent:" + both.path(), "", DesktopFileChooser::Program::Zenity},
    };
    // A new chooser is built for every case, so no result carries over between search paths.
    for (const Case& c : cases) {
        DesktopFileChooser chooser(c.path, c.desktop);
        EXPECT_EQ(chooser.program(), c.expected) << c.path << " " << c.desktop;
        // isAvailable is expected to be true exactly when a program other than None was picked.
        EXPECT_EQ(chooser.isAvailable(), c.expected != DesktopFileChooser::Program::None);
    }
}

// The script's first output line is a fixed path containing a space, a semicolon and "$(x)". The
// expected value shows that line comes back as printed, neither split nor expanded, and without
// its newline.
TEST(DesktopFileChooser, ReadsTheChosenPath) {
    TempDir dir;
    // The stand-in answers with its first argument's value, to show arguments arrive untouched.
    writeScript(dir.file("zenity"), "printf '%s\\n' \"/movies/a b;\\$(x).qvj\" \"$1\"\n");
    // With an empty desktop name and only zenity in the folder, Zenity is picked. The assertion
    // guards this before the dialog runs.
    DesktopFileChooser chooser(dir.path(), "");
    ASSERT_EQ(chooser.program(), DesktopFileChooser::Program::Zenity);
    EXPECT_EQ(chooser.chooseMovieToOpen(), std::optional<std::string>("/movies/a b;$(x).qvj"));
    // runForPath takes the whole argument vector, with the program path first. Called directly
    // with an extra "--x" argument, it returns the same first line.
    EXPECT_EQ(DesktopFileChooser::runForPath({dir.file("zenity"), "--x"}), std::optional<std::string>("/movies/a b;$(x).qvj"));
}

TEST(DesktopFileChooser, CancelFailureAndEmptyAnswersGiveNothing) {
    TempDir dir;
    writeScript(dir.file("cancel"), "echo /ignored\nexit 1\n");
    writeScript(dir.file("empty"), "exit 0\n");
    writeScript(dir.file("crash"), "kill -9 $$\n");
    // Far more output than is kept: read to the end without blocking, first line kept.
    writeScript(dir.file("chatty"), "echo /first\nhead -c 300000 /dev/zero | tr '\\\\0' x\nexit 0\n");
    EXPECT_FALSE(DesktopFileChooser::runForPath({dir.file("cancel")}).has_value());
    EXPECT_FALSE(DesktopFileChooser::runForPath({dir.file("empty")}).has_value());
    EXPECT_FALSE(DesktopFileChooser::runForPath({dir.file("crash")}).has_value());
    EXPECT_FALSE(DesktopFileChooser::runForPath({dir.file("missing")}).has_value());
    EXPECT_FALSE(DesktopFileChooser::runForPath({}).has_value());
    // Only "/first" comes back, without its newline, even though roughly 300000 more bytes follow
    // it.
    EXPECT_EQ(DesktopFileChooser::runForPath({dir.file("chatty")}), std::optional<std::string>("/first"));
}

// openArguments and saveArguments build a vector that starts with the given program path. The
// checks pin the first two zenity open entries and only require each save flag to appear
// somewhere.
TEST(DesktopFileChooser, ArgumentsOfEachProgram) {
    const auto zenityOpen = DesktopFileChooser::openArguments(DesktopFileChooser::Program::Zenity, "/usr/bin/zenity");
    ASSERT_FALSE(zenityOpen.empty());
    EXPECT_EQ(zenityOpen[0], "/usr/bin/zenity");
    EXPECT_EQ(zenityOpen[1], "--file-selection");
    const auto kdialogSave = DesktopFileChooser::saveArguments(DesktopFileChooser::Program::KDialog, "/usr/bin/kdialog");
    ASSERT_FALSE(kdialogSave.empty());
    EXPECT_NE(std::find(kdialogSave.begin(), kdialogSave.end(), "--getsavefilename"), kdialogSave.end());
    const auto zenitySave = DesktopFileChooser::saveArguments(DesktopFileChooser::Program::Zenity, "/usr/bin/zenity");
    EXPECT_NE(std::find(zenitySave.begin(), zenitySave.end(), "--save"), zenitySave.end());
    // Program::None gives an empty vector, which runForPath treats as no answer, as the
    // empty-vector case above shows.
    EXPECT_TRUE(DesktopFileChooser::openArguments(DesktopFileChooser::Program::None, "x").empty());
    // No chooser: nothing runs and nothing comes back.
    DesktopFileChooser none("", "");
    EXPECT_FALSE(none.chooseMovieToOpen().has_value());
    EXPECT_FALSE(none.chooseProjectorTarget().has_value());
}

} // namespace
} // namespace vexel

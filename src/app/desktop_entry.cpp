// DesktopEntry: the desktop entry and MIME package of vexelplayer, their installation and removal.
#include "app/desktop_entry.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "app/atomic_file.h"
#include "app/exit_codes.h"
#include "app/xdg_paths.h"

// Passed to posix_spawnp, so the tools inherit this process's environment.
extern char** environ;

namespace vexel {

namespace {

constexpr const char* kMimeDatabaseTool = "update-mime-database";
constexpr const char* kDesktopDatabaseTool = "update-desktop-database";
// rw-r--r--: the owner writes, others read.
constexpr unsigned kSharedFileMode = 0644;

// Characters that make the desktop-entry rules demand a quoted argument.
constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";
// Characters escaped with a backslash inside a quoted argument.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// True for well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte's top bits give the sequence length. Continuation bytes (0x80–0xBF) and
        // 0xF8 and above as a lead give 0, which is rejected.
        size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        // Masks the lead's payload bits: 0x7F >> 2 is 0x1F for two bytes, 0x0F for three and 0x07
        // for four.
        uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // The smallest value each length may encode. For example, C0 80 decodes to 0, which is
        // below 0x80 and is rejected as overlong.
        const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < minimum[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The escapes of string values in desktop files, applied last.
std::string escapeStringValue(std::string_view text) {
    std::string result;
    for (char c : text) {
        switch (c) {
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\r':
            result += "\\r";
            break;
        default:
            result += c;
        }
    }
    return result;
}

bool writeTextFile(const std::string& path, const std::string& text, std::ostream& err) {
    AtomicFile file(path, kSharedFileMode);
    // The write result is not checked here. A failed write makes commit() return false, so the
    // error is reported once, with the first errno.
    file.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!file.commit()) {
        err << "vexelplayer: cannot write " << path << ": " << std::strerror(file.error()) << "\n";
        return false;
    }
    return true;
}

// Unlike the other folderOf, a path with no slash, or with only a leading slash, gives "/".
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Brings the desktop's caches up to date with the files; only where the folders exist.
void refreshDatabases(const DesktopEntryPaths& paths, ToolRunner& tools, std::ostream& out,
                      std::ostream& err) {
    // Each tool is paired with the folder it rebuilds and takes as its argument.
    const std::pair<const char*, const std::string*> updates[] = {
        {kMimeDatabaseTool, &paths.mimeFolder},
        {kDesktopDatabaseTool, &paths.applicationsFolder},
    };
    for (const auto& [tool, folder] : updates) {
        // A folder that does not exist is skipped, for example after an uninstall from a data home
        // never installed to.
        if (!isFolder(*folder)) {
            continue;
        }
        // A missing tool goes to `out` as a note and a failed run goes to `err`. Neither changes
        // what install or uninstall returns.
        switch (tools.run({tool, *folder})) {
        case ToolRunner::Outcome::Succeeded:
            break;
        case ToolRunner::Outcome::NotInstalled:
            out << "vexelplayer: " << tool << " is not installed; " << *folder << " was not refreshed\n";
            break;
        case ToolRunner::Outcome::Failed:
            err << "vexelplayer: " << tool << " " << *folder << " failed\n";
            break;
        }
    }
}

// The file behind a link such as /proc/self/exe, or nullopt.
std::optional<std::string> linkTarget(const std::string& link) {
    // readlink neither NUL-terminates nor reports truncation. A result that fills the buffer may
    // be cut off, so the buffer doubles from 256 bytes up to 64 KiB.
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
        if (buffer.size() >= (1u << 16)) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

// Example: "/home/u/.local/share" gives ".../applications/vexelplayer.desktop" and
// ".../mime/packages/vexelplayer.xml".
DesktopEntryPaths desktopEntryPathsIn(const std::string& dataHome) {
    DesktopEntryPaths paths;
    paths.applicationsFolder = dataHome + "/applications";
    paths.mimeFolder = dataHome + "/mime";
    paths.desktopFile = paths.applicationsFolder + "/vexelplayer.desktop";
    paths.mimePackageFile = paths.mimeFolder + "/packages/vexelplayer.xml";
    return paths;
}

std::optional<DesktopEntryPaths> defaultDesktopEntryPaths() {
    // The player's data folder sits directly in the data home.
    std::optional<std::string> playerData = vexelFolder(XdgFolder::Data);
    if (!playerData) {
        return std::nullopt;
    }
    return desktopEntryPathsIn(folderOf(*playerData));
}

std::optional<std::string> quoteExecArgument(std::string_view argument) {
    // An empty path or invalid UTF-8 cannot be written into the entry.
    if (argument.empty() || !isUtf8(argument)) {
        return std::nullopt;
    }
    for (char c : argument) {
        const auto byte = static_cast<uint8_t>(c);
        // Control bytes other than tab, newline and carriage return are rejected. Those three
        // survive, and escapeStringValue writes them as \t, \n and \r.
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
            return std::nullopt;
        }
    }
    // Quotes are added only when a reserved character appears, e.g. "/opt/my app/vexelplayer" gets
    // quotes for its space.
    const bool quoted = argument.find_first_of(kReservedCharacters) != std::string_view::npos;
    std::string result;
    if (quoted) {
        result += '"';
    }
    for (char c : argument) {
        // Example: /x"y is quoted because of '"', becomes "/x\"y" here, and escapeStringValue then
        // doubles the backslash to give "/x\\\"y".
        if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos) {
            result += '\\';
        }
        // A single '%' would start a field code.
        if (c == '%') {
            result += '%';
        }
        result += c;
    }
    if (quoted) {
        result += '"';
    }
    // The string-value escapes come last, so backslashes added by quoting are escaped as well.
    return escapeStringValue(result);
}

std::optional<std::string> desktopEntryText(std::string_view executablePath) {
    std::optional<std::string> program = quoteExecArgument(executablePath);
    if (!program) {
        return std::nullopt;
    }
    // GLib checks that the program exists before it expands "%%" back to "%", so it rejects an
    // entry whose program path holds a '%'. Started through env, the path is an argument, which
    // every launcher expands as the desktop-entry rules say. env would take a path holding '='
    // for a variable, so such a path keeps the plain form, right by the rules if not for GLib.
    if (executablePath.find('%') != std::string_view::npos &&
        executablePath.find('=') == std::string_view::npos) {
        program = "env " + *program;
    }
    // " %f" makes launchers pass one local file. The MimeType list ends with ';'.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.5\n"
           "Name=Vexel Player\n"
           "GenericName=Movie Player\n"
           "Comment=Play QVJ vector-animation movies\n"
           "Exec=" +
           *program +
           " %f\n"
           "Terminal=false\n"
           "MimeType=" +
           std::string(kMovieMimeType) +
           ";\n"
           "Categories=AudioVideo;Player;\n";
}

std::string mimePackageText() {
    // Files are recognized by the .qvj extension or by either of two signatures at offset 0.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\"" +
           std::string(kMovieMimeType) +
           "\">\n"
           "    <comment>QVJ movie</comment>\n"
           "    <glob pattern=\"*.qvj\"/>\n"
           "    <magic priority=\"50\">\n"
           "      <match type=\"string\" offset=\"0\" value=\"JVQ\"/>\n"
           "      <match type=\"string\" offset=\"0\" value=\"ZVQ\"/>\n"
           "    </magic>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// argv points into `arguments`, which must outlive the call. posix_spawnp looks the tool up on
// PATH.
ToolRunner::Outcome SpawnToolRunner::run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return Outcome::Failed;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    // ENOENT from spawning is reported as a tool that is not installed rather than a failure.
    if (error == ENOENT) {
        return Outcome::NotInstalled;
    }
    if (error != 0) {
        return Outcome::Failed;
    }
    int status = 0;
    // Waits for the child to finish, retrying when a signal interrupts waitpid.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return Outcome::Failed;
        }
    }
    // Only a normal exit with status 0 succeeds; a child killed by a signal counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Succeeded : Outcome::Failed;
}

bool installDesktopEntry(const DesktopEntryPaths& paths, std::string_view executablePath, ToolRunner& tools,
                         std::ostream& out, std::ostream& err) {
    // The entry is built before anything touches the disk, so an unusable path leaves no files.
    std::optional<std::string> entry = desktopEntryText(executablePath);
    if (!entry) {
        err << "vexelplayer: the path " << executablePath << " cannot be written into a desktop entry\n";
        return false;
    }
    for (const std::string* file : {&paths.desktopFile, &paths.mimePackageFile}) {
        if (!createFolders(folderOf(*file))) {
            err << "vexelplayer: cannot create the folder of " << *file << "\n";
            return false;
        }
    }
    // The MIME package is written first. If it fails, the desktop file is not written; if the
    // desktop file fails, the package stays.
    if (!writeTextFile(paths.mimePackageFile, mimePackageText(), err) ||
        !writeTextFile(paths.desktopFile, *entry, err)) {
        return false;
    }
    out << "vexelplayer: wrote " << paths.desktopFile << "\n"
        << "vexelplayer: wrote " << paths.mimePackageFile << "\n";
    // Runs only after both files are written. Its outcome does not change the true result.
    refreshDatabases(paths, tools, out, err);
    return true;
}

bool uninstallDesktopEntry(const DesktopEntryPaths& paths, ToolRunner& tools, std::ostream& out,
                           std::ostream& err) {
    bool removedAll = true;
    // Both files are tried even when the first cannot be removed. A file that is already missing
    // does not count as a failure.
    for (const std::string* file : {&paths.desktopFile, &paths.mimePackageFile}) {
        if (unlink(file->c_str()) == 0) {
            out << "vexelplayer: removed " << *file << "\n";
        } else if (errno == ENOENT) {
            out << "vexelplayer: " << *file << " was not installed\n";
        } else {
            err << "vexelplayer: cannot remove " << *file << ": " << std::strerror(errno) << "\n";
            removedAll = false;
        }
    }
    // The caches are refreshed even when a removal failed.
    refreshDatabases(paths, tools, out, err);
    return removedAll;
}

int installDesktopEntryCommand(const std::string& ownExecutableLink, std::ostream& out, std::ostream& err) {
    std::optional<DesktopEntryPaths> paths = defaultDesktopEntryPaths();
    if (!paths) {
        err << "vexelplayer: neither XDG_DATA_HOME nor HOME is set\n";
        return kExitStartupFailure;
    }
    // The link is resolved to learn the running program's path, e.g. a link such as
    // /proc/self/exe.
    std::optional<std::string> executable = linkTarget(ownExecutableLink);
    struct stat status {};
    // The entry needs the absolute path of an existing regular file.
    if (!executable || executable->empty() || executable->front() != '/' ||
        stat(executable->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        // Also the case when the running program was deleted or replaced since it started.
        err << "vexelplayer: cannot find the path of this program\n";
        return kExitStartupFailure;
    }
    SpawnToolRunner tools;
    return installDesktopEntry(*paths, *executable, tools, out, err) ? kExitSuccess : kExitStartupFailure;
}

int uninstallDesktopEntryCommand(std::ostream& out, std::ostream& err) {
    std::optional<DesktopEntryPaths> paths = defaultDesktopEntryPaths();
    if (!paths) {
        err << "vexelplayer: neither XDG_DATA_HOME nor HOME is set\n";
        return kExitStartupFailure;
    }
    SpawnToolRunner tools;
    return uninstallDesktopEntry(*paths, tools, out, err) ? kExitSuccess : kExitStartupFailure;
}

} // namespace vexel

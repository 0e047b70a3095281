// UserSettings: reading the settings file and putting it into effect.
#include "app/user_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/xdg_paths.h"
#include "movie/movie_url.h"
#include "base/text.h"

namespace vexel {

namespace {

// The key is matched case-insensitively, so "Legacy-Code-Page" counts too.
constexpr std::string_view kLegacyCodePageKey = "legacy-code-page";
// A settings file is a few lines; anything bigger is not ours.
constexpr size_t kMaxFileBytes = 64 * 1024;

// '\n' is missing on purpose because lines are split on it first. '\r' is included so that CRLF
// files parse.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

LoadedSettings unreadable(std::string reason) {
    LoadedSettings result;
    result.problems.push_back({0, std::move(reason)});
    return result;
}

} // namespace

LoadedSettings parseUserSettings(std::string_view text) {
    LoadedSettings result;
    // Editors on some systems start UTF-8 files with a byte-order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    // The count includes blank and comment lines, so reported numbers match what an editor shows.
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // A last line without '\n' is still parsed, and a trailing '\n' adds no extra empty line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Only the first '=' splits, so "key = a=b" gives the value "a=b".
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            result.problems.push_back({lineNumber, "not a \"key = value\" line"});
            continue;
        }
        std::string_view key = trim(line.substr(0, equals));
        std::string_view value = trim(line.substr(equals + 1));
        if (key.empty()) {
            result.problems.push_back({lineNumber, "no key before \"=\""});
            continue;
        }
        if (equalsIgnoringAsciiCase(key, kLegacyCodePageKey)) {
            if (value.empty()) {
                result.problems.push_back(
                    {lineNumber, std::string(kLegacyCodePageKey) + " needs a code page name"});
                continue;
            }
            // A later line overwrites this value. Whether the name is usable is checked only in
            // applyUserSettings.
            result.settings.legacyCodePage = value;
        }
        // Other keys belong to newer players.
    }
    return result;
}

std::optional<std::string> defaultUserSettingsFile() {
    std::optional<std::string> folder = vexelFolder(XdgFolder::Config);
    if (!folder) {
        return std::nullopt;
    }
    // The path is returned whether or not the file exists.
    return *folder + "/settings";
}

LoadedSettings loadUserSettings(const std::string& file) {
    // Non-blocking, so that a FIFO put in its place cannot hang start-up.
    int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        // A missing file, or a path component that is not a directory, means defaults with no
        // problem.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        return unreadable(std::string("cannot be read: ") + std::strerror(errno));
    }
    struct stat status {};
    // fstat examines the descriptor already open, so the file checked is the file read.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return unreadable("not a regular file");
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            int error = errno;
            close(descriptor);
            return unreadable(std::string("cannot be read: ") + std::strerror(error));
        }
        if (count == 0) {
            break;
        }
        // The check runs before appending, so a file of exactly 65536 bytes is accepted and one
        // byte more is refused.
        if (text.size() + static_cast<size_t>(count) > kMaxFileBytes) {
            close(descriptor);
            return unreadable("larger than " + std::to_string(kMaxFileBytes) + " bytes");
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    close(descriptor);
    return parseUserSettings(text);
}

void applyUserSettings(const LoadedSettings& loaded, std::string_view file, std::ostream& warnings) {
    for (const SettingsProblem& problem : loaded.problems) {
        warnings << "vexelplayer: " << file;
        if (problem.line > 0) {
            warnings << ":" << problem.line;
        }
        warnings << ": " << problem.reason << "; ignored\n";
    }
    const std::string& codePage = loaded.settings.legacyCodePage;
    // This runs even with no settings line, so the default code page is also put into effect and
    // checked.
    if (!setLegacyCodePage(codePage)) {
        warnings << "vexelplayer: " << file << ": legacy code page \"" << codePage
                 << "\" is unknown to iconv or not a superset of ASCII; using " << kDefaultLegacyCodePage
                 << "\n";
    }
}

} // namespace vexel

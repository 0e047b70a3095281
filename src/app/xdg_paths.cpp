// XDG base-directory lookup and folder creation.
#include "app/xdg_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace vexel {

namespace {

// The XDG base-directory rules say relative values are to be ignored.
std::optional<std::string> absoluteVariable(const char* name) {
    // A value must start with '/' to count, so relative values are ignored; an empty value fails
    // the same test because its first char is the terminator.
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace

std::optional<std::string> vexelFolder(XdgFolder folder) {
    // Config is the default; the switch only overrides the pair for Data and State. With
    // XDG_STATE_HOME unset and HOME=/home/u, State gives /home/u/.local/state/vexelplayer.
    const char* variable = "XDG_CONFIG_HOME";
    const char* fallback = "/.config";
    switch (folder) {
    case XdgFolder::Config:
        break;
    case XdgFolder::Data:
        variable = "XDG_DATA_HOME";
        fallback = "/.local/share";
        break;
    case XdgFolder::State:
        variable = "XDG_STATE_HOME";
        fallback = "/.local/state";
        break;
    }
    std::optional<std::string> base = absoluteVariable(variable);
    if (!base) {
        std::optional<std::string> home = absoluteVariable("HOME");
        if (!home) {
            return std::nullopt;
        }
        base = *home + fallback;
    }
    return *base + "/vexelplayer";
}

bool createFolders(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    // The search starts at index 1 so a leading '/' yields no empty prefix; for "/a/b" the
    // prefixes are "/a", then "/a/b" once find returns npos and substr takes the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    // mkdir also reports EEXIST when a plain file has the name, so stat confirms the final path is
    // a directory.
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace vexel

// UserSettings: the per-user settings of vexelplayer, read at start-up from
// $XDG_CONFIG_HOME/vexelplayer/settings.
//
// The file holds "key = value" lines. Spaces around keys and values do not count, keys compare
// case-insensitively, a line whose first visible character is "#" is a comment, and the last
// line for a key wins. Unknown keys are ignored so that older players read newer files; lines
// that are not settings at all are reported. A missing file means the defaults.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vexel {

struct UserSettings {
    // The code page of text in movies before version 6 and of their URLs (an iconv name).
    std::string legacyCodePage = "windows-1252";
};

// Lines that were neither settings, comments nor blank, as "line N: why".
struct SettingsProblem {
    int line = 0;
    std::string reason;
};

struct LoadedSettings {
    UserSettings settings;
    std::vector<SettingsProblem> problems;
};

LoadedSettings parseUserSettings(std::string_view text);

// The settings file, or nullopt when no folder for it can be found.
std::optional<std::string> defaultUserSettingsFile();

// An absent file gives the defaults without problems; an unreadable or oversized one gives the
// defaults and one problem at line 0.
LoadedSettings loadUserSettings(const std::string& file);

// Puts the settings into effect for the process (the legacy code page) and writes one line on
// `warnings` for each problem and for a code page that cannot be used.
void applyUserSettings(const LoadedSettings& loaded, std::string_view file, std::ostream& warnings);

} // namespace vexel

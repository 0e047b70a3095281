// XdgPaths: the per-user folders of the player, after the XDG base-directory rules.
// Settings live under $XDG_CONFIG_HOME/vexelplayer, user data under $XDG_DATA_HOME/vexelplayer,
// state under $XDG_STATE_HOME/vexelplayer; each falls back below $HOME when unset or relative.
#pragma once

#include <optional>
#include <string>

namespace vexel {

enum class XdgFolder { Config, Data, State };

// The player's folder of that kind, or nullopt when neither the variable nor $HOME is usable.
// Nothing is created.
std::optional<std::string> vexelFolder(XdgFolder folder);

// Creates the folder and its missing parents with mode 0700; true when it exists afterwards.
bool createFolders(const std::string& path);

} // namespace vexel

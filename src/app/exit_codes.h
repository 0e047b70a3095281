// Exit codes of vexelplayer and vexel-render.
#pragma once

namespace vexel {

constexpr int kExitSuccess = 0;
// Start-up failed: the movie named could not be opened or loaded, or a projector could not be written.
constexpr int kExitStartupFailure = 1;
// The command line was wrong.
constexpr int kExitUsage = 2;
// Malformed movie data forced the player to quit. Distinct from a normal quit so scripts can tell.
constexpr int kExitFatalData = 3;
// vexelplayer found no display to open its window on.
constexpr int kExitNoDisplay = 4;

} // namespace vexel

// Command-line options of vexel-render, the headless tool that inspects and renders movies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexel {

struct RenderOptions {
    enum class Action { Info, DumpDisplayList, RenderFrames, Trace, Help, UsageError };
    // More frames than this are refused: a dump of every frame of a long movie is never useful
    // and the loop must stay bounded.
    static constexpr int64_t kMaxFrames = 1000000;

    Action action = Action::UsageError;
    std::string movie;
    // Frames to report, 1-based and inclusive; the player always runs from frame 1.
    int64_t firstFrame = 1;
    int64_t lastFrame = 1;
    // RenderFrames: the PNG path, "%d" standing for the frame number, and the stage quality
    // ("low", "medium", "high" or "best").
    std::string output;
    std::string quality = "high";
    // Print trace output of scripts (Trace alone, or with DumpDisplayList or RenderFrames).
    bool trace = false;
    // A run-time limit for scripts instead of the movie's, in wall-clock milliseconds (0: the
    // movie's). Stuck scripts are stopped without asking.
    uint32_t scriptTimeoutMilliseconds = 0;
    // --gc-stress: the script heap collects at every allocation and checks itself.
    bool gcStress = false;
    // --events: a file of timed input to replay (docs/events.md); empty for none.
    std::string events;
    std::string error; // UsageError: what was wrong
};

// Parses argv[1..]. Options that later versions will provide are recognised and refused as not
// yet available, so that scripts written for them fail clearly instead of doing something else.
RenderOptions parseRenderOptions(const std::vector<std::string>& arguments);

std::string renderUsage(std::string_view programName);

} // namespace vexel

// ScriptEngine: the seam between the player and a script engine. The player owns what the
// engines share (the collector, the interval timers, the clock, the trace sink, the URL
// requests and host commands) and hands it to each engine as EngineServices; an engine hands the
// player its queues, its state and its side of input dispatch through ScriptEngine.
//
// An engine lives in its own folder (src/actions/ for the action interpreter) and below the
// player; its adapter in src/player/ implements ScriptEngine. Each engine keeps its object for
// an instance in the instance's slot of its ScriptKind.
#pragma once

#include <cstdint>
#include <string_view>

#include "display/script_kind.h"
#include "display/timeline_hooks.h"

namespace vexel {

class Clock;
class Collector;
class DisplayList;
class InputScripts;
class Instance;
class Movie;
namespace script {
class TimerService;
struct UrlRequest;
} // namespace script

// What the player shares with every engine, and what an engine passes up to it.
class EngineServices {
public:
    virtual ~EngineServices() = default;

    // The collected heap of both engines' objects.
    virtual Collector& collector() = 0;
    // The interval timers of both engines, polled by the player's tick.
    virtual script::TimerService& timers() = 0;
    // The root movie's version (the player's default before a root is known).
    virtual int32_t rootVersion() const = 0;
    // The stage's display list (level paths search it).
    virtual DisplayList& stageDisplayList() = 0;
    // A traced line (UTF-8, without its line end).
    virtual void trace(std::string_view line) = 0;
    // Milliseconds of the clock that measures the scripts' run-time limit (any origin), and
    // milliseconds since the player was created.
    virtual double scriptClockMilliseconds() = 0;
    virtual double playerMilliseconds() = 0;
    // The limit that the player imposes whatever the movie says, or 0 for the movie's own.
    virtual uint32_t scriptTimeoutOverride() = 0;
    // Scripts ran past the limit: true stops every script, false lets them go on.
    virtual bool askStopScripts(uint32_t elapsedMilliseconds) = 0;
    // A URL request: host commands are carried out after the run that sent them; other
    // requests wait for a loader.
    virtual void urlRequest(script::UrlRequest request) = 0;
};

// One script engine, as the player drives it. Its ScriptHooks side takes what the display
// layer queues for the timelines of its movies.
class ScriptEngine : public ScriptHooks {
public:
    ~ScriptEngine() override = default;

    virtual ScriptKind kind() const = 0;
    // The root movie entered its first frame: the engine takes the movie's limits and version
    // and runs what the frame queued, before the frame is shown.
    virtual void startRoot(Movie& root) = 0;
    // A level's main timeline appeared on the stage (the root, or a movie loaded into a level).
    virtual void levelShown(Instance& levelClip) = 0;
    // Runs the queued lists and what they queue, to the end. Requests of a run wait for the
    // player's next step.
    virtual void runQueues() = 0;
    // Whether a run of this engine is under way (input is not dispatched then).
    virtual bool isRunning() const = 0;
    // Malformed script data was met: the player quits at its next entry.
    virtual bool fatalScriptError() const = 0;
    // Forgets what it holds of the movies that went (the player reset its stage).
    virtual void reset() = 0;
    // What input dispatch reads of and calls in this engine's scripts.
    virtual InputScripts& inputScripts() = 0;
};

} // namespace vexel

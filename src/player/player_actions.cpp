// The player's side of the action interpreter: the engine's creation, the queues' phase of the
// tick, trace output, the script clock and the timeout question, the calendar clock, the interval
// timers, and URL requests (function calls among them run after the pass that made them).
#include "player/player_actions.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include "actions/action_scheduler.h"
#include "actions/clip_object.h"
#include "actions/interpreter.h"
#include "actions/script_runtime.h"
#include "base/text.h"
#include "display/instance.h"
#include "display/timeline.h"
#include "gc/gc.h"
#include "player/player.h"

namespace vexel {

namespace {

// Action, and any value outside the listed cases, map to the Action queue.
actions::ScheduledQueue scheduledQueue(ActionQueue queue) {
    switch (queue) {
    case ActionQueue::Init:
        return actions::ScheduledQueue::Init;
    case ActionQueue::SecondAction:
        return actions::ScheduledQueue::SecondAction;
    case ActionQueue::Action:
        break;
    }
    return actions::ScheduledQueue::Action;
}

// The bit number of a one-bit clip event mask, or -1.
int32_t eventCode(uint32_t event) { return std::has_single_bit(event) ? std::countr_zero(event) : -1; }

} // namespace

// A list of code carries handler index -1 and no name; it runs under the version of its timeline's
// movie.
void queuePlayerActions(actions::ActionScheduler& scheduler, Timeline& timeline, std::span<const uint8_t> code,
                        ActionQueue queue) {
    scheduler.queue(scheduledQueue(queue), actions::QueuedList{code, &timeline, -1, {}}, timeline.movie().version());
}

// Init actions always go to the Init queue, tagged with the sprite they belong to.
void queuePlayerInitActions(actions::ActionScheduler& scheduler, Timeline& timeline, uint16_t spriteId,
                            std::span<const uint8_t> code) {
    scheduler.queue(actions::ScheduledQueue::Init, actions::QueuedList{code, &timeline, -1, {}},
                    timeline.movie().version(), spriteId);
}

void queuePlayerHandlerCall(actions::ActionScheduler& scheduler, Timeline& timeline, uint32_t event,
                            std::string_view handlerName, ActionQueue queue) {
    // A handler call carries no code. Event 0x8 gives bit 3, while a mask with zero or several
    // bits gives -1, which is clamped to 0.
    scheduler.queue(scheduledQueue(queue),
                    actions::QueuedList{{}, &timeline, std::max(eventCode(event), 0), std::string(handlerName)},
                    timeline.movie().version());
}

void forgetPlayerTimeline(actions::Interpreter& interpreter, Timeline& timeline) { interpreter.forgetTimeline(timeline); }

void makePlayerClipObject(actions::ScriptRuntime& runtime, Instance& instance) {
    // Only instances with a timeline get a clip object.
    if (instance.timeline() != nullptr) {
        actions::clipObjectFor(runtime, instance);
    }
}

Player::ScriptHost::ScriptHost(Player& player)
    : m_player(player), m_timers([&player] { return player.m_host.clock().nowMilliseconds(); }) {}

void Player::ScriptHost::trace(std::string_view text) {
    if (m_player.m_traceSink) {
        m_player.m_traceSink(text);
    }
}

// The override set by setScriptClock wins, else the host's clock.
double Player::ScriptHost::scriptClockMilliseconds() {
    return m_player.m_scriptClock ? m_player.m_scriptClock() : m_player.m_host.clock().nowMilliseconds();
}

double Player::ScriptHost::playerMilliseconds() { return m_player.m_host.clock().nowMilliseconds() - m_createdAt; }

// Under the Stop policy, scripts stop without asking. Otherwise the host is asked whether to
// continue, and the answer is inverted; seconds are truncated, so 15500 ms reads "15 seconds".
bool Player::ScriptHost::askStopScripts(uint32_t elapsedMilliseconds) {
    if (m_player.m_stuckScriptPolicy == StuckScriptPolicy::Stop) {
        return true;
    }
    // Our own wording: the question is whether to stop the scripts.
    const std::string message = "A script in this movie has been running for " +
                                std::to_string(elapsedMilliseconds / 1000) +
                                " seconds and may make the player stop responding. Stop the script?";
    return !m_player.m_host.askContinueScript(message);
}

uint32_t Player::ScriptHost::scriptTimeoutOverride() { return m_player.m_scriptTimeoutOverride; }

// Each request takes one of three routes: host commands wait for performHostCommands (extra ones
// beyond the cap are dropped), function calls run after the pass, and the rest are only recorded.
void Player::ScriptHost::urlRequest(const actions::UrlRequest& request) {
    if (startsWithIgnoringAsciiCase(request.url, "TKCommand:")) {
        if (m_hostCommands.size() < kMaxPendingCommands) {
            m_hostCommands.emplace_back(request.url, request.target);
        }
        return;
    }
    if (AsFunctionCalls::matches(request.url)) {
        m_player.m_asFunctionCalls.add(request);
        return;
    }
    // No loader for script requests yet: they are recorded, at most a bounded number.
    if (m_player.m_urlRequests.size() < 1024) {
        m_player.m_urlRequests.push_back(request);
    }
}

double Player::ScriptHost::currentTimeMilliseconds() {
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// tm_gmtoff is the zone's offset east of UTC in seconds, so a zone two hours ahead gives 7200000.
double Player::ScriptHost::localTimeOffsetMilliseconds(double utcMilliseconds) {
    // The zone's rules (TZ or the system's zone) at that instant; instants the C library cannot
    // place count as universal time.
    constexpr double kLimitSeconds = 1e13;
    const double seconds = std::floor(utcMilliseconds / 1000.0);
    // The negated comparison also sends NaN to the zero offset.
    if (!(std::fabs(seconds) < kLimitSeconds)) {
        return 0.0;
    }
    const auto instant = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr) {
        return 0.0;
    }
    return static_cast<double>(local.tm_gmtoff) * 1000.0;
}

void Player::ScriptHost::pollTimers(actions::TimerPass pass) {
    if (m_player.m_exitStatus != PlayerExitStatus::Running || m_timers.size() == 0) {
        return;
    }
    const double framePeriod = m_player.m_stage->scheduler().frameIntervalMilliseconds();
    // Between frames, a pass is run only when some timer is fast compared with the frame period.
    if (pass == actions::TimerPass::FastOnly && !m_timers.hasFastTimers(framePeriod)) {
        return;
    }
    m_timers.poll(pass, framePeriod);
}

void Player::ScriptHost::performHostCommands() {
    // The list is moved out first: a "quit" among the commands resets the scripts, which drops
    // m_hostCommands while this loop still runs.
    std::vector<std::pair<std::string, std::string>> commands = std::move(m_hostCommands);
    m_hostCommands.clear();
    for (const auto& [command, argument] : commands) {
        m_player.sendHostCommand(command, argument);
    }
}

// The display list link needs the stage to exist already; the interpreter comes last, as it takes
// the runtime, scheduler and script host.
void Player::createScriptEngine() {
    m_collector = std::make_unique<Collector>();
    m_runtime = std::make_unique<actions::ScriptRuntime>(*m_collector);
    m_runtime->setDisplayList(&m_stage->displayList());
    m_clipProperties = std::make_unique<actions::ClipProperties>(*m_runtime);
    m_runtime->setClipProperties(m_clipProperties.get());
    m_actionScheduler = std::make_unique<actions::ActionScheduler>();
    m_scriptHost = std::make_unique<ScriptHost>(*this);
    m_scriptHost->setCreatedAt(m_host.clock().nowMilliseconds());
    m_interpreter = std::make_unique<actions::Interpreter>(*m_runtime, *m_actionScheduler, *m_scriptHost);
}

void Player::startScripts(Movie& root) {
    const auto& limits = root.definitions().scriptLimits();
    // A movie without script limits passes 0 for both.
    m_interpreter->setLimits(limits ? limits->maxRecursionDepth : 0, limits ? limits->timeoutMilliseconds : 0);
    m_interpreter->setRootVersion(root.version());
    // This runs inside the root's load: host commands wait for the next tick.
    m_interpreter->run();
    runAsFunctionCalls();
    // A fatal script error makes the player quit at its next host entry.
    if (m_interpreter->fatalScriptError()) {
        m_fatalData = true;
    }
}

void Player::resetScripts() {
    // Null checks let a reset run before the engine exists.
    if (m_interpreter != nullptr) {
        m_interpreter->reset();
    }
    m_urlRequests.clear();
    m_asFunctionCalls.clear();
    if (m_scriptHost != nullptr) {
        m_scriptHost->dropHostCommands();
        m_scriptHost->clearTimers();
    }
}

void Player::runAsFunctionCalls() {
    if (m_asFunctionCalls.empty() || m_exitStatus != PlayerExitStatus::Running) {
        return;
    }
    const Movie* root = rootMovie();
    // Calls run under the root's version, or 10 without a root; the run that follows executes what
    // they queued.
    m_asFunctionCalls.run(*m_interpreter, root != nullptr ? root->version() : kDefaultContentVersion);
    m_interpreter->run();
}

void Player::runActions() {
    if (m_exitStatus != PlayerExitStatus::Running) {
        return;
    }
    // The second queue is promoted before the run, so its lists run in this pass.
    m_actionScheduler->promoteSecondQueue();
    m_interpreter->run();
    runAsFunctionCalls();
    if (m_interpreter->fatalScriptError()) {
        // Malformed action data: the player quits at its next entry.
        m_fatalData = true;
    }
    // Host commands run last, after every list and function call of the pass has finished.
    m_scriptHost->performHostCommands();
}

} // namespace vexel

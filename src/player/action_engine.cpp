/*
 * Adapts the action interpreter to the player's script-engine interface. The constructor builds
 * the runtime, clip properties, scheduler, interpreter and input scripts in dependency order, with
 * the engine itself as the interpreter's host. Display-layer hooks become entries in the
 * scheduler's Init, Action or SecondAction queues, each tagged with its own movie's version, and
 * startRoot and runQueues then let the interpreter run them. The interpreter's questions are
 * answered from EngineServices, except "asfunction:" URL requests, which are held in
 * m_asFunctionCalls and called by runAsFunctionCalls once the interpreter's pass is over.
 */
#include "player/action_engine.h"

#include <algorithm>
#include <bit>
#include <string>

#include "actions/action_scheduler.h"
#include "actions/clip_object.h"
#include "actions/clip_properties.h"
#include "actions/global_setup.h"
#include "actions/interpreter.h"
#include "actions/script_runtime.h"
#include "display/display_list.h"
#include "display/instance.h"
#include "display/timeline.h"
#include "movie/movie.h"
#include "script/calendar_clock.h"
#include "script/url_request.h"

namespace vexel {

namespace {

// ActionQueue::Action, and any value outside the three enumerators, lands in the scheduler's
// Action queue.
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
int32_t eventCode(uint32_t event) {
    // Example: 0x40 gives 6, while 0 and 0x41 give -1 because they do not have exactly one bit
    // set.
    return std::has_single_bit(event) ? std::countr_zero(event) : -1;
}

// The requesting clip of a request passed up to the player, still held through its object.
class ClipRequestOrigin final : public script::RequestOrigin {
public:
    explicit ClipRequestOrigin(actions::RequestingClip clip) : m_clip(std::move(clip)) {}
    // Asks the held clip on every call rather than caching it, so the answer follows whatever the
    // clip reports at that moment.
    Instance* instance() const override { return m_clip.instance(); }

private:
    actions::RequestingClip m_clip;
};

} // namespace

// The order of construction matters: clip properties need the runtime, the interpreter needs the
// runtime and the scheduler, and the input scripts need the interpreter. The cast picks the
// private InterpreterHost base of this engine.
ActionEngine::ActionEngine(EngineServices& services) : m_services(services) {
    m_runtime = std::make_unique<actions::ScriptRuntime>(services.collector());
    m_runtime->setDisplayList(&services.stageDisplayList());
    m_clipProperties = std::make_unique<actions::ClipProperties>(*m_runtime);
    m_runtime->setClipProperties(m_clipProperties.get());
    m_scheduler = std::make_unique<actions::ActionScheduler>();
    m_interpreter = std::make_unique<actions::Interpreter>(*m_runtime, *m_scheduler,
                                                           static_cast<actions::InterpreterHost&>(*this));
    m_inputScripts = std::make_unique<ActionInputScripts>(*m_interpreter);
}

ActionEngine::~ActionEngine() = default;

void ActionEngine::startRoot(Movie& root) {
    const auto& limits = root.definitions().scriptLimits();
    // When the definitions carry no script limits, both the recursion depth and the timeout are
    // passed as 0.
    m_interpreter->setLimits(limits ? limits->maxRecursionDepth : 0,
                             limits ? limits->timeoutMilliseconds : 0);
    m_interpreter->setRootVersion(root.version());
    // Runs what loading the root queued, then any "asfunction:" calls that this pass requested.
    m_interpreter->run();
    runAsFunctionCalls();
}

void ActionEngine::levelShown(Instance& levelClip) {
    actions::defineVersionVariable(*m_runtime, levelClip);
}

void ActionEngine::runQueues() {
    // The second queue is promoted before the interpreter runs, so its entries are part of this
    // pass.
    m_scheduler->promoteSecondQueue();
    m_interpreter->run();
    runAsFunctionCalls();
}

bool ActionEngine::isRunning() const {
    return m_interpreter->isRunning();
}

bool ActionEngine::fatalScriptError() const {
    return m_interpreter->fatalScriptError();
}

void ActionEngine::reset() {
    m_interpreter->reset();
    // Pending "asfunction:" calls are dropped together with the interpreter's state, so none of
    // them outlives a reset.
    m_asFunctionCalls.clear();
}

void ActionEngine::runAsFunctionCalls() {
    if (m_asFunctionCalls.empty()) {
        return;
    }
    // AsFunctionCalls::run returns at once while the interpreter is still running and keeps the
    // calls for later. The run after it executes whatever the called functions queued.
    m_asFunctionCalls.run(*m_interpreter, m_services.rootVersion());
    m_interpreter->run();
}

void ActionEngine::queueFrameActions(Timeline& timeline, std::span<const uint8_t> code) {
    // Frame actions carry event -1 and no handler name. The version is that of the timeline's own
    // movie, which can differ from the root's.
    m_scheduler->queue(actions::ScheduledQueue::Action, actions::QueuedList{code, &timeline, -1, {}},
                       timeline.movie().version());
}

void ActionEngine::queueInitActions(Timeline& timeline, uint16_t spriteId, std::span<const uint8_t> code) {
    // Init actions are the only entries that also pass the sprite id to the scheduler.
    m_scheduler->queue(actions::ScheduledQueue::Init, actions::QueuedList{code, &timeline, -1, {}},
                       timeline.movie().version(), spriteId);
}

void ActionEngine::queueClipActions(Timeline& timeline, uint32_t, std::span<const uint8_t> code,
                                    ActionQueue queue) {
    // The event mask is ignored for plain clip actions; only the code and the chosen queue reach
    // the scheduler.
    m_scheduler->queue(scheduledQueue(queue), actions::QueuedList{code, &timeline, -1, {}},
                       timeline.movie().version());
}

bool ActionEngine::hasEventHandler(Timeline& timeline, std::string_view handlerName) {
    return timeline.clip() != nullptr && m_inputScripts->hasEventMethod(*timeline.clip(), handlerName);
}

void ActionEngine::queueEventHandlerCall(Timeline& timeline, uint32_t event, std::string_view handlerName,
                                         ActionQueue queue) {
    // Handler calls carry no code, only a handler name. An event that is zero or has several bits
    // set is recorded as event 0.
    m_scheduler->queue(
        scheduledQueue(queue),
        actions::QueuedList{{}, &timeline, std::max(eventCode(event), 0), std::string(handlerName)},
        timeline.movie().version());
}

void ActionEngine::dropPendingActions(Timeline& timeline) {
    m_interpreter->forgetTimeline(timeline);
}

void ActionEngine::makeScriptObject(Instance& instance) {
    // Only instances that have a timeline get a clip object.
    if (instance.timeline() != nullptr) {
        actions::clipObjectFor(*m_runtime, instance);
    }
}

void ActionEngine::trace(std::string_view text) {
    m_services.trace(text);
}

double ActionEngine::scriptClockMilliseconds() {
    return m_services.scriptClockMilliseconds();
}

double ActionEngine::playerMilliseconds() {
    return m_services.playerMilliseconds();
}

bool ActionEngine::askStopScripts(uint32_t elapsedMilliseconds) {
    return m_services.askStopScripts(elapsedMilliseconds);
}

uint32_t ActionEngine::scriptTimeoutOverride() {
    return m_services.scriptTimeoutOverride();
}

void ActionEngine::urlRequest(const actions::UrlRequest& request) {
    // "asfunction:" URLs stop here and never reach the player; AsFunctionCalls keeps them up to
    // its own limit.
    if (AsFunctionCalls::matches(request.url)) {
        m_asFunctionCalls.add(request);
        return;
    }
    script::UrlRequest up;
    up.url = request.url;
    up.target = request.target;
    // Method values above 2 are passed up as 0.
    up.method = static_cast<script::UrlRequest::Method>(request.method <= 2 ? request.method : 0);
    up.loadIntoClip = request.loadIntoClip;
    up.loadVariables = request.loadVariables;
    up.postBody = request.postBody;
    // An origin is attached only while the request still has a clip object. ClipRequestOrigin
    // keeps that RequestingClip for as long as the origin lives.
    if (request.clip.object() != nullptr) {
        up.origin = std::make_shared<ClipRequestOrigin>(request.clip);
    }
    up.version = request.version;
    m_services.urlRequest(std::move(up));
}

double ActionEngine::currentTimeMilliseconds() {
    return script::systemTimeMilliseconds();
}

double ActionEngine::localTimeOffsetMilliseconds(double utcMilliseconds) {
    return script::localTimeOffsetMilliseconds(utcMilliseconds);
}

script::TimerService* ActionEngine::timerService() {
    return &m_services.timers();
}

} // namespace vexel

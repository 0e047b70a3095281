// ActionEngine: the action interpreter behind the player's ScriptEngine seam. It owns the
// interpreter with its runtime, clip properties and queues, turns what the display layer queues
// into scheduler entries, makes the clip objects of new instances, and answers the interpreter's
// questions from the services the player shares ("asfunction:" requests it keeps and calls
// itself after the pass that made them; every other request goes up to the player).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "actions/interpreter_host.h"
#include "player/action_input_scripts.h"
#include "player/asfunction_calls.h"
#include "player/script_engine.h"

namespace vexel {

namespace actions {
class ActionScheduler;
class ClipProperties;
class Interpreter;
class ScriptRuntime;
} // namespace actions

class ActionEngine final : public ScriptEngine, private actions::InterpreterHost {
public:
    explicit ActionEngine(EngineServices& services);
    ~ActionEngine() override;
    ActionEngine(const ActionEngine&) = delete;
    ActionEngine& operator=(const ActionEngine&) = delete;

    actions::Interpreter& interpreter() { return *m_interpreter; }

    // ScriptEngine
    ScriptKind kind() const override { return ScriptKind::Actions; }
    void startRoot(Movie& root) override;
    void levelShown(Instance& levelClip) override;
    void runQueues() override;
    bool isRunning() const override;
    bool fatalScriptError() const override;
    void reset() override;
    InputScripts& inputScripts() override { return *m_inputScripts; }

    // ScriptHooks
    void queueFrameActions(Timeline& timeline, std::span<const uint8_t> actions) override;
    void queueInitActions(Timeline& timeline, uint16_t spriteId, std::span<const uint8_t> actions) override;
    void queueClipActions(Timeline& timeline, uint32_t event, std::span<const uint8_t> actions,
                          ActionQueue queue) override;
    bool hasEventHandler(Timeline& timeline, std::string_view handlerName) override;
    void queueEventHandlerCall(Timeline& timeline, uint32_t event, std::string_view handlerName,
                               ActionQueue queue) override;
    void dropPendingActions(Timeline& timeline) override;
    void makeScriptObject(Instance& instance) override;

private:
    // InterpreterHost
    void trace(std::string_view text) override;
    double scriptClockMilliseconds() override;
    double playerMilliseconds() override;
    bool askStopScripts(uint32_t elapsedMilliseconds) override;
    uint32_t scriptTimeoutOverride() override;
    void urlRequest(const actions::UrlRequest& request) override;
    double currentTimeMilliseconds() override;
    double localTimeOffsetMilliseconds(double utcMilliseconds) override;
    script::TimerService* timerService() override;

    // Calls the functions that "asfunction:" requests of the finished pass name, then runs what
    // they queued.
    void runAsFunctionCalls();

    EngineServices& m_services;
    std::unique_ptr<actions::ScriptRuntime> m_runtime;
    std::unique_ptr<actions::ClipProperties> m_clipProperties;
    std::unique_ptr<actions::ActionScheduler> m_scheduler;
    std::unique_ptr<actions::Interpreter> m_interpreter;
    std::unique_ptr<ActionInputScripts> m_inputScripts;
    AsFunctionCalls m_asFunctionCalls;
};

} // namespace vexel

// The player's side of the script engines: their creation, the queues' phase of the tick, and
// the services the engines share (trace output, the script clock and the timeout question, the
// interval timers, URL requests and host commands).
#include <string>

#include "base/text.h"
#include "display/display_list.h"
#include "gc/gc.h"
#include "player/action_engine.h"
#include "player/player.h"
#include "player/script_engines.h"

namespace vexel {

void Player::createScriptEngines() {
    m_engines = std::make_unique<ScriptEngines>();
    auto actionEngine = std::make_unique<ActionEngine>(static_cast<EngineServices&>(*this));
    m_actionEngine = actionEngine.get();
    m_engines->add(std::move(actionEngine));
}

void Player::startScripts(Movie& root) {
    // This runs inside the root's load: host commands wait for the next tick.
    m_engines->startRoot(root);
    if (m_engines->fatalScriptError()) {
        m_fatalData = true;
    }
}

void Player::resetScripts() {
    m_engines->reset();
    m_urlRequests.clear();
    m_hostCommands.clear();
    m_timers.clearAll();
}

void Player::runActions() {
    if (m_exitStatus != PlayerExitStatus::Running) {
        return;
    }
    m_engines->runQueues();
    if (m_engines->fatalScriptError()) {
        // Malformed script data: the player quits at its next entry.
        m_fatalData = true;
    }
    performHostCommands();
}

void Player::pollTimers(script::TimerPass pass) {
    if (m_exitStatus != PlayerExitStatus::Running || m_timers.size() == 0) {
        return;
    }
    const double framePeriod = m_stage->scheduler().frameIntervalMilliseconds();
    if (pass == script::TimerPass::FastOnly && !m_timers.hasFastTimers(framePeriod)) {
        return;
    }
    m_timers.poll(pass, framePeriod);
}

void Player::performHostCommands() {
    std::vector<std::pair<std::string, std::string>> commands = std::move(m_hostCommands);
    m_hostCommands.clear();
    for (const auto& [command, argument] : commands) {
        sendHostCommand(command, argument);
    }
}

DisplayList& Player::stageDisplayList() {
    return m_stage->displayList();
}

void Player::trace(std::string_view line) {
    if (m_traceSink) {
        m_traceSink(line);
    }
}

double Player::scriptClockMilliseconds() {
    return m_scriptClock ? m_scriptClock() : m_host.clock().nowMilliseconds();
}

double Player::playerMilliseconds() {
    return m_host.clock().nowMilliseconds() - m_createdAt;
}

bool Player::askStopScripts(uint32_t elapsedMilliseconds) {
    if (m_stuckScriptPolicy == StuckScriptPolicy::Stop) {
        return true;
    }
    // Our own wording: the question is whether to stop the scripts.
    const std::string message = "A script in this movie has been running for " +
                                std::to_string(elapsedMilliseconds / 1000) +
                                " seconds and may make the player stop responding. Stop the script?";
    return !m_host.askContinueScript(message);
}

void Player::urlRequest(script::UrlRequest request) {
    if (startsWithIgnoringAsciiCase(request.url, "TKCommand:")) {
        if (m_hostCommands.size() < kMaxPendingHostCommands) {
            m_hostCommands.emplace_back(std::move(request.url), std::move(request.target));
        }
        return;
    }
    // Requests that no loader serves are recorded, at most a bounded number.
    if (m_urlRequests.size() < kMaxPendingUrlRequests) {
        m_urlRequests.push_back(std::move(request));
    }
}

} // namespace vexel

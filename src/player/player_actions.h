// The player's wiring of the action interpreter: how the display layer's queue hooks become
// ActionScheduler entries, the clip objects of new instances, and Player::ScriptHost, what the
// interpreter asks of the player. Player's own script methods are in player_actions.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/action_scheduler.h"
#include "actions/clip_properties.h"
#include "actions/interpreter.h"
#include "actions/script_runtime.h"
#include "actions/timer_service.h"
#include "display/timeline_hooks.h"
#include "gc/gc.h"
#include "player/player.h"

namespace vexel {

class Instance;
class Timeline;

void queuePlayerActions(actions::ActionScheduler& scheduler, Timeline& timeline, std::span<const uint8_t> actions,
                        ActionQueue queue);
void queuePlayerInitActions(actions::ActionScheduler& scheduler, Timeline& timeline, uint16_t spriteId,
                            std::span<const uint8_t> actions);
void queuePlayerHandlerCall(actions::ActionScheduler& scheduler, Timeline& timeline, uint32_t event,
                            std::string_view handlerName, ActionQueue queue);
void forgetPlayerTimeline(actions::Interpreter& interpreter, Timeline& timeline);
void makePlayerClipObject(actions::ScriptRuntime& runtime, Instance& instance);

// What the interpreter asks of the player: trace output, the script clock and the timeout
// question, the calendar clock, the interval timers, and URL requests (host commands go to the
// host; others are recorded until a loader takes them).
class Player::ScriptHost final : public actions::InterpreterHost {
public:
    explicit ScriptHost(Player& player);

    void trace(std::string_view text) override;
    double scriptClockMilliseconds() override;
    double playerMilliseconds() override;
    bool askStopScripts(uint32_t elapsedMilliseconds) override;
    uint32_t scriptTimeoutOverride() override;
    void urlRequest(const actions::UrlRequest& request) override;
    // The system's calendar clock and time zone (what Date reads).
    double currentTimeMilliseconds() override;
    double localTimeOffsetMilliseconds(double utcMilliseconds) override;
    actions::TimerService* timerService() override { return &m_timers; }
    // One pass of the interval timers on the host's clock (per due frame: Full; on the ticks
    // between frames: FastOnly).
    void pollTimers(actions::TimerPass pass);
    void clearTimers() { m_timers.clearAll(); }
    void setCreatedAt(double milliseconds) { m_createdAt = milliseconds; }
    // Host commands of scripts are carried out after the run that sent them, never inside it
    // (a "quit" unloads the movies that the running lists and the loader are still using).
    void performHostCommands();
    void dropHostCommands() { m_hostCommands.clear(); }

private:
    static constexpr size_t kMaxPendingCommands = 64;
    std::vector<std::pair<std::string, std::string>> m_hostCommands;
    Player& m_player;
    double m_createdAt = 0.0;
    actions::TimerService m_timers;
};

} // namespace vexel

// ActionScheduler: the queues of action lists waiting to run, one per player.
//
// Four queues: init actions (DoInitAction bodies, each sprite's at most once), construction
// (clip construction events), actions (DoAction bodies, button and clip event handlers) and the
// second action queue (lists deferred by their caller), which is put in front of the action
// queue at the next frame tick. A queued list refers to its timeline; the player drops a
// timeline's lists before the timeline goes (ScriptHooks::dropPendingActions), so a queued
// entry never outlives the timeline, and the timeline's movie keeps the bytes alive.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace vexel {
class Movie;
class Timeline;
}

namespace vexel::actions {

enum class ScheduledQueue : uint8_t { Init, Construction, Action, SecondAction };

struct QueuedList {
    std::span<const uint8_t> code;
    Timeline* timeline = nullptr;
    int32_t event = -1;        // a clip event code for handler calls, or -1 for a plain list
    std::string handlerName;   // the event method to call first (event lists only)
};

class ActionScheduler {
public:
    // The queues hold at most this many lists together; further lists are dropped (a movie that
    // queues without end cannot use up memory between two runs).
    static constexpr size_t kMaxQueued = 1 << 16;

    // Appends a list. Movies before version 6 accept only plain lists (event -1). Init actions
    // of a sprite are queued once per movie and sprite id. False when refused.
    bool queue(ScheduledQueue queue, QueuedList list, int movieVersion, uint16_t spriteId = 0);

    bool empty() const { return m_init.empty() && m_construction.empty() && m_action.empty() && m_second.empty(); }
    // The next list to run, in the order init, construction, action; false when none.
    bool takeNext(QueuedList& out);
    // Puts the second action queue in front of the action queue (at the frame tick).
    void promoteSecondQueue();
    // Drops every list of the timeline.
    void dropTimeline(const Timeline& timeline);
    // Empties every queue (abort, reset). The once-per-sprite record survives unless asked.
    enum class ForgetInitRecord { No, Yes };
    void clear(ForgetInitRecord forget = ForgetInitRecord::No);
    size_t size() const { return m_init.size() + m_construction.size() + m_action.size() + m_second.size(); }

private:
    std::deque<QueuedList>& queueFor(ScheduledQueue queue);

    std::deque<QueuedList> m_init;
    std::deque<QueuedList> m_construction;
    std::deque<QueuedList> m_action;
    std::deque<QueuedList> m_second;
    std::set<std::pair<const Movie*, uint16_t>> m_initDone;
};

} // namespace vexel::actions

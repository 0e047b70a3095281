/*
 * Holds four queues of pending action lists. queue() files a list into one of them, and takeNext()
 * hands lists out, draining init, then construction, then action. The second queue is never taken
 * directly; promoteSecondQueue() moves its lists to the front of the action queue. Init lists are
 * accepted once per (movie, sprite id) pair, and this record survives clear() unless
 * ForgetInitRecord::Yes is passed.
 */
#include "actions/action_scheduler.h"

#include <algorithm>

#include "display/timeline.h"

namespace vexel::actions {

std::deque<QueuedList>& ActionScheduler::queueFor(ScheduledQueue queue) {
    switch (queue) {
    case ScheduledQueue::Init:
        return m_init;
    case ScheduledQueue::Construction:
        return m_construction;
    case ScheduledQueue::SecondAction:
        return m_second;
    case ScheduledQueue::Action:
        break;
    }
    return m_action;
}

bool ActionScheduler::queue(ScheduledQueue queue, QueuedList list, int movieVersion, uint16_t spriteId) {
    // Event lists (event not -1) are refused for movies of version 5 and below. A full scheduler
    // or a null timeline also refuses the list.
    if (list.event != -1 && movieVersion <= 5) {
        return false;
    }
    if (size() >= kMaxQueued || list.timeline == nullptr) {
        return false;
    }
    if (queue == ScheduledQueue::Init) {
        const auto key = std::make_pair(&list.timeline->movie(), spriteId);
        // A repeated init for the same pair is refused even after the first one has run and left
        // the queue.
        if (!m_initDone.insert(key).second) {
            return false;
        }
    }
    queueFor(queue).push_back(std::move(list));
    return true;
}

bool ActionScheduler::takeNext(QueuedList& out) {
    for (std::deque<QueuedList>* queue : {&m_init, &m_construction, &m_action}) {
        if (!queue->empty()) {
            out = std::move(queue->front());
            queue->pop_front();
            return true;
        }
    }
    return false;
}

void ActionScheduler::promoteSecondQueue() {
    if (m_second.empty()) {
        return;
    }
    // The promoted lists keep their own order and run before any list already waiting in the
    // action queue.
    m_action.insert(m_action.begin(), std::make_move_iterator(m_second.begin()), std::make_move_iterator(m_second.end()));
    m_second.clear();
}

void ActionScheduler::dropTimeline(const Timeline& timeline) {
    for (std::deque<QueuedList>* queue : {&m_init, &m_construction, &m_action, &m_second}) {
        // Only pending lists go. The init record is kept, so that sprite's init is not queued
        // again.
        std::erase_if(*queue, [&timeline](const QueuedList& list) { return list.timeline == &timeline; });
    }
}

void ActionScheduler::clear(ForgetInitRecord forget) {
    m_init.clear();
    m_construction.clear();
    m_action.clear();
    m_second.clear();
    if (forget == ForgetInitRecord::Yes) {
        m_initDone.clear();
    }
}

} // namespace vexel::actions

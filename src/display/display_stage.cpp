/*
 * Ties the display list, the frame scheduler and the per-level main timelines together.
 * attachLevel makes or reuses a level's timeline, startRoot seeks the root movie to frame 0 and
 * starts the clock, tick forwards to the scheduler and counts frames, and reset tears everything
 * down. m_displayList is constructed before m_scheduler, which is given a reference to it.
 */
#include "display/display_stage.h"

#include "movie/movie.h"

namespace vexel {

DisplayStage::DisplayStage(const Clock& clock, TimelineHooks& hooks, TickHooks& tickHooks)
    : m_displayList(hooks), m_scheduler(clock, m_displayList, tickHooks) {}

DisplayStage::~DisplayStage() {
    reset();
}

Timeline* DisplayStage::attachLevel(Movie& movie) {
    const int32_t level = movie.level();
    if (!DisplayList::isValidLevel(level)) {
        return nullptr;
    }
    std::unique_ptr<Timeline>& slot = m_levels[level];
    // A level already held by a different movie is detached first, so that movie gets a fresh
    // timeline; the same movie keeps its existing one.
    if (slot != nullptr && &slot->movie() != &movie) {
        detachLevel(level);
    }
    // Looked up again because detachLevel erased the entry that slot referred to.
    std::unique_ptr<Timeline>& timeline = m_levels[level];
    if (timeline == nullptr) {
        timeline = std::make_unique<Timeline>(movie, m_displayList, level);
    }
    return timeline.get();
}

Timeline* DisplayStage::levelTimeline(int32_t level) const {
    const auto found = m_levels.find(level);
    return found == m_levels.end() ? nullptr : found->second.get();
}

void DisplayStage::detachLevel(int32_t level) {
    if (Instance* clip = m_displayList.levelClip(level)) {
        m_displayList.removeInstance(*clip, UnloadEvents::Skip);
    }
    m_levels.erase(level);
}

int DisplayStage::startRoot(Movie& root) {
    Timeline* main = attachLevel(root);
    if (main == nullptr) {
        return 0;
    }
    // A negative result means the goto failed; the clock is then not started and 0 is returned.
    const int result = main->seekFrame(0, SeekMode::Jump);
    if (result < 0) {
        return 0;
    }
    m_scheduler.start(root.frameIntervalMilliseconds());
    return FrameScheduler::timerPeriodMilliseconds(m_scheduler.frameIntervalMilliseconds());
}

void DisplayStage::reset() {
    // The clock stops first so that no tick runs while instances and timelines are being
    // destroyed.
    m_scheduler.stop();
    m_displayList.clear();
    m_levels.clear();
    // After the instances and timelines are gone, the register's empty slots are dropped.
    m_displayList.compactRegister();
    m_displayList.resetBackgroundForNewMovie();
    m_framesEntered = 0;
}

int DisplayStage::tick(TickKind kind) {
    const int frames = m_scheduler.tick(kind);
    // The frames run by this tick are added to the total since the last reset.
    m_framesEntered += static_cast<uint64_t>(frames);
    return frames;
}

} // namespace vexel

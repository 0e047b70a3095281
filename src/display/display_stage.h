// DisplayStage: what the player owns of this layer, in one place: the display list, the frame
// scheduler and the main timeline of every level. The player wires its engines in through the
// two hook interfaces and drives it from its tick and its movies' load events.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "display/display_list.h"
#include "display/frame_scheduler.h"
#include "display/timeline.h"

namespace vexel {

class Clock;
class Movie;

class DisplayStage {
public:
    DisplayStage(const Clock& clock, TimelineHooks& hooks, TickHooks& tickHooks);
    ~DisplayStage();
    DisplayStage(const DisplayStage&) = delete;
    DisplayStage& operator=(const DisplayStage&) = delete;

    DisplayList& displayList() { return m_displayList; }
    const DisplayList& displayList() const { return m_displayList; }
    FrameScheduler& scheduler() { return m_scheduler; }

    // The main timeline of the movie in its level, made and registered on first use; null for a
    // level number out of range.
    Timeline* attachLevel(Movie& movie);
    Timeline* levelTimeline(int32_t level) const;
    // Removes the level's clip and everything under it (no unload events) and its timeline.
    // Call before the movie is reset or destroyed: instances point into its dictionary.
    void detachLevel(int32_t level);

    // The root movie has its first frame: go to frame 0 and start the frame clock.
    // Returns the timer period the host should tick at (ms), or 0 when the goto failed.
    int startRoot(Movie& root);

    // Resetting the player: every instance destroyed without unload events, every level's
    // timeline dropped, the rebuild state forgotten, the clock stopped, the background cleared.
    void reset();

    int tick(TickKind kind = TickKind::FrameTick);
    // Frames run by ticks since the last reset.
    uint64_t framesEntered() const { return m_framesEntered; }

private:
    DisplayList m_displayList;
    FrameScheduler m_scheduler;
    std::map<int32_t, std::unique_ptr<Timeline>> m_levels;
    uint64_t m_framesEntered = 0;
};

} // namespace vexel

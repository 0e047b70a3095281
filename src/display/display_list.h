// DisplayList: the tree of placed instances under one stage root, with the operations that
// timelines and scripts use to change it (create, modify, remove), the timeline register that
// the tick walks, clip events, the level clips, the background colour and the state of a
// backward goto that is rebuilding a clip's children.
//
// Tag-placed children are kept sorted by ascending depth. Children at Instance::kScriptDepth and
// parked (unloading) children are skipped by every depth lookup of the timeline.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/color.h"
#include "display/instance.h"
#include "display/place_record.h"
#include "display/timeline_hooks.h"

namespace vexel {

class ImportLoader;
class Timeline;

enum class RemoveOutcome {
    NotFound, // no child with exactly that depth, or it is already being removed
    Removed,  // unlinked and destroyed
    Parked,   // kept on stage until its unload handlers have run
    Refused,  // its timeline is already unloading
};

// Whether removal sends unload events (a timeline removal) or not (the whole tree goes away,
// or a backward goto drops an instance it replaced).
enum class UnloadEvents { Send, Skip };

class DisplayList {
public:
    // A sprite nested deeper than this is refused (it would recurse through first frames).
    static constexpr int kMaxNestingDepth = 256;
    static constexpr int32_t kMaxLevel = 0x7EFFFFFC;
    // Priority of a background colour that always applies.
    static constexpr int kAlwaysApply = -1;
    static constexpr int kTagBackgroundPriority = 1;
    static constexpr size_t kInitialRegisterCapacity = 128;

    explicit DisplayList(TimelineHooks& hooks);
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    Instance& root() { return *m_root; }
    const Instance& root() const { return *m_root; }
    TimelineHooks& hooks() const { return m_hooks; }
    ImportLoader* importLoader() const { return m_importLoader; }
    void setImportLoader(ImportLoader* loader) { m_importLoader = loader; }

    // Placement. `parent` null means the stage root.
    Instance* createInstance(Instance* parent, PlaceRecord& record);
    // The same for a copy of a placed sprite: `clipActions` (already parsed, usually the
    // source's) is the clip-action block, whatever the record says.
    Instance* createInstance(Instance* parent, PlaceRecord& record, const ClipActionBlock& clipActions);
    Instance* modifyInstance(Instance* parent, const PlaceRecord& record);
    RemoveOutcome removeInstanceAtDepth(Instance* parent, int32_t depth);
    RemoveOutcome removeInstance(Instance& instance, UnloadEvents events = UnloadEvents::Send);
    // The unload handlers of a parked instance have run: finish its removal.
    void finishParkedRemoval(Instance& instance);
    // Destroys every instance under the stage root, without unload events.
    void clear();

    // The child of `parent` placed by the timeline at exactly `depth` (parked and script-depth
    // children are skipped), or null.
    Instance* childAtDepth(const Instance& parent, int32_t depth) const;

    // Levels: the clip of level N is the child at depth N of the stage root.
    static bool isValidLevel(int64_t level) { return level >= 0 && level <= kMaxLevel; }
    Instance* createLevelClip(int32_t level, Timeline& mainTimeline, CharacterEntry& mainCharacter);
    Instance* levelClip(int32_t level) const;

    // "instance1", "instance2", ... per display list.
    std::string nextInstanceName();

    // Background colour with its priority: applies when the priority is above the current one,
    // or is kAlwaysApply. Returns whether it applied.
    bool setBackgroundColor(Color color, int priority);
    std::optional<Color> backgroundColor() const { return m_background; }
    // Opening a movie from the host: back to no colour unless one above tag priority was set.
    void resetBackgroundForNewMovie();

    // Timeline register. Iterate by index up to the size taken at the start of the iteration;
    // slots of removed timelines read null until compactRegister.
    void registerTimeline(Timeline& timeline);
    void unregisterTimeline(Timeline& timeline);
    size_t registerSize() const { return m_register.size(); }
    Timeline* registeredAt(size_t index) const { return m_register[index]; }
    // Drops the empty slots, keeping the order (between ticks only).
    void compactRegister();
    size_t liveTimelineCount() const { return m_liveTimelines; }

    // Clip events (see sendClipEvent in display_list.cpp for the rules). Returns how many
    // records and handler calls were queued.
    int sendClipEvent(Timeline& timeline, uint32_t event, uint8_t keyCode = 0,
                      ActionQueue queue = ActionQueue::Action);

    // Backward goto: the clip whose children are being rebuilt, or null.
    Instance* rebuildingClip() const { return m_rebuilding.empty() ? nullptr : m_rebuilding.back(); }
    void beginRebuild(Instance& clip) { m_rebuilding.push_back(&clip); }
    void endRebuild() { m_rebuilding.pop_back(); }
    // Whether `instance` lies in the part of the tree a backward goto is rebuilding.
    bool isBeingRebuilt(const Instance& instance) const;

    // The timeline the player is tearing down (placements into it fail).
    void setTimelineBeingTornDown(Timeline* timeline) { m_tornDown = timeline; }

    // Repaint bookkeeping: something was marked dirty since the last clearDirty.
    void noteDirty() { m_anyDirty = true; }
    bool hasDirtyInstances() const { return m_anyDirty; }
    void clearDirty();

    // Frame-loop bookkeeping of the scheduler: timelines attached from now on were not in the
    // current advance pass.
    uint64_t advancePass() const { return m_advancePass; }
    void beginAdvancePass() { ++m_advancePass; }

private:
    void linkChild(Instance& parent, size_t index, std::unique_ptr<Instance> child);
    size_t insertionIndex(const Instance& parent, int32_t depth, Instance** sameDepth) const;
    bool wouldContainItself(const Instance& parent, const CharacterEntry& character) const;
    Instance* createInstanceWith(Instance* parent, PlaceRecord& record, const ClipActionBlock* clipActions);
    void setUpInstanceKind(Instance& instance, PlaceRecord& record, const ClipActionBlock* clipActions);
    int sendUnloadEvents(Instance& instance);
    void unlinkAndDestroy(Instance& instance);
    uint8_t versionOf(const PlaceRecord& record) const;

    TimelineHooks& m_hooks;
    ImportLoader* m_importLoader = nullptr;
    std::unique_ptr<Instance> m_root;
    uint32_t m_nameCounter = 0;
    std::optional<Color> m_background;
    int m_backgroundPriority = 0;
    std::vector<Timeline*> m_register;
    size_t m_liveTimelines = 0;
    std::vector<Instance*> m_rebuilding;
    uint32_t m_rootNameCounter = 0;
    Timeline* m_tornDown = nullptr;
    bool m_anyDirty = false;
    bool m_clearing = false;
    uint64_t m_advancePass = 0;
};

} // namespace vexel

// Instance: one placed object of the display list, showing a character of a movie's dictionary
// at a depth within its parent; InstanceExtras: its less common attributes, copy-on-write.
//
// Every instance starts out sharing one read-only default InstanceExtras; the first setter that
// changes one of those attributes gives the instance its own copy. Setters compare first and do
// nothing when the value is unchanged, otherwise they mark the instance dirty. An instance owns
// its children (kept in list order, ascending depth) and, for sprites, its timeline.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/color_transform.h"
#include "base/matrix.h"
#include "base/rect.h"
#include "display/filter_list.h"
#include "display/script_kind.h"
#include "movie/character_entry.h"

namespace vexel {

class DisplayList;
class Instance;
class Timeline;

// The filter list and bitmap-caching state, made on first use (the cached bitmap comes with
// the renderer).
struct FilterCacheRecord {
    FilterList filters;
    bool cacheAsBitmap = false;
    friend bool operator==(const FilterCacheRecord&, const FilterCacheRecord&) = default;
};

// What a layer above attaches to an instance (a script engine's object for it, a text field's
// state); destroyed with the instance, after its children and timeline.
class InstanceAttachment {
public:
    virtual ~InstanceAttachment() = default;
};

struct InstanceExtras {
    static constexpr uint8_t kDefaultBlendMode = 1;

    ColorTransform colorTransform;
    uint16_t ratio = 0;
    uint16_t clipDepth = 0; // 0: not a mask
    uint8_t blendMode = kDefaultBlendMode;
    // On a masked instance its script-set mask; on such a mask the instance it masks.
    Instance* maskLink = nullptr;
    // Shared between copies until one of them changes it.
    std::shared_ptr<const FilterCacheRecord> filterCache;

    // The read-only record every instance starts with.
    static const InstanceExtras& defaults();
};

class Instance {
public:
    // Flag bits of this layer (other bits belong to rendering and scripts).
    static constexpr uint32_t kFlagDirty = 0x1;
    static constexpr uint32_t kFlagScriptControlled = 0x4;
    static constexpr uint32_t kFlagPlaced = 0x10;
    static constexpr uint32_t kFlagRemoving = 0x40;
    static constexpr uint32_t kFlagIsMask = 0x200;
    static constexpr uint32_t kFlagInternalPlacement = 0x400;
    static constexpr uint32_t kFlagChildrenChanged = 0x800;
    static constexpr uint32_t kFlagAutoNamed = 0x80000;
    static constexpr uint32_t kFlagBitmapShape = 0x200000;
    static constexpr uint32_t kFlagMovieAsClip = 0x400000;
    // Removed, but kept on stage until its unload handlers have run. Parked instances sit at
    // the front of their parent's list (drawn below the others) with their depth unchanged, and
    // every depth lookup of the timeline skips them.
    static constexpr uint32_t kFlagParked = 0x1000000;

    // The depth that scripts give to children they insert or move; timelines never touch them.
    static constexpr int32_t kScriptDepth = -61440;
    // Depths that timeline tags use for their own instances.
    static constexpr int32_t kTimelineDepthMin = 0;
    static constexpr int32_t kTimelineDepthMax = 16383;

    using ChildList = std::vector<std::unique_ptr<Instance>>;

    Instance(DisplayList& displayList, CharacterEntry* character, int32_t depth);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    DisplayList& displayList() const { return m_displayList; }
    Instance* parent() const { return m_parent; }
    const ChildList& children() const { return m_children; }
    ChildList& mutableChildren() { return m_children; }
    // Links a child at `index` of the list and marks this instance's children as changed.
    Instance& insertChild(size_t index, std::unique_ptr<Instance> child);
    // Unlinks the child at `index` and hands it over.
    std::unique_ptr<Instance> takeChild(size_t index);
    // Index of a child in the list, or -1.
    int64_t indexOfChild(const Instance& child) const;
    // Takes the whole child list (for a backward goto, which rebuilds it); the parent links stay.
    ChildList takeAllChildren();
    void setChildren(ChildList children);

    CharacterEntry* character() const { return m_character; }
    // Changes the character shown, keeping the entries' use counts right.
    void setCharacter(CharacterEntry* character);
    CharacterKind kind() const { return m_character != nullptr ? m_character->kind : CharacterKind::Shape; }
    uint16_t characterId() const { return m_character != nullptr ? m_character->id : 0; }
    // Sprites and movies shown as clips.
    bool isSpriteLike() const;

    int32_t depth() const { return m_depth; }
    void setDepth(int32_t depth);
    // Children at the script depth or parked: while there are none the list is fully sorted by
    // depth and lookups can search it by halves.
    uint32_t unsortedChildCount() const { return m_unsortedChildren; }
    // Whether the timeline's depth lookups pass over this child.
    bool isSkippedByTimeline() const { return m_depth == kScriptDepth || hasFlag(kFlagParked); }
    // Where the last depth lookup in this list ended: timelines place and move their children
    // mostly in ascending depth order, so the next lookup usually lands at or next to it.
    size_t depthLookupHint() const { return m_depthLookupHint; }
    void setDepthLookupHint(size_t index) const { m_depthLookupHint = index; }

    uint32_t flags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    // Parking changes the parent's sorted state: change kFlagParked only while unlinked.
    void setFlag(uint32_t flag) { m_flags |= flag; }
    void clearFlag(uint32_t flag) { m_flags &= ~flag; }
    void markDirty();
    bool isDirty() const { return hasFlag(kFlagDirty); }
    void clearDirty() { clearFlag(kFlagDirty); }

    const std::string& name() const { return m_name; }
    void setName(std::string_view name);

    const Matrix& matrix() const { return m_matrix; }
    void setMatrix(const Matrix& matrix);
    // Cached script values, recomputed whenever the matrix is set: scales in percent (lengths
    // of the two column vectors x 100), the angles of the two axes and the rotation in degrees.
    double xScale() const { return m_xScale; }
    double yScale() const { return m_yScale; }
    double xAxisAngle() const { return m_xAxisAngle; }
    double yAxisAngle() const { return m_yAxisAngle; }
    double rotation() const { return m_rotation; }

    const InstanceExtras& extras() const { return *m_extras; }
    bool sharesDefaultExtras() const { return m_extras == &InstanceExtras::defaults(); }
    const ColorTransform& colorTransform() const { return m_extras->colorTransform; }
    uint16_t ratio() const { return m_extras->ratio; }
    uint16_t clipDepth() const { return m_extras->clipDepth; }
    uint8_t blendMode() const { return m_extras->blendMode; }
    bool cacheAsBitmap() const {
        return m_extras->filterCache != nullptr && m_extras->filterCache->cacheAsBitmap;
    }
    const FilterList* filters() const {
        return m_extras->filterCache != nullptr ? &m_extras->filterCache->filters : nullptr;
    }
    Instance* maskLink() const { return m_extras->maskLink; }

    void setColorTransform(const ColorTransform& transform);
    void setRatio(uint16_t ratio);
    void setClipDepth(uint16_t clipDepth);
    void setBlendMode(uint8_t blendMode);
    void setCacheAsBitmap(bool cache);
    // An empty list clears the filters.
    void setFilters(const FilterList& filters);
    void setMaskLink(Instance* link);

    // The timeline that plays this instance (sprites, and the script holders of buttons from
    // version 6). Owned, except for the clips of levels, whose main timeline
    // belongs to the player.
    Timeline* timeline() const { return m_timeline; }
    void setOwnedTimeline(std::unique_ptr<Timeline> timeline);
    void setExternalTimeline(Timeline* timeline);

    const Rect& boundsCache() const { return m_boundsCache; }
    void setBoundsCache(const Rect& bounds) { m_boundsCache = bounds; }

    // State of the instance's own kind that lives as long as it does (an edit-text field's text,
    // scroll and caret), made on first use by the subsystem that needs it, drawing included,
    // hence reachable from a const instance.
    std::unique_ptr<InstanceAttachment>& kindState() const { return m_kindState; }

    // The attachment of one script engine; only that engine sets its slot, so it knows the type.
    InstanceAttachment* scriptAttachment(ScriptKind kind) const {
        return m_scriptAttachments[static_cast<size_t>(kind)].get();
    }
    void setScriptAttachment(ScriptKind kind, std::unique_ptr<InstanceAttachment> attachment) {
        m_scriptAttachments[static_cast<size_t>(kind)] = std::move(attachment);
    }

private:
    InstanceExtras& writableExtras();
    void recomputeScriptValues();

    DisplayList& m_displayList;
    Instance* m_parent = nullptr;
    ChildList m_children;
    uint32_t m_unsortedChildren = 0;
    mutable size_t m_depthLookupHint = 0;
    CharacterEntry* m_character = nullptr;
    int32_t m_depth = 0;
    uint32_t m_flags = 0;
    std::string m_name;
    Matrix m_matrix;
    double m_xScale = 100.0;
    double m_yScale = 100.0;
    double m_xAxisAngle = 0.0;
    double m_yAxisAngle = 0.0;
    double m_rotation = 0.0;
    const InstanceExtras* m_extras;
    std::unique_ptr<InstanceExtras> m_ownExtras;
    Timeline* m_timeline = nullptr;
    std::unique_ptr<Timeline> m_ownedTimeline;
    Rect m_boundsCache;
    mutable std::unique_ptr<InstanceAttachment> m_kindState;
    // Last, so it is destroyed first among the members (after the destructor's body).
    std::array<std::unique_ptr<InstanceAttachment>, kScriptKindCount> m_scriptAttachments;
};

} // namespace vexel

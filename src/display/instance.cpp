/*
 * Implements Instance. Child-list edits keep the parent links, the changed-children flag and the
 * count of timeline-skipped children consistent. Character use counts are kept in step, and
 * setters compare before writing and then mark the instance and its display list dirty. Rarely set
 * attributes are read through m_extras, which points at the shared default record until
 * writableExtras copies it into m_ownExtras on the first change. The filter record is shared by
 * shared_ptr and replaced rather than edited. Setting the matrix also recomputes the cached script
 * scales and angles.
 */
#include "display/instance.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "display/display_list.h"
#include "display/timeline.h"

namespace vexel {

// Built once on first use; its address is what sharesDefaultExtras compares against.
const InstanceExtras& InstanceExtras::defaults() {
    static const InstanceExtras kDefaults;
    return kDefaults;
}

Instance::Instance(DisplayList& displayList, CharacterEntry* character, int32_t depth)
    : m_displayList(displayList), m_depth(depth), m_extras(&InstanceExtras::defaults()) {
    // Going through setCharacter counts this instance in the entry's use count.
    setCharacter(character);
}

Instance::~Instance() {
    // Children go first (deepest first), then the timeline that played this instance.
    while (!m_children.empty()) {
        m_children.pop_back();
    }
    // Detaches from the playing timeline, owned or external, before the owned one is released.
    if (m_timeline != nullptr) {
        m_timeline->detachClip(*this);
        m_timeline = nullptr;
    }
    m_ownedTimeline.reset();
    // Gives back this instance's use of its character entry.
    setCharacter(nullptr);
}

Instance& Instance::insertChild(size_t index, std::unique_ptr<Instance> child) {
    child->m_parent = this;
    // An index past the end appends instead of failing.
    if (index > m_children.size()) {
        index = m_children.size();
    }
    Instance& inserted = *child;
    // m_unsortedChildren stays equal to the number of children for which isSkippedByTimeline is
    // true; every link and unlink adjusts it.
    m_unsortedChildren += inserted.isSkippedByTimeline() ? 1 : 0;
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
    setFlag(kFlagChildrenChanged);
    return inserted;
}

std::unique_ptr<Instance> Instance::takeChild(size_t index) {
    // Precondition: index < children().size().
    std::unique_ptr<Instance> child = std::move(m_children[index]);
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
    child->m_parent = nullptr;
    // The child's depth and flags are unchanged, so this subtracts exactly what linking added.
    m_unsortedChildren -= child->isSkippedByTimeline() ? 1 : 0;
    setFlag(kFlagChildrenChanged);
    return child;
}

int64_t Instance::indexOfChild(const Instance& child) const {
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == &child) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

Instance::ChildList Instance::takeAllChildren() {
    setFlag(kFlagChildrenChanged);
    // The returned children still point here as parent; setChildren relinks them and recounts.
    m_unsortedChildren = 0;
    return std::exchange(m_children, {});
}

void Instance::setChildren(ChildList children) {
    m_children = std::move(children);
    m_unsortedChildren = 0;
    // The list is replaced wholesale, so the count is rebuilt from zero.
    for (auto& child : m_children) {
        child->m_parent = this;
        m_unsortedChildren += child->isSkippedByTimeline() ? 1 : 0;
    }
    setFlag(kFlagChildrenChanged);
}

void Instance::setDepth(int32_t depth) {
    if (m_parent != nullptr) {
        // Whether a child is skipped depends on its depth, so it is removed from the count with
        // the old depth and added back with the new one. Moving from depth 5 to kScriptDepth
        // raises the parent's count by 1.
        m_parent->m_unsortedChildren -= isSkippedByTimeline() ? 1 : 0;
        m_depth = depth;
        m_parent->m_unsortedChildren += isSkippedByTimeline() ? 1 : 0;
        m_parent->setFlag(kFlagChildrenChanged);
    } else {
        m_depth = depth;
    }
}

void Instance::setCharacter(CharacterEntry* character) {
    if (character == m_character) {
        return;
    }
    // A count already at 0 is left at 0.
    if (m_character != nullptr && m_character->useCount > 0) {
        --m_character->useCount;
    }
    m_character = character;
    if (m_character != nullptr) {
        ++m_character->useCount;
    }
}

bool Instance::isSpriteLike() const {
    return m_character != nullptr &&
           (m_character->kind == CharacterKind::Sprite || m_character->kind == CharacterKind::MovieClip ||
            m_character->kind == CharacterKind::MainTimeline);
}

void Instance::markDirty() {
    setFlag(kFlagDirty);
    // Sets the flag and also reports the change to the display list.
    m_displayList.noteDirty();
}

void Instance::setName(std::string_view name) {
    if (name != m_name) {
        m_name.assign(name);
    }
}

void Instance::setMatrix(const Matrix& matrix) {
    if (matrix == m_matrix) {
        return;
    }
    m_matrix = matrix;
    recomputeScriptValues();
    markDirty();
}

void Instance::recomputeScriptValues() {
    constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
    const double a = m_matrix.a();
    const double b = m_matrix.b();
    const double c = m_matrix.c();
    const double d = m_matrix.d();
    // Example: with a=0 and b=2 (a quarter turn at double size), xScale is 200 and xAxisAngle is
    // 90.
    m_xScale = std::sqrt(a * a + b * b) * 100.0;
    m_yScale = std::sqrt(c * c + d * d) * 100.0;
    // Unrotated matrices are the common case: their angles are known without atan2 (the same
    // values, signed zeros included).
    const auto isPositiveZero = [](double value) { return value == 0.0 && !std::signbit(value); };
    // For the identity matrix this gives 0.0 for the x axis. For the y axis, atan2(-0.0, 1) would
    // give -0.0, which is what the shortcut returns.
    m_xAxisAngle = isPositiveZero(b) && a > 0.0 ? 0.0 : std::atan2(b, a) * kDegreesPerRadian;
    m_yAxisAngle = isPositiveZero(c) && d > 0.0 ? -0.0 : std::atan2(-c, d) * kDegreesPerRadian;
    // The rotation equals the x-axis angle.
    m_rotation = m_xAxisAngle;
}

InstanceExtras& Instance::writableExtras() {
    if (m_ownExtras == nullptr) {
        // Copies the current record, the shared default on the first call, so untouched attributes
        // keep their values; later calls reuse the copy.
        m_ownExtras = std::make_unique<InstanceExtras>(*m_extras);
        m_extras = m_ownExtras.get();
    }
    return *m_ownExtras;
}

void Instance::setColorTransform(const ColorTransform& transform) {
    if (transform == m_extras->colorTransform) {
        return;
    }
    writableExtras().colorTransform = transform;
    markDirty();
}

void Instance::setRatio(uint16_t ratio) {
    if (ratio == m_extras->ratio) {
        return;
    }
    writableExtras().ratio = ratio;
    markDirty();
}

void Instance::setClipDepth(uint16_t clipDepth) {
    if (clipDepth == m_extras->clipDepth) {
        return;
    }
    writableExtras().clipDepth = clipDepth;
    markDirty();
}

void Instance::setBlendMode(uint8_t blendMode) {
    if (blendMode == m_extras->blendMode) {
        return;
    }
    writableExtras().blendMode = blendMode;
    markDirty();
}

void Instance::setCacheAsBitmap(bool cache) {
    if (cache == cacheAsBitmap()) {
        return;
    }
    // Builds a new record from the current one rather than editing it, since other extras may
    // share it.
    auto record = std::make_shared<FilterCacheRecord>();
    if (m_extras->filterCache != nullptr) {
        *record = *m_extras->filterCache;
    }
    record->cacheAsBitmap = cache;
    writableExtras().filterCache = std::move(record);
    markDirty();
}

void Instance::setFilters(const FilterList& filters) {
    const FilterList* current = this->filters();
    // No record plus an empty list counts as unchanged, so clearing filters that were never set
    // allocates nothing. With a record present, an empty list is stored as an empty FilterList.
    if ((current == nullptr && filters.empty()) || (current != nullptr && *current == filters)) {
        return;
    }
    auto record = std::make_shared<FilterCacheRecord>();
    if (m_extras->filterCache != nullptr) {
        *record = *m_extras->filterCache;
    }
    record->filters = filters;
    writableExtras().filterCache = std::move(record);
    markDirty();
}

void Instance::setMaskLink(Instance* link) {
    if (link == m_extras->maskLink) {
        return;
    }
    writableExtras().maskLink = link;
    markDirty();
}

void Instance::setOwnedTimeline(std::unique_ptr<Timeline> timeline) {
    // m_timeline follows the owned pointer; passing null clears both.
    m_ownedTimeline = std::move(timeline);
    m_timeline = m_ownedTimeline.get();
}

void Instance::setExternalTimeline(Timeline* timeline) {
    // Releases any owned timeline before pointing at one held elsewhere.
    m_ownedTimeline.reset();
    m_timeline = timeline;
}

} // namespace vexel

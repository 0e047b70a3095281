/*
 * Keeps the tree of placed instances under one root, with each parent's children ordered by depth
 * and placed, changed and removed by depth. Sprites get their timelines and clip events as they
 * are made. A removal that queues unload handlers parks the instance at the front of its parent's
 * list until finishParkedRemoval destroys it. The list also holds the level clips at the root, the
 * stage background with its priority, a slot-indexed register of live timelines, and the dirty
 * flags.
 */
#include "display/display_list.h"

#include <algorithm>

#include "display/button_states.h"
#include "display/clip_event.h"
#include "display/timeline.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"

namespace vexel {
namespace {

bool skippedByTimeline(const Instance& child) {
    return child.isSkippedByTimeline();
}

// First child with a depth not below `depth`, in a list that is fully sorted. Tries the place
// after the previous lookup first.
size_t sortedLowerBound(const Instance& parent, int32_t depth) {
    const Instance::ChildList& children = parent.children();
    const size_t hint = parent.depthLookupHint();
    // Tries the hinted slot and the one after it; an index is the lower bound when its child is at
    // or past depth and the child before it is below. With depths 1, 3, 5 and a previous result of
    // index 1 (hint 2), a lookup of 5 checks index 2, sees 5 >= 5 and 3 < 5, and skips the binary
    // search.
    for (size_t index = hint; index < hint + 2 && index < children.size(); ++index) {
        if (children[index]->depth() >= depth && (index == 0 || children[index - 1]->depth() < depth)) {
            parent.setDepthLookupHint(index + 1);
            return index;
        }
    }
    // Otherwise a binary search. A depth above every child always comes here, since the hint loop
    // stops at the list's size.
    const auto found = std::lower_bound(
        children.begin(), children.end(), depth,
        [](const std::unique_ptr<Instance>& child, int32_t d) { return child->depth() < d; });
    const auto index = static_cast<size_t>(found - children.begin());
    parent.setDepthLookupHint(index + 1);
    return index;
}

} // namespace

DisplayList::DisplayList(TimelineHooks& hooks) : m_hooks(hooks) {
    // The root has no character and depth 0; level clips and top-level placements become its
    // children.
    m_root = std::make_unique<Instance>(*this, nullptr, 0);
    m_register.reserve(kInitialRegisterCapacity);
}

DisplayList::~DisplayList() {
    // clear() takes the children out of the root, so it runs while the root still exists.
    clear();
    m_root.reset();
}

void DisplayList::clear() {
    // While m_clearing is set, removeInstance skips unload events and parking. The children are
    // taken from the root and destroyed from the back, highest depth first.
    m_clearing = true;
    Instance::ChildList children = m_root->takeAllChildren();
    while (!children.empty()) {
        children.pop_back();
    }
    m_rebuilding.clear();
    m_clearing = false;
    noteDirty();
}

Instance* DisplayList::childAtDepth(const Instance& parent, int32_t depth) const {
    // A fully sorted list uses the hinted search. Otherwise the scan skips children the timeline
    // passes over and stops at the first other child at or past depth, returning it only on an
    // exact match.
    if (parent.unsortedChildCount() == 0) {
        const size_t index = sortedLowerBound(parent, depth);
        return index < parent.children().size() && parent.children()[index]->depth() == depth
                   ? parent.children()[index].get()
                   : nullptr;
    }
    for (const auto& child : parent.children()) {
        if (skippedByTimeline(*child)) {
            continue;
        }
        if (child->depth() >= depth) {
            return child->depth() == depth ? child.get() : nullptr;
        }
    }
    return nullptr;
}

size_t DisplayList::insertionIndex(const Instance& parent, int32_t depth, Instance** sameDepth) const {
    const auto& children = parent.children();
    // Same search as childAtDepth, also reporting the child already at that depth; with no child
    // at or past it, the index is the end of the list.
    if (parent.unsortedChildCount() == 0) {
        const size_t index = sortedLowerBound(parent, depth);
        *sameDepth =
            index < children.size() && children[index]->depth() == depth ? children[index].get() : nullptr;
        return index;
    }
    for (size_t i = 0; i < children.size(); ++i) {
        const Instance& child = *children[i];
        if (skippedByTimeline(child)) {
            continue;
        }
        if (child.depth() >= depth) {
            *sameDepth = child.depth() == depth ? children[i].get() : nullptr;
            return i;
        }
    }
    *sameDepth = nullptr;
    return children.size();
}

void DisplayList::linkChild(Instance& parent, size_t index, std::unique_ptr<Instance> child) {
    parent.insertChild(index, std::move(child));
}

bool DisplayList::wouldContainItself(const Instance& parent, const CharacterEntry& character) const {
    int depth = 0;
    // Walks from parent up to the root. Placing a character that an ancestor already shows, or
    // nesting deeper than kMaxNestingDepth, counts as containing itself.
    for (const Instance* ancestor = &parent; ancestor != nullptr; ancestor = ancestor->parent()) {
        if (ancestor->character() == &character) {
            return true;
        }
        if (++depth > kMaxNestingDepth) {
            return true;
        }
    }
    return false;
}

uint8_t DisplayList::versionOf(const PlaceRecord& record) const {
    // A timeline placement takes its movie's version; placements without a timeline carry theirs
    // in record.version.
    if (record.timeline != nullptr) {
        return record.timeline->movie().version();
    }
    return record.version;
}

Instance* DisplayList::createInstance(Instance* parent, PlaceRecord& record) {
    return createInstanceWith(parent, record, nullptr);
}

Instance* DisplayList::createInstance(Instance* parent, PlaceRecord& record, const ClipActionBlock& clipActions) {
    return createInstanceWith(parent, record, &clipActions);
}

Instance* DisplayList::createInstanceWith(Instance* parent, PlaceRecord& record, const ClipActionBlock* clipActions) {
    Instance& container = parent != nullptr ? *parent : *m_root;
    // A container whose timeline is being torn down accepts no new children.
    if (m_tornDown != nullptr && container.timeline() == m_tornDown) {
        return nullptr;
    }
    Instance* sameDepth = nullptr;
    const size_t index = insertionIndex(container, record.depth, &sameDepth);
    const uint8_t version = versionOf(record);
    // The version of the shown character's movie decides, or the new placement's version when that
    // character has no movie; 6 and above refuse.
    if (sameDepth != nullptr) {
        const CharacterEntry* shown = sameDepth->character();
        const uint8_t shownVersion =
            shown != nullptr && shown->owner != nullptr ? shown->owner->version() : version;
        if (shownVersion >= 6) {
            return nullptr; // the depth is taken
        }
        // Older movies keep both: the new one goes in front of the old one in the list.
    }
    if (record.character == nullptr) {
        // A placement without a character is malformed data, and only a timeline placement has a
        // movie to raise it against.
        if (record.timeline != nullptr) {
            m_hooks.state().raiseFatalData(record.timeline->movie());
        }
        return nullptr;
    }
    const CharacterKind kind = record.character->kind;
    if ((kind == CharacterKind::Sprite || kind == CharacterKind::Button) &&
        wouldContainItself(container, *record.character)) {
        return nullptr;
    }

    auto owned = std::make_unique<Instance>(*this, record.character, record.depth);
    Instance& instance = *owned;
    // Linked first; the properties and the kind set-up below act on an instance already in its
    // parent's list.
    linkChild(container, index, std::move(owned));

    instance.setMatrix(record.matrix);
    instance.setRatio(record.ratio);
    instance.setColorTransform(record.colorTransform);
    instance.setBlendMode(record.blendMode);
    instance.setClipDepth(record.clipDepth);
    instance.setFlag(Instance::kFlagPlaced);
    if (record.scriptCreated) {
        instance.setFlag(Instance::kFlagScriptControlled);
    }
    if (kind == CharacterKind::BitmapShape) {
        instance.setFlag(Instance::kFlagBitmapShape);
    }
    if (kind == CharacterKind::MovieClip) {
        instance.setFlag(Instance::kFlagMovieAsClip);
    }
    if (record.has(PlaceRecord::kFlagInternalPlacement)) {
        instance.setFlag(Instance::kFlagInternalPlacement);
    }
    if (record.has(PlaceRecord::kFlagHasFilters)) {
        instance.setFilters(record.filters);
    }
    if (record.has(PlaceRecord::kFlagHasCacheAsBitmap)) {
        instance.setCacheAsBitmap(record.cacheAsBitmap != 0);
    }

    const bool bytecode = record.timeline != nullptr && usesBytecodeScripts(record.timeline->movie());
    const bool namedKind = kind == CharacterKind::Sprite || kind == CharacterKind::MovieClip ||
                           kind == CharacterKind::Button || (version >= 6 && kind == CharacterKind::EditText);
    // Sprites, movie clips, buttons, version-6 edit text and every placement of a bytecode movie
    // get an automatic name such as "instance1" when none is given; other kinds take record.name
    // as it stands.
    if (!record.has(PlaceRecord::kFlagHasName) && (namedKind || bytecode)) {
        instance.setName(nextInstanceName());
        instance.setFlag(Instance::kFlagAutoNamed);
    } else {
        instance.setName(record.name);
    }
    instance.markDirty();

    setUpInstanceKind(instance, record, clipActions);
    // No script object is made for an instance with an ancestor in m_rebuilding.
    if (!isBeingRebuilt(instance)) {
        m_hooks.scripts().makeScriptObject(instance);
    }
    return &instance;
}

void DisplayList::setUpInstanceKind(Instance& instance, PlaceRecord& record, const ClipActionBlock* clipActions) {
    CharacterEntry& character = *record.character;
    Movie* owner = character.owner;
    // The character's own movie comes first; the placing timeline's movie stands in when the
    // character has none.
    if (owner == nullptr) {
        owner = record.timeline != nullptr ? &record.timeline->movie() : nullptr;
    }
    if (character.kind == CharacterKind::Button) {
        // A button shows its up state from the moment it is placed.
        showInitialButtonState(instance);
        // From version 6 on an older-engine button has a script object (instance name, handler
        // methods, enabled and the other input properties); a holder timeline carries it.
        // Bytecode movies build their display objects their own way.
        if (owner != nullptr && versionOf(record) >= 6 && !usesBytecodeScripts(*owner)) {
            auto holder = std::make_unique<Timeline>(*owner, *this, character, Timeline::ScriptHolder::kEmptyBody);
            Timeline& timeline = *holder;
            instance.setOwnedTimeline(std::move(holder));
            timeline.attachClip(instance);
        }
        return;
    }
    if (character.kind != CharacterKind::Sprite) {
        // Text fields and video get their script-holder timelines with their own subsystems;
        // shapes, static text, morphs and bitmap shapes need nothing more.
        return;
    }
    // A sprite with no movie to read its frames from gets no timeline.
    if (owner == nullptr) {
        return;
    }
    // A block handed in by the caller, such as a copied clip's, takes precedence over parsing the
    // record's raw clip actions; SpriteTimeline is used only when there are clip actions.
    const bool hasClipActions = clipActions != nullptr || record.has(PlaceRecord::kFlagHasClipActions);
    std::unique_ptr<Timeline> owned;
    if (hasClipActions) {
        owned = std::make_unique<SpriteTimeline>(
            *owner, *this, character,
            clipActions != nullptr ? *clipActions : parseClipActionBlock(record.clipActions, versionOf(record)));
    } else {
        owned = std::make_unique<Timeline>(*owner, *this, character);
    }
    Timeline& timeline = *owned;
    instance.setOwnedTimeline(std::move(owned));
    timeline.attachClip(instance);
    if (hasClipActions) {
        // Initialize goes first. Load follows at once only when the timeline has a body or the
        // movie is older than 6, and kFlagLoadSent records that it went.
        sendClipEvent(timeline, ClipEvent::kInitialize);
        const bool hasBody = timeline.hasBody();
        if (hasBody || versionOf(record) < 6) {
            sendClipEvent(timeline, ClipEvent::kLoad);
            timeline.setFlag(Timeline::kFlagLoadSent);
        }
    }
    // Frame 0 is entered now with its actions dispatched; the skip flag keeps the following
    // advance from leaving frame 0 at once.
    timeline.seekFrame(0, SeekMode::Dispatch);
    timeline.setFlag(Timeline::kFlagSkipNextAdvance);
}

Instance* DisplayList::modifyInstance(Instance* parent, const PlaceRecord& record) {
    Instance& container = parent != nullptr ? *parent : *m_root;
    Instance* instance = childAtDepth(container, record.depth);
    // Instances made by scripts ignore timeline modify records.
    if (instance == nullptr || instance->hasFlag(Instance::kFlagScriptControlled)) {
        return nullptr;
    }
    instance->markDirty();
    if (record.has(PlaceRecord::kFlagHasCharacter) && record.character != nullptr) {
        auto spriteOrButton = [](CharacterKind kind) {
            return kind == CharacterKind::Sprite || kind == CharacterKind::Button;
        };
        const CharacterKind oldKind = instance->kind();
        const CharacterKind newKind = record.character->kind;
        // The character is swapped only between equal kinds, or between two kinds that are neither
        // sprite nor button. A shape may become text, but a sprite never becomes a shape or a
        // button. Whether it is another button is read before setCharacter overwrites the old
        // character.
        if (oldKind == newKind || (!spriteOrButton(oldKind) && !spriteOrButton(newKind))) {
            const bool otherButton = newKind == CharacterKind::Button && instance->character() != record.character;
            instance->setCharacter(record.character);
            instance->setFlag(newKind == CharacterKind::BitmapShape ? Instance::kFlagBitmapShape : 0);
            if (otherButton) {
                // A different button definition drops the old children and builds the new ones for
                // the current state.
                rebuildButtonChildren(*instance);
            }
        }
    }
    if (record.has(PlaceRecord::kFlagHasMatrix)) {
        instance->setMatrix(record.matrix);
    }
    if (record.has(PlaceRecord::kFlagHasColorTransform)) {
        instance->setColorTransform(record.colorTransform);
    }
    if (record.has(PlaceRecord::kFlagHasRatio)) {
        instance->setRatio(record.ratio);
    }
    if (record.has(PlaceRecord::kFlagHasBlendMode)) {
        instance->setBlendMode(record.blendMode);
    }
    if (record.has(PlaceRecord::kFlagHasCacheAsBitmap)) {
        instance->setCacheAsBitmap(record.cacheAsBitmap != 0);
    }
    if (record.has(PlaceRecord::kFlagHasFilters)) {
        instance->setFilters(record.filters);
    }
    return instance;
}

RemoveOutcome DisplayList::removeInstanceAtDepth(Instance* parent, int32_t depth) {
    Instance& container = parent != nullptr ? *parent : *m_root;
    Instance* instance = childAtDepth(container, depth);
    // kFlagRemoving keeps a nested removal of the same instance from starting twice. It is cleared
    // again when the instance survives as parked or refused; on Removed the instance is already
    // destroyed.
    if (instance == nullptr || instance->hasFlag(Instance::kFlagRemoving)) {
        return RemoveOutcome::NotFound;
    }
    instance->setFlag(Instance::kFlagRemoving);
    const RemoveOutcome outcome = removeInstance(*instance);
    if (outcome == RemoveOutcome::Parked || outcome == RemoveOutcome::Refused) {
        instance->clearFlag(Instance::kFlagRemoving);
    }
    return outcome;
}

int DisplayList::sendUnloadEvents(Instance& instance) {
    int queued = 0;
    // Recurses through the whole subtree, queueing unload on each sprite-like instance that has a
    // timeline, and returns the total queued.
    if (Timeline* timeline = instance.timeline(); timeline != nullptr && instance.isSpriteLike()) {
        queued += sendClipEvent(*timeline, ClipEvent::kUnload);
    }
    for (const auto& child : instance.children()) {
        queued += sendUnloadEvents(*child);
    }
    return queued;
}

RemoveOutcome DisplayList::removeInstance(Instance& instance, UnloadEvents events) {
    Timeline* timeline = instance.timeline();
    // Unload handling applies only to sprite-like instances with a timeline, when events are
    // wanted and the list is not being cleared; anything else is destroyed at once.
    if (instance.isSpriteLike() && timeline != nullptr && events == UnloadEvents::Send && !m_clearing) {
        // A second removal while the unload handlers are pending is refused.
        if (timeline->isUnloading()) {
            return RemoveOutcome::Refused;
        }
        // Pending actions are dropped before the unload handlers are queued, so that the
        // handlers themselves survive.
        timeline->setFlag(Timeline::kFlagUnloading);
        m_hooks.scripts().dropPendingActions(*timeline);
        int queued = 0;
        // Bytecode movies queue no unload events here, so their instances are destroyed at once.
        if (!usesBytecodeScripts(timeline->movie())) {
            queued = sendUnloadEvents(instance);
        }
        if (queued > 0) {
            // Parked at the front of the list, drawn below the others, with its depth kept so it
            // can never collide with a timeline depth.
            Instance* parent = instance.parent();
            if (parent != nullptr) {
                const int64_t index = parent->indexOfChild(instance);
                if (index >= 0) {
                    std::unique_ptr<Instance> owned = parent->takeChild(static_cast<size_t>(index));
                    owned->setFlag(Instance::kFlagParked);
                    parent->insertChild(0, std::move(owned));
                }
            }
            return RemoveOutcome::Parked;
        }
    }
    // No handler was queued, so the instance is unlinked and destroyed now, with its subtree.
    unlinkAndDestroy(instance);
    return RemoveOutcome::Removed;
}

void DisplayList::finishParkedRemoval(Instance& instance) {
    // Only a parked instance is destroyed; on any other instance this does nothing.
    if (instance.hasFlag(Instance::kFlagParked)) {
        unlinkAndDestroy(instance);
    }
}

void DisplayList::unlinkAndDestroy(Instance& instance) {
    noteDirty();
    // Input forgets the instance before it is freed. The root, which has no parent, and an
    // instance not found in its parent's list are then left in place.
    m_hooks.input().forgetInstance(instance);
    Instance* parent = instance.parent();
    if (parent == nullptr) {
        return;
    }
    const int64_t index = parent->indexOfChild(instance);
    if (index < 0) {
        return;
    }
    std::unique_ptr<Instance> owned = parent->takeChild(static_cast<size_t>(index));
    owned.reset();
}

Instance* DisplayList::createLevelClip(int32_t level, Timeline& mainTimeline, CharacterEntry& mainCharacter) {
    // A level clip is a root child at depth level; an invalid level, or one already taken, gives
    // null.
    if (!isValidLevel(level)) {
        return nullptr;
    }
    Instance* sameDepth = nullptr;
    const size_t index = insertionIndex(*m_root, level, &sameDepth);
    if (sameDepth != nullptr) {
        return nullptr;
    }
    auto owned = std::make_unique<Instance>(*this, &mainCharacter, level);
    Instance& clip = *owned;
    linkChild(*m_root, index, std::move(owned));
    clip.setFlag(Instance::kFlagPlaced);
    // Only bytecode movies name level clips, as root1, root2 and so on.
    if (usesBytecodeScripts(mainTimeline.movie())) {
        clip.setName("root" + std::to_string(++m_rootNameCounter));
    }
    // The clip only points at the main timeline and does not own it, unlike placed sprites, which
    // own theirs.
    clip.setExternalTimeline(&mainTimeline);
    mainTimeline.attachClip(clip);
    clip.markDirty();
    return &clip;
}

Instance* DisplayList::levelClip(int32_t level) const {
    return childAtDepth(*m_root, level);
}

std::string DisplayList::nextInstanceName() {
    // The counter is incremented first, so the first name is instance1, and clear() does not reset
    // it.
    return "instance" + std::to_string(++m_nameCounter);
}

bool DisplayList::setBackgroundColor(Color color, int priority) {
    // kAlwaysApply always wins and leaves the stored priority unchanged; any other priority must
    // be strictly above the current one. Alpha is forced opaque, so 0x12345678 becomes 0xFF345678.
    if (priority != kAlwaysApply && priority <= m_backgroundPriority) {
        return false;
    }
    m_background = Color{(color.value & 0x00FFFFFFu) | 0xFF000000u};
    if (priority != kAlwaysApply) {
        m_backgroundPriority = priority;
    }
    noteDirty();
    return true;
}

void DisplayList::resetBackgroundForNewMovie() {
    // A background set above tag priority survives a new movie; one at tag level or below is
    // dropped along with its priority.
    if (m_backgroundPriority > kTagBackgroundPriority) {
        return;
    }
    m_background.reset();
    m_backgroundPriority = 0;
}

void DisplayList::registerTimeline(Timeline& timeline) {
    // A timeline's register index is its slot. Unregistering nulls the slot, so the other indices
    // stay valid until compactRegister.
    timeline.setRegisterIndex(static_cast<int32_t>(m_register.size()));
    m_register.push_back(&timeline);
    ++m_liveTimelines;
}

void DisplayList::unregisterTimeline(Timeline& timeline) {
    const int32_t index = timeline.registerIndex();
    // Only a slot still holding this timeline is cleared, so a stale or repeated unregister never
    // nulls another timeline's slot or counts down twice.
    if (index >= 0 && static_cast<size_t>(index) < m_register.size() &&
        m_register[static_cast<size_t>(index)] == &timeline) {
        m_register[static_cast<size_t>(index)] = nullptr;
        --m_liveTimelines;
    }
    timeline.setRegisterIndex(Timeline::kNoRegisterIndex);
}

void DisplayList::compactRegister() {
    // Drops null slots and renumbers the rest in order: [A, null, B] becomes [A, B], with B at
    // index 1.
    size_t out = 0;
    for (Timeline* timeline : m_register) {
        if (timeline != nullptr) {
            timeline->setRegisterIndex(static_cast<int32_t>(out));
            m_register[out++] = timeline;
        }
    }
    m_register.resize(out);
}

bool DisplayList::isBeingRebuilt(const Instance& instance) const {
    if (m_rebuilding.empty()) {
        return false;
    }
    // Checks ancestors only, not the instance itself: a child of a clip being rebuilt counts, the
    // clip itself does not.
    for (const Instance* ancestor = instance.parent(); ancestor != nullptr; ancestor = ancestor->parent()) {
        for (const Instance* clip : m_rebuilding) {
            if (ancestor == clip) {
                return true;
            }
        }
    }
    return false;
}

void DisplayList::clearDirty() {
    struct Walker {
        // Clears the whole tree depth first, then the list-wide flag.
        static void clear(Instance& instance) {
            instance.clearDirty();
            for (const auto& child : instance.children()) {
                clear(*child);
            }
        }
    };
    Walker::clear(*m_root);
    m_anyDirty = false;
}

} // namespace vexel

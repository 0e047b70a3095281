#include "display/clip_duplicate.h"

#include "display/display_list.h"
#include "display/instance.h"
#include "display/place_record.h"
#include "display/timeline.h"
#include "movie/movie.h"

namespace vexel {

Instance* duplicateClip(Instance& source, const std::optional<std::string>& name, int64_t displayDepth) {
    Instance* parent = source.parent();
    CharacterEntry* character = source.character();
    if (parent == nullptr || character == nullptr || displayDepth < kMinDuplicateDepth ||
        displayDepth > kMaxDuplicateDepth) {
        return nullptr;
    }
    // A main timeline is not a character that can be placed again; a movie shown as a clip
    // would need its own copy of the movie's definition.
    if (character->kind == CharacterKind::MainTimeline || character->kind == CharacterKind::MovieClip) {
        return nullptr;
    }

    // Everything is read from the source before the depth is cleared: the instance there may be
    // the source itself.
    PlaceRecord record;
    record.flags = PlaceRecord::kFlagHasCharacter | PlaceRecord::kFlagHasMatrix | PlaceRecord::kFlagHasColorTransform |
                   PlaceRecord::kFlagHasBlendMode;
    record.character = character;
    record.characterId = character->id;
    record.timeline = parent->timeline();
    record.version = source.timeline() != nullptr ? source.timeline()->movie().version()
                     : character->owner != nullptr ? character->owner->version()
                                                   : 0;
    record.depth = static_cast<int32_t>(displayDepth);
    record.matrix = source.matrix();
    record.colorTransform = source.colorTransform();
    record.blendMode = source.blendMode();
    record.clipDepth = source.clipDepth();
    if (record.clipDepth != 0) {
        record.flags |= PlaceRecord::kFlagHasClipDepth;
    }
    if (const FilterList* filters = source.filters(); filters != nullptr && !filters->empty()) {
        record.flags |= PlaceRecord::kFlagHasFilters;
        record.filters = *filters;
    }
    if (name) {
        record.flags |= PlaceRecord::kFlagHasName;
        record.name = *name;
    }
    record.scriptCreated = true;
    std::optional<ClipActionBlock> clipActions;
    if (const Timeline* timeline = source.timeline(); timeline != nullptr && timeline->clipActions() != nullptr) {
        clipActions = *timeline->clipActions();
    }

    DisplayList& displayList = source.displayList();
    displayList.removeInstanceAtDepth(parent, record.depth);
    return clipActions ? displayList.createInstance(parent, record, *clipActions)
                       : displayList.createInstance(parent, record);
}

} // namespace vexel

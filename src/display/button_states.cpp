#include "display/button_states.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "display/button_definition.h"
#include "display/display_list.h"
#include "display/instance.h"
#include "movie/character_dictionary.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"

namespace vexel {
namespace {

// What a button's children were built with: their depths are record depth + this base, the
// button's depth when they were made, so a button that scripts move to another depth still finds
// its children (and makes all of them again at the new base on its next state change).
class ButtonChildren final : public InstanceAttachment {
public:
    int64_t baseDepth = 0;
};

ButtonChildren& childrenStateOf(Instance& button) {
    std::unique_ptr<InstanceAttachment>& slot = button.kindState();
    if (auto* state = dynamic_cast<ButtonChildren*>(slot.get())) {
        return *state;
    }
    auto made = std::make_unique<ButtonChildren>();
    made->baseDepth = button.depth();
    ButtonChildren& result = *made;
    slot = std::move(made);
    return result;
}

uint32_t storedStateBits(const Instance& button) {
    return (button.flags() & kButtonStateFlagMask) >> kButtonStateFlagShift;
}

void storeState(Instance& button, uint32_t bits) {
    button.clearFlag(kButtonStateFlagMask);
    button.setFlag((bits << kButtonStateFlagShift) & kButtonStateFlagMask);
}

// Kinds a button record may show; records naming anything else (sounds, fonts, undefined ids)
// show nothing.
bool isShowable(CharacterKind kind) {
    switch (kind) {
    case CharacterKind::Shape:
    case CharacterKind::MorphShape:
    case CharacterKind::StaticText:
    case CharacterKind::EditText:
    case CharacterKind::Sprite:
    case CharacterKind::Button:
    case CharacterKind::VideoStream:
    case CharacterKind::BitmapShape:
        return true;
    default:
        return false;
    }
}

// Clamped so a hostile depth can never meet the depth scripts use or wrap around.
int32_t childDepth(int64_t base, uint16_t recordDepth) {
    const int64_t depth = base + recordDepth;
    return static_cast<int32_t>(std::clamp<int64_t>(depth, int64_t(Instance::kScriptDepth) + 1, INT32_MAX));
}

// Removes the child made for a record at `depth` (the first one still on show at that depth).
void removeChildAtDepth(Instance& button, int32_t depth) {
    for (const std::unique_ptr<Instance>& child : button.children()) {
        if (child->depth() == depth && !child->hasFlag(Instance::kFlagParked) &&
            !child->hasFlag(Instance::kFlagRemoving)) {
            Instance& found = *child;
            found.setFlag(Instance::kFlagRemoving);
            const RemoveOutcome outcome = button.displayList().removeInstance(found);
            if (outcome == RemoveOutcome::Parked || outcome == RemoveOutcome::Refused) {
                found.clearFlag(Instance::kFlagRemoving);
            }
            return;
        }
    }
}

void removeAllChildren(Instance& button) {
    // Removing one child never destroys a sibling, so the list taken first stays valid.
    std::vector<Instance*> shown;
    for (const std::unique_ptr<Instance>& child : button.children()) {
        if (!child->hasFlag(Instance::kFlagParked) && !child->hasFlag(Instance::kFlagRemoving)) {
            shown.push_back(child.get());
        }
    }
    for (Instance* child : shown) {
        child->setFlag(Instance::kFlagRemoving);
        const RemoveOutcome outcome = button.displayList().removeInstance(*child);
        if (outcome == RemoveOutcome::Parked || outcome == RemoveOutcome::Refused) {
            child->clearFlag(Instance::kFlagRemoving);
        }
    }
}

void createChild(Instance& button, const ButtonRecord& record, Movie& movie, int64_t base) {
    CharacterEntry* character = movie.definitions().dictionary().lookupCharacter(record.characterId);
    if (character == nullptr || !isShowable(character->kind)) {
        return;
    }
    PlaceRecord place;
    place.flags = PlaceRecord::kFlagHasCharacter | PlaceRecord::kFlagHasMatrix |
                  PlaceRecord::kFlagHasColorTransform | PlaceRecord::kFlagHasBlendMode;
    if (!record.filters.empty()) {
        place.flags |= PlaceRecord::kFlagHasFilters;
        place.filters = record.filters;
    }
    place.characterId = record.characterId;
    place.character = character;
    place.depth = childDepth(base, record.depth);
    place.matrix = record.matrix;
    place.colorTransform = record.colorTransform;
    place.blendMode = record.blendMode;
    place.version = movie.version();
    button.displayList().createInstance(&button, place);
}

} // namespace

ButtonVisualState buttonVisualState(const Instance& button) {
    const uint32_t bits = storedStateBits(button);
    if (bits < 1 || bits > 4) {
        return ButtonVisualState::Up;
    }
    return static_cast<ButtonVisualState>(bits);
}

uint8_t recordFlagOfState(ButtonVisualState state) {
    switch (state) {
    case ButtonVisualState::Up:
        return ButtonRecord::kStateUp;
    case ButtonVisualState::Over:
    case ButtonVisualState::OutDown:
        return ButtonRecord::kStateOver;
    case ButtonVisualState::Down:
        return ButtonRecord::kStateDown;
    }
    return 0;
}

void setButtonVisualState(Instance& button, ButtonVisualState state) {
    const uint32_t oldBits = storedStateBits(button);
    const auto newBits = static_cast<uint32_t>(state);
    ButtonChildren& built = childrenStateOf(button);
    if (oldBits == newBits && built.baseDepth == button.depth()) {
        return;
    }
    storeState(button, newBits);
    CharacterEntry* character = button.character();
    Movie* movie = character != nullptr ? character->owner : nullptr;
    if (character == nullptr || character->kind != CharacterKind::Button) {
        return;
    }
    button.markDirty();
    const ButtonDefinition& definition = buttonDefinitionOf(*character);
    uint8_t oldFlag =
        oldBits >= 1 && oldBits <= 4 ? recordFlagOfState(static_cast<ButtonVisualState>(oldBits)) : 0;
    const uint8_t newFlag = recordFlagOfState(state);
    if (built.baseDepth != button.depth()) {
        // Moved by a script since its children were made: make them all again at the new base.
        removeAllChildren(button);
        built.baseDepth = button.depth();
        oldFlag = 0;
    }
    // Two passes, so a record leaving and one arriving at the same depth both come out right.
    for (const ButtonRecord& record : definition.records) {
        if ((record.stateFlags & oldFlag) != 0 && (record.stateFlags & newFlag) == 0) {
            removeChildAtDepth(button, childDepth(built.baseDepth, record.depth));
        }
    }
    if (movie == nullptr) {
        return; // the defining movie is gone: nothing new is made from it
    }
    for (const ButtonRecord& record : definition.records) {
        if ((record.stateFlags & newFlag) != 0 && (record.stateFlags & oldFlag) == 0) {
            createChild(button, record, *movie, built.baseDepth);
        }
    }
}

void showInitialButtonState(Instance& button) {
    storeState(button, 0);
    setButtonVisualState(button, ButtonVisualState::Up);
}

void rebuildButtonChildren(Instance& button) {
    const ButtonVisualState state = buttonVisualState(button);
    removeAllChildren(button);
    childrenStateOf(button).baseDepth = button.depth();
    storeState(button, 0);
    setButtonVisualState(button, state);
}

ButtonVisualState stateAfterTransition(int transition) {
    switch (transition) {
    case 0:
    case 3:
        return ButtonVisualState::Over;
    case 2:
    case 5:
    case 7:
        return ButtonVisualState::Down;
    case 4:
        return ButtonVisualState::OutDown;
    default:
        return ButtonVisualState::Up;
    }
}

} // namespace vexel

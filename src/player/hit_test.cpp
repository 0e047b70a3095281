// Hit testing of the stage for the mouse, and stage bounds.
#include "player/hit_test.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "display/button_definition.h"
#include "display/display_list.h"
#include "display/edit_text_instance.h"
#include "display/instance.h"
#include "movie/character_dictionary.h"
#include "movie/movie.h"

namespace vexel {

namespace {

// Deeper trees are refused by the display list; this only bounds the walk.
constexpr int kMaxTreeDepth = DisplayList::kMaxNestingDepth + 16;

// Only tx and ty need the cast. The other four values go in as the matrix accessors return them.
HitTransform transformOf(const Matrix& m) {
    return HitTransform{m.a(), m.b(), m.c(), m.d(), static_cast<double>(m.tx), static_cast<double>(m.ty)};
}

// An imported character is followed to its resolved definition so hit tests and bounds see the
// real kind. The result may be null.
const CharacterEntry* drawnCharacter(const Instance& instance) {
    CharacterEntry* character = instance.character();
    if (character != nullptr && character->kind == CharacterKind::Imported) {
        character = CharacterDictionary::resolveImports(character);
    }
    return character;
}

// The stage point is mapped back into the rectangle's own space, and its edges count as inside. An
// empty rectangle, or a transform without an inverse (such as a zero scale), is never hit.
bool insideRect(const Rect& rect, const HitTransform& transform, double x, double y) {
    double localX = 0;
    double localY = 0;
    return !rect.isEmpty() && transform.inverse(x, y, localX, localY) && localX >= rect.xmin &&
           localX <= rect.xmax && localY >= rect.ymin && localY <= rect.ymax;
}

// The stage point in twips and the rules for one query. Because rules is a reference, a context is
// built per call and never stored.
struct HitContext {
    double x = 0;
    double y = 0;
    MouseTargetRules& rules;
    uint8_t rootVersion = 10;
};

bool subtreeHit(const Instance& instance, const HitTransform& parent, const HitContext& context, int depth);

// Whether a character shown through `transform` paints the point (edit text, static text and
// other drawn kinds by their bounds).
bool characterHit(const Instance* instance, const CharacterEntry& character, const HitTransform& transform,
                  uint16_t ratio, const HitContext& context) {
    // Each kind is tested by what it paints. Sprites, buttons and any other kind paint nothing of
    // their own here and return false, so only their children can be hit. Edit text uses the live
    // field's bounds when there is an instance. Button records pass null, so they fall back to the
    // definition's bounds.
    switch (character.kind) {
    case CharacterKind::Shape:
    case CharacterKind::MorphShape:
        return shapeContainsPoint(character, transform, ratio, context.x, context.y, context.rootVersion);
    case CharacterKind::EditText:
        if (instance != nullptr) {
            if (TextField* field = editTextFieldOf(*instance)) {
                return insideRect(field->bounds(), transform, context.x, context.y);
            }
        }
        return insideRect(character.bounds, transform, context.x, context.y);
    case CharacterKind::StaticText:
    case CharacterKind::BitmapShape:
    case CharacterKind::VideoStream:
        return insideRect(character.bounds, transform, context.x, context.y);
    default:
        return false;
    }
}

// The masks that limit each child, as the renderer applies them: a mask limits the siblings
// after it up to its clip depth.
std::vector<std::vector<const Instance*>> masksOfChildren(const Instance& parent) {
    // Children are walked in list order while the masks in force are tracked. A mask is dropped
    // once a child's depth passes its clip depth. For example, a mask at depth 2 with clip depth 5
    // limits children at 3, 4 and 5 but not 6. A mask's own entry stays empty because it is never
    // tested as content.
    const Instance::ChildList& children = parent.children();
    std::vector<std::vector<const Instance*>> result(children.size());
    std::vector<const Instance*> active;
    for (size_t i = 0; i < children.size(); ++i) {
        const Instance& child = *children[i];
        std::erase_if(active, [&child](const Instance* mask) { return mask->clipDepth() < child.depth(); });
        if (child.clipDepth() != 0) {
            active.push_back(&child);
            continue;
        }
        result[i] = active;
    }
    return result;
}

// Every mask must paint the point, so nested masks intersect, and an empty list allows everything.
// Each mask is tested through its own subtree under the parent's transform.
bool masksAllow(const std::vector<const Instance*>& masks, const HitTransform& parent, const HitContext& context,
                int depth) {
    return std::all_of(masks.begin(), masks.end(),
                       [&](const Instance* mask) { return subtreeHit(*mask, parent, context, depth + 1); });
}

// A button by its hit-test records. Records of sprites (which a button does not keep as
// instances unless shown) are tested through a shown child of the same character and depth.
bool buttonHit(const Instance& button, const HitTransform& transform, const HitContext& context, int depth) {
    // Only records flagged for the hit-test state count. A button whose character is missing, is
    // not a button, or has no owner movie is never hit.
    const CharacterEntry* character = drawnCharacter(button);
    if (character == nullptr || character->kind != CharacterKind::Button || character->owner == nullptr) {
        return false;
    }
    const ButtonDefinition& definition = buttonDefinitionOf(*character);
    const CharacterDictionary& dictionary = character->owner->definitions().dictionary();
    for (const ButtonRecord& record : definition.records) {
        if ((record.stateFlags & ButtonRecord::kStateHitTest) == 0) {
            continue;
        }
        const CharacterEntry* shown = dictionary.lookupCharacter(record.characterId);
        if (shown == nullptr) {
            continue;
        }
        const HitTransform recordTransform = transform.then(transformOf(record.matrix));
        // A sprite record is tested through the shown child at depth record.depth plus the
        // button's depth. For example, record depth 3 on a button at depth 10 looks for a child at
        // 13. The child is given the button's transform, because subtreeHit adds the child's own
        // matrix.
        if (shown->kind == CharacterKind::Sprite) {
            const int32_t childDepth = static_cast<int32_t>(record.depth) + button.depth();
            for (const std::unique_ptr<Instance>& child : button.children()) {
                if (child->depth() == childDepth && drawnCharacter(*child) == shown &&
                    subtreeHit(*child, transform, context, depth + 1)) {
                    return true;
                }
            }
            continue;
        }
        // Other records are tested straight from the definition, with no instance and ratio 0.
        if (characterHit(nullptr, *shown, recordTransform, 0, context)) {
            return true;
        }
    }
    return false;
}

// Whether anything the instance or its subtree paints lies under the point (masks applied).
bool subtreeHit(const Instance& instance, const HitTransform& parent, const HitContext& context, int depth) {
    // Parked instances, and anything past the depth bound, hit nothing and so never hide what lies
    // below.
    if (depth > kMaxTreeDepth || instance.hasFlag(Instance::kFlagParked)) {
        return false;
    }
    const HitTransform transform = parent.then(transformOf(instance.matrix()));
    const CharacterEntry* character = drawnCharacter(instance);
    // The instance's own character is tested before its children. A hit there ends the walk
    // without consulting the children's masks.
    if (character != nullptr && characterHit(&instance, *character, transform, instance.ratio(), context)) {
        return true;
    }
    if (instance.children().empty()) {
        return false;
    }
    const auto masks = masksOfChildren(instance);
    const Instance::ChildList& children = instance.children();
    // Children are tried from last to first. Masks are skipped as content, and a child's masks are
    // tested only after the child itself is hit.
    for (size_t i = children.size(); i-- > 0;) {
        if (children[i]->clipDepth() == 0 && subtreeHit(*children[i], transform, context, depth + 1) &&
            masksAllow(masks[i], transform, context, depth)) {
            return true;
        }
    }
    return false;
}

Instance* findTarget(Instance& instance, const HitTransform& parent, const HitContext& context, int depth);

// This uses the same reverse walk as subtreeHit. A target found under a child but rejected by that
// child's masks does not stop the search, so a lower sibling can still be returned.
Instance* findInChildren(Instance& parent, const HitTransform& transform, const HitContext& context, int depth) {
    if (parent.children().empty()) {
        return nullptr;
    }
    const auto masks = masksOfChildren(parent);
    const Instance::ChildList& children = parent.children();
    for (size_t i = children.size(); i-- > 0;) {
        Instance& child = *children[i];
        if (child.clipDepth() != 0) {
            continue;
        }
        Instance* found = findTarget(child, transform, context, depth + 1);
        if (found != nullptr && masksAllow(masks[i], transform, context, depth)) {
            return found;
        }
    }
    return nullptr;
}

// A missing character is treated as a shape, so it takes no input itself and the search falls
// through to its children.
Instance* findTarget(Instance& instance, const HitTransform& parent, const HitContext& context, int depth) {
    if (depth > kMaxTreeDepth || instance.hasFlag(Instance::kFlagParked)) {
        return nullptr;
    }
    const HitTransform transform = parent.then(transformOf(instance.matrix()));
    const CharacterEntry* character = drawnCharacter(instance);
    const CharacterKind kind = character != nullptr ? character->kind : CharacterKind::Shape;
    if (kind == CharacterKind::Button) {
        return buttonHit(instance, transform, context, depth) ? &instance : nullptr;
    }
    // Only selectable or editable fields take the mouse. Any other field returns null, so it never
    // hides an instance below it.
    if (kind == CharacterKind::EditText) {
        TextField* field = editTextFieldOf(instance);
        const bool takesMouse = field != nullptr && (field->isSelectable() || field->isEditable());
        return takesMouse && insideRect(field->bounds(), transform, context.x, context.y) ? &instance : nullptr;
    }
    // This passes the parent's transform because subtreeHit applies the instance's own matrix. The
    // sprite itself is returned, never the child under the point.
    if (instance.timeline() != nullptr && context.rules.isButtonLike(instance)) {
        // A sprite acting as a button takes the mouse for everything under it.
        return subtreeHit(instance, parent, context, depth) ? &instance : nullptr;
    }
    // Shapes and text never become targets themselves. Only a button, field or button-like sprite
    // among the descendants can be returned.
    return findInChildren(instance, transform, context, depth);
}

// The rectangle's four corners are mapped, floored and clamped to the plane, and bounds grows to
// hold them. Non-finite corners are skipped, and empty bounds start from the first finite corner.
// For example, 0..100 scaled by 2 with tx 10 gives 10..210.
void addMappedRect(Rect& bounds, const Rect& rect, const HitTransform& transform) {
    if (rect.isEmpty()) {
        return;
    }
    const double xs[2] = {static_cast<double>(rect.xmin), static_cast<double>(rect.xmax)};
    const double ys[2] = {static_cast<double>(rect.ymin), static_cast<double>(rect.ymax)};
    for (double x : xs) {
        for (double y : ys) {
            const double mappedX = transform.a * x + transform.c * y + transform.tx;
            const double mappedY = transform.b * x + transform.d * y + transform.ty;
            if (!std::isfinite(mappedX) || !std::isfinite(mappedY)) {
                continue;
            }
            const auto px = static_cast<int32_t>(
                std::clamp(std::floor(mappedX), double{Rect::kPlaneMin}, double{Rect::kPlaneMax}));
            const auto py = static_cast<int32_t>(
                std::clamp(std::floor(mappedY), double{Rect::kPlaneMin}, double{Rect::kPlaneMax}));
            if (bounds.isEmpty()) {
                bounds = Rect::fromEdges(px, px, py, py);
            } else {
                bounds.xmin = std::min(bounds.xmin, px);
                bounds.xmax = std::max(bounds.xmax, px);
                bounds.ymin = std::min(bounds.ymin, py);
                bounds.ymax = std::max(bounds.ymax, py);
            }
        }
    }
}

// Masks and everything under them add nothing. Buttons and sprites count only through their
// children, and transform already includes this instance's matrix.
void collectBounds(const Instance& instance, const HitTransform& transform, Rect& bounds, int depth) {
    if (depth > kMaxTreeDepth || instance.clipDepth() != 0) {
        return;
    }
    const CharacterEntry* character = drawnCharacter(instance);
    if (character != nullptr) {
        if (character->kind == CharacterKind::EditText) {
            if (TextField* field = editTextFieldOf(instance)) {
                addMappedRect(bounds, field->bounds(), transform);
            }
        } else if (character->kind != CharacterKind::Button && character->kind != CharacterKind::Sprite) {
            addMappedRect(bounds, character->bounds, transform);
        }
    }
    for (const std::unique_ptr<Instance>& child : instance.children()) {
        collectBounds(*child, transform.then(transformOf(child->matrix())), bounds, depth + 1);
    }
}

} // namespace

HitTransform transformOfMatrix(const Instance& instance) { return transformOf(instance.matrix()); }

// This collects the ancestors up to, but not including, the one without a parent, then composes
// them from the outermost down. An instance without a parent gets the identity transform. The
// chain is cut at kMaxTreeDepth plus one entries.
HitTransform stageTransformOf(const Instance& instance) {
    std::vector<const Instance*> chain;
    for (const Instance* at = &instance; at != nullptr && at->parent() != nullptr; at = at->parent()) {
        if (chain.size() > static_cast<size_t>(kMaxTreeDepth)) {
            break;
        }
        chain.push_back(at);
    }
    HitTransform transform;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        transform = transform.then(transformOf((*it)->matrix()));
    }
    return transform;
}

Instance* mouseTargetAt(Instance& root, double x, double y, MouseTargetRules& rules, uint8_t rootVersion) {
    const HitContext context{x, y, rules, rootVersion};
    // The stage root's own matrix is not part of the picture: its children start at the stage.
    return findInChildren(root, HitTransform{}, context, 0);
}

// The parent's stage transform is built first. A button then gets its own matrix added here, while
// subtreeHit adds it for every other kind.
bool instanceHit(const Instance& instance, double x, double y, MouseTargetRules& rules, uint8_t rootVersion) {
    const HitContext context{x, y, rules, rootVersion};
    const Instance* parent = instance.parent();
    const HitTransform parentTransform = parent != nullptr ? stageTransformOf(*parent) : HitTransform{};
    if (instance.kind() == CharacterKind::Button) {
        return buttonHit(instance, parentTransform.then(transformOf(instance.matrix())), context, 0);
    }
    return subtreeHit(instance, parentTransform, context, 0);
}

Rect stageBoundsOf(const Instance& instance) {
    Rect bounds;
    const HitTransform transform = stageTransformOf(instance);
    collectBounds(instance, transform, bounds, 0);
    const CharacterEntry* character = drawnCharacter(instance);
    // When nothing was collected, a button's bounds fall back to the definition bounds of its
    // hit-test records, mapped through each record's matrix.
    if (bounds.isEmpty() && character != nullptr && character->kind == CharacterKind::Button &&
        character->owner != nullptr) {
        const CharacterDictionary& dictionary = character->owner->definitions().dictionary();
        for (const ButtonRecord& record : buttonDefinitionOf(*character).records) {
            const CharacterEntry* shown = dictionary.lookupCharacter(record.characterId);
            if (shown != nullptr && (record.stateFlags & ButtonRecord::kStateHitTest) != 0) {
                addMappedRect(bounds, shown->bounds, transform.then(transformOf(record.matrix)));
            }
        }
    }
    return bounds;
}

} // namespace vexel

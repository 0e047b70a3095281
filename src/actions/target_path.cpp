// Target paths: resolution, the path text of a clip, and frame designations.
#include "actions/target_path.h"

#include <vector>

#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/member_access.h"
#include "script/number_text.h"
#include "actions/script_runtime.h"
#include "actions/script_string.h"
#include "display/display_list.h"
#include "display/instance.h"
#include "display/timeline.h"

namespace vexel::actions {
namespace {

constexpr int kMaxPathSteps = 256;

bool isStageRoot(const Instance& instance) {
    return instance.parent() == nullptr;
}

// Both strings must be the same length; in insensitive mode only the component is folded, so the
// word must already be given in folded form, as every literal passed here is.
bool componentIs(std::u16string_view component, std::u16string_view word, NameCase nameCase) {
    if (component.size() != word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        const char16_t c = nameCase == NameCase::Sensitive ? component[i] : foldCase(component[i]);
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// "_level<N>" / "_vexel<N>": the level number, or -1 when the component is not one (or the
// number needs permissions no movie has).
int64_t levelComponent(std::u16string_view component, NameCase nameCase) {
    // At least one digit must follow the six-letter prefix, so "_level" alone fails the size
    // check; leading zeros are accepted, so "_level007" gives 7.
    if (component.size() <= 6 || !(componentIs(component.substr(0, 6), u"_level", nameCase) ||
                                   componentIs(component.substr(0, 6), u"_vexel", nameCase))) {
        return -1;
    }
    int64_t level = 0;
    for (size_t i = 6; i < component.size(); ++i) {
        if (component[i] < u'0' || component[i] > u'9') {
            return -1;
        }
        level = level * 10 + (component[i] - u'0');
        // Checking after each digit stops the running value as soon as it passes
        // DisplayList::kMaxLevel, so a long digit string cannot overflow.
        if (level > DisplayList::kMaxLevel) {
            return -1;
        }
    }
    return level;
}

// Root locks count only from version 7 on.
RootLock rootLockFor(const ExecutionContext& context) {
    return context.version >= 7 ? RootLock::Respect : RootLock::Ignore;
}

Instance* clipOf(ScriptObject* object) {
    return object != nullptr ? object->clipInstance() : nullptr;
}

// Unnamed clips are written as "?" in path text.
std::u16string instanceName(const Instance& clip) {
    return clip.name().empty() ? std::u16string(u"?") : utf8ToUtf16(clip.name());
}

} // namespace

// Climbs parents and returns the clip whose parent is the stage root, or the clip itself when it
// has no parent; with Respect, a clip whose existing object locks its root ends the walk there,
// the start clip included. After kMaxPathSteps steps the clip reached so far is returned.
Instance* levelRootOf(Instance& clip, RootLock lock) {
    Instance* current = &clip;
    for (int steps = 0; steps < kMaxPathSteps; ++steps) {
        if (lock == RootLock::Respect) {
            ScriptObject* object = existingClipObject(*current);
            if (object != nullptr && object->locksRoot()) {
                return current;
            }
        }
        Instance* parent = current->parent();
        if (parent == nullptr || isStageRoot(*parent)) {
            return current;
        }
        current = parent;
    }
    return current;
}

// Any clip that is not a direct child of the stage root gives -1.
int32_t levelNumberOf(const Instance& root) {
    return root.parent() != nullptr && isStageRoot(*root.parent()) ? root.depth() : -1;
}

// Null when there is no runtime or display list, when the level fails isValidLevel, or when it is
// kGlobalLevel.
Instance* levelClip(const ExecutionContext& context, int64_t level) {
    // The global object's pseudo-clip level is never reachable as a level.
    if (context.runtime == nullptr || context.runtime->displayList() == nullptr ||
        !DisplayList::isValidLevel(level) || level == kGlobalLevel) {
        return nullptr;
    }
    return context.runtime->displayList()->levelClip(static_cast<int32_t>(level));
}

// Walks the path one component at a time, moving current to a level root, a parent, a root, the
// global object or a member; once current is null the loop stops and null is the result.
ScriptObject* resolveTarget(ExecutionContext& context, ScriptObject* start, std::u16string_view path) {
    if (context.runtime == nullptr || start == nullptr) {
        return nullptr;
    }
    ScriptRuntime& runtime = *context.runtime;
    const NameCase nameCase = context.nameCase();
    const bool scriptNames = !context.version4Mode; // "_root", "_parent", "_global" and dots
    ScriptObject* current = start;
    size_t i = 0;
    bool slashSeen = false;
    bool first = true;
    // A leading slash starts from the start clip's level root, and a non-clip start fails. It also
    // counts as a slash and as the first component, so dots no longer separate and "_levelN" is no
    // longer read as a level.
    if (!path.empty() && path[0] == u'/') {
        Instance* clip = clipOf(current);
        if (clip == nullptr) {
            return nullptr;
        }
        current = clipObjectFor(runtime, *levelRootOf(*clip, rootLockFor(context)));
        i = 1;
        slashSeen = true;
        first = false;
    }
    // Every pass counts, empty components such as the middle of "a//b" included, so at most
    // kMaxPathSteps * 4 = 1024 passes run.
    int steps = 0;
    while (i < path.size() && current != nullptr) {
        if (++steps > kMaxPathSteps * 4) {
            return nullptr;
        }
        // ":/" acts as a slash. Any other colon ends parsing, so "a:b" resolves only "a".
        if (path[i] == u':') {
            if (i + 1 < path.size() && path[i + 1] == u'/') {
                i += 2;
                slashSeen = true;
                continue;
            }
            break; // a colon ends the path
        }
        // Dots separate only outside version-4 mode and only before the first slash, so "/a.b"
        // looks up one member named "a.b".
        const bool dotsSeparate = scriptNames && !slashSeen;
        std::u16string_view component;
        // ".." is always its own component, even where dots separate, so "../b" goes to the parent
        // and then to "b".
        if (path.substr(i, 2) == u"..") {
            component = path.substr(i, 2);
            i += 2;
        } else {
            size_t end = i;
            while (end < path.size() && path[end] != u'/' && path[end] != u':' &&
                   !(dotsSeparate && path[end] == u'.')) {
                ++end;
            }
            component = path.substr(i, end - i);
            i = end;
        }
        // One trailing separator is consumed; a slash also turns off dot separation for the rest
        // of the path.
        if (i < path.size() && path[i] == u'/') {
            slashSeen = true;
            ++i;
        } else if (i < path.size() && path[i] == u'.' && dotsSeparate) {
            ++i;
        }
        // Empty components come from doubled or trailing separators; they are skipped and leave
        // first unchanged.
        if (component.empty()) {
            continue;
        }
        // One component longer than kMaxPathComponent (127) fails the whole path.
        if (component.size() > kMaxPathComponent) {
            return nullptr;
        }
        const bool wasFirst = first;
        first = false;
        // Only the first non-empty component can name a level; a later "_level1" is looked up as a
        // member. A well-formed level with no clip gives null.
        if (wasFirst) {
            const int64_t level = levelComponent(component, nameCase);
            if (level >= 0) {
                Instance* root = levelClip(context, level);
                current = root != nullptr ? clipObjectFor(runtime, *root) : nullptr;
                continue;
            }
        }
        Instance* clip = clipOf(current);
        // ".." always means the parent, "_parent" only outside version-4 mode. An absent parent,
        // or a parent that is the stage root, gives null, so a level root has no parent here.
        if (component == u".." || (scriptNames && componentIs(component, u"_parent", nameCase))) {
            Instance* parent = clip != nullptr ? clip->parent() : nullptr;
            current = parent != nullptr && !isStageRoot(*parent) ? clipObjectFor(runtime, *parent) : nullptr;
            continue;
        }
        // "_root" follows the same lock rule as a leading slash.
        if (scriptNames && componentIs(component, u"_root", nameCase)) {
            current =
                clip != nullptr ? clipObjectFor(runtime, *levelRootOf(*clip, rootLockFor(context))) : nullptr;
            continue;
        }
        // "_global" is never looked up as a member: it gives the global object only in dotted mode
        // from version 6 on, and null otherwise.
        if (componentIs(component, u"_global", nameCase)) {
            current = scriptNames && context.version >= 6 ? context.global : nullptr;
            continue;
        }
        if (!scriptNames &&
            (componentIs(component, u"_parent", nameCase) || componentIs(component, u"_root", nameCase))) {
            // Not path words in version-4 mode, and not to be found as clip members either.
            current = nullptr;
            continue;
        }
        ScriptName* name = runtime.intern(component);
        if (name == nullptr) {
            return nullptr;
        }
        // A child instance, else a property holding an object or a clip (GetMember looks at the
        // children of a clip's object before its prototype).
        current = ScriptRuntime::objectOf(getMember(context, current, name));
    }
    // Only the final object is access-checked; the objects passed through on the way are not.
    if (current != nullptr && !canAccess(context, current)) {
        return nullptr;
    }
    return current;
}

// An empty path returns the start clip without any access check. A path that ends on a non-clip
// object gives null through clipOf.
Instance* resolveTargetClip(ExecutionContext& context, Instance* start, std::u16string_view path) {
    if (start == nullptr || context.runtime == nullptr) {
        return nullptr;
    }
    if (path.empty()) {
        return start;
    }
    return clipOf(resolveTarget(context, clipObjectFor(*context.runtime, *start), path));
}

// Gathers the clips below the level root from innermost to outermost, then writes them outermost
// first after a prefix.
std::u16string targetPath(Instance& clip, PathForm form, RootLock lock) {
    std::vector<Instance*> chain;
    Instance* current = &clip;
    bool stoppedAtLock = false;
    for (int steps = 0; steps < kMaxPathSteps; ++steps) {
        if (lock == RootLock::Respect) {
            ScriptObject* object = existingClipObject(*current);
            // A locked clip that is itself a level root does not count as a lock stop, so level
            // roots keep their "_levelN" form.
            if (object != nullptr && object->locksRoot() && current->parent() != nullptr &&
                !isStageRoot(*current->parent())) {
                stoppedAtLock = true;
                break;
            }
        }
        Instance* parent = current->parent();
        if (parent == nullptr || isStageRoot(*parent)) {
            break;
        }
        chain.push_back(current);
        current = parent;
    }
    // After a lock stop the level is taken as 0, so the slash form begins with a bare "/".
    const int32_t level = stoppedAtLock ? 0 : levelNumberOf(*current);
    std::u16string text;
    if (form == PathForm::Dotted) {
        if (stoppedAtLock) {
            text = u"_root";
        } else if (level == kGlobalLevel) {
            text = u"_global";
        } else {
            text = u"_level" + asciiToUtf16(std::to_string(level < 0 ? 0 : level));
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            text += u'.';
            text += instanceName(**it);
        }
        return text;
    }
    // The slash form writes a prefix only for levels above 0: level 2 clip a gives "_level2/a",
    // level 2 alone gives "_level2/", and level 0 alone gives "/".
    if (level > 0) {
        text = u"_level" + asciiToUtf16(std::to_string(level));
    }
    if (chain.empty()) {
        return text + u"/";
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        text += u'/';
        text += instanceName(**it);
    }
    return text;
}

// Text that is a plain number names a frame in the target. Other text is split at its last ':' (or
// '.' outside version 4) into a path, resolved from the target, and a frame part; text with no
// separator is used whole as a label in the target.
bool resolveFrame(ExecutionContext& context, ScriptValue designation, FrameTarget& out) {
    // Resetting out first means that on any failure it holds a null clip and frame -1.
    out = FrameTarget{};
    if (context.target == nullptr || context.runtime == nullptr) {
        return false;
    }
    const std::u16string text = toText(context, designation);
    Instance* clip = context.target;
    std::u16string_view framePart = text;
    // Text that strictly parses as a decimal is never split, even when it contains a dot.
    if (!parseDecimal(text, NumberParse::Strict).has_value()) {
        // Split at the last separator into a path and a frame part.
        size_t split = std::u16string_view::npos;
        for (size_t i = text.size(); i-- > 0;) {
            if (text[i] == u':' || (text[i] == u'.' && !context.version4Mode)) {
                split = i;
                break;
            }
        }
        if (split != std::u16string_view::npos) {
            clip = resolveTargetClip(context, context.target, std::u16string_view(text).substr(0, split));
            framePart = std::u16string_view(text).substr(split + 1);
        }
    }
    if (clip == nullptr || clip->timeline() == nullptr) {
        return false;
    }
    ScriptObject* object = clipObjectFor(*context.runtime, *clip);
    if (object == nullptr || !canAccess(context, object)) {
        return false;
    }
    int64_t frame = -1;
    // Equal sizes mean no split took place.
    if (framePart.size() == text.size()) {
        if (const std::optional<double> number = parseDecimal(text, NumberParse::Strict)) {
            // Frame numbers are 1-based: "3" gives index 2, and "0" gives -1, which fails below.
            frame = static_cast<int64_t>(script::saturatingInt32(*number)) - 1;
        } else {
            frame = clip->timeline()->findFrameByLabel(utf16ToUtf8(text));
        }
    } else {
        // After a separator, a frame part of 1 to 10 ASCII digits is a number and anything else a
        // label: "a:5" gives index 4, "a:intro" a label lookup. Ten digits always fit in int64;
        // values above INT32_MAX are rejected below.
        bool decimal = !framePart.empty() && framePart.size() <= 10;
        int64_t number = 0;
        for (const char16_t c : framePart) {
            decimal = decimal && c >= u'0' && c <= u'9';
            number = number * 10 + (c - u'0');
        }
        frame = decimal ? number - 1 : clip->timeline()->findFrameByLabel(utf16ToUtf8(framePart));
    }
    if (frame > INT32_MAX) {
        return false;
    }
    // Negative indexes, from frame "0" or from a label lookup that returns a negative value, fail.
    if (frame < 0) {
        return false;
    }
    out.clip = clip;
    out.frame = static_cast<int32_t>(frame);
    return true;
}

} // namespace vexel::actions

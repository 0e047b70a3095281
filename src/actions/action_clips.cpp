// Movie-clip control actions (play, stop, gotos, targets, frame waits, properties, removal,
// drag, duplication), URL requests and CALL_FRAME.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "script/number_text.h"
#include "actions/target_path.h"
#include "display/clip_duplicate.h"
#include "display/display_list.h"
#include "display/instance.h"
#include "display/timeline.h"
#include "movie/movie.h"
#include "movie/tag_reader.h"
#include "movie/tag_table.h"

namespace vexel::actions {
namespace {

// Gives the clip's timeline, or null when there is no clip or the clip has no timeline, so each
// action can skip with a single test.
Timeline* timelineOf(Instance* clip) { return clip != nullptr ? clip->timeline() : nullptr; }

} // namespace

// A goto always stops at the frame first, and only a play request starts playback again from
// there; negative frames are ignored, so an unresolved label or designation never moves the clip.
void Interpreter::clipGoto(Instance* clip, int32_t frame, bool play) {
    Timeline* timeline = timelineOf(clip);
    if (timeline == nullptr || frame < 0) {
        return;
    }
    timeline->gotoAndStop(frame);
    if (play) {
        timeline->play();
    }
}

// Acts on the clip that targetClip() gives, so a SET_TARGET in force redirects it; with no clip or
// no timeline the action does nothing.
template <> StepResult Interpreter::execute<ActionCode::NEXT_FRAME>() {
    if (Timeline* timeline = timelineOf(targetClip())) {
        timeline->nextFrame();
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::PREVIOUS_FRAME>() {
    // The test at frame 0 keeps prevFrame from being called on the first frame, so the action does
    // nothing there.
    if (Timeline* timeline = timelineOf(targetClip()); timeline != nullptr && timeline->currentFrame() > 0) {
        timeline->prevFrame();
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::PLAY>() {
    if (Timeline* timeline = timelineOf(targetClip())) {
        timeline->play();
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::STOP>() {
    if (Timeline* timeline = timelineOf(targetClip())) {
        timeline->stop();
    }
    return StepResult::Continue;
}

// This and STOP_SOUNDS take no operands and only forward to the host.
template <> StepResult Interpreter::execute<ActionCode::TOGGLE_QUALITY>() {
    m_host.toggleQuality();
    return StepResult::Continue;
}
template <> StepResult Interpreter::execute<ActionCode::STOP_SOUNDS>() {
    m_host.stopSounds();
    return StepResult::Continue;
}

// The operand is a 16-bit frame number, so it is never negative; a payload too short to hold it
// makes the action do nothing.
template <> StepResult Interpreter::execute<ActionCode::GOTO_FRAME>() {
    OperandReader operands(m_payload);
    if (auto frame = operands.u16()) {
        clipGoto(targetClip(), *frame, false);
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::GOTO_LABEL>() {
    OperandReader operands(m_payload);
    auto label = operands.string();
    Timeline* timeline = timelineOf(targetClip());
    if (!label || timeline == nullptr) {
        return StepResult::Continue;
    }
    // A negative result means no frame has the label, and then the clip stays where it is.
    const int32_t frame = timeline->findFrameByLabel(*label);
    if (frame >= 0) {
        clipGoto(targetClip(), frame, false);
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::GOTO_FRAME_DYN>() {
    OperandReader operands(m_payload);
    // The designation is popped before the flags are read, so the stack loses one value even when
    // the payload is too short.
    ScriptValue designation = pop();
    auto flags = operands.u8();
    if (!flags) {
        return StepResult::Continue;
    }
    uint16_t bias = 0;
    // Bit 2 of the flags says a 16-bit bias follows, and bit 1 asks for play after the goto.
    if ((*flags & 2) != 0) {
        auto value = operands.u16();
        if (!value) {
            return StepResult::Continue; // the bias is missing: the action does nothing
        }
        bias = *value;
    }
    FrameTarget target;
    if (resolveFrame(m_context, designation, target)) {
        // The bias is added in 64 bits and capped at INT32_MAX; for example frame 10 with bias 5
        // goes to 15 on target.clip, the clip the designation named.
        clipGoto(target.clip, static_cast<int32_t>(std::min<int64_t>(int64_t{target.frame} + bias, INT32_MAX)),
                 (*flags & 1) != 0);
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SET_TARGET>() {
    OperandReader operands(m_payload);
    auto path = operands.string();
    if (!path) {
        return StepResult::Continue;
    }
    // An empty path ends the override, so later actions go back to the list's own clip.
    if (path->empty()) {
        m_frame->overrideActive = false;
        m_frame->roots.targetOverride = nullptr;
        return StepResult::Continue;
    }
    // A non-empty path is decoded by the movie's version and resolved from the list's own clip,
    // not from any target already set.
    ScriptObject* resolved = m_frame->roots.ownClip != nullptr
                                 ? resolveTarget(m_context, m_frame->roots.ownClip, decodeMovieText(*path, m_context.version))
                                 : nullptr;
    // An unresolved path, or one naming a non-clip object, still leaves the override active but
    // with a null clip, rather than reverting to the own clip.
    m_frame->overrideActive = true;
    m_frame->roots.targetOverride = resolved != nullptr && resolved->isClipObject() ? resolved : nullptr;
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SET_TARGET_DYN>() {
    ScriptValue value = pop();
    // A live clip reference is used directly; any other value, a reference to a clip that has gone
    // included, is treated as path text.
    if (Instance* clip = value.isClipReference() ? instanceOfValue(value) : nullptr) {
        m_frame->overrideActive = true;
        m_frame->roots.targetOverride = clipObjectFor(m_runtime, *clip);
        return StepResult::Continue;
    }
    std::u16string path = toText(m_context, value);
    // As in SET_TARGET, empty text clears the override and an unresolved path leaves it active
    // with no clip.
    if (path.empty()) {
        m_frame->overrideActive = false;
        m_frame->roots.targetOverride = nullptr;
        return StepResult::Continue;
    }
    ScriptObject* resolved = m_frame->roots.ownClip != nullptr ? resolveTarget(m_context, m_frame->roots.ownClip, path)
                                                              : nullptr;
    m_frame->overrideActive = true;
    m_frame->roots.targetOverride = resolved != nullptr && resolved->isClipObject() ? resolved : nullptr;
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::WAIT_FOR_FRAME>() {
    OperandReader operands(m_payload);
    auto frame = operands.u16();
    auto skip = operands.u8();
    Instance* clip = targetClip();
    // Both the frame and the skip count must be present, and there must be a target clip.
    if (!frame || !skip || clip == nullptr) {
        return StepResult::Continue;
    }
    // When the host has loaded fewer frames than asked for (say 12 loaded, frame 20 asked),
    // skipCount is set to the skip operand for the interpreter to act on.
    if (m_host.loadedFrame(*clip) < *frame) {
        m_frame->skipCount = *skip;
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::WAIT_FOR_FRAME_DYN>() {
    OperandReader operands(m_payload);
    // The designation is popped first, so the stack stays balanced even when the skip operand is
    // missing.
    ScriptValue designation = pop();
    auto skip = operands.u8();
    FrameTarget target;
    if (!skip || !resolveFrame(m_context, designation, target) || target.clip == nullptr) {
        return StepResult::Continue;
    }
    if (m_host.loadedFrame(*target.clip) < target.frame) {
        m_frame->skipCount = *skip;
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::GET_PROPERTY>() {
    // Pop order: the property index is on top and the path beneath it.
    const double index = toNumber(m_context, pop());
    std::u16string path = toText(m_context, pop());
    // An empty path names the current target; any other path is resolved relative to it.
    Instance* clip = path.empty() ? targetClip() : resolveTargetClip(m_context, targetClip(), path);
    ClipPropertyAccess* properties = m_runtime.clipProperties();
    if (clip == nullptr || properties == nullptr) {
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    // The index goes through saturatingInt32, so out-of-range numbers such as 1e12 are clamped to
    // the int32 range instead of overflowing.
    push(properties->get(m_context, *clip, script::saturatingInt32(index)));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SET_PROPERTY>() {
    // Pop order: the value is on top, then the index, then the path; a missing clip or property
    // access makes the set do nothing, with all three values already taken.
    ScriptValue value = pop();
    const double index = toNumber(m_context, pop());
    std::u16string path = toText(m_context, pop());
    Instance* clip = path.empty() ? targetClip() : resolveTargetClip(m_context, targetClip(), path);
    if (ClipPropertyAccess* properties = m_runtime.clipProperties(); clip != nullptr && properties != nullptr) {
        properties->set(m_context, *clip, script::saturatingInt32(index), value);
    }
    return StepResult::Continue;
}

// The depth is a display-list depth (compilers add the script offset themselves); negative
// depths do nothing.
template <> StepResult Interpreter::execute<ActionCode::CLONE_CLIP>() {
    // All three values are popped before the depth test, so a rejected duplication still leaves
    // the stack balanced.
    const int32_t depth = toInt32(m_context, pop());
    ScriptValue name = pop();
    ScriptValue source = pop();
    if (depth < 0) {
        return StepResult::Continue;
    }
    // Conversions may run script (toString) that removes clips: the source is found last.
    std::optional<std::string> newName;
    // An undefined name yields no name at all, whereas any other value, null included, is
    // converted to text.
    if (!name.isUndefined()) {
        newName = utf16ToUtf8(toText(m_context, name));
    }
    Instance* clip = instanceOfValue(source);
    // A reference to a clip that has gone names nothing; only values that are not clip references
    // are resolved as paths, with empty text meaning the current target.
    if (clip == nullptr && !source.isClipReference()) {
        std::u16string path = toText(m_context, source);
        clip = path.empty() ? targetClip() : resolveTargetClip(m_context, targetClip(), path);
    }
    if (clip != nullptr) {
        duplicateClip(*clip, newName, depth);
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::REMOVE_CLIP>() {
    ScriptValue value = pop();
    Instance* clip = instanceOfValue(value);
    // A reference to a clip that has gone names nothing (its empty text would name the target).
    if (clip == nullptr && !value.isClipReference()) {
        clip = resolveTargetClip(m_context, targetClip(), toText(m_context, value));
    }
    // A clip with no parent is never removed.
    if (clip == nullptr || clip->parent() == nullptr) {
        return StepResult::Continue;
    }
    // Only clips that scripts placed (depth above the timeline's) can be removed.
    const int64_t limit = m_rootVersion < 9 ? 0x104000 : 0x7EFFFFF0;
    if (clip->depth() > 16383 && clip->depth() < limit) {
        clip->displayList().removeInstance(*clip);
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::START_DRAG>() {
    // Pop order: the target, then the lock-center flag, then the constraint flag; only a number
    // exactly equal to 1 counts as constrained.
    ScriptValue target = pop();
    const bool lockCenter = toBoolean(m_context, pop());
    const bool constrained = toNumber(m_context, pop()) == 1.0;
    double rect[4] = {0, 0, 0, 0};
    if (constrained) {
        // The four bounds are popped from rect[3] down to rect[0], so the value pushed first ends
        // up in rect[0].
        for (int i = 3; i >= 0; --i) {
            rect[i] = toNumber(m_context, pop());
        }
    }
    Instance* clip = instanceOfValue(target);
    // Unlike REMOVE_CLIP, a reference to a clip that has gone falls through to path text here;
    // empty text names the current target.
    if (clip == nullptr) {
        std::u16string path = toText(m_context, target);
        clip = path.empty() ? targetClip() : resolveTargetClip(m_context, targetClip(), path);
    }
    if (clip != nullptr) {
        m_host.startDrag(*clip, lockCenter, constrained, rect[0], rect[1], rect[2], rect[3]);
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::END_DRAG>() {
    m_host.endDrag();
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::GET_URL>() {
    OperandReader operands(m_payload);
    auto url = operands.string();
    auto target = operands.string();
    // Both NUL-terminated strings must be present; they are passed on as raw bytes with flags 0,
    // so no variables are sent.
    if (!url || !target) {
        return StepResult::Continue;
    }
    urlRequest(std::string(*url), std::string(*target), 0);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::GET_URL_2>() {
    OperandReader operands(m_payload);
    // Pop order: the target is on top and the URL beneath it; both are popped before the flags are
    // read, so a missing flags byte still consumes them.
    ScriptValue target = pop();
    ScriptValue url = pop();
    auto flags = operands.u8();
    if (!flags) {
        return StepResult::Continue;
    }
    std::string targetText;
    // A live clip given as the target is sent as its slash path; any other value is converted to
    // text and encoded according to the movie's version.
    if (Instance* clip = target.isClipReference() ? instanceOfValue(target) : nullptr) {
        targetText = utf16ToUtf8(targetPath(*clip, PathForm::Slash));
    } else {
        targetText = encodeMovieText(toText(m_context, target), originForVersion(m_context.version));
    }
    urlRequest(encodeMovieText(toText(m_context, url), originForVersion(m_context.version)), std::move(targetText), *flags);
    return StepResult::Continue;
}

namespace {

// Letters and digits stay, a space becomes "+", every other byte "%XX".
void escapeForm(std::string_view text, std::string& out) {
    // Appends to out rather than replacing it; for example "a b&" adds "a+b%26", and every byte of
    // 0x80 or above is escaped on its own, so "é" in UTF-8 adds "%C3%A9".
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
}

} // namespace

void Interpreter::urlRequest(std::string url, std::string target, uint8_t flags) {
    UrlRequest request;
    // The low two bits pick the method: 1 appends the variables to the URL, 2 sends them as the
    // body, and 0 or 3 sends none; bit 0x40 loads into a clip and bit 0x80 loads variables.
    request.method = flags & 3;
    request.loadIntoClip = (flags & 0x40) != 0;
    request.loadVariables = (flags & 0x80) != 0;
    if (request.method == 1 || request.method == 2) {
        // The target clip's variables, in enumeration order, as name=value pairs.
        std::string pairs;
        if (ScriptObject* object = targetObject()) {
            std::vector<ScriptName*> names;
            enumerateNames(m_context, object, names);
            // enumerateNames' list is walked backwards, and names that are empty or start with '$'
            // are skipped.
            for (auto it = names.rbegin(); it != names.rend(); ++it) {
                std::u16string_view name = (*it)->text();
                if (name.empty() || name[0] == u'$') {
                    continue;
                }
                if (!pairs.empty()) {
                    pairs += '&';
                }
                // Names and values are encoded according to the movie's version and then
                // form-escaped, as pairs such as "a=1&b=x+y".
                const StringOrigin origin = originForVersion(m_context.version);
                escapeForm(encodeMovieText(name, origin), pairs);
                pairs += '=';
                escapeForm(encodeMovieText(toText(m_context, getMember(m_context, object, *it)), origin), pairs);
            }
        }
        if (request.method == 2) {
            request.postBody = std::move(pairs);
        } else if (!pairs.empty()) {
            // If the URL already holds '?', '&' or '=', the pairs are joined with '&', otherwise
            // with '?'; for example "page.php" with "a=1" becomes "page.php?a=1".
            const bool hasQuery = url.find_first_of("?&=") != std::string::npos;
            if (hasQuery) {
                url += '&';
            } else {
                url += '?';
            }
            url += pairs;
        }
    }
    request.url = std::move(url);
    request.target = std::move(target);
    request.version = m_context.version;
    // The requester is the current target's object, or the list's own clip when there is none;
    // with neither, the request carries no clip.
    ScriptObject* requester = targetObject();
    if (requester == nullptr) {
        requester = m_frame->roots.ownClip;
    }
    if (requester != nullptr) {
        // The clip object is held through a shared GC root, so it stays registered with the
        // collector as long as some copy of the request still holds it.
        request.clip = RequestingClip(m_runtime.collector(), requester);
    }
    m_host.urlRequest(request);
}

RequestingClip::RequestingClip(Collector& collector, ScriptObject* object)
    : m_root(std::make_shared<GcRoot<ScriptObject>>(collector, object)) {}

// Gives null when no object is held or when the held object is not a clip.
Instance* RequestingClip::instance() const {
    ScriptObject* held = object();
    return held != nullptr ? held->clipInstance() : nullptr;
}

template <> StepResult Interpreter::execute<ActionCode::CALL_FRAME>() {
    ScriptValue designation = pop();
    FrameTarget target;
    // Nothing happens when the designation does not resolve to a clip, or when that clip has no
    // timeline.
    if (!resolveFrame(m_context, designation, target) || target.clip == nullptr) {
        return StepResult::Continue;
    }
    Timeline* timeline = target.clip->timeline();
    if (timeline == nullptr) {
        return StepResult::Continue;
    }
    // The DoAction tags of that frame, found by counting end-of-frame tags from the start.
    const std::span<const uint8_t> bytes = timeline->bytes();
    // The tag stream is read from the timeline's first tag offset, with its length capped at
    // TagReader::kUnbounded so it fits the reader's int32 size.
    const auto size = static_cast<int32_t>(std::min<size_t>(bytes.size(), TagReader::kUnbounded));
    TagReader reader(bytes.data(), size, timeline->firstTagOffset(), timeline->readerLimit());
    std::vector<std::span<const uint8_t>> lists;
    int32_t frame = 0;
    // Each ShowFrame advances the frame count, and DoAction bodies are kept only while the count
    // equals target.frame; for example with target frame 2 the scan stops after the third
    // ShowFrame, or earlier at a tag code of 0 or below.
    while (frame <= target.frame) {
        const int32_t code = reader.readTagHeader(timeline->bytesHeld());
        if (code <= 0) {
            break;
        }
        const int32_t end = reader.tagEnd();
        if (code == tag::ShowFrame) {
            ++frame;
        } else if (code == tag::DoAction && frame == target.frame) {
            lists.push_back(bytes.subspan(static_cast<size_t>(reader.position()),
                                          static_cast<size_t>(end - reader.position())));
        }
        reader.setPosition(end);
    }
    if (lists.empty()) {
        return StepResult::Continue;
    }
    // If the new frames would take the frame stack past the recursion limit, the runtime is asked
    // to abort and no frame is pushed.
    if (m_frames.size() + lists.size() > static_cast<size_t>(m_recursionLimit)) {
        m_runtime.requestAbort();
        return StepResult::Continue;
    }
    ScriptObject* clipObject = clipObjectFor(m_runtime, *target.clip);
    // The newest frame runs first: push the last list first.
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
        // Each list gets its own frame with this set to the clip's object, running at the version
        // of the clip's movie (4 and below in version-4 mode).
        auto frameRecord = std::make_unique<ActionFrame>(m_runtime.collector());
        frameRecord->code = *it;
        frameRecord->timeline = timeline;
        frameRecord->version = timeline->movie().version();
        frameRecord->version4Mode = frameRecord->version <= 4;
        frameRecord->roots.ownClip = clipObject;
        frameRecord->hadClip = clipObject != nullptr;
        frameRecord->roots.thisValue = clipObject != nullptr ? m_runtime.objectValue(clipObject) : ScriptValue::undefined();
        // The scope chain is the global object with the clip object on top, or only the global
        // object when there is no clip object.
        ScopeEntry* scope = pushScope(m_runtime.collector(), nullptr, m_global.get());
        frameRecord->roots.scope = clipObject != nullptr && scope != nullptr ? pushScope(m_runtime.collector(), scope, clipObject)
                                                                             : scope;
        m_frames.push_back(std::move(frameRecord));
    }
    // Called tells the interpreter that new frames were pushed and should run before the caller
    // continues.
    return StepResult::Called;
}

} // namespace vexel::actions

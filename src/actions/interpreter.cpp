#include "actions/interpreter.h"

#include <bit>
#include <cmath>
#include <limits>

#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/member_access.h"
#include "actions/global_setup.h"
#include "display/instance.h"
#include "display/timeline.h"
#include "movie/movie.h"

namespace vexel::actions {
namespace {

using Handler = StepResult (Interpreter::*)();

constexpr std::array<Handler, 256> kHandlers = [] {
    std::array<Handler, 256> handlers{};
#define VEXEL_ACTION_HANDLER(name, code, layout, pops, pushes) \
    handlers[code] = &Interpreter::execute<ActionCode::name>;
    VEXEL_ACTION_TABLE(VEXEL_ACTION_HANDLER)
#undef VEXEL_ACTION_HANDLER
    return handlers;
}();

} // namespace

int32_t InterpreterHost::loadedFrame(Instance& clip) {
    Timeline* timeline = clip.timeline();
    if (timeline == nullptr) {
        return -1;
    }
    return timeline->isMainTimeline() ? timeline->movie().framesLoaded() : timeline->frameCount() - 1;
}

Interpreter::Interpreter(ScriptRuntime& runtime, ActionScheduler& scheduler, InterpreterHost& host)
    : m_runtime(runtime), m_scheduler(scheduler), m_host(host),
      m_global(runtime.collector(), runtime.newObject(ObjectClass::Global)),
      m_stack(runtime.collector(), kMaxOperandStack), m_exceptions(runtime.collector(), kMaxExceptionStack),
      m_globalRegisters(runtime.collector(), 4) {
    m_globalRegisters.resize(4);
    m_globalObjects = std::make_unique<GlobalObjects>(*this, m_global.get());
}

Interpreter::~Interpreter() = default;

void Interpreter::setLimits(int recursionLimit, uint32_t timeoutMilliseconds) {
    m_recursionLimit = recursionLimit > 0 ? std::min(recursionLimit, 65535) : kDefaultRecursionLimit;
    m_timeoutMilliseconds = timeoutMilliseconds == 0 ? kDefaultTimeoutMilliseconds
                                                     : std::min(timeoutMilliseconds, kMaxTimeoutMilliseconds);
}

uint32_t Interpreter::clock31() {
    const double now = m_host.scriptClockMilliseconds();
    if (!(now >= 0.0)) {
        return 0;
    }
    return static_cast<uint32_t>(std::fmod(now, 2147483648.0)) & 0x7FFFFFFF;
}

void Interpreter::reset() {
    m_scheduler.clear(ActionScheduler::ForgetInitRecord::Yes);
    // Registered classes belong to the movies that go away with the reset.
    m_classRegistry.clear();
    m_poolCache.clear();
    m_textCache.clear();
    m_decodedLists.clear();
    if (m_nesting > 0) {
        // Called from inside a run (a script's host command unloaded everything): the running
        // frames unwind through the abort flag without reading more of their code, and the
        // outermost run empties the rest when it ends.
        m_runtime.requestAbort();
        return;
    }
    m_frames.clear();
    m_stack.cutTo(0);
    m_exceptions.cutTo(0);
    m_globalRegisters.resize(4);
    m_completion = Completion::Normal;
    m_poolCache.clear();
    m_runtime.clearAbort();
}

void Interpreter::forgetTimeline(const Timeline& timeline) {
    m_scheduler.dropTimeline(timeline);
    for (auto& frame : m_frames) {
        if (frame->timeline == &timeline) {
            frame->timeline = nullptr;
        }
    }
}

void Interpreter::pushText(std::u16string text) {
    if (text.size() > kMaxStringLength) {
        m_runtime.requestAbort();
        push(ScriptValue::undefined());
        return;
    }
    push(m_runtime.makeString(std::move(text), originForVersion(m_context.version)));
}

size_t Interpreter::popCount() {
    const double count = toNumber(m_context, pop());
    if (!(count > 0)) {
        return 0;
    }
    return count >= static_cast<double>(m_stack.size()) ? m_stack.size() : static_cast<size_t>(count);
}

ScriptName* Interpreter::operandName(std::string_view bytes) {
    ScriptName* name = m_runtime.names().intern(bytes, m_context.version);
    return name != nullptr ? name : m_runtime.names().empty();
}

ScriptValue Interpreter::movieString(std::string_view bytes) {
    return m_runtime.makeString(decodeMovieText(bytes, m_context.version), originForVersion(m_context.version));
}

ScriptValue Interpreter::pushedText(std::string_view bytes) {
    // A movie's text does not change while it is loaded, but the address may be reused by
    // another list later: the bytes and version are compared before a cached name is used.
    auto cached = m_textCache.find(bytes.data());
    if (cached != m_textCache.end() && cached->second.version == m_context.version && cached->second.bytes == bytes) {
        return ScriptValue::fromName(cached->second.name);
    }
    ScriptName* name = m_runtime.names().intern(bytes, m_context.version);
    if (name == nullptr) {
        return movieString(bytes);
    }
    if (m_textCache.size() > 16384) {
        m_textCache.clear();
    }
    m_textCache[bytes.data()] = CachedText{std::string(bytes), m_context.version, name};
    return ScriptValue::fromName(name);
}

// ---------------------------------------------------------------------------------------------
// Outer run.

void Interpreter::run(RunMode mode) {
    if (m_runtime.abortRequested()) {
        return;
    }
    if (m_nesting > 0 && mode != RunMode::Reentrant) {
        return;
    }
    if (mode == RunMode::Outer && m_scheduler.empty() && m_frames.empty()) {
        return;
    }
    if (m_nesting == 0) {
        m_runStart = clock31();
        m_globalRegisters.resize(4);
        if (m_nativeDepth == 0) {
            m_stackBase = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        }
    }
    ++m_nesting;
    if (m_nesting >= std::min(m_recursionLimit, kMaxNativeNesting)) {
        m_runtime.requestAbort();
    }
    const size_t base = m_frames.size() - (mode == RunMode::Reentrant && !m_frames.empty() ? 1 : 0);
    // A re-entrant run is entered with its callee's frame already pushed: it runs until the
    // stack is back below that frame.
    for (;;) {
        if (m_frames.size() <= base) {
            if (mode != RunMode::Outer || m_runtime.abortRequested() || !startQueuedList()) {
                break;
            }
            continue;
        }
        ActionFrame& current = *m_frames.back();
        const ListExit exit = runList(current);
        if (exit == ListExit::Called) {
            continue;
        }
        popFrame(exit);
        if (m_runtime.abortRequested()) {
            while (m_frames.size() > base) {
                m_frames.pop_back();
            }
        }
    }
    --m_nesting;
    if (m_nesting == 0) {
        m_globalRegisters.resize(4);
        if (m_runtime.abortRequested()) {
            m_scheduler.clear();
            m_frames.clear();
            m_stack.cutTo(0);
            m_exceptions.cutTo(0);
            m_completion = Completion::Normal;
            m_runtime.clearAbort();
        }
    }
}

bool Interpreter::startQueuedList() {
    QueuedList list;
    if (!m_scheduler.takeNext(list)) {
        return false;
    }
    if (m_frames.size() >= static_cast<size_t>(m_recursionLimit)) {
        m_runtime.requestAbort();
        return false;
    }
    std::unique_ptr<ActionFrame> frame = takeFrame();
    frame->code = list.code;
    frame->timeline = list.timeline;
    frame->kind = FrameKind::TopLevel;
    frame->event = list.event;
    frame->handlerName = std::move(list.handlerName);
    Instance* clip = list.timeline->clip();
    if (clip != nullptr) {
        frame->roots.ownClip = clipObjectFor(m_runtime, *clip);
        frame->hadClip = frame->roots.ownClip != nullptr;
    }
    frame->version = list.timeline->movie().version();
    frame->version4Mode = frame->version <= 4;
    frame->roots.thisValue = frame->roots.ownClip != nullptr ? m_runtime.objectValue(frame->roots.ownClip)
                                                             : ScriptValue::undefined();
    // The scope chain of a top-level list: the target clip's object, then the global object.
    ScopeEntry* scope = pushScope(m_runtime.collector(), nullptr, m_global.get());
    frame->roots.scope = scope;
    if (frame->roots.ownClip != nullptr && scope != nullptr) {
        frame->roots.scope = pushScope(m_runtime.collector(), scope, frame->roots.ownClip);
    }
    m_frames.push_back(std::move(frame));
    ActionFrame& added = *m_frames.back();
    if (added.event != -1 && !added.handlerName.empty() && added.roots.ownClip != nullptr) {
        // An event list calls the clip's handler method first; its result is dropped.
        setUpContext(added);
        ScriptName* name = m_runtime.internAscii(added.handlerName);
        ScriptValue handler = name != nullptr ? getMember(m_context, added.roots.ownClip, name) : ScriptValue::undefined();
        if (functionOf(handler) != nullptr) {
            ScriptValue ignored;
            callFunction(m_context, handler, added.roots.thisValue, {}, ignored);
        }
    }
    return true;
}

void Interpreter::setUpContext(ActionFrame& frame) {
    m_frame = &frame;
    m_context.runtime = &m_runtime;
    m_context.version = frame.version;
    m_context.rootVersion = m_rootVersion;
    m_context.version4Mode = frame.version4Mode;
    m_context.scope = frame.roots.scope;
    m_context.global = m_global.get();
    m_context.domain = 0;
    m_context.calls = this;
    m_context.targetOverridden = frame.overrideActive;
    m_context.target = targetClip();
}

ScriptObject* Interpreter::targetObject() {
    return m_frame->overrideActive ? m_frame->roots.targetOverride : m_frame->roots.ownClip;
}

Instance* Interpreter::targetClip() {
    ScriptObject* object = targetObject();
    return object != nullptr ? object->clipInstance() : nullptr;
}

void Interpreter::popFrame(ListExit exit) {
    const FrameKind kind = m_frames.back()->kind;
    recycleFrame(std::move(m_frames.back()));
    m_frames.pop_back();
    if (exit == ListExit::Aborted) {
        return;
    }
    if (exit == ListExit::Thrown && m_completion == Completion::Throw) {
        if (kind == FrameKind::TopLevel) {
            // Nothing catches it: the exception is dropped.
            m_exceptions.pop();
            m_completion = Completion::Normal;
        }
        return;
    }
    switch (kind) {
    case FrameKind::TopLevel:
        if (exit == ListExit::Returned) {
            pop();
        }
        break;
    case FrameKind::Function:
        if (exit != ListExit::Returned) {
            push(ScriptValue::undefined());
        }
        break;
    case FrameKind::Constructor:
        if (exit == ListExit::Returned) {
            pop();
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Inner loop.

[[gnu::always_inline]] inline void Interpreter::executeDecodedPush(ActionFrame& frame, const DecodedList& list,
                                                                 const DecodedAction& action) {
    pushItems(frame, list, action.firstItem, action.firstItem + action.itemCount);
}

[[gnu::always_inline]] inline void Interpreter::pushItems(ActionFrame& frame, const DecodedList& list,
                                                        uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end && !m_runtime.abortRequested(); ++i) {
        const PushItem& item = list.item(i);
        ScriptValue value = ScriptValue::undefined();
        switch (item.kind) {
        case PushItemKind::Value:
            value = ScriptValue::fromWord(item.bits);
            break;
        case PushItemKind::Number:
            value = m_runtime.makeNumber(std::bit_cast<double>(item.bits));
            break;
        case PushItemKind::Register:
            value = readRegister(item.reg);
            break;
        case PushItemKind::Constant:
            if (frame.pool && item.constant < frame.pool->size()) {
                value = ScriptValue::fromName((*frame.pool)[item.constant]);
            }
            break;
        case PushItemKind::Text:
            value = pushedText(std::string_view(reinterpret_cast<const char*>(list.bytes()->data()) + item.bits,
                                                item.textLength));
            break;
        }
        // push(), inline.
        if (!m_stack.push(value)) [[unlikely]] {
            m_runtime.requestAbort();
        }
    }
}

[[gnu::always_inline]] inline StepResult
Interpreter::finishComparison(ActionFrame& frame, const DecodedAction& action, bool value) {
    if (action.notCount % 2 != 0) {
        value = !value;
    }
    frame.position = action.after;
    if ((action.flags & DecodedAction::kIfFollows) == 0) {
        pushBoolean(value);
    } else if (value) {
        return branchTo(action.target);
    }
    return StepResult::Continue;
}

// A PUSH and the arithmetic or comparison record after it, in one step: the operands are read
// from the last items (or the item and the stack top) and only the result is pushed. The same
// integer paths as executeHot's. An arithmetic result may go on into the STORE_REGISTER (and POP)
// that follow. Returns the number of records run: 0 (and nothing done) when an operand is not
// an integer ready without side effects, so the records run on their own; fewer than all when
// the run was aborted on the way.
[[gnu::always_inline]] inline uint32_t Interpreter::executeFused(ActionFrame& frame, const DecodedList& list,
                                                                 const DecodedAction& push,
                                                                 StepResult& step) {
    step = StepResult::Continue;
    if (push.itemCount == 0 || ((push.flags & DecodedAction::kHasConstants) != 0 && !frame.pool)) {
        return 0;
    }
    const auto ready = [&](const PushItem& item, int64_t& out) __attribute__((always_inline)) {
        ScriptValue value = ScriptValue::fromWord(item.bits);
        if (item.kind == PushItemKind::Register) {
            value = readRegister(item.reg);
        } else if (item.kind != PushItemKind::Value) {
            return false;
        }
        out = value.asInteger();
        return value.isInteger();
    };
    const uint32_t last = push.firstItem + push.itemCount - 1;
    int64_t right = 0;
    if (!ready(list.item(last), right)) {
        return 0;
    }
    const auto code = static_cast<ActionCode>(push.fusedCode);
    // The arithmetic result, with the STORE_REGISTER (and POP) after it.
    const auto finishArithmetic = [&](int64_t value) __attribute__((always_inline)) -> uint32_t {
        this->push(integerResult(value));
        if ((push.flags & DecodedAction::kStoreFollows) == 0) {
            frame.position = push.after;
            return 2;
        }
        if (m_runtime.abortRequested()) [[unlikely]] {
            return 2;
        }
        const bool pops = (push.flags & DecodedAction::kStorePops) != 0;
        writeRegister(push.reg, pops ? m_stack.pop() : m_stack.peek());
        frame.position = push.after;
        return 3;
    };
    // Pushes the items before the operands; false when that aborted the run.
    const auto pushPrefix = [&](uint32_t end) __attribute__((always_inline)) {
        pushItems(frame, list, push.firstItem, end);
        return !m_runtime.abortRequested();
    };
    if (code == ActionCode::INCREMENT || code == ActionCode::DECREMENT) {
        if (!pushPrefix(last)) {
            return 1;
        }
        return finishArithmetic(right + (code == ActionCode::INCREMENT ? 1 : -1));
    }
    int64_t left = 0;
    uint32_t prefixEnd = last;
    const bool leftOnStack = push.itemCount == 1;
    if (leftOnStack) {
        if (m_stack.empty() || !m_stack.peek().isInteger()) {
            return 0;
        }
        left = m_stack.peek().asInteger();
    } else {
        prefixEnd = last - 1;
        if (!ready(list.item(prefixEnd), left)) {
            return 0;
        }
    }
    int64_t result = 0;
    bool compared = false;
    bool isComparison = false;
    switch (code) {
    case ActionCode::ADD:
    case ActionCode::ADD_NUM:
        result = left + right;
        break;
    case ActionCode::SUBTRACT:
        result = left - right;
        break;
    case ActionCode::MULTIPLY:
        result = left * right;
        break;
    case ActionCode::MODULO:
        if (right == 0 || right == -1) {
            return 0;
        }
        // In 32 bits: the operands are 32-bit, the divisor is not -1, and the narrower division
        // is several times faster.
        result = static_cast<int32_t>(left) % static_cast<int32_t>(right);
        break;
    case ActionCode::LESS:
    case ActionCode::LESS_NUM:
        isComparison = true;
        compared = left < right;
        break;
    case ActionCode::GREATER:
        isComparison = true;
        compared = left > right;
        break;
    case ActionCode::EQUALS:
    case ActionCode::EQUALS_NUM:
    case ActionCode::STRICT_EQUALS:
        isComparison = true;
        compared = left == right;
        break;
    default:
        return 0;
    }
    if (!pushPrefix(prefixEnd)) {
        return 1;
    }
    if (leftOnStack) {
        m_stack.cutTo(m_stack.size() - 1);
    }
    if (isComparison) {
        step = finishComparison(frame, push, compared);
        return 2;
    }
    return finishArithmetic(result);
}

// Inlined into the loop: it runs once per action.
[[gnu::always_inline]] inline bool Interpreter::executeHot(ActionFrame& frame, const DecodedList& list,
                                                           const DecodedAction& action, StepResult& step) {
    step = StepResult::Continue;
    // Integer fast paths need the two (or one) operands on top to be integers (tag 0); anything
    // else goes to the handler, which pops them itself.
    ScriptValue* values = m_stack.data();
    const size_t depth = m_stack.size();
    const auto twoIntegers = [&]() __attribute__((always_inline)) {
        return depth >= 2 && ((values[depth - 1].word() | values[depth - 2].word()) & ScriptValue::kTagMask) == 0;
    };
    const auto left = [&]() __attribute__((always_inline)) { return int64_t{values[depth - 2].asInteger()}; };
    const auto right = [&]() __attribute__((always_inline)) { return int64_t{values[depth - 1].asInteger()}; };
    // Replaces the two operands by the result.
    const auto binaryResult = [&](int64_t value) __attribute__((always_inline)) {
        const ScriptValue result = integerResult(value);
        m_stack.cutTo(depth - 1);
        m_stack.set(depth - 2, result);
    };
    const auto comparison = [&](bool value) __attribute__((always_inline)) {
        m_stack.cutTo(depth - 2);
        step = finishComparison(frame, action, value);
    };
    switch (static_cast<ActionCode>(action.record.code)) {
    case ActionCode::PUSH:
        if ((action.flags & DecodedAction::kHasConstants) == 0 || frame.pool) {
            executeDecodedPush(frame, list, action);
            return true;
        }
        break; // constant items without a pool: the raw parse reads them differently
    case ActionCode::POP:
        m_stack.pop();
        return true;
    case ActionCode::STORE_REGISTER:
        if (action.flags & DecodedAction::kHasOperand) {
            if (action.flags & DecodedAction::kPopFollows) {
                // STORE_REGISTER followed by POP: the value is popped and the POP skipped.
                writeRegister(action.reg, m_stack.pop());
                frame.position = action.after;
            } else {
                writeRegister(action.reg, m_stack.peek());
            }
        }
        return true;
    case ActionCode::JUMP:
        if (action.flags & DecodedAction::kHasOperand) {
            step = branchTo(action.target);
        }
        return true;
    case ActionCode::IF: {
        const ScriptValue condition = m_stack.pop();
        const bool taken = condition.isBoolean() ? condition.asBoolean() : toBoolean(m_context, condition);
        if (taken && (action.flags & DecodedAction::kHasOperand)) {
            step = branchTo(action.target);
        }
        return true;
    }
    case ActionCode::ADD:
    case ActionCode::ADD_NUM:
        if (twoIntegers()) {
            binaryResult(left() + right());
            return true;
        }
        break;
    case ActionCode::SUBTRACT:
        if (twoIntegers()) {
            binaryResult(left() - right());
            return true;
        }
        break;
    case ActionCode::MULTIPLY:
        // The exact product rounds to the same double the double product gives.
        if (twoIntegers()) {
            binaryResult(left() * right());
            return true;
        }
        break;
    case ActionCode::MODULO:
        // Divisors 0 and -1 take the handler's double path (NaN, and INT_MIN % -1).
        if (twoIntegers() && right() != 0 && right() != -1) {
            binaryResult(values[depth - 2].asInteger() % values[depth - 1].asInteger()); // 32-bit division
            return true;
        }
        break;
    case ActionCode::INCREMENT:
    case ActionCode::DECREMENT:
        if (depth >= 1 && values[depth - 1].isInteger()) {
            const int64_t delta = action.record.code == static_cast<uint8_t>(ActionCode::INCREMENT) ? 1 : -1;
            m_stack.set(depth - 1, integerResult(int64_t{values[depth - 1].asInteger()} + delta));
            return true;
        }
        break;
    case ActionCode::LESS:
    case ActionCode::LESS_NUM:
        if (twoIntegers()) {
            comparison(left() < right());
            return true;
        }
        break;
    case ActionCode::GREATER:
        if (twoIntegers()) {
            comparison(left() > right());
            return true;
        }
        break;
    case ActionCode::EQUALS:
    case ActionCode::EQUALS_NUM:
    case ActionCode::STRICT_EQUALS:
        if (twoIntegers()) {
            comparison(left() == right());
            return true;
        }
        break;
    case ActionCode::GET_MEMBER:
        // A plain object's own data property by an interned name: what getMember finds first.
        if (depth >= 2 && values[depth - 2].isObject() && values[depth - 1].isName()) {
            ScriptObject* object = values[depth - 2].asRawObject();
            if (object->objectClass() != ObjectClass::Array && object->domain() == m_context.domain) {
                const int32_t slot = findVisibleOwn(m_context, *object, values[depth - 1].asName());
                if (slot >= 0 && (object->flagsAt(static_cast<uint32_t>(slot)) & PropertyFlag::kAccessor) == 0) {
                    m_stack.cutTo(depth - 1);
                    m_stack.set(depth - 2, object->valueAt(static_cast<uint32_t>(slot)));
                    return true;
                }
            }
        }
        break;
    case ActionCode::SET_MEMBER:
        // A plain object's own writable data property, with no watcher, no gate or flag the
        // write would change, and a name without side effects: setMember only stores the value.
        if (depth >= 3 && values[depth - 3].isObject() && values[depth - 2].isName()) {
            ScriptObject* object = values[depth - 3].asRawObject();
            ScriptName* name = values[depth - 2].asName();
            const NameCase nameCase = m_context.nameCase();
            if (object->objectClass() != ObjectClass::Array && object->domain() == m_context.domain &&
                !object->hasWatchers() && name->role(nameCase) == NameRole::None && name != m_runtime.names().empty()) {
                constexpr uint16_t kSlowFlags = PropertyFlag::kAccessor | PropertyFlag::kReadOnly |
                                                PropertyFlag::kHiddenFromVersion6 | PropertyFlag::kGates;
                const int32_t slot = object->findOwn(name, nameCase);
                if (slot >= 0 && (object->flagsAt(static_cast<uint32_t>(slot)) & kSlowFlags) == 0) {
                    object->setValueAt(static_cast<uint32_t>(slot), values[depth - 1]);
                    m_stack.cutTo(depth - 3);
                    return true;
                }
            }
        }
        break;
    default:
        break;
    }
    return false;
}

// The action count up to which a fused PUSH (at most three records) may run without the
// count wrapping before its last record.
constexpr uint16_t kMaxCountBeforeFusion = std::numeric_limits<uint16_t>::max() - 1;

Interpreter::ListExit Interpreter::runList(ActionFrame& frame) {
    if (!frame.decoded) {
        frame.decoded = m_decodedLists.lookup(
            frame.code, frame.kind != FrameKind::TopLevel ? frame.roots.function : nullptr, frame.version);
    }
    DecodedList& list = *frame.decoded;
    // The context is set once; an action changes only the target and the scope chain (nested
    // runs restore the rest), which are refreshed before every action.
    setUpContext(frame);
    uint32_t indexPosition = frame.position;
    int32_t index = list.find(indexPosition);
    for (;;) {
        m_context.targetOverridden = frame.overrideActive;
        m_context.target = targetClip();
        // Try bookkeeping only matters with a try block open or an exception or return pending.
        if (m_completion != Completion::Normal || !frame.tries.empty()) [[unlikely]] {
            ListExit exit = ListExit::Ended;
            if (!handleTryState(frame, exit)) {
                return exit;
            }
        }
        // WITH and catch ranges: pop entries whose range no longer holds the position.
        if (frame.roots.scope != nullptr && frame.roots.scope->hasRange()) [[unlikely]] {
            const uintptr_t here = reinterpret_cast<uintptr_t>(frame.code.data()) + frame.position;
            while (frame.roots.scope != nullptr && frame.roots.scope->hasRange() && !frame.roots.scope->contains(here)) {
                frame.roots.scope = frame.roots.scope->next();
            }
        }
        m_context.scope = frame.roots.scope;
        if (m_runtime.abortRequested()) [[unlikely]] {
            return ListExit::Aborted;
        }
        // A list whose clip went away stops at its next action.
        if (frame.hadClip && frame.roots.ownClip->clipInstance() == nullptr && frame.kind == FrameKind::TopLevel) {
            return ListExit::Ended;
        }
        if (frame.position != indexPosition) [[unlikely]] {
            indexPosition = frame.position;
            index = list.find(indexPosition);
        }
        if (index < 0) {
            return ListExit::Ended;
        }
        // With no try block, exception, ranged scope or frame skip in play, hot actions run
        // back to back: they run no script and change none of what the checks above look at,
        // so only the abort flag, the timeout count and a branch out of the list need checking.
        if (m_completion == Completion::Normal && frame.tries.empty() && frame.skipCount == 0 &&
            (frame.roots.scope == nullptr || !frame.roots.scope->hasRange())) {
            for (;;) {
                const DecodedAction& hot = list.action(index);
                frame.position = hot.record.next;
                StepResult step = StepResult::Continue;
                // A PUSH with the records fused after it counts as each of them. Between them
                // the count must not reach a timeout check, which could abort the run there.
                uint32_t fused = 0;
                if (hot.fusedCode != 0 && m_actionCounter < kMaxCountBeforeFusion) {
                    fused = executeFused(frame, list, hot, step);
                }
                if (fused != 0) {
                    m_actionCounter = static_cast<uint16_t>(m_actionCounter + fused - 1);
                } else if (!executeHot(frame, list, hot, step)) {
                    frame.position = indexPosition;
                    break;
                }
                if (++m_actionCounter == 0) [[unlikely]] {
                    timeoutCheck();
                }
                if (m_runtime.abortRequested()) [[unlikely]] {
                    return ListExit::Aborted;
                }
                if (step == StepResult::Ended) [[unlikely]] {
                    return ListExit::Ended;
                }
                indexPosition = frame.position;
                index = list.successor(index, indexPosition);
                if (index < 0) {
                    return ListExit::Ended;
                }
            }
        }
        const DecodedAction& action = list.action(index);
        frame.position = action.record.next;
        if (frame.skipCount > 0) [[unlikely]] {
            --frame.skipCount;
        } else {
            const StepResult step = executeDecoded(frame, list, action);
            if (++m_actionCounter == 0 || m_forceTimeoutCheck) [[unlikely]] {
                m_forceTimeoutCheck = false;
                m_actionCounter = 0;
                timeoutCheck();
            }
            if (m_runtime.abortRequested()) [[unlikely]] {
                return ListExit::Aborted;
            }
            if (step != StepResult::Continue) [[unlikely]] {
                return step == StepResult::Called     ? ListExit::Called
                       : step == StepResult::Returned ? ListExit::Returned
                                                      : ListExit::Ended;
            }
        }
        // `action` may be gone: the handler may have decoded more of the list.
        indexPosition = frame.position;
        index = list.successor(index, indexPosition);
    }
}

StepResult Interpreter::executeDecoded(ActionFrame& frame, const DecodedList& list,
                                       const DecodedAction& action) {
    if (StepResult step; executeHot(frame, list, action, step)) {
        return step;
    }
    m_record = action.record;
    m_payload = frame.code.subspan(action.record.payloadStart, action.record.payloadSize());
    if (Handler handler = kHandlers[action.record.code]) {
        return (this->*handler)();
    }
    return StepResult::Continue;
}

// Try, catch and finally bookkeeping before each action. False when the list ends (`exit`).
bool Interpreter::handleTryState(ActionFrame& frame, ListExit& exit) {
    auto& tries = frame.tries;
    for (;;) {
        if (m_completion == Completion::Normal) {
            while (!tries.empty()) {
                TryBlock& block = tries.back();
                if (block.finallyRunning) {
                    if (frame.position >= block.finallyStart && frame.position < block.finallyEnd) {
                        break;
                    }
                    // The finally block is over: the completion it deferred comes back.
                    m_completion = block.deferredCompletion;
                    tries.pop_back();
                    if (m_completion != Completion::Normal) {
                        break;
                    }
                    continue;
                }
                const bool inside = frame.position >= block.tryStart && frame.position < block.tryEnd;
                if (inside) {
                    break;
                }
                if (block.hasFinally && block.deferredCompletion == Completion::Normal &&
                    frame.position >= block.finallyStart && frame.position < block.finallyEnd) {
                    // Normal flow entered the finally block.
                    block.finallyRunning = true;
                    break;
                }
                tries.pop_back();
            }
            if (m_completion == Completion::Normal) {
                return true;
            }
        }
        if (m_completion == Completion::Throw) {
            if (tries.empty()) {
                exit = ListExit::Thrown;
                return false;
            }
            TryBlock& block = tries.back();
            if (block.finallyRunning) {
                // A throw out of a finally block replaces what it deferred.
                if (block.deferredCompletion == Completion::Throw) {
                    // The older exception is dropped in favour of the new one on top.
                    ScriptValue newer = m_exceptions.pop();
                    m_exceptions.pop();
                    m_exceptions.push(newer);
                }
                tries.pop_back();
                continue;
            }
            if (block.hasCatch && !block.catchRunning) {
                ScriptValue thrown = m_exceptions.pop();
                frame.position = block.catchStart;
                m_completion = Completion::Normal;
                if (block.catchInRegister) {
                    writeRegister(block.catchRegister, thrown);
                } else if (ScriptObject* holder = m_runtime.newObject()) {
                    setUpContext(frame);
                    defineProperty(m_context, holder, block.catchName != nullptr ? block.catchName : m_runtime.names().empty(),
                                   thrown, 0);
                    const uintptr_t base = reinterpret_cast<uintptr_t>(frame.code.data());
                    ScopeEntry* entry = pushRangedScope(m_runtime.collector(), frame.roots.scope, holder,
                                                        ScopeEntry::Range{base + block.catchStart, base + block.catchEnd});
                    if (entry != nullptr) {
                        frame.roots.scope = entry;
                    }
                }
                if (block.hasFinally) {
                    block.tryStart = block.catchStart;
                    block.tryEnd = block.catchEnd;
                    block.catchRunning = true;
                } else {
                    m_stack.cutTo(block.stackDepth);
                    tries.pop_back();
                }
                return true;
            }
            if (block.hasFinally) {
                frame.position = block.finallyStart;
                m_stack.cutTo(block.stackDepth);
                block.finallyRunning = true;
                block.deferredCompletion = Completion::Throw;
                m_completion = Completion::Normal;
                return true;
            }
            tries.pop_back();
            continue;
        }
        // Completion::Return: a RETURN waits for finally blocks.
        while (!tries.empty() && (!tries.back().hasFinally || tries.back().finallyRunning)) {
            tries.pop_back();
        }
        if (tries.empty()) {
            m_completion = Completion::Normal;
            exit = ListExit::Returned;
            return false;
        }
        TryBlock& block = tries.back();
        ScriptValue result = pop();
        m_stack.cutTo(block.stackDepth);
        push(result);
        frame.position = block.finallyStart;
        block.finallyRunning = true;
        block.deferredCompletion = Completion::Return;
        m_completion = Completion::Normal;
        return true;
    }
}

void Interpreter::throwValue(ScriptValue value) {
    if (!m_exceptions.push(value)) {
        m_runtime.requestAbort();
        return;
    }
    m_completion = Completion::Throw;
}

void Interpreter::timeoutCheck() {
    const uint32_t elapsed = (clock31() - m_runStart) & 0x7FFFFFFF;
    uint32_t limit = m_host.scriptTimeoutOverride();
    if (limit == 0) {
        limit = m_timeoutMilliseconds;
    }
    if (elapsed <= limit) {
        return;
    }
    if (m_host.askStopScripts(elapsed)) {
        m_runtime.requestAbort();
    } else {
        m_runStart = clock31();
    }
}

StepResult Interpreter::branchTo(int64_t target) {
    if (target < 0 || target > static_cast<int64_t>(m_frame->code.size())) {
        return StepResult::Ended;
    }
    m_frame->position = static_cast<uint32_t>(target);
    return StepResult::Continue;
}

StepResult Interpreter::pushComparison(std::optional<bool> result) {
    if (!result) {
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    bool value = *result;
    ActionReader reader(m_frame->code);
    ActionRecord next;
    uint32_t position = m_frame->position;
    for (int nots = 0; nots < 2; ++nots) {
        if (reader.read(position, next) != ReadStatus::Record || next.code != static_cast<uint8_t>(ActionCode::NOT)) {
            break;
        }
        value = !value;
        position = next.next;
    }
    if (reader.read(position, next) == ReadStatus::Record && next.code == static_cast<uint8_t>(ActionCode::IF)) {
        OperandReader operands(reader.payload(next));
        if (auto offset = operands.s16()) {
            m_frame->position = next.next;
            return value ? branchTo(int64_t{next.next} + *offset) : StepResult::Continue;
        }
    }
    m_frame->position = position;
    pushBoolean(value);
    return StepResult::Continue;
}

} // namespace vexel::actions

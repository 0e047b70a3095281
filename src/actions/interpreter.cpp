#include "actions/interpreter.h"

#include <cmath>

#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/member_access.h"
#include "actions/global_setup.h"
#include "display/instance.h"
#include "display/timeline.h"
#include "movie/movie.h"

namespace vexel::actions {
namespace {

using Handler = void (Interpreter::*)();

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
      m_globalRegisters(runtime.collector(), 4), m_scratch(runtime.collector(), kMaxOperandStack) {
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
    m_poolCache.clear();
    m_textCache.clear();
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
    m_exceptionState = 0;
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

void Interpreter::push(ScriptValue value) {
    if (!m_stack.push(value)) {
        m_runtime.requestAbort();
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
            m_exceptionState = 0;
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
    auto frame = std::make_unique<ActionFrame>(m_runtime.collector());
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
    std::unique_ptr<ActionFrame> frame = std::move(m_frames.back());
    m_frames.pop_back();
    if (exit == ListExit::Aborted) {
        return;
    }
    if (exit == ListExit::Thrown && m_exceptionState == 1) {
        if (frame->kind == FrameKind::TopLevel) {
            // Nothing catches it: the exception is dropped.
            m_exceptions.pop();
            m_exceptionState = 0;
        }
        return;
    }
    switch (frame->kind) {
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

Interpreter::ListExit Interpreter::runList(ActionFrame& frame) {
    ActionReader reader(frame.code);
    for (;;) {
        setUpContext(frame);
        // Try bookkeeping only matters with a try block open or an exception or return pending.
        if (m_exceptionState != 0 || !frame.tries.empty()) {
            ListExit exit = ListExit::Ended;
            if (!handleTryState(frame, exit)) {
                return exit;
            }
        }
        // WITH and catch ranges: pop entries whose range no longer holds the position.
        const uintptr_t here = reinterpret_cast<uintptr_t>(frame.code.data()) + frame.position;
        while (frame.roots.scope != nullptr && frame.roots.scope->hasRange() && !frame.roots.scope->contains(here)) {
            frame.roots.scope = frame.roots.scope->next();
        }
        m_context.scope = frame.roots.scope;
        if (m_runtime.abortRequested()) {
            return ListExit::Aborted;
        }
        // A list whose clip went away stops at its next action.
        if (frame.hadClip && frame.roots.ownClip->clipInstance() == nullptr && frame.kind == FrameKind::TopLevel) {
            return ListExit::Ended;
        }
        if (reader.read(frame.position, m_record) != ReadStatus::Record) {
            return ListExit::Ended;
        }
        frame.position = m_record.next;
        if (frame.skipCount > 0) {
            --frame.skipCount;
            continue;
        }
        m_payload = reader.payload(m_record);
        m_stopList = false;
        m_endList = false;
        if (Handler handler = kHandlers[m_record.code]) {
            (this->*handler)();
        }
        if (++m_actionCounter == 0 || m_forceTimeoutCheck) {
            m_forceTimeoutCheck = false;
            m_actionCounter = 0;
            timeoutCheck();
        }
        if (m_runtime.abortRequested()) {
            return ListExit::Aborted;
        }
        if (m_stopList) {
            return ListExit::Called;
        }
        if (frame.returned) {
            frame.returned = false;
            return ListExit::Returned;
        }
        if (m_endList) {
            return ListExit::Ended;
        }
    }
}

// Try, catch and finally bookkeeping before each action. False when the list ends (`exit`).
bool Interpreter::handleTryState(ActionFrame& frame, ListExit& exit) {
    auto& tries = frame.tries;
    for (;;) {
        if (m_exceptionState == 0) {
            while (!tries.empty()) {
                TryBlock& block = tries.back();
                if (block.finallyRunning) {
                    if (frame.position >= block.finallyStart && frame.position < block.finallyEnd) {
                        break;
                    }
                    // The finally block is over: its deferred state comes back.
                    m_exceptionState = block.deferredState;
                    tries.pop_back();
                    if (m_exceptionState != 0) {
                        break;
                    }
                    continue;
                }
                const bool inside = frame.position >= block.tryStart && frame.position < block.tryEnd;
                if (inside) {
                    break;
                }
                if (block.hasFinally && block.deferredState == 0 && frame.position >= block.finallyStart &&
                    frame.position < block.finallyEnd) {
                    // Normal flow entered the finally block.
                    block.finallyRunning = true;
                    break;
                }
                tries.pop_back();
            }
            if (m_exceptionState == 0) {
                return true;
            }
        }
        if (m_exceptionState == 1) {
            if (tries.empty()) {
                exit = ListExit::Thrown;
                return false;
            }
            TryBlock& block = tries.back();
            if (block.finallyRunning) {
                // A throw out of a finally block replaces what it deferred.
                if (block.deferredState == 1) {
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
                m_exceptionState = 0;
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
                block.deferredState = 1;
                m_exceptionState = 0;
                return true;
            }
            tries.pop_back();
            continue;
        }
        // State 2: a RETURN waits for finally blocks.
        while (!tries.empty() && (!tries.back().hasFinally || tries.back().finallyRunning)) {
            tries.pop_back();
        }
        if (tries.empty()) {
            m_exceptionState = 0;
            exit = ListExit::Returned;
            return false;
        }
        TryBlock& block = tries.back();
        ScriptValue result = pop();
        m_stack.cutTo(block.stackDepth);
        push(result);
        frame.position = block.finallyStart;
        block.finallyRunning = true;
        block.deferredState = 2;
        m_exceptionState = 0;
        return true;
    }
}

void Interpreter::throwValue(ScriptValue value) {
    if (!m_exceptions.push(value)) {
        m_runtime.requestAbort();
        return;
    }
    m_exceptionState = 1;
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

void Interpreter::branchTo(int64_t target) {
    if (target < 0 || target > static_cast<int64_t>(m_frame->code.size())) {
        m_endList = true;
        return;
    }
    m_frame->position = static_cast<uint32_t>(target);
}

void Interpreter::pushComparison(std::optional<bool> result) {
    if (!result) {
        push(ScriptValue::undefined());
        return;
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
            if (value) {
                branchTo(int64_t{next.next} + *offset);
            }
            return;
        }
    }
    m_frame->position = position;
    pushBoolean(value);
}

// ---------------------------------------------------------------------------------------------
// Registers.

ScriptValue Interpreter::readRegister(uint8_t number) {
    if (m_frame->hasLocalRegisters) {
        return number < m_frame->registers.size() ? m_frame->registers.at(number) : ScriptValue::undefined();
    }
    return number < 4 ? m_globalRegisters.at(number) : ScriptValue::undefined();
}

void Interpreter::writeRegister(uint8_t number, ScriptValue value) {
    if (m_frame->hasLocalRegisters) {
        if (number < m_frame->registers.size()) {
            m_frame->registers.set(number, value);
        }
    } else if (number < 4) {
        m_globalRegisters.set(number, value);
    }
}

} // namespace vexel::actions

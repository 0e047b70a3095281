// Function definition and calls: DEFINE_FUNCTION (both forms), CALL_FUNCTION, CALL_METHOD,
// NEW_OBJECT, NEW_METHOD, the shared invocation without native recursion, native calls and the
// re-entrant calls native code makes into script.
#include <algorithm>
#include <optional>

#include "actions/clip_object.h"
#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/primitive_wrappers.h"
#include "actions/target_path.h"
#include "actions/variables.h"
#include "display/instance.h"

namespace vexel::actions {

// Returns the value's object as a function only when it is one; primitives, null objects and
// non-function objects all give null, which every caller here treats as "not callable".
ScriptFunction* functionOf(ScriptValue value) {
    // Only ScriptFunction objects have the Function class: the natives that change an object's
    // class accept only plain objects.
    ScriptObject* object = ScriptRuntime::objectOf(value);
    return object != nullptr && object->isFunction() ? static_cast<ScriptFunction*>(object) : nullptr;
}

// Hands out the most recently pooled frame first. Pooled frames were already reset by
// recycleFrame, so they need no clearing here. When the pool is empty, a new frame tied to the
// collector is made.
std::unique_ptr<ActionFrame> Interpreter::takeFrame() {
    if (m_framePool.empty()) {
        return std::make_unique<ActionFrame>(m_runtime.collector());
    }
    std::unique_ptr<ActionFrame> frame = std::move(m_framePool.back());
    m_framePool.pop_back();
    return frame;
}

void Interpreter::recycleFrame(std::unique_ptr<ActionFrame> frame) {
    // Cleared at once, so a pooled frame keeps nothing alive.
    if (m_framePool.size() < kMaxPooledFrames) {
        frame->reset();
        m_framePool.push_back(std::move(frame));
    }
}

namespace {

// May give null when no Function class prototype can be found; defineFunction then leaves the new
// function without that link.
ScriptObject* functionPrototype(ExecutionContext& context) { return classPrototype(context, "Function"); }

// Whether a DEFINE_FUNCTION_2 body may need its activation object. It does not when only
// actions that never touch the scope chain's top entry occur (no variable access, definitions,
// WITH or TRY) and every branch lands on a record start or leaves the body, so no other bytes
// can run as actions.
bool bodyNeedsActivation(std::span<const uint8_t> body) {
    // Record starts are collected in reading order, so the list is ascending, which the
    // binary_search below depends on.
    ActionReader reader(body);
    std::vector<uint32_t> starts;
    std::vector<int64_t> targets;
    ActionRecord record;
    uint32_t position = 0;
    // The walk ends at the first read that yields no record, so bytes after a malformed record are
    // never examined.
    while (reader.read(position, record) == ReadStatus::Record) {
        starts.push_back(record.offset);
        switch (static_cast<ActionCode>(record.code)) {
        case ActionCode::ADD_NUM:
        case ActionCode::SUBTRACT:
        case ActionCode::MULTIPLY:
        case ActionCode::DIVIDE:
        case ActionCode::EQUALS_NUM:
        case ActionCode::LESS_NUM:
        case ActionCode::AND:
        case ActionCode::OR:
        case ActionCode::NOT:
        case ActionCode::STRING_EQUALS:
        case ActionCode::STRING_LENGTH:
        case ActionCode::POP:
        case ActionCode::TO_INTEGER:
        case ActionCode::STRING_CONCAT:
        case ActionCode::TRACE:
        case ActionCode::STRING_LESS:
        case ActionCode::CALL_FUNCTION:
        case ActionCode::RETURN:
        case ActionCode::MODULO:
        case ActionCode::INIT_ARRAY:
        case ActionCode::INIT_OBJECT:
        case ActionCode::TYPE_OF:
        case ActionCode::ADD:
        case ActionCode::LESS:
        case ActionCode::EQUALS:
        case ActionCode::TO_NUMBER:
        case ActionCode::TO_STRING:
        case ActionCode::DUPLICATE:
        case ActionCode::SWAP:
        case ActionCode::GET_MEMBER:
        case ActionCode::SET_MEMBER:
        case ActionCode::INCREMENT:
        case ActionCode::DECREMENT:
        case ActionCode::CALL_METHOD:
        case ActionCode::BIT_AND:
        case ActionCode::BIT_OR:
        case ActionCode::BIT_XOR:
        case ActionCode::SHIFT_LEFT:
        case ActionCode::SHIFT_RIGHT:
        case ActionCode::SHIFT_RIGHT_UNSIGNED:
        case ActionCode::STRICT_EQUALS:
        case ActionCode::GREATER:
        case ActionCode::STRING_GREATER:
        case ActionCode::STORE_REGISTER:
        case ActionCode::CONSTANT_POOL:
        case ActionCode::PUSH:
            break;
        // Branch targets are relative to the next record's start. For example, next 20 with offset
        // -8 targets byte 12. An offset that cannot be read adds no target.
        case ActionCode::JUMP:
        case ActionCode::IF: {
            OperandReader operands(reader.payload(record));
            if (auto offset = operands.s16()) {
                targets.push_back(int64_t{record.next} + *offset);
            }
            break;
        }
        // Any other action, including variable access, definitions, WITH and TRY, may need the
        // activation, so the answer is yes at once.
        default:
            return true;
        }
        position = record.next;
    }
    // Targets outside [0, size) leave the body and are harmless. An inside target that is not a
    // record start would make the reader decode operand bytes as actions. For example, starts {0,
    // 3, 8} with target 5 gives true.
    for (const int64_t target : targets) {
        if (target >= 0 && target < static_cast<int64_t>(body.size()) &&
            !std::binary_search(starts.begin(), starts.end(), static_cast<uint32_t>(target))) {
            return true;
        }
    }
    return false;
}

} // namespace

ScriptFunction* Interpreter::makeNativeFunction(NativeFunction native) {
    auto* function = m_runtime.collector().make<ScriptFunction>(ScriptFunction::Form::Native);
    // Allocation can fail; the null result is returned unchanged, so callers must check it.
    if (function != nullptr) {
        function->setNative(native);
    }
    return function;
}

// Reads name, parameter count, then for the register form a register count and 16-bit flags, then
// each parameter (register form: a register byte before its name), then the body size; the body
// bytes follow the record itself.
void Interpreter::defineFunction(bool withRegisters) {
    OperandReader operands(m_payload);
    auto name = operands.string();
    auto count = operands.u16();
    uint8_t registers = 0;
    uint16_t flags = 0;
    if (withRegisters) {
        registers = operands.u8().value_or(0);
        flags = operands.u16().value_or(0);
    }
    std::vector<FunctionParameter> parameters;
    if (count) {
        // The reservation is capped at the payload size, so a huge count from malformed data
        // cannot reserve much memory. The loop also stops at the first failed read.
        parameters.reserve(std::min<size_t>(*count, m_payload.size()));
        for (uint32_t i = 0; i < *count && !operands.failed(); ++i) {
            FunctionParameter parameter;
            if (withRegisters) {
                // Register 0 means the parameter is not register-bound; invoke binds it by name in
                // the activation instead.
                parameter.reg = operands.u8().value_or(0);
            }
            if (auto text = operands.string()) {
                parameter.name = operandName(*text);
            }
            parameters.push_back(parameter);
        }
    }
    auto size = operands.u16();
    // Only once every read has succeeded is anything created, so a malformed record pushes nothing
    // and defines nothing.
    if (operands.failed() || !name || !count || !size) {
        // Strings or counts running past the record: malformed action data.
        m_fatalScriptError = true;
        return;
    }
    // The body is clamped to the list it was defined in, and copied.
    const uint32_t bodyStart = m_record.next;
    // The 64-bit sum keeps bodyStart + size from wrapping. For example, next 100, size 50 and code
    // size 120 give a body of bytes 100 to 120.
    const auto bodyEnd = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{bodyStart} + *size, m_frame->code.size()));
    auto body = std::make_shared<std::vector<uint8_t>>(m_frame->code.begin() + bodyStart, m_frame->code.begin() + bodyEnd);
    // Execution resumes after the body, so defining a function never runs its body inline.
    m_frame->position = bodyEnd;

    auto* function = m_runtime.collector().make<ScriptFunction>(withRegisters ? ScriptFunction::Form::WithRegisters
                                                                              : ScriptFunction::Form::Plain);
    if (function == nullptr) {
        m_runtime.requestAbort();
        return;
    }
    function->setBody(std::move(body));
    // Constant pool, scope chain and version are captured at definition time; invoke runs the body
    // with these, not the caller's.
    function->setPool(m_frame->pool);
    function->setScope(m_frame->roots.scope);
    function->setVersion(m_context.version);
    function->setRegisters(registers, flags);
    function->parameters() = std::move(parameters);
    if (withRegisters) {
        // Nothing is bound by name in the activation object when `this`, `arguments` and
        // `super` are suppressed or preloaded and every parameter lives in a register.
        const auto bound = [flags](uint16_t suppress, uint16_t preload) { return (flags & (suppress | preload)) == 0; };
        // `super` is only counted from version 6, matching invoke, which defines it by name only
        // from that version.
        bool needs = bound(FunctionFlags::kSuppressThis, FunctionFlags::kPreloadThis) ||
                     bound(FunctionFlags::kSuppressArguments, FunctionFlags::kPreloadArguments) ||
                     (m_context.version >= 6 && bound(FunctionFlags::kSuppressSuper, FunctionFlags::kPreloadSuper));
        for (const FunctionParameter& parameter : function->parameters()) {
            // Any parameter without a register must be bound by name, so the activation is needed.
            needs = needs || parameter.reg == 0;
        }
        // Even when the flags and parameters need no activation, a body that reads variables or
        // branches into operand bytes still does.
        function->setNeedsActivation(needs || bodyNeedsActivation(function->body()));
    }
    const ScriptValue functionValue = m_runtime.objectValue(function);
    push(functionValue); // rooted while the prototype is made
    // If allocation fails, the function simply gets no prototype property. When it succeeds, the
    // prototype and the function link to each other through non-enumerable, non-deletable
    // properties.
    if (ScriptObject* prototype = m_runtime.newObject()) {
        defineProperty(m_context, prototype, m_runtime.known().constructor, functionValue,
                       PropertyFlag::kDontEnum | PropertyFlag::kDontDelete);
        defineProperty(m_context, function, m_runtime.known().prototype, m_runtime.objectValue(prototype),
                       PropertyFlag::kDontEnum | PropertyFlag::kDontDelete);
    }
    // Linking to the Function class prototype lets the new function inherit that class's methods.
    if (ScriptObject* prototype = functionPrototype(m_context)) {
        setMember(m_context, function, m_runtime.known().proto, m_runtime.objectValue(prototype), PropertyFlag::kDontEnum);
    }
    if (name->empty()) {
        return; // an anonymous function stays pushed
    }
    // A named function is not left on the stack; it is stored under its name instead.
    pop();
    ScriptName* functionName = operandName(*name);
    // From version 6, inside a function frame that has an activation, the name becomes a local
    // there. At top level, before version 6, or without an activation, it is set on the current
    // target object.
    if (m_context.version >= 6 && m_frame->kind != FrameKind::TopLevel && m_frame->roots.activation != nullptr) {
        setMember(m_context, m_frame->roots.activation, functionName, functionValue, 0, kSetNoInherit);
    } else if (ScriptObject* target = targetObject()) {
        setMember(m_context, target, functionName, functionValue);
    }
}

// Always continues: the body was skipped by moving the position, not called.
template <> StepResult Interpreter::execute<ActionCode::DEFINE_FUNCTION>() {
    defineFunction(false);
    return StepResult::Continue;
}
template <> StepResult Interpreter::execute<ActionCode::DEFINE_FUNCTION_2>() {
    defineFunction(true);
    return StepResult::Continue;
}

// The top of the stack is the first argument (peek(0)). The arguments are copied out and cut from
// the stack before the native runs, so it sees the caller's stack without them while the copies
// stay rooted.
ScriptValue Interpreter::callNative(ScriptFunction& function, ScriptValue thisValue, size_t count, CallKind kind) {
    // The arguments, first argument first. Few of them go in an array on the native stack, which
    // the collector scans; more go in native memory registered as a root area.
    constexpr size_t kInlineArguments = 8;
    ScriptValue inlineArguments[kInlineArguments];
    std::vector<ScriptValue> manyArguments;
    std::optional<GcRootArea> manyRoot;
    ScriptValue* arguments = inlineArguments;
    // For example, 10 arguments go into a 10-slot vector registered as a root area; the
    // registration ends when manyRoot is destroyed on return.
    if (count > kInlineArguments) {
        manyArguments.resize(count);
        manyRoot.emplace(m_runtime.collector(), manyArguments.data(), count * sizeof(ScriptValue));
        arguments = manyArguments.data();
    }
    for (size_t i = 0; i < count; ++i) {
        arguments[i] = m_stack.peek(i);
    }
    m_stack.cutTo(m_stack.size() - count);
    // The depth is raised before the check and lowered again on failure, so an aborted call leaves
    // m_nativeDepth unchanged and yields undefined.
    if (++m_nativeDepth >= std::min(m_recursionLimit, kMaxNativeNesting)) {
        --m_nativeDepth;
        m_runtime.requestAbort();
        return ScriptValue::undefined();
    }
    NativeCall call{*this, m_context, thisValue, std::span<const ScriptValue>(arguments, count),
                    kind == CallKind::Construct, function.nativeIndex()};
    // The result is returned, not pushed; invoke pushes it after adjusting for construction.
    const ScriptValue result = function.native()(call);
    --m_nativeDepth;
    return result;
}

StepResult Interpreter::invoke(ScriptValue functionValue, ScriptValue thisValue, size_t count, CallKind kind,
                               ScriptObject* constructed) {
    // Clamping the count keeps the cuts below from going under the stack's size when the popped
    // count is larger than the stack.
    count = std::min(count, m_stack.size());
    ScriptFunction* function = functionOf(functionValue);
    // Calling a non-function drops its arguments and yields undefined, or the already-constructed
    // object for NEW_OBJECT and NEW_METHOD.
    if (function == nullptr) {
        m_stack.cutTo(m_stack.size() - count);
        push(kind == CallKind::Construct && constructed != nullptr ? m_runtime.objectValue(constructed)
                                                                   : ScriptValue::undefined());
        return StepResult::Continue;
    }
    // Natives run to completion inside this call and return Continue; script functions only get a
    // frame pushed, and Called tells the run loop to enter it.
    if (function->isNative()) {
        // Native code may look variables up through the caller's scope chain.
        if (!m_frames.empty() && m_frames.back()->activationDeferred) {
            makeDeferredActivation(*m_frames.back());
        }
        ScriptValue result = callNative(*function, thisValue, count, kind);
        // When a native constructor returns a non-object, the new expression's value is the
        // constructed object.
        if (kind == CallKind::Construct && constructed != nullptr && ScriptRuntime::objectOf(result) == nullptr) {
            result = m_runtime.objectValue(constructed);
        }
        push(result);
        return StepResult::Continue;
    }
    if (m_frames.size() >= static_cast<size_t>(m_recursionLimit) ||
        m_nativeDepth >= std::min(m_recursionLimit, kMaxNativeNesting)) {
        // The 257th frame (with the default limit) aborts every script instead of the call.
        m_runtime.requestAbort();
        // Only the arguments are removed; nothing is pushed for the aborted call.
        m_stack.cutTo(m_stack.size() - count);
        return StepResult::Continue;
    }
    // The callee's target: before version 6 the caller's (or `this` when it is a clip); from 6
    // the clip of the defining scope, else the caller's. Where the target came from an object,
    // that object is the clip's own (an object bound to an instance is the one it speaks for).
    Instance* target = m_context.target;
    ScriptObject* targetObjectFound = nullptr;
    if (function->version() < 6) {
        if (ScriptObject* thisObject = ScriptRuntime::objectOf(thisValue);
            thisObject != nullptr && thisObject->clipInstance() != nullptr) {
            target = thisObject->clipInstance();
            targetObjectFound = thisObject;
        }
    } else {
        for (ScopeEntry* entry = function->scope(); entry != nullptr; entry = entry->next()) {
            ScriptObject* object = entry->object();
            if (object != nullptr && object->isClipObject() && object->clipInstance() != nullptr) {
                target = object->clipInstance();
                targetObjectFound = object;
                break;
            }
        }
    }
    // The clip object used for the callee's scope: the object the target came from, else the clip
    // object for the target instance.
    ScriptObject* ownClip = targetObjectFound;
    if (ownClip == nullptr && target != nullptr) {
        ownClip = clipObjectFor(m_runtime, *target);
    }

    ScriptObject* activation = nullptr;
    // Without an activation, the frame is marked deferred; makeDeferredActivation builds one later
    // if native code or a path lookup needs the scope chain.
    if (function->needsActivation()) {
        activation = m_runtime.newObject(ObjectClass::Activation);
        if (activation == nullptr) {
            m_runtime.requestAbort();
            m_stack.cutTo(m_stack.size() - count);
            return StepResult::Continue;
        }
    }

    std::unique_ptr<ActionFrame> frame = takeFrame();
    ActionFrame& callee = *frame;
    callee.kind = kind == CallKind::Construct ? FrameKind::Constructor : FrameKind::Function;
    // The body stays alive with the function, which the frame's roots hold.
    callee.code = function->body();
    callee.version = function->version();
    // Function frames never run in version 4 mode, whatever the caller's mode.
    callee.version4Mode = false;
    callee.pool = function->pool();
    callee.roots.function = function;
    callee.roots.thisValue = thisValue;
    callee.roots.constructed = constructed;
    callee.roots.ownClip = ownClip;
    callee.roots.activation = activation;
    callee.activationDeferred = activation == nullptr;
    const uint16_t flags = function->flags();
    const bool withRegisters = function->form() == ScriptFunction::Form::WithRegisters;
    callee.hasLocalRegisters = withRegisters;
    // Plain-form functions have a register count of 0, so they get no local registers.
    callee.registers.resize(function->registerCount());

    // A local copy used only for the definitions below; m_context itself is left unchanged here.
    ExecutionContext context = m_context;
    context.version = callee.version;
    context.version4Mode = false;
    context.target = target;
    context.targetOverridden = false;
    // With no activation this does nothing, so names are bound only when the function was judged
    // to need one.
    auto define = [&](ScriptName* name, ScriptValue value, uint16_t propertyFlags) {
        if (activation != nullptr) {
            defineProperty(context, activation, name, value, propertyFlags);
        }
    };
    const uint16_t fixed = PropertyFlag::kDontEnum | PropertyFlag::kDontDelete;
    // `this` is bound by name unless suppressed or preloaded into a register.
    if ((flags & FunctionFlags::kSuppressThis) == 0 && (flags & FunctionFlags::kPreloadThis) == 0) {
        define(m_runtime.known().thisName, thisValue, fixed);
    }
    ScriptValue argumentsValue = ScriptValue::undefined();
    // The arguments object is built unless suppressed, even when it is only preloaded into a
    // register. For f(a, b) it holds "0" = a, "1" = b and length 2, with callee set to the
    // function.
    if ((flags & FunctionFlags::kSuppressArguments) == 0) {
        if (ScriptObject* arguments = m_runtime.newObject(ObjectClass::Arguments)) {
            argumentsValue = m_runtime.objectValue(arguments);
            for (size_t i = 0; i < count; ++i) {
                if (ScriptName* name = m_runtime.indexName(i)) {
                    defineProperty(context, arguments, name, m_stack.peek(i), 0);
                }
            }
            defineProperty(context, arguments, m_runtime.known().length, ScriptValue::integer(static_cast<int32_t>(count)),
                           PropertyFlag::kDontEnum);
            defineProperty(context, arguments, m_runtime.known().callee, functionValue, PropertyFlag::kDontEnum);
            if ((flags & FunctionFlags::kPreloadArguments) == 0) {
                define(m_runtime.known().arguments, argumentsValue, fixed);
            }
        }
    }
    // `super` is the second object up this's prototype chain. It is bound by name only from
    // version 6 when neither suppressed nor preloaded, and is computed as well when preloaded into
    // a register.
    const bool definesSuper = callee.version >= 6 && (flags & FunctionFlags::kSuppressSuper) == 0 &&
                              (flags & FunctionFlags::kPreloadSuper) == 0;
    ScriptValue superValue = ScriptValue::undefined();
    if (definesSuper || (withRegisters && (flags & FunctionFlags::kPreloadSuper) != 0)) {
        if (ScriptObject* thisObject = ScriptRuntime::objectOf(thisValue); thisObject != nullptr &&
            thisObject->prototype() != nullptr && thisObject->prototype()->prototype() != nullptr) {
            superValue = m_runtime.objectValue(thisObject->prototype()->prototype());
        }
    }
    // When this is not an object or its chain is too short, no `super` is bound at all.
    if (definesSuper && !superValue.isUndefined()) {
        define(m_runtime.known().superName, superValue, fixed);
    }

    // Scope chain: before version 6 [activation, target, global]; from 6 [activation] and the
    // chain the function was defined in.
    Collector& collector = m_runtime.collector();
    ScopeEntry* outer = function->version() >= 6 ? function->scope() : nullptr;
    if (outer == nullptr) {
        // Before version 6, or when no scope was captured, the chain is built fresh. For example,
        // it becomes [activation, clip, global]; if pushing the global fails, the clip is not
        // pushed either.
        outer = pushScope(collector, nullptr, m_global.get());
        if (callee.roots.ownClip != nullptr && outer != nullptr) {
            outer = pushScope(collector, outer, callee.roots.ownClip);
        }
    }
    // With no activation, the frame's scope is the outer chain itself, which
    // makeDeferredActivation later tops with the activation.
    callee.roots.scope = outer;
    if (activation != nullptr) {
        callee.roots.scope = pushScope(collector, outer, activation);
    }

    // Parameters: argument i (i-th from the top) binds parameter i.
    const auto& parameters = function->parameters();
    // Missing arguments bind undefined. Extra arguments reach the body only through the arguments
    // object. A register number beyond the register count drops the value.
    for (size_t i = 0; i < parameters.size(); ++i) {
        const FunctionParameter& parameter = parameters[i];
        const ScriptValue value = i < count ? m_stack.peek(i) : ScriptValue::undefined();
        if (withRegisters && parameter.reg != 0) {
            if (parameter.reg < callee.registers.size()) {
                callee.registers.set(parameter.reg, value);
            }
        } else if (parameter.name != nullptr) {
            define(parameter.name, value, 0);
        }
    }

    // Register preloading, from register 1 upward.
    if (withRegisters) {
        // Preloads take consecutive registers in a fixed order: this, arguments, super, root,
        // parent, global. For example, preloading this and root puts this in 1 and root in 2.
        // Preloads stop silently once registers run out.
        size_t next = 1;
        auto preload = [&](uint16_t flag, auto makeValue) {
            if ((flags & flag) != 0 && next < callee.registers.size()) {
                callee.registers.set(next++, makeValue());
            }
        };
        preload(FunctionFlags::kPreloadThis, [&] { return thisValue; });
        preload(FunctionFlags::kPreloadArguments, [&] { return argumentsValue; });
        preload(FunctionFlags::kPreloadSuper, [&] { return superValue; });
        // From version 7 the root lookup respects root locking; earlier versions ignore it.
        preload(FunctionFlags::kPreloadRoot, [&] {
            Instance* root = target != nullptr ? levelRootOf(*target, callee.version >= 7 ? RootLock::Respect : RootLock::Ignore)
                                               : nullptr;
            return root != nullptr ? clipValue(m_runtime, *root) : ScriptValue::undefined();
        });
        preload(FunctionFlags::kPreloadParent, [&] {
            // The parent is undefined when the target has none, or when that parent has no parent
            // of its own.
            Instance* parent = target != nullptr ? target->parent() : nullptr;
            return parent != nullptr && parent->parent() != nullptr ? clipValue(m_runtime, *parent) : ScriptValue::undefined();
        });
        preload(FunctionFlags::kPreloadGlobal, [&] { return m_runtime.objectValue(m_global.get()); });
    }

    // The arguments stay on the stack until here because the arguments object and the parameters
    // read them with peek.
    m_stack.cutTo(m_stack.size() - count);
    // A construct call leaves the new object on the caller's stack under the callee's frame.
    if (kind == CallKind::Construct && constructed != nullptr) {
        push(m_runtime.objectValue(constructed));
    }
    // Ownership of the frame moves to m_frames; the run loop switches into it when it sees Called.
    m_frames.push_back(std::move(frame));
    return StepResult::Called;
}

// The flag is cleared first, so a failed allocation is not retried on the next lookup. If
// pushScope fails, the activation is rooted in the frame but not in its chain.
void Interpreter::makeDeferredActivation(ActionFrame& frame) {
    // The frame has run only actions that leave its scope chain alone, so the activation goes
    // straight on top, where the call would have put it.
    frame.activationDeferred = false;
    ScriptObject* activation = m_runtime.newObject(ObjectClass::Activation);
    if (activation == nullptr) {
        m_runtime.requestAbort();
        return;
    }
    frame.roots.activation = activation;
    ScopeEntry* below = frame.roots.scope;
    if (ScopeEntry* entry = pushScope(m_runtime.collector(), below, activation)) {
        frame.roots.scope = entry;
        // The running context is moved onto the new entry only when its chain began at the frame's
        // old top.
        if (m_context.scope == below) {
            m_context.scope = entry;
        }
    }
}

// Returns the function found and sets thisValue to the object it was found on; thisValue stays
// undefined for path names and when nothing is found.
ScriptValue Interpreter::lookupFunction(ScriptValue nameValue, ScriptValue& thisValue) {
    thisValue = ScriptValue::undefined();
    ScriptName* name = toName(m_context, nameValue);
    if (name == nullptr) {
        return ScriptValue::undefined();
    }
    std::u16string_view path;
    std::u16string_view variable;
    // Path names go through getVariable, which may walk the scope chain, so a deferred activation
    // is made first.
    if (splitVariablePath(name->text(), m_context.version4Mode, path, variable)) {
        if (m_frame->activationDeferred) {
            makeDeferredActivation(*m_frame);
        }
        return getVariable(m_context, nameValue);
    }
    // Without version 4 mode or an overridden target, the chain is walked directly, up to
    // kMaxScopeLookup entries, skipping entries that hold no object.
    if (!m_context.version4Mode && m_context.scope != nullptr && !m_context.targetOverridden) {
        // The search list is the chain itself here: walk it without copying it. Entries never
        // change their links, and the frame's roots keep the chain alive while lookups run script.
        size_t position = 0;
        for (const ScopeEntry* entry = m_context.scope; entry != nullptr && position < kMaxScopeLookup;
             entry = entry->next(), ++position) {
            ScriptObject* object = entry->object();
            if (object == nullptr) {
                continue;
            }
            bool found = false;
            ScriptValue value = getMember(m_context, object, name, &found);
            if (found) {
                thisValue = m_runtime.objectValue(object);
                return value;
            }
        }
        return ScriptValue::undefined();
    }
    // Otherwise the search list built for the context is used, and the first object that has the
    // name wins.
    SearchList list = buildSearchList(m_context);
    for (size_t i = 0; i < list.count; ++i) {
        bool found = false;
        ScriptValue value = getMember(m_context, list.objects[i], name, &found);
        if (found) {
            thisValue = m_runtime.objectValue(list.objects[i]);
            return value;
        }
    }
    return ScriptValue::undefined();
}

template <> StepResult Interpreter::execute<ActionCode::CALL_FUNCTION>() {
    ScriptValue name = pop();
    // The name is above the count on the stack, and the arguments stay below both, first argument
    // on top, for invoke to consume.
    const size_t count = popCount();
    ScriptValue thisValue;
    ScriptValue function = lookupFunction(name, thisValue);
    return invoke(function, thisValue, count, CallKind::Call);
}

namespace {

// True for an undefined name from version 7, or an empty text name in any version; the target is
// then called itself instead of a member.
bool callsObjectItself(const ExecutionContext& context, ScriptValue name) {
    return (name.isUndefined() && context.version >= 7) || (name.isText() && textOf(name).empty());
}

} // namespace

template <> StepResult Interpreter::execute<ActionCode::CALL_METHOD>() {
    ScriptValue nameValue = pop();
    ScriptValue target = pop();
    const size_t count = popCount();
    ScriptObject* object = ScriptRuntime::objectOf(target);
    // A string, number or boolean finds its methods on its class prototype and is `this` itself.
    const bool primitive = object == nullptr && isWrappablePrimitive(target);
    // A target that is neither an object nor a wrappable primitive discards the arguments and
    // yields undefined.
    if (object == nullptr && !primitive) {
        m_stack.cutTo(m_stack.size() - count);
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    // Calling the target itself passes undefined as `this`.
    if (callsObjectItself(m_context, nameValue)) {
        return invoke(target, ScriptValue::undefined(), count, CallKind::Call);
    }
    ScriptName* name = toName(m_context, nameValue);
    ScriptValue method = ScriptValue::undefined();
    if (name != nullptr) {
        // A missing name or member leaves method undefined, and invoke then yields undefined.
        method = primitive ? getPrimitiveMember(m_context, target, name) : getMember(m_context, object, name);
    }
    return invoke(method, target, count, CallKind::Call);
}

// Makes the object for a new expression, or returns null on allocation failure. Callers have
// already checked that the constructor is a function, so constructorObject is not null.
ScriptObject* Interpreter::construct(ScriptValue constructor) {
    ScriptObject* object = m_runtime.newObject();
    if (object == nullptr) {
        return nullptr;
    }
    ScriptObject* constructorObject = ScriptRuntime::objectOf(constructor);
    // The prototype link is set only when the constructor's prototype property holds an object.
    ScriptValue prototype = getMember(m_context, constructorObject, m_runtime.known().prototype);
    if (ScriptRuntime::objectOf(prototype) != nullptr) {
        setMember(m_context, object, m_runtime.known().proto, prototype, PropertyFlag::kDontEnum);
    }
    defineProperty(m_context, object, m_runtime.known().constructorInternal, constructor,
                   PropertyFlag::kDontEnum | PropertyFlag::kVersion6);
    // The visible constructor property is added only when the root version is below 7; the
    // internal one is always added.
    if (m_rootVersion < 7) {
        defineProperty(m_context, object, m_runtime.known().constructor, constructor,
                       PropertyFlag::kDontEnum | PropertyFlag::kHiddenFromVersion6);
    }
    return object;
}

template <> StepResult Interpreter::execute<ActionCode::NEW_OBJECT>() {
    ScriptValue name = pop();
    const size_t count = std::min(popCount(), m_stack.size());
    ScriptValue constructor = getVariable(m_context, name);
    // A name that does not resolve to a function discards the arguments and yields undefined, and
    // no object is constructed.
    if (functionOf(constructor) == nullptr) {
        m_stack.cutTo(m_stack.size() - count);
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    ScriptObject* object = construct(constructor);
    return invoke(constructor, m_runtime.objectValue(object), count, CallKind::Construct, object);
}

template <> StepResult Interpreter::execute<ActionCode::NEW_METHOD>() {
    ScriptValue nameValue = pop();
    ScriptValue target = pop();
    const size_t count = std::min(popCount(), m_stack.size());
    ScriptObject* object = ScriptRuntime::objectOf(target);
    ScriptValue constructor = ScriptValue::undefined();
    // Only object targets can supply a constructor; primitives leave it undefined, so the
    // expression yields undefined.
    if (object != nullptr) {
        if (callsObjectItself(m_context, nameValue)) {
            constructor = target;
        } else if (ScriptName* name = toName(m_context, nameValue)) {
            constructor = getMember(m_context, object, name);
        }
    }
    if (functionOf(constructor) == nullptr) {
        m_stack.cutTo(m_stack.size() - count);
        push(ScriptValue::undefined());
        return StepResult::Continue;
    }
    ScriptObject* constructed = construct(constructor);
    return invoke(constructor, m_runtime.objectValue(constructed), count, CallKind::Construct, constructed);
}

// Runs a script or native function from native code and returns its result through result. It is
// false when the value is not a function or when an abort is pending before or after the call.
bool Interpreter::callFunction(ExecutionContext& caller, ScriptValue function, ScriptValue thisValue,
                               std::span<const ScriptValue> arguments, ScriptValue& result) {
    result = ScriptValue::undefined();
    if (functionOf(function) == nullptr || m_runtime.abortRequested()) {
        return false;
    }
    // Native nesting is bounded by depth and by the native stack it has used (getters, toString
    // and the like each nest a whole interpreter run).
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // The base is taken only at the outermost entry, so nested calls measure against it.
    if (m_nesting == 0 && m_nativeDepth == 0) {
        m_stackBase = here;
    }
    if (m_nativeDepth >= std::min(m_recursionLimit, kMaxNativeNesting) ||
        (m_stackBase > here && m_stackBase - here > kMaxNativeStackBytes)) {
        m_runtime.requestAbort();
        return false;
    }
    // The interrupted action's state is saved around the nested run.
    ActionFrame* savedFrame = m_frame;
    const ExecutionContext savedContext = m_context;
    const ActionRecord savedRecord = m_record;
    const std::span<const uint8_t> savedPayload = m_payload;

    const size_t depth = m_stack.size();
    // Arguments are pushed last first, so arguments[0] ends on top, where invoke's peek(0) expects
    // the first argument.
    for (size_t i = arguments.size(); i > 0; --i) {
        push(arguments[i - 1]);
    }
    // The caller's context is installed because invoke reads m_context to pick the callee's
    // target.
    m_context = caller;
    ++m_nativeDepth;
    const size_t frames = m_frames.size();
    // A native callee finishes inside invoke. A script callee only gets its frame pushed, and the
    // nested run executes it.
    const bool pushed = invoke(function, thisValue, arguments.size(), CallKind::Call) == StepResult::Called;
    if (pushed && m_frames.size() > frames) {
        run(RunMode::Reentrant);
    }
    --m_nativeDepth;
    // Called from outside every run (a timer firing): no frame is left to catch an exception
    // the callee let through, so it is dropped here as a top-level list drops it.
    if (m_frames.empty() && m_completion == Completion::Throw) {
        m_exceptions.pop();
        m_completion = Completion::Normal;
    }
    // The callee's value is whatever sits above the saved depth; the cut then restores the stack
    // exactly.
    if (m_stack.size() > depth) {
        result = m_stack.peek();
    }
    m_stack.cutTo(depth);

    // The interrupted action's state is restored, so the outer run continues as if no nested call
    // happened.
    m_frame = savedFrame;
    m_context = savedContext;
    m_record = savedRecord;
    m_payload = savedPayload;
    return !m_runtime.abortRequested();
}

} // namespace vexel::actions

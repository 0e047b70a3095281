// Interpreter: the stack machine that runs action lists.
//
// One per player. It owns the operand stack, the exception stack, the stack of ActionFrames and
// the four global registers, and runs the lists of the ActionScheduler's queues. Script
// functions never recurse natively: a call pushes a frame and stops the caller's list, and the
// outer run resumes the caller when the callee's frame is popped. Native code that needs a
// script result re-enters through callFunction (ScriptCalls), nested at most kMaxNativeNesting
// deep.
//
// Limits (all set the abort flag, which stops every running and queued list): the recursion
// limit on frames (default 256, the movie's script-limits tag may change it), native nesting,
// the operand and exception stack caps, try blocks per frame, and the timeout checked every
// 65536 actions (and after long concatenations) through the host.
//
// The dispatch is generated from the action table: one specialisation of execute<CODE>() per
// row, defined in the action_*.cpp files of its family.
// Lists run from their decoded form (decoded_list.h); the hot actions (stack, registers,
// branches, integer arithmetic and comparisons, plain own-property access) run inline in the
// loop and fall back to their handlers for any other operands.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "actions/action_frame.h"
#include "actions/action_reader.h"
#include "actions/action_scheduler.h"
#include "actions/action_table.h"
#include "actions/class_registry.h"
#include "actions/decoded_list.h"
#include "actions/execution_context.h"
#include "actions/interpreter_host.h"
#include "actions/script_runtime.h"

namespace vexel {
class Instance;
class Timeline;
}

namespace vexel::actions {

class GlobalObjects;

enum class RunMode : uint8_t { Outer, Reentrant };
enum class CallKind : uint8_t { Call, Construct };

// How an action's step ends, as its handler reports it: the list goes on at the frame's position,
// or it stops there.
enum class StepResult : uint8_t {
    Continue,
    Called,   // script frames were pushed (a call, or CALL's frame lists): they run first
    Returned, // RETURN ended the frame, no finally block being left to run
    Ended,    // a branch left the list
};

class Interpreter final : public ScriptCalls {
public:
    static constexpr int kDefaultRecursionLimit = 256;
    static constexpr int kMaxNativeNesting = 256;
    static constexpr size_t kMaxOperandStack = 1u << 20;
    static constexpr size_t kMaxExceptionStack = 1u << 16;
    static constexpr size_t kMaxTryBlocksPerFrame = 1024;
    static constexpr uint32_t kDefaultTimeoutMilliseconds = 15000;
    static constexpr uint32_t kMaxTimeoutMilliseconds = 60000;
    static constexpr size_t kLongConcatenation = 65535;
    // Native stack that nested calls from native code into script may use, below the point
    // where the outermost run started (threads get 8 MiB).
    static constexpr uintptr_t kMaxNativeStackBytes = 4u << 20;

    Interpreter(ScriptRuntime& runtime, ActionScheduler& scheduler, InterpreterHost& host);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    ScriptRuntime& runtime() { return m_runtime; }
    ActionScheduler& scheduler() { return m_scheduler; }
    InterpreterHost& host() { return m_host; }
    ScriptObject* globalObject() const { return m_global.get(); }
    // The classes registered by `Object.registerClass`, per security domain.
    ClassRegistry& classRegistry() { return m_classRegistry; }
    // The global objects of the security domains (domain 0's is globalObject()).
    GlobalObjects& globalObjects() { return *m_globalObjects; }

    // Limits from the root movie's script-limits tag: recursion 0 keeps the default; timeout in
    // milliseconds (0 means 15 s, more than 60 s is cut to 60 s).
    void setLimits(int recursionLimit, uint32_t timeoutMilliseconds);
    int recursionLimit() const { return m_recursionLimit; }
    void setRootVersion(int version) { m_rootVersion = version; }

    // Runs queued lists (Outer) or, when called from native code inside a run, the frames pushed
    // since (Reentrant), until the frame stack is back where it was.
    void run(RunMode mode = RunMode::Outer);
    bool isRunning() const { return m_nesting > 0; }

    // A timeline goes away: its queued lists are dropped and its frames forget it.
    void forgetTimeline(const Timeline& timeline);
    // Empties everything (player reset): queues, frames, stacks, registers, abort flag.
    void reset();

    // ScriptCalls
    bool callFunction(ExecutionContext& caller, ScriptValue function, ScriptValue thisValue,
                      std::span<const ScriptValue> arguments, ScriptValue& result) override;

    // For tests and the fuzz target: the operand stack's depth and the frame count.
    size_t stackDepth() const { return m_stack.size(); }
    size_t frameCount() const { return m_frames.size(); }
    bool fatalScriptError() const { return m_fatalScriptError; }
    // A script called from native code threw and nothing caught it yet (the native should stop).
    bool exceptionPending() const { return m_completion == Completion::Throw; }

    // A native function object (null when memory runs out).
    ScriptFunction* makeNativeFunction(NativeFunction native);

    // The next value of the player's random generator, in [0, 2^31): RANDOM and Math.random
    // draw from the same sequence.
    uint32_t nextRandom();

    // The dispatch: one specialisation per row of the action table.
    template <ActionCode C> [[nodiscard]] StepResult execute();

private:
    enum class ListExit : uint8_t { Ended, Called, Returned, Thrown, Aborted };

    // Outer run pieces.
    bool startQueuedList();
    ListExit runList(ActionFrame& frame);
    // One decoded record: the hot actions run here directly, the rest through their handlers.
    [[nodiscard]] StepResult executeDecoded(ActionFrame& frame, const DecodedList& list,
                                            const DecodedAction& action);
    // The hot actions (stack, registers, branches, integer arithmetic and comparisons), which
    // run no script and change nothing but the stack, registers and position. False (and
    // nothing done) when the record is not one or its operands need the handler; else `step`
    // says how the step ended (Continue, or Ended by a branch out of the list).
    bool executeHot(ActionFrame& frame, const DecodedList& list, const DecodedAction& action,
                    StepResult& step);
    void executeDecodedPush(ActionFrame& frame, const DecodedList& list, const DecodedAction& action);
    // Items [first, end) of the list, pushed (stopping when a push aborts the run).
    void pushItems(ActionFrame& frame, const DecodedList& list, uint32_t first, uint32_t end);
    // A PUSH and the records fused after it (`fusedCode`), when the operands are integers: the
    // number of records run, 0 (and nothing done) when they must run as records of their own;
    // `step` as for executeHot.
    uint32_t executeFused(ActionFrame& frame, const DecodedList& list, const DecodedAction& push,
                          StepResult& step);
    // A comparison's result with its decoded NOT/IF look-ahead (as pushComparison does it).
    [[nodiscard]] StepResult finishComparison(ActionFrame& frame, const DecodedAction& action, bool value);
    // An integer operation's exact result: an integer word when it fits, else a number.
    ScriptValue integerResult(int64_t value) {
        return value == static_cast<int32_t>(value) ? ScriptValue::integer(static_cast<int32_t>(value))
                                                     : m_runtime.makeNumber(static_cast<double>(value));
    }
    void popFrame(ListExit exit);
    bool handleTryState(ActionFrame& frame, ListExit& exit);
    void timeoutCheck();
    uint32_t clock31();

    // The frame and record being executed.
    ActionFrame& frame() { return *m_frame; }
    ExecutionContext& context() { return m_context; }
    void setUpContext(ActionFrame& frame);
    Instance* targetClip();
    ScriptObject* targetObject();
    std::span<const uint8_t> payload() const { return m_payload; }

    // Operand stack helpers (a push at the cap sets the abort flag).
    void push(ScriptValue value);
    ScriptValue pop() { return m_stack.pop(); }
    void pushNumber(double value) { push(m_runtime.makeNumber(value)); }
    void pushBoolean(bool value) { push(ScriptValue::boolean(value)); }
    void pushText(std::u16string text);
    // A count popped from the stack: NaN or negative gives 0, and never more than the stack holds.
    size_t popCount();

    // Control flow. A branch outside the list ends it (Ended).
    [[nodiscard]] StepResult branchTo(int64_t target);
    [[nodiscard]] StepResult pushComparison(std::optional<bool> result);
    void throwValue(ScriptValue value);

    // Calls. Arguments are on the operand stack (first argument on top), `count` of them.
    // Called when a script frame was pushed (the caller must stop its list), else Continue.
    [[nodiscard]] StepResult invoke(ScriptValue function, ScriptValue thisValue, size_t count, CallKind kind,
                                    ScriptObject* constructed = nullptr);
    ScriptValue callNative(ScriptFunction& function, ScriptValue thisValue, size_t count, CallKind kind);
    ScriptObject* construct(ScriptValue constructor);
    // Function definition shared by both forms.
    void defineFunction(bool withRegisters);
    ScriptValue lookupFunction(ScriptValue name, ScriptValue& thisValue);
    // Makes a frame's deferred activation object, on top of its scope chain.
    void makeDeferredActivation(ActionFrame& frame);
    // A frame in its new state, from the pool when it has one; popped frames go back to it.
    std::unique_ptr<ActionFrame> takeFrame();
    void recycleFrame(std::unique_ptr<ActionFrame> frame);
    static constexpr size_t kMaxPooledFrames = 256;

    // Registers.
    // Inline (below the class): the hot loop reads and writes registers on most iterations.
    ScriptValue readRegister(uint8_t number);
    void writeRegister(uint8_t number, ScriptValue value);

    // Helpers of the families.
    ScriptName* operandName(std::string_view bytes);
    ScriptValue movieString(std::string_view bytes);
    // A PUSH string as an interned name, cached by the address of its bytes.
    ScriptValue pushedText(std::string_view bytes);
    void clipGoto(Instance* clip, int32_t frame, bool play);
    void urlRequest(std::string url, std::string target, uint8_t flags);
    int stringVersion() const { return m_context.version; }

    ScriptRuntime& m_runtime;
    ActionScheduler& m_scheduler;
    InterpreterHost& m_host;
    GcRoot<ScriptObject> m_global;
    std::unique_ptr<GlobalObjects> m_globalObjects;
    ValueStack m_stack;
    ValueStack m_exceptions;
    ValueStack m_globalRegisters;
    std::vector<std::unique_ptr<ActionFrame>> m_frames;
    // Popped frames kept for reuse (reset, root areas still registered), at most kMaxPooledFrames.
    std::vector<std::unique_ptr<ActionFrame>> m_framePool;
    // Normal, or a throw or return unwinding through try blocks (set by THROW and RETURN).
    Completion m_completion = Completion::Normal;
    int m_nesting = 0;
    int m_nativeDepth = 0;
    int m_recursionLimit = kDefaultRecursionLimit;
    int m_rootVersion = 10;
    uint32_t m_timeoutMilliseconds = kDefaultTimeoutMilliseconds;
    uint32_t m_runStart = 0;
    uint16_t m_actionCounter = 0;
    uintptr_t m_stackBase = 0; // the native stack where the outermost run or call started
    bool m_fatalScriptError = false;

    // The action being executed.
    ActionFrame* m_frame = nullptr;
    ExecutionContext m_context;
    ActionRecord m_record;
    std::span<const uint8_t> m_payload;
    bool m_forceTimeoutCheck = false;

    // Decoded constant pools by record address, checked against the record's bytes.
    struct CachedPool {
        std::vector<uint8_t> bytes;
        SharedConstantPool pool;
    };
    std::unordered_map<const uint8_t*, CachedPool> m_poolCache;
    // Interned PUSH strings by the address of their bytes, checked against the bytes and the
    // version that decoded them. Names live as long as the name table, so nothing here needs
    // rooting.
    struct CachedText {
        std::string bytes;
        int version = 0;
        ScriptName* name = nullptr;
    };
    std::unordered_map<const char*, CachedText> m_textCache;
    // Decoded action lists (names only, which the name table keeps alive).
    DecodedListCache m_decodedLists{m_runtime.names()};
    // "Object", interned on first use by INIT_OBJECT.
    ScriptName* m_objectClassName = nullptr;
    uint32_t m_randomState = 0;
    ClassRegistry m_classRegistry{m_runtime.collector()};
};

inline void Interpreter::push(ScriptValue value) {
    if (!m_stack.push(value)) [[unlikely]] {
        m_runtime.requestAbort();
    }
}

inline ScriptValue Interpreter::readRegister(uint8_t number) {
    if (m_frame->hasLocalRegisters) {
        return number < m_frame->registers.size() ? m_frame->registers.at(number) : ScriptValue::undefined();
    }
    return number < 4 ? m_globalRegisters.at(number) : ScriptValue::undefined();
}

inline void Interpreter::writeRegister(uint8_t number, ScriptValue value) {
    if (m_frame->hasLocalRegisters) {
        if (number < m_frame->registers.size()) {
            m_frame->registers.set(number, value);
        }
    } else if (number < 4) {
        m_globalRegisters.set(number, value);
    }
}

#define VEXEL_ACTION_DECLARE(name, code, layout, pops, pushes) \
    template <> [[nodiscard]] StepResult Interpreter::execute<ActionCode::name>();
VEXEL_ACTION_TABLE(VEXEL_ACTION_DECLARE)
#undef VEXEL_ACTION_DECLARE

} // namespace vexel::actions

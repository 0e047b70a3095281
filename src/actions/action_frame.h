// ActionFrame: one activation of the action interpreter (a top-level list, a function call or
// a constructor call), with its try blocks, registers and the native stacks of values the
// interpreter shares between frames. Every collected pointer a frame holds lives in a block that
// is registered with the collector as a root area.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "actions/action_function.h"
#include "actions/scope_chain.h"
#include "actions/script_value.h"
#include "gc/gc.h"

namespace vexel {
class Timeline;
}

namespace vexel::actions {

class DecodedList;

// A growable array of values scanned by the collector (the operand and exception stacks,
// registers, argument copies). Growth is capped: push() fails at the cap and the caller sets
// the abort flag. The storage grows by doubling and never shrinks; the root area covers only
// the live entries, so a push or pop is a store, a count and the range's length.
class ValueStack {
public:
    ValueStack(Collector& collector, size_t cap) : m_root(collector, nullptr, 0), m_cap(cap) {}
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool push(ScriptValue value) {
        if (m_size == m_capacity) [[unlikely]] {
            if (m_capacity >= m_cap) {
                return false;
            }
            growTo(std::min(std::max<size_t>(m_capacity * 2, 16), m_cap));
        }
        m_values[m_size++] = value;
        sync();
        return true;
    }
    // Popping an empty stack gives undefined.
    ScriptValue pop() {
        if (m_size == 0) [[unlikely]] {
            return ScriptValue::undefined();
        }
        const ScriptValue value = m_values[--m_size];
        sync();
        return value;
    }
    // The value `depth` entries below the top (0 = top); undefined past the bottom.
    ScriptValue peek(size_t depth = 0) const {
        return depth < m_size ? m_values[m_size - 1 - depth] : ScriptValue::undefined();
    }
    void set(size_t index, ScriptValue value) { m_values[index] = value; }
    ScriptValue at(size_t index) const { return m_values[index]; }
    // The live entries, bottom first (valid until the next push or pop).
    ScriptValue* data() { return m_values.get(); }
    void cutTo(size_t size) {
        if (size < m_size) {
            m_size = size;
            sync();
        }
    }
    // A fixed number of undefined values (registers).
    void resize(size_t size) {
        if (size > m_capacity) {
            growTo(std::max<size_t>(size, 16));
        }
        std::fill(m_values.get(), m_values.get() + size, ScriptValue::undefined());
        m_size = size;
        sync();
    }

private:
    void sync() { m_root.setRange(m_values.get(), m_size * sizeof(ScriptValue)); }
    void growTo(size_t capacity) {
        auto values = std::make_unique<ScriptValue[]>(capacity);
        std::copy(m_values.get(), m_values.get() + m_size, values.get());
        // No collected allocation happens between the copy and the new range.
        m_values = std::move(values);
        m_capacity = capacity;
        sync();
    }

    std::unique_ptr<ScriptValue[]> m_values;
    size_t m_size = 0;
    size_t m_capacity = 0;
    GcRootArea m_root;
    size_t m_cap;
};

enum class FrameKind : uint8_t { TopLevel = 0, Function = 1, Constructor = 2 };

// How the running code is completing while try blocks still have a say in it.
enum class Completion : uint8_t {
    Normal, // action after action
    Throw,  // an exception on its way to a catch or finally block (its value tops the exception stack)
    Return, // a RETURN waiting for finally blocks to run (its value tops the operand stack)
};

// A try block opened by TRY. Ranges are offsets in the frame's list.
struct TryBlock {
    uint32_t tryStart = 0;
    uint32_t tryEnd = 0;
    uint32_t catchStart = 0;
    uint32_t catchEnd = 0;
    uint32_t finallyStart = 0;
    uint32_t finallyEnd = 0;
    bool hasCatch = false;
    bool hasFinally = false;
    bool catchInRegister = false;
    bool catchRunning = false;
    bool finallyRunning = false;
    uint8_t catchRegister = 0;
    ScriptName* catchName = nullptr; // interned: kept alive by the name table
    size_t stackDepth = 0;
    Completion deferredCompletion = Completion::Normal; // what resumes when the finally block ends
};

// Collected pointers of a frame, scanned as one root area.
struct FrameRoots {
    ScriptObject* ownClip = nullptr;        // the list's own clip's object
    ScriptObject* targetOverride = nullptr; // SET_TARGET's clip (null: unresolved)
    ScriptValue thisValue;
    ScriptObject* activation = nullptr;
    ScopeEntry* scope = nullptr;
    ScriptFunction* function = nullptr;
    ScriptObject* constructed = nullptr;
};

struct ActionFrame {
    explicit ActionFrame(Collector& collector)
        : rootArea(collector, &roots, sizeof roots), registers(collector, 255) {}
    ActionFrame(const ActionFrame&) = delete;
    ActionFrame& operator=(const ActionFrame&) = delete;

    FrameRoots roots;
    GcRootArea rootArea;
    // A function's body is its copy, kept alive by the function object in the roots.
    std::span<const uint8_t> code;
    Timeline* timeline = nullptr; // top-level lists: where they came from (null once it went)
    uint32_t position = 0;
    FrameKind kind = FrameKind::TopLevel;
    bool overrideActive = false;
    bool hadClip = false;
    int version = 0;
    bool version4Mode = false;
    int skipCount = 0;
    SharedConstantPool pool;
    ValueStack registers; // local registers of DEFINE_FUNCTION_2 bodies
    bool hasLocalRegisters = false;
    // A function call started without its activation object; it is made on first need.
    bool activationDeferred = false;
    std::vector<TryBlock> tries;
    int32_t event = -1;
    std::string handlerName;
    // The list's decoded records, set by the interpreter when the frame first runs.
    std::shared_ptr<DecodedList> decoded;

    // Back to the state of a new frame, for reuse by the interpreter's frame pool: the root
    // areas stay registered but scan nothing stale (roots cleared, no registers), and the
    // containers keep their capacity. A field added to the frame must be reset here too.
    void reset() {
        roots = FrameRoots{};
        code = {};
        timeline = nullptr;
        position = 0;
        kind = FrameKind::TopLevel;
        overrideActive = false;
        hadClip = false;
        version = 0;
        version4Mode = false;
        skipCount = 0;
        pool.reset();
        registers.cutTo(0);
        hasLocalRegisters = false;
        activationDeferred = false;
        tries.clear();
        event = -1;
        handlerName.clear();
        decoded.reset();
    }
};

} // namespace vexel::actions

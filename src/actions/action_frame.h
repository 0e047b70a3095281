// ActionFrame: one activation of the action interpreter (a top-level list, a function call or
// a constructor call), with its try blocks, registers and the native stacks of values the
// interpreter shares between frames. Every collected pointer a frame holds lives in a block that
// is registered with the collector as a root area.
#pragma once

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

// A growable array of values scanned by the collector (the operand and exception stacks,
// registers, argument copies). Growth is capped: push() fails at the cap and the caller sets
// the abort flag.
class ValueStack {
public:
    ValueStack(Collector& collector, size_t cap) : m_root(collector, nullptr, 0), m_cap(cap) {}
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    bool push(ScriptValue value) {
        if (m_values.size() >= m_cap) {
            return false;
        }
        m_values.push_back(value);
        sync();
        return true;
    }
    // Popping an empty stack gives undefined.
    ScriptValue pop() {
        if (m_values.empty()) {
            return ScriptValue::undefined();
        }
        ScriptValue value = m_values.back();
        m_values.pop_back();
        sync();
        return value;
    }
    // The value `depth` entries below the top (0 = top); undefined past the bottom.
    ScriptValue peek(size_t depth = 0) const {
        return depth < m_values.size() ? m_values[m_values.size() - 1 - depth] : ScriptValue::undefined();
    }
    void set(size_t index, ScriptValue value) { m_values[index] = value; }
    ScriptValue at(size_t index) const { return m_values[index]; }
    void cutTo(size_t size) {
        if (size < m_values.size()) {
            m_values.resize(size);
            sync();
        }
    }
    // A fixed number of undefined values (registers).
    void resize(size_t size) {
        m_values.assign(size, ScriptValue::undefined());
        sync();
    }

private:
    void sync() { m_root.setRange(m_values.data(), m_values.size() * sizeof(ScriptValue)); }

    std::vector<ScriptValue> m_values;
    GcRootArea m_root;
    size_t m_cap;
};

enum class FrameKind : uint8_t { TopLevel = 0, Function = 1, Constructor = 2 };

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
    int deferredState = 0; // the exception state to restore when the finally block ends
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
    std::span<const uint8_t> code;
    // Keeps a function's copied body alive while the frame runs it.
    std::shared_ptr<const std::vector<uint8_t>> body;
    Timeline* timeline = nullptr; // top-level lists: where they came from (null once it went)
    uint32_t position = 0;
    FrameKind kind = FrameKind::TopLevel;
    bool overrideActive = false;
    bool hadClip = false;
    bool returned = false;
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
};

} // namespace vexel::actions

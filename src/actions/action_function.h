// ScriptFunction: a function object of the action interpreter, either a script function made by
// DEFINE_FUNCTION / DEFINE_FUNCTION_2 or a native one bound by the player.
//
// A script function owns a copy of its body (at most 65535 bytes, already clamped to the list
// it was defined in), so calling it never reads movie memory that may have been unloaded since;
// branches that leave the copied body end the call. It keeps the constant pool in force at its
// definition, the scope chain it was defined in (used from version 6), the version of the
// defining movie, and for the second form the register count, flags and register parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "actions/scope_chain.h"
#include "actions/script_object.h"

namespace vexel::actions {

class Interpreter;
struct ExecutionContext;

// Decoded constant pools hold interned names, which the name table keeps alive for the
// player's lifetime, so a pool is plain native memory shared by frames and functions.
using ConstantPool = std::vector<ScriptName*>;
using SharedConstantPool = std::shared_ptr<const ConstantPool>;

// A native function: gets the arguments (first argument first) and `this`, returns the result.
struct NativeCall {
    Interpreter& interpreter;
    ExecutionContext& context;
    ScriptValue thisValue;
    std::span<const ScriptValue> arguments;
    bool construct = false;
    // The native's index within its table (natives made by ASnative and the binding functions).
    int32_t index = 0;
};

// Argument `index` of a native call, undefined when it was not passed.
inline ScriptValue nativeArgument(const NativeCall& call, size_t index) {
    return index < call.arguments.size() ? call.arguments[index] : ScriptValue::undefined();
}
using NativeFunction = ScriptValue (*)(NativeCall& call);

struct FunctionParameter {
    uint8_t reg = 0; // 0: bound by name in the activation object
    ScriptName* name = nullptr;
};

class ScriptFunction final : public ScriptObject {
public:
    enum class Form : uint8_t { Native, Plain, WithRegisters };

    explicit ScriptFunction(Form form) : ScriptObject(ObjectClass::Function), m_form(form) {}

    Form form() const { return m_form; }
    bool isNative() const { return m_form == Form::Native; }

    // Native functions.
    NativeFunction native() const { return m_native; }
    void setNative(NativeFunction native) { m_native = native; }
    // The (table, index) pair of a numbered native; table -1 for natives made directly.
    int32_t nativeTable() const { return m_nativeTable; }
    int32_t nativeIndex() const { return m_nativeIndex; }
    void setNativeNumber(int32_t table, int32_t index) {
        m_nativeTable = table;
        m_nativeIndex = index;
    }

    // Script functions.
    std::span<const uint8_t> body() const {
        return m_body ? std::span<const uint8_t>(*m_body) : std::span<const uint8_t>();
    }
    void setBody(std::shared_ptr<const std::vector<uint8_t>> body) { m_body = std::move(body); }
    const std::shared_ptr<const std::vector<uint8_t>>& sharedBody() const { return m_body; }
    const SharedConstantPool& pool() const { return m_pool; }
    void setPool(SharedConstantPool pool) { m_pool = std::move(pool); }
    ScopeEntry* scope() const { return m_scope.get(); }
    void setScope(ScopeEntry* scope) { m_scope = scope; }
    int version() const { return m_version; }
    void setVersion(int version) { m_version = version; }
    uint8_t registerCount() const { return m_registerCount; }
    uint16_t flags() const { return m_flags; }
    void setRegisters(uint8_t count, uint16_t flags) {
        m_registerCount = count;
        m_flags = flags;
    }
    // False when a call can run without an activation object: nothing is bound by name in it
    // and the body never looks variables up through the scope chain (set by the definition).
    bool needsActivation() const { return m_needsActivation; }
    void setNeedsActivation(bool needs) { m_needsActivation = needs; }
    std::vector<FunctionParameter>& parameters() { return m_parameters; }
    const std::vector<FunctionParameter>& parameters() const { return m_parameters; }

    void visitReferences(GcVisitor& visitor) const override {
        ScriptObject::visitReferences(visitor);
        gcVisit(visitor, m_scope);
    }

private:
    Form m_form;
    uint8_t m_registerCount = 0;
    uint16_t m_flags = 0;
    bool m_needsActivation = true;
    int m_version = 0;
    NativeFunction m_native = nullptr;
    int32_t m_nativeTable = -1;
    int32_t m_nativeIndex = 0;
    std::shared_ptr<const std::vector<uint8_t>> m_body;
    SharedConstantPool m_pool;
    GcMember<ScopeEntry> m_scope;
    std::vector<FunctionParameter> m_parameters;
};

// The function behind a value, or null.
ScriptFunction* functionOf(ScriptValue value);

} // namespace vexel::actions

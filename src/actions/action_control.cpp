// Control-flow actions: PUSH and constant pools, branches, WITH, TRY, THROW and RETURN.
#include <cstring>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"

namespace vexel::actions {

template <> StepResult Interpreter::execute<ActionCode::CONSTANT_POOL>() {
    // The cache is keyed by the payload's address, and a hit is checked byte for byte, because the
    // same address may later hold different data.
    const uint8_t* key = m_payload.data();
    auto cached = m_poolCache.find(key);
    if (cached != m_poolCache.end() && cached->second.bytes.size() == m_payload.size() &&
        std::memcmp(cached->second.bytes.data(), m_payload.data(), m_payload.size()) == 0) {
        m_frame->pool = cached->second.pool;
        return StepResult::Continue;
    }
    OperandReader operands(m_payload);
    auto count = operands.u16();
    if (!count) {
        // A payload too short to hold the count marks the script as fatally malformed, and the
        // previous pool stays in force.
        m_fatalScriptError = true;
        return StepResult::Continue;
    }
    auto pool = std::make_shared<ConstantPool>();
    // The reservation is capped by the payload size, since each string takes at least one byte
    // (its NUL), so a large count in a tiny record does not reserve much.
    pool->reserve(std::min<size_t>(*count, m_payload.size()));
    for (uint32_t i = 0; i < *count; ++i) {
        auto text = operands.string();
        if (!text) {
            // Strings or counts running past the record: malformed action data.
            m_fatalScriptError = true;
            // After a bad string the pool keeps the entries read so far, and it is still cached
            // and put in force.
            break;
        }
        pool->push_back(operandName(*text));
    }
    // Above 4096 entries the whole cache is cleared at once rather than evicting single entries.
    if (m_poolCache.size() > 4096) {
        m_poolCache.clear();
    }
    m_poolCache[key] = CachedPool{std::vector<uint8_t>(m_payload.begin(), m_payload.end()), pool};
    m_frame->pool = std::move(pool);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::PUSH>() {
    OperandReader operands(m_payload);
    // The loop runs until the payload ends or an abort is requested; the atEnd test guarantees a
    // type byte to read.
    while (!operands.atEnd() && !m_runtime.abortRequested()) {
        const uint8_t type = *operands.u8();
        switch (static_cast<PushType>(type)) {
        case PushType::String: {
            auto text = operands.string();
            if (!text) {
                // Values pushed before a truncated one stay on the stack.
                return StepResult::Continue; // no NUL inside the payload: the PUSH ends
            }
            push(pushedText(*text));
            break;
        }
        case PushType::Float: {
            auto value = operands.f32();
            if (!value) {
                return StepResult::Continue;
            }
            pushNumber(*value);
            break;
        }
        case PushType::Null:
            push(ScriptValue::null());
            break;
        case PushType::Undefined:
            push(ScriptValue::undefined());
            break;
        case PushType::Register: {
            auto number = operands.u8();
            if (!number) {
                return StepResult::Continue;
            }
            push(readRegister(*number));
            break;
        }
        case PushType::Boolean: {
            auto value = operands.u8();
            if (!value) {
                return StepResult::Continue;
            }
            pushBoolean(*value != 0);
            break;
        }
        case PushType::Double: {
            auto value = operands.swappedDouble();
            if (!value) {
                return StepResult::Continue;
            }
            pushNumber(*value);
            break;
        }
        case PushType::Integer: {
            auto value = operands.s32();
            if (!value) {
                return StepResult::Continue;
            }
            push(ScriptValue::integer(*value));
            break;
        }
        case PushType::Constant8:
        case PushType::Constant16: {
            if (!m_frame->pool) {
                // No pool in force: nothing is pushed and the index is not consumed.
                break;
            }
            std::optional<uint16_t> index;
            if (type == static_cast<uint8_t>(PushType::Constant8)) {
                if (auto small = operands.u8()) {
                    index = *small;
                }
            } else {
                index = operands.u16();
            }
            if (!index) {
                return StepResult::Continue;
            }
            // An index past the end of the pool pushes undefined.
            push(*index < m_frame->pool->size() ? ScriptValue::fromName((*m_frame->pool)[*index])
                                                : ScriptValue::undefined());
            break;
        }
        default:
            return StepResult::Continue; // an unknown type ends the PUSH
        }
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::JUMP>() {
    OperandReader operands(m_payload);
    if (auto offset = operands.s16()) {
        // The offset is relative to the next record and added in 64 bits; for example next 100
        // with offset -20 branches to 80, and branchTo handles targets outside the list.
        return branchTo(int64_t{m_record.next} + *offset);
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::IF>() {
    OperandReader operands(m_payload);
    // The condition is popped even when the offset is missing; a false condition falls through to
    // the next record.
    const bool condition = toBoolean(m_context, pop());
    if (auto offset = operands.s16(); offset && condition) {
        return branchTo(int64_t{m_record.next} + *offset);
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::WITH>() {
    OperandReader operands(m_payload);
    ScriptValue value = pop();
    auto size = operands.u16();
    if (!size) {
        return StepResult::Continue;
    }
    // The block's end is clamped to the list; for example next 40 with size 30 in a 60-byte list
    // ends at 60.
    const uint64_t end = std::min<uint64_t>(uint64_t{m_record.next} + *size, m_frame->code.size());
    ScriptObject* object = ScriptRuntime::objectOf(value);
    // Not an object, or the chain already long: the block is skipped entirely.
    if (object == nullptr || scopeLength(m_frame->roots.scope) >= 15) {
        m_frame->position = static_cast<uint32_t>(end);
        return StepResult::Continue;
    }
    // The scope's range is stored as absolute addresses within the list's bytes, covering the
    // block from the next record to its end.
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_frame->code.data());
    ScopeEntry* entry = pushRangedScope(m_runtime.collector(), m_frame->roots.scope, object,
                                        ScopeEntry::Range{base + m_record.next, base + static_cast<uintptr_t>(end)});
    if (entry == nullptr) {
        // A failed scope allocation requests an abort, and the scope chain is left as it was.
        m_runtime.requestAbort();
        return StepResult::Continue;
    }
    // Both the frame's roots and the context get the new entry, so name lookups in the block see
    // the object.
    m_frame->roots.scope = entry;
    m_context.scope = entry;
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::TRY>() {
    OperandReader operands(m_payload);
    auto flags = operands.u8();
    auto trySize = operands.u16();
    auto catchSize = operands.u16();
    auto finallySize = operands.u16();
    if (!flags || !trySize || !catchSize || !finallySize) {
        return StepResult::Continue; // a missing fixed operand: the action does nothing
    }
    TryBlock block;
    if ((*flags & TryFlags::kCatchInRegister) != 0) {
        auto reg = operands.u8();
        if (!reg) {
            return StepResult::Continue;
        }
        block.catchInRegister = true;
        block.catchRegister = *reg;
    } else {
        auto name = operands.string();
        // A catch name missing from the payload becomes the name of the empty string.
        block.catchName = operandName(name.value_or(std::string_view()));
    }
    // Every range is clamped to the list, so a block never reaches past it.
    const uint64_t listEnd = m_frame->code.size();
    auto clamp = [listEnd](uint64_t value) { return static_cast<uint32_t>(std::min(value, listEnd)); };
    // The three blocks lie end to end after the TRY; for example next 100 with sizes 10, 5 and 0
    // gives try 100 to 110, catch 110 to 115 and finally 115 to 115, so hasFinally is false.
    block.tryStart = m_record.next;
    block.tryEnd = clamp(uint64_t{block.tryStart} + *trySize);
    block.catchStart = block.tryEnd;
    block.catchEnd = clamp(uint64_t{block.catchStart} + *catchSize);
    block.finallyStart = block.catchEnd;
    block.finallyEnd = clamp(uint64_t{block.finallyStart} + *finallySize);
    block.hasCatch = (*flags & TryFlags::kCatch) != 0;
    block.hasFinally = (*flags & TryFlags::kFinally) != 0 && *finallySize != 0;
    // The operand stack's depth is recorded with the block.
    block.stackDepth = m_stack.size();
    // A block with neither a catch nor a finally is not recorded at all.
    if (!block.hasCatch && !block.hasFinally) {
        return StepResult::Continue;
    }
    // Exceeding kMaxTryBlocksPerFrame requests an abort instead of recording the block.
    if (m_frame->tries.size() >= kMaxTryBlocksPerFrame) {
        m_runtime.requestAbort();
        return StepResult::Continue;
    }
    m_frame->tries.push_back(block);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::THROW>() {
    throwValue(pop());
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::RETURN>() {
    bool pendingFinally = false;
    // Each try block of the frame is checked; any block with a finally not yet running delays the
    // return.
    for (TryBlock& block : m_frame->tries) {
        if (block.finallyRunning && block.deferredCompletion == Completion::Throw) {
            // A RETURN inside a finally block drops the exception it deferred.
            m_exceptions.pop();
            block.deferredCompletion = Completion::Normal;
        }
        if (block.hasFinally && !block.finallyRunning) {
            pendingFinally = true;
        }
    }
    if (pendingFinally) {
        // The return value stays on the operand stack, and m_completion records that a return
        // waits for the finally blocks.
        m_completion = Completion::Return;
        return StepResult::Continue;
    }
    // With no finally left to run, the frame's try blocks are dropped and the frame returns.
    m_frame->tries.clear();
    return StepResult::Returned;
}

} // namespace vexel::actions

// Arithmetic, logic, comparison, bit and stack actions.
#include <cmath>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "script/number_text.h"
#include "actions/script_string.h"

namespace vexel::actions {

namespace {

// Implements the interpreter's arithmetic, logic, comparison, bit, random and stack actions as
// specializations of Interpreter::execute. Binary actions pop the right operand first, since it is
// on top, then the left, and most push one result. Values are converted through toNumber,
// toBoolean, toInt32, toPrimitive and toText with the execution context, and the order of those
// conversions differs between actions. Integer fast paths skip conversion when both operands are
// unboxed integers. The context's version and version4Mode change the results of DIVIDE, ADD,
// EQUALS and SHIFT_RIGHT_UNSIGNED. binaryNumber itself just converts one operand with toNumber.
double binaryNumber(ExecutionContext& context, ScriptValue value) { return toNumber(context, value); }

// Sums of two small integers stay exact in a double; makeNumber keeps integers unboxed.
ScriptValue numericSum(ScriptRuntime& runtime, ExecutionContext& context, ScriptValue a, ScriptValue b) {
    // Widening to int64 before adding keeps int32 overflow out: 2147483647 + 1 gives 2147483648.0
    // rather than wrapping to a negative integer.
    if (a.isInteger() && b.isInteger()) {
        return runtime.makeNumber(static_cast<double>(int64_t{a.asInteger()} + b.asInteger()));
    }
    // The left operand is converted before the right, so any conversion side effects happen left
    // first.
    return runtime.makeNumber(toNumber(context, a) + toNumber(context, b));
}

} // namespace

template <> StepResult Interpreter::execute<ActionCode::ADD_NUM>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    push(numericSum(m_runtime, m_context, a, b));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SUBTRACT>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    // Same widening trick as numericSum: -2147483648 - 1 gives -2147483649.0 without wrapping.
    if (a.isInteger() && b.isInteger()) {
        push(m_runtime.makeNumber(static_cast<double>(int64_t{a.asInteger()} - b.asInteger())));
        return StepResult::Continue;
    }
    // Unlike ADD_NUM, the right operand is converted before the left.
    const double right = binaryNumber(m_context, b);
    pushNumber(binaryNumber(m_context, a) - right);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::MULTIPLY>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    const double right = binaryNumber(m_context, b);
    pushNumber(binaryNumber(m_context, a) * right);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::DIVIDE>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    const double right = binaryNumber(m_context, b);
    const double left = binaryNumber(m_context, a);
    // Both operands are already converted when this check runs. Outside version4Mode a zero
    // divisor follows IEEE rules: 1/0 is Infinity and 0/0 is NaN.
    if (right == 0.0 && m_context.version4Mode) {
        push(m_runtime.makeAsciiString("#ERROR#"));
        return StepResult::Continue;
    }
    pushNumber(left / right);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::MODULO>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    // Two integers: the remainder truncates toward zero like fmod (a -0 result is integer 0
    // either way); 0 and -1 as divisors take the double path (NaN, and INT_MIN % -1).
    if (a.isInteger() && b.isInteger() && b.asInteger() != 0 && b.asInteger() != -1) {
        push(ScriptValue::integer(a.asInteger() % b.asInteger()));
        return StepResult::Continue;
    }
    // Divisors 0 and -1 land here: 7 % 0 gives NaN from fmod. The integer path gives -5 % 3 = -2,
    // with the sign of the dividend.
    const double right = binaryNumber(m_context, b);
    pushNumber(std::fmod(binaryNumber(m_context, a), right));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::EQUALS_NUM>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    const double right = binaryNumber(m_context, b);
    // NaN on either side makes this false, so a non-numeric string compared with itself pushes
    // false.
    return pushComparison(binaryNumber(m_context, a) == right);
}

template <> StepResult Interpreter::execute<ActionCode::LESS_NUM>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    const double right = binaryNumber(m_context, b);
    return pushComparison(binaryNumber(m_context, a) < right);
}

template <> StepResult Interpreter::execute<ActionCode::AND>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    const bool right = toBoolean(m_context, b);
    // The C++ && short-circuits: when the right value is false, the left operand is never
    // converted to a boolean.
    return pushComparison(right && toBoolean(m_context, a));
}

template <> StepResult Interpreter::execute<ActionCode::OR>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    const bool right = toBoolean(m_context, b);
    // Likewise, a true right value means the left operand is never converted.
    return pushComparison(right || toBoolean(m_context, a));
}

template <> StepResult Interpreter::execute<ActionCode::NOT>() {
    pushBoolean(!toBoolean(m_context, pop()));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::TO_INTEGER>() {
    push(ScriptValue::integer(toInt32(m_context, pop())));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::TO_NUMBER>() {
    pushNumber(toNumber(m_context, pop()));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::TO_STRING>() {
    push(toStringValue(m_context, pop()));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::INCREMENT>() {
    ScriptValue a = pop();
    if (a.isInteger()) {
        push(m_runtime.makeNumber(static_cast<double>(int64_t{a.asInteger()} + 1)));
        return StepResult::Continue;
    }
    pushNumber(toNumber(m_context, a) + 1.0);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::DECREMENT>() {
    ScriptValue a = pop();
    if (a.isInteger()) {
        push(m_runtime.makeNumber(static_cast<double>(int64_t{a.asInteger()} - 1)));
        return StepResult::Continue;
    }
    pushNumber(toNumber(m_context, a) - 1.0);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::ADD>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    // Two numbers skip toPrimitive and the string checks entirely.
    if (a.isNumber() && b.isNumber()) {
        push(numericSum(m_runtime, m_context, a, b));
        return StepResult::Continue;
    }
    // Version 6 and later convert objects with the Default hint; earlier versions use ValueOf.
    const PrimitiveHint hint = m_context.version >= 6 ? PrimitiveHint::Default : PrimitiveHint::ValueOf;
    ScriptValue left = a;
    ScriptValue right = b;
    toPrimitive(m_context, a, hint, left);
    toPrimitive(m_context, b, hint, right);
    // An empty left string falls through to the general text path below.
    if (left.isString() && left.asString()->length() != 0) {
        // Appending to a string: s = s + x in a loop copies only x each time.
        std::u16string converted;
        // When right is not already text, converted owns the conversion result, so tail stays
        // valid until the append is done.
        const std::u16string_view tail = right.isText() ? textOf(right) : (converted = toText(m_context, right));
        ScriptString& head = *left.asString();
        // On an oversized result nothing is pushed; the abort request is what stops the script.
        if (head.length() + tail.size() > kMaxStringLength) {
            m_runtime.requestAbort();
            return StepResult::Continue;
        }
        // A long result forces a timeout check, so a loop building a huge string still gets a
        // chance to time out.
        if (head.length() + tail.size() > kLongConcatenation) {
            m_forceTimeoutCheck = true;
        }
        push(ScriptValue::fromString(
            ScriptString::append(m_runtime.collector(), head, tail, originForVersion(m_context.version))));
        return StepResult::Continue;
    }
    // If either primitive is text, both are turned into text, left first, and joined.
    if (left.isText() || right.isText()) {
        std::u16string text = toText(m_context, left);
        std::u16string tail = toText(m_context, right);
        if (text.size() + tail.size() > kMaxStringLength) {
            // Strings stay below 2^30 units: a longer result stops every script.
            m_runtime.requestAbort();
            return StepResult::Continue;
        }
        text += tail;
        if (text.size() > kLongConcatenation) {
            m_forceTimeoutCheck = true;
        }
        pushText(std::move(text));
        return StepResult::Continue;
    }
    // Neither side is text here, so the primitives are summed as numbers.
    push(numericSum(m_runtime, m_context, left, right));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::LESS>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    return pushComparison(less(m_context, a, b));
}

template <> StepResult Interpreter::execute<ActionCode::GREATER>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    // a > b is computed as b < a, with the operands passed to less in swapped order.
    return pushComparison(less(m_context, b, a));
}

template <> StepResult Interpreter::execute<ActionCode::EQUALS>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    // Before version 6, both operands are reduced to primitives with ValueOf first. From version 6
    // on, equals receives them unchanged.
    if (m_context.version < 6) {
        toPrimitive(m_context, a, PrimitiveHint::ValueOf, a);
        toPrimitive(m_context, b, PrimitiveHint::ValueOf, b);
    }
    return pushComparison(equals(m_context, a, b));
}

template <> StepResult Interpreter::execute<ActionCode::STRICT_EQUALS>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    return pushComparison(strictEquals(a, b));
}

// Bit operations work on ToInt32 of both operands; results are signed 32-bit integers.
template <> StepResult Interpreter::execute<ActionCode::BIT_AND>() {
    const int32_t b = toInt32(m_context, pop());
    push(ScriptValue::integer(toInt32(m_context, pop()) & b));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::BIT_OR>() {
    const int32_t b = toInt32(m_context, pop());
    push(ScriptValue::integer(toInt32(m_context, pop()) | b));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::BIT_XOR>() {
    const int32_t b = toInt32(m_context, pop());
    push(ScriptValue::integer(toInt32(m_context, pop()) ^ b));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SHIFT_LEFT>() {
    // The count is popped first and masked to five bits, so a shift by 33 shifts by 1. The shift
    // runs on uint32_t, so 1 << 31 becomes INT32_MIN without signed overflow.
    const uint32_t count = static_cast<uint32_t>(toInt32(m_context, pop())) & 31;
    const auto a = static_cast<uint32_t>(toInt32(m_context, pop()));
    push(ScriptValue::integer(static_cast<int32_t>(a << count)));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SHIFT_RIGHT>() {
    const uint32_t count = static_cast<uint32_t>(toInt32(m_context, pop())) & 31;
    const int32_t a = toInt32(m_context, pop());
    // This is an arithmetic shift, so the sign is kept: -8 >> 1 gives -4.
    push(ScriptValue::integer(a >> count));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SHIFT_RIGHT_UNSIGNED>() {
    const uint32_t count = static_cast<uint32_t>(toInt32(m_context, pop())) & 31;
    const uint32_t result = static_cast<uint32_t>(toInt32(m_context, pop())) >> count;
    // In versions 8 and 9 a result of 2^31 or more is pushed as a negative integer: -1 >>> 0 gives
    // -1 there, and 4294967295 in other versions.
    if (m_context.version == 8 || m_context.version == 9) {
        push(ScriptValue::integer(static_cast<int32_t>(result)));
    } else {
        pushNumber(static_cast<double>(result));
    }
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::RANDOM>() {
    const double limit = toNumber(m_context, pop());
    // Limits at or above 2147483647 clamp to it; smaller ones are saturated to int32.
    const int32_t n = limit >= 2147483647.0 ? 2147483647 : script::saturatingInt32(limit);
    // A limit below 1, such as 0 or -5, always yields 0.
    if (n < 1) {
        push(ScriptValue::integer(0));
        return StepResult::Continue;
    }
    // nextRandom gives at most 31 bits, so the remainder falls in 0..n-1: a limit of 10 gives 0 to
    // 9.
    push(ScriptValue::integer(static_cast<int32_t>(nextRandom() % static_cast<uint32_t>(n))));
    return StepResult::Continue;
}

// The state is seeded lazily from clock31 on first use, with the low bit forced to 1 so it starts
// nonzero. Each call steps a shift register and then mixes the new state into a 31-bit result.
uint32_t Interpreter::nextRandom() {
    if (m_randomState == 0) {
        m_randomState = clock31() | 1;
    }
    uint32_t s = m_randomState;
    // The register shifts right and XORs in the constant whenever the bit shifted out was 1.
    s = (s & 1) != 0 ? (s >> 1) ^ 0x48000000u : s >> 1;
    // A zero state is stored as 1 so the next call steps on instead of reseeding. The mix below
    // still uses the unadjusted s.
    m_randomState = s != 0 ? s : 1;
    // The mixing step, in wrapping 32-bit arithmetic; the shifts by 21 are arithmetic.
    auto arithmetic21 = [](uint32_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> 21); };
    const uint32_t t = s * 71u;
    uint32_t c = ((t << 13) ^ t) - arithmetic21(t);
    c = c + ((c * (c * c * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
    return (((c << 13) ^ c) - arithmetic21(c)) & 0x7FFFFFFFu;
}

template <> StepResult Interpreter::execute<ActionCode::GET_TIME>() {
    // The host's millisecond clock is floored, so scripts always see a whole number.
    pushNumber(std::floor(m_host.playerMilliseconds()));
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::POP>() {
    pop();
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::DUPLICATE>() {
    // The top value is pushed again without being popped.
    push(m_stack.peek());
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::SWAP>() {
    ScriptValue b = pop();
    ScriptValue a = pop();
    push(b);
    push(a);
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::STRICT_MODE>() {
    // This action has no effect on the stack or the frame.
    return StepResult::Continue;
}

template <> StepResult Interpreter::execute<ActionCode::STORE_REGISTER>() {
    OperandReader operands(m_payload);
    // The operand is the register number; if the payload has no byte, the action does nothing.
    auto number = operands.u8();
    if (!number) {
        return StepResult::Continue;
    }
    ActionReader reader(m_frame->code);
    ActionRecord next;
    // The next record is read at the current position. When it is a POP, the store and the pop are
    // done together.
    if (reader.read(m_frame->position, next) == ReadStatus::Record && next.code == static_cast<uint8_t>(ActionCode::POP)) {
        // STORE_REGISTER followed by POP: the value is popped and the POP skipped.
        writeRegister(*number, pop());
        // Moving the position past the POP keeps it from running a second time.
        m_frame->position = next.next;
        return StepResult::Continue;
    }
    // In every other case the value stays on the stack and is also written to the register.
    writeRegister(*number, m_stack.peek());
    return StepResult::Continue;
}

} // namespace vexel::actions

// Conversions between value kinds, equality and ordering, by the rules of the running version.
// Conversions never fail: bad text gives the default number, and a failed ToPrimitive leaves the
// operand unchanged (ToString) or makes a comparison false.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "actions/execution_context.h"
#include "actions/script_value.h"

namespace vexel::actions {

enum class PrimitiveHint : uint8_t { Default, ValueOf, String };

// The default number of failed conversions: 0 in version-4 mode, NaN otherwise.
double defaultNumber(const ExecutionContext& context);

double toNumber(ExecutionContext& context, ScriptValue value);
int32_t toInt32(ExecutionContext& context, ScriptValue value);
bool toBoolean(ExecutionContext& context, ScriptValue value);
// The text of a value (may call "toString" on objects).
std::u16string toText(ExecutionContext& context, ScriptValue value);
// ToString as a value: strings and names are returned as they are, other kinds become a new
// string (undefined when memory runs out).
ScriptValue toStringValue(ExecutionContext& context, ScriptValue value);
ScriptName* toName(ExecutionContext& context, ScriptValue value);
// Non-objects are returned as they are; objects call "valueOf" or "toString" by the hint.
// False when the result is still an object (`out` is then the operand).
bool toPrimitive(ExecutionContext& context, ScriptValue value, PrimitiveHint hint, ScriptValue& out);

// Text to number. Strict: the whole text must be a number (leading blanks allowed), else the
// default; lenient (version-4 mode, parseFloat): the longest valid prefix counts.
enum class NumberParse : uint8_t { Strict, Lenient };
// Decimal text; nullopt when no number could be read.
std::optional<double> parseDecimal(std::u16string_view text, NumberParse mode);
// ToNumber of text by the version's rules (hexadecimal and octal from version 6).
double textToNumber(const ExecutionContext& context, std::u16string_view text);

// EQUALS (and the equality of built-ins), STRICT_EQUALS, LESS (nullopt: undefined, a NaN).
bool equals(ExecutionContext& context, ScriptValue a, ScriptValue b);
bool strictEquals(ScriptValue a, ScriptValue b);
std::optional<bool> less(ExecutionContext& context, ScriptValue a, ScriptValue b);

// Whether two texts compare equal / how (UTF-16 code units).
int compareText(std::u16string_view a, std::u16string_view b);

// The text of a value that is a string or a name (empty otherwise).
std::u16string_view textOf(ScriptValue value);

} // namespace vexel::actions

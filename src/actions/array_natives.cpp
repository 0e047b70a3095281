// Natives of Array (table 252): the constructor (0) and the prototype's push 1, pop 2, concat 3,
// shift 4, unshift 5, slice 6, join 7, splice 8, toString 9, sort 10, reverse 11, sortOn 12.
//
// The methods work on arrays only: with any other `this` they do nothing and give undefined.
// Arguments are converted before the array is read, since a conversion may run script (valueOf)
// that changes the array. Elements that are undefined or null join as ToString gives them by
// the caller's version ("" or "undefined", "null").
#include <cmath>
#include <limits>
#include <string>

#include "actions/array_sort.h"
#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/member_access.h"
#include "actions/native_tables.h"
#include "actions/script_array.h"

namespace vexel::actions {
namespace {

enum ArrayNative : int32_t {
    kConstructor = 0,
    kPush = 1,
    kPop = 2,
    kConcat = 3,
    kShift = 4,
    kUnshift = 5,
    kSlice = 6,
    kJoin = 7,
    kSplice = 8,
    kToString = 9,
    kSort = 10,
    kReverse = 11,
    kSortOn = 12,
};

ScriptValue arrayValue(ScriptArray* array) {
    return array != nullptr ? ScriptValue::fromRawObject(array) : ScriptValue::undefined();
}

ScriptValue lengthValue(const ScriptArray& array) {
    return ScriptValue::integer(static_cast<int32_t>(array.length()));
}

// A relative position (slice, splice): ToInteger, negative counted from the end, clamped to
// [0, length]; NaN is 0.
uint32_t relativePosition(double position, uint32_t length) {
    if (std::isnan(position)) {
        return 0;
    }
    position = std::trunc(position);
    if (position < 0) {
        position += length;
        return position <= 0 ? 0 : static_cast<uint32_t>(position);
    }
    return position >= length ? length : static_cast<uint32_t>(position);
}

// Appends the elements of `source` [from, to) to `target` at `at`, holes staying holes.
bool copyElements(ScriptArray& target, uint32_t at, const ScriptArray& source, uint32_t from, uint32_t to) {
    const uint32_t storedEnd = std::min(to, source.storedCount());
    for (uint32_t i = from; i < storedEnd; ++i) {
        if (source.hasElement(i) && !target.setElement(at + (i - from), source.element(i))) {
            return false;
        }
    }
    return true;
}

// new Array(), new Array(length), new Array(a, b, ...); Array(...) called as a function is the
// same. A single argument is a length only when it is a number that is a whole value in
// [0, 2^31 - 1]; any other single argument (a string, a fraction, a negative number, NaN) is
// the one element of the array.
ScriptValue construct(NativeCall& call) {
    ExecutionContext& context = call.context;
    ScriptRuntime& runtime = *context.runtime;
    ScriptArray* array = nullptr;
    ScriptObject* made = call.construct ? ScriptRuntime::objectOf(call.thisValue) : nullptr;
    if (made != nullptr && made->prototype() != nullptr) {
        // Under `new`, the prototype the constructor's object got (a subclass's, say) is kept.
        array = runtime.collector().make<ScriptArray>(context.domain);
        if (array != nullptr) {
            defineProperty(context, array, runtime.known().proto,
                           ScriptValue::fromRawObject(made->prototype()), PropertyFlag::kDontEnum);
        }
    } else {
        array = newArray(context);
    }
    if (array == nullptr) {
        return ScriptValue::undefined();
    }
    const auto arguments = call.arguments;
    if (arguments.size() == 1 && arguments[0].isNumber()) {
        const double length = arguments[0].asNumber();
        if (length >= 0 && length <= ScriptArray::kMaxLength && std::trunc(length) == length) {
            array->setLength(static_cast<uint32_t>(length));
            return arrayValue(array);
        }
    }
    if (arguments.size() > ScriptArray::kMaxElements ||
        !array->reserve(static_cast<uint32_t>(arguments.size()))) {
        return arrayValue(array);
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        array->setElement(static_cast<uint32_t>(i), arguments[i]);
    }
    return arrayValue(array);
}

ScriptValue push(NativeCall& call, ScriptArray& array) {
    for (const ScriptValue value : call.arguments) {
        if (!array.push(value)) {
            break;
        }
    }
    return lengthValue(array);
}

ScriptValue pop(ScriptArray& array) {
    if (array.length() == 0) {
        return ScriptValue::undefined();
    }
    const ScriptValue last = array.element(array.length() - 1);
    array.setLength(array.length() - 1);
    return last;
}

ScriptValue shift(ScriptArray& array) {
    if (array.length() == 0) {
        return ScriptValue::undefined();
    }
    const ScriptValue first = array.element(0);
    array.erase(0, 1);
    return first;
}

ScriptValue unshift(NativeCall& call, ScriptArray& array) {
    const auto arguments = call.arguments;
    if (arguments.size() > ScriptArray::kMaxElements ||
        !array.insertHoles(0, static_cast<uint32_t>(arguments.size()))) {
        return lengthValue(array);
    }
    for (size_t i = 0; i < arguments.size(); ++i) {
        array.setElement(static_cast<uint32_t>(i), arguments[i]);
    }
    return lengthValue(array);
}

ScriptValue slice(NativeCall& call, ScriptArray& array) {
    const auto arguments = call.arguments;
    const double start = arguments.empty() ? 0 : toNumber(call.context, arguments[0]);
    const double end = arguments.size() < 2 || arguments[1].isUndefined()
                           ? std::numeric_limits<double>::infinity()
                           : toNumber(call.context, arguments[1]);
    const uint32_t length = array.length();
    const uint32_t from = relativePosition(start, length);
    const uint32_t to = std::max(from, relativePosition(end, length));
    ScriptArray* result = newArray(call.context);
    if (result == nullptr) {
        return ScriptValue::undefined();
    }
    GcRoot<ScriptArray> keep(call.context.runtime->collector(), result);
    if (!copyElements(*result, 0, array, from, to)) {
        return ScriptValue::undefined();
    }
    result->setLength(to - from);
    return arrayValue(result);
}

// join: each element's ToString, separated; an array met again inside its own join gives "".
ScriptValue join(NativeCall& call, ScriptArray& array, std::u16string_view separator) {
    ScriptRuntime& runtime = *call.context.runtime;
    if (array.isJoining()) {
        return runtime.emptyString();
    }
    array.setJoining(true);
    std::u16string text;
    bool tooLong = false;
    // The length is read again at every step: a toString may have changed the array.
    for (uint32_t i = 0; i < array.length() && !tooLong && !runtime.abortRequested(); ++i) {
        if (i > 0) {
            text += separator;
        }
        if (i >= array.storedCount()) {
            // The rest are holes without storage: all the same text.
            const std::u16string hole = toText(call.context, ScriptValue::undefined());
            const uint64_t remaining = array.length() - i;
            const uint64_t extra = remaining * hole.size() + (remaining - 1) * separator.size();
            if (text.size() + extra > kMaxStringLength) {
                tooLong = true;
                break;
            }
            if (extra > 0) {
                for (uint64_t k = 0; k < remaining; ++k) {
                    if (k > 0) {
                        text += separator;
                    }
                    text += hole;
                }
            }
            break;
        }
        text += toText(call.context, array.element(i));
        tooLong = text.size() > kMaxStringLength;
    }
    array.setJoining(false);
    if (tooLong) {
        return ScriptValue::undefined();
    }
    return runtime.makeString(std::move(text));
}

ScriptValue splice(NativeCall& call, ScriptArray& array) {
    const auto arguments = call.arguments;
    if (arguments.empty()) {
        return ScriptValue::undefined();
    }
    const double start = toNumber(call.context, arguments[0]);
    const double deleteCount =
        arguments.size() < 2 ? std::numeric_limits<double>::infinity() : toNumber(call.context, arguments[1]);
    const uint32_t length = array.length();
    const uint32_t from = relativePosition(start, length);
    const uint32_t removing =
        std::isnan(deleteCount) || deleteCount <= 0
            ? 0
            : static_cast<uint32_t>(std::min<double>(std::trunc(deleteCount), length - from));
    const size_t inserting = arguments.size() > 2 ? arguments.size() - 2 : 0;
    ScriptArray* removed = newArray(call.context);
    if (removed == nullptr) {
        return ScriptValue::undefined();
    }
    GcRoot<ScriptArray> keep(call.context.runtime->collector(), removed);
    if (!copyElements(*removed, 0, array, from, from + removing)) {
        return ScriptValue::undefined();
    }
    removed->setLength(removing);
    if (inserting > removing) {
        const uint64_t grow = inserting - removing;
        if (grow > ScriptArray::kMaxElements ||
            !array.insertHoles(from + removing, static_cast<uint32_t>(grow))) {
            return ScriptValue::undefined();
        }
    } else {
        array.erase(static_cast<uint32_t>(from + inserting), static_cast<uint32_t>(removing - inserting));
    }
    for (size_t i = 0; i < inserting; ++i) {
        array.setElement(static_cast<uint32_t>(from + i), arguments[2 + i]);
    }
    return arrayValue(removed);
}

// concat: a copy of the array with each argument appended; an argument that is an array gives
// its elements (one level only), any other value itself.
ScriptValue concat(NativeCall& call, ScriptArray& array) {
    ScriptArray* result = newArray(call.context);
    if (result == nullptr) {
        return ScriptValue::undefined();
    }
    GcRoot<ScriptArray> keep(call.context.runtime->collector(), result);
    if (!copyElements(*result, 0, array, 0, array.length())) {
        return ScriptValue::undefined();
    }
    result->setLength(array.length());
    for (const ScriptValue argument : call.arguments) {
        const uint32_t at = result->length();
        if (const ScriptArray* part = asArray(argument)) {
            if (uint64_t{at} + part->length() > ScriptArray::kMaxLength ||
                !copyElements(*result, at, *part, 0, part->length())) {
                return ScriptValue::undefined();
            }
            result->setLength(at + part->length());
        } else if (!result->push(argument)) {
            return ScriptValue::undefined();
        }
    }
    return arrayValue(result);
}

} // namespace

ScriptValue arrayNatives(NativeCall& call) {
    if (call.index == kConstructor) {
        return construct(call);
    }
    ScriptArray* array = asArray(call.thisValue);
    if (array == nullptr || !canAccess(call.context, array)) {
        return ScriptValue::undefined();
    }
    switch (call.index) {
    case kPush:
        return push(call, *array);
    case kPop:
        return pop(*array);
    case kConcat:
        return concat(call, *array);
    case kShift:
        return shift(*array);
    case kUnshift:
        return unshift(call, *array);
    case kSlice:
        return slice(call, *array);
    case kJoin: {
        if (call.arguments.empty() || call.arguments[0].isUndefined()) {
            return join(call, *array, u",");
        }
        const std::u16string separator = toText(call.context, call.arguments[0]);
        return join(call, *array, separator);
    }
    case kSplice:
        return splice(call, *array);
    case kToString:
        return join(call, *array, u",");
    case kSort:
        return sortArray(call, *array);
    case kReverse:
        return array->reverse() ? arrayValue(array) : ScriptValue::undefined();
    case kSortOn:
        return sortArrayOn(call, *array);
    default:
        return ScriptValue::undefined();
    }
}

} // namespace vexel::actions

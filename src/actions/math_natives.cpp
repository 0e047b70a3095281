// Natives of Math (table 200) and the global isNaN (18) and isFinite (19).
//
// ECMAScript 3 results, except that round is floor(x + 0.5) as it always was for movies, and
// random draws from the interpreter's generator (the one RANDOM uses). Every result goes
// through makeNumber, so integral results are canonical integer words.
#include <cmath>
#include <vector>

#include "actions/conversions.h"
#include "actions/interpreter.h"
#include "actions/native_tables.h"
#include "actions/script_runtime.h"

namespace vexel::actions {
namespace {

enum MathNative : int32_t {
    kAbs = 0,
    kMin = 1,
    kMax = 2,
    kSin = 3,
    kCos = 4,
    kAtan2 = 5,
    kTan = 6,
    kExp = 7,
    kLog = 8,
    kSqrt = 9,
    kRound = 10,
    kRandom = 11,
    kFloor = 12,
    kCeil = 13,
    kAtan = 14,
    kAsin = 15,
    kAcos = 16,
    kPow = 17,
    kIsNaN = 18,
    kIsFinite = 19,
};

double numberArgument(NativeCall& call, size_t index) {
    return toNumber(call.context, nativeArgument(call, index));
}

// min and max over every argument: NaN when any is NaN; no argument gives the identity.
double extreme(NativeCall& call, bool wantMax) {
    std::vector<double> values;
    values.reserve(call.arguments.size());
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        values.push_back(numberArgument(call, i));
    }
    double result = wantMax ? -INFINITY : INFINITY;
    for (const double value : values) {
        if (std::isnan(value)) {
            return NAN;
        }
        result = wantMax ? std::fmax(result, value) : std::fmin(result, value);
    }
    return result;
}

// pow where C and ECMAScript differ: a NaN exponent is always NaN, and so is 1 or -1 raised to
// an infinite power.
double power(double base, double exponent) {
    if (std::isnan(exponent) || (std::fabs(base) == 1 && std::isinf(exponent))) {
        return NAN;
    }
    return std::pow(base, exponent);
}

double unary(int32_t index, double x) {
    switch (index) {
    case kAbs:
        return std::fabs(x);
    case kSin:
        return std::sin(x);
    case kCos:
        return std::cos(x);
    case kTan:
        return std::tan(x);
    case kExp:
        return std::exp(x);
    case kLog:
        return std::log(x);
    case kSqrt:
        return std::sqrt(x);
    case kRound:
        return std::floor(x + 0.5);
    case kFloor:
        return std::floor(x);
    case kCeil:
        return std::ceil(x);
    case kAtan:
        return std::atan(x);
    case kAsin:
        return std::asin(x);
    case kAcos:
        return std::acos(x);
    default:
        return NAN;
    }
}

} // namespace

ScriptValue mathNatives(NativeCall& call) {
    if (call.context.runtime == nullptr) {
        return ScriptValue::undefined();
    }
    ScriptRuntime& runtime = *call.context.runtime;
    switch (call.index) {
    case kAbs:
    case kSin:
    case kCos:
    case kTan:
    case kExp:
    case kLog:
    case kSqrt:
    case kRound:
    case kFloor:
    case kCeil:
    case kAtan:
    case kAsin:
    case kAcos:
        return runtime.makeNumber(unary(call.index, numberArgument(call, 0)));
    case kMin:
    case kMax:
        return runtime.makeNumber(extreme(call, call.index == kMax));
    case kAtan2: {
        const double y = numberArgument(call, 0);
        const double x = numberArgument(call, 1);
        return runtime.makeNumber(std::atan2(y, x));
    }
    case kPow: {
        const double base = numberArgument(call, 0);
        const double exponent = numberArgument(call, 1);
        return runtime.makeNumber(power(base, exponent));
    }
    case kRandom:
        return runtime.makeNumber(static_cast<double>(call.interpreter.nextRandom()) / 2147483648.0);
    case kIsNaN:
        return ScriptValue::boolean(std::isnan(numberArgument(call, 0)));
    case kIsFinite:
        return ScriptValue::boolean(std::isfinite(numberArgument(call, 0)));
    default:
        return ScriptValue::undefined();
    }
}

} // namespace vexel::actions

// Natives of Date (table 103): the getters 0-8, getTime 16, getTimezoneOffset 18, the setters
// 9-15, setTime 17, setYear 20, toString 19, their universal forms at 128 + the index, the
// constructor 256 and UTC 257.
//
// A Date object has class code 8 and holds its time value (milliseconds since the epoch in
// universal time, NaN when invalid) as its primitive. Local time comes from the host's zone
// offset at each instant. A time value stored unclipped by the one-argument constructor may lie
// beyond the calendar (1e300): its calendar components read as NaN, like an invalid date's.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "actions/conversions.h"
#include "script/date_calendar.h"
#include "actions/interpreter.h"
#include "actions/native_tables.h"

namespace vexel::actions {
namespace {

using namespace script::calendar;

// Picks the frame that getters and setters read and write in; dateNatives chooses Universal for
// any index at or above 128 and subtracts 128, so both forms share the same cases.
enum class DateForm : uint8_t { Local, Universal };

// Table indices.
constexpr int32_t kGetFullYear = 0;
constexpr int32_t kGetYear = 1;
constexpr int32_t kGetMonth = 2;
constexpr int32_t kGetDate = 3;
constexpr int32_t kGetDay = 4;
constexpr int32_t kGetHours = 5;
constexpr int32_t kGetMinutes = 6;
constexpr int32_t kGetSeconds = 7;
constexpr int32_t kGetMilliseconds = 8;
constexpr int32_t kSetFullYear = 9;
constexpr int32_t kSetMonth = 10;
constexpr int32_t kSetDate = 11;
constexpr int32_t kSetHours = 12;
constexpr int32_t kSetMinutes = 13;
constexpr int32_t kSetSeconds = 14;
constexpr int32_t kSetMilliseconds = 15;
constexpr int32_t kGetTime = 16;
constexpr int32_t kSetTime = 17;
constexpr int32_t kGetTimezoneOffset = 18;
constexpr int32_t kToString = 19;
constexpr int32_t kSetYear = 20;
// A universal form is its local index plus 128: for example index 133 is dispatched as index 5,
// hours, in the universal frame.
constexpr int32_t kUniversalBase = 128;
// The constructor and UTC are handled before the form split in dateNatives, so 256 and 257 are
// never reduced by 128.
constexpr int32_t kConstructor = 256;
constexpr int32_t kUtc = 257;

// Indexed by weekDay, so a result of 0 gives "Sun"; kMonthNames is indexed the same way by
// monthFromTime.
constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The host's zone offset, with a host that answers nonsense taken as universal time.
ZoneOffset zoneOffset(NativeCall& call) {
    // The returned callable captures the host by reference, so it is only used during the call
    // that made it.
    InterpreterHost& host = call.interpreter.host();
    return [&host](double utc) {
        const double offset = host.localTimeOffsetMilliseconds(utc);
        // Example: an offset of 3600000 (one hour) is used as given, while NaN or 90000000 (more
        // than a day) becomes 0.
        return std::isfinite(offset) && std::fabs(offset) < kMsPerDay ? offset : 0.0;
    };
}

// Any receiver that is not a Date makes every method other than the constructor and UTC return
// undefined.
ScriptObject* dateObject(NativeCall& call) {
    ScriptObject* object = ScriptRuntime::objectOf(call.thisValue);
    return object != nullptr && object->objectClass() == ObjectClass::Date ? object : nullptr;
}

// A primitive that is not a number reads as NaN, so the object then behaves as an invalid date.
double timeValueOf(const ScriptObject& date) {
    const ScriptValue value = date.primitive();
    return value.isNumber() ? value.asNumber() : NAN;
}

// Returns the stored number so that each setter, and setTime, answers with the new time value.
ScriptValue storeTime(NativeCall& call, ScriptObject& date, double t) {
    const ScriptValue value = call.interpreter.runtime().makeNumber(t);
    date.setPrimitive(value);
    return value;
}

// Converted with toNumber, which may run script code (valueOf) on object arguments.
double numberArgument(NativeCall& call, size_t index) {
    return toNumber(call.context, nativeArgument(call, index));
}

// The time value as seen in the form's frame (local or universal); NaN beyond the calendar.
double viewOf(double t, DateForm form, const ZoneOffset& offset) {
    // The range is checked before the zone shift, so a stored 1e300 gives NaN and is never
    // shifted.
    if (!isCalendarTime(t)) {
        return NAN;
    }
    return form == DateForm::Local ? localTime(t, offset) : t;
}

// The inverse of viewOf: a local view is turned back into universal time through the same zone
// offset.
double fromView(double view, DateForm form, const ZoneOffset& offset) {
    return form == DateForm::Local ? utcFromLocal(view, offset) : view;
}

// The value is truncated to an int and padded to at least two digits, so 7 gives "07" and 12 gives
// "12".
std::string twoDigits(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
    return text;
}

std::string wholeNumber(double value) { return std::to_string(static_cast<long long>(value)); }

// "%3 %3 %d %2:%2:%2 GMT%c%2%2 %d" in local time, or "Invalid Date".
std::string dateText(double t, const ZoneOffset& offset) {
    // The local view is NaN both for an invalid date and for a time beyond the calendar, and both
    // give "Invalid Date".
    const double local = viewOf(t, DateForm::Local, offset);
    if (!isCalendarTime(local)) {
        return "Invalid Date";
    }
    // The zone is taken at the universal instant t. Example: -18000000 gives zoneMinutes 300, sign
    // '-', hours 5 and minutes 0, so the text reads "GMT-0500".
    const double zone = offset(t);
    const double zoneMinutes = std::trunc(std::fabs(zone) / kMsPerMinute);
    std::string text = kDayNames[static_cast<size_t>(weekDay(local))];
    text += ' ';
    text += kMonthNames[static_cast<size_t>(monthFromTime(local))];
    text += ' ' + wholeNumber(dateFromTime(local)) + ' ';
    text += twoDigits(hourFromTime(local)) + ':' + twoDigits(minFromTime(local)) + ':' + twoDigits(secFromTime(local));
    text += " GMT";
    text += zone < 0.0 ? '-' : '+';
    // The fmod by 100 keeps the hour part to two digits.
    text += twoDigits(std::fmod(std::trunc(zoneMinutes / 60.0), 100.0)) + twoDigits(std::fmod(zoneMinutes, 60.0));
    text += ' ' + wholeNumber(yearFromTime(local));
    return text;
}

// Year, month, day (default 1), hours, minutes, seconds, milliseconds (default 0), read up to
// the seventh argument and up to the first undefined one; a year below 100 gets 1900 added.
double dateFromComponents(NativeCall& call) {
    // The year starts as NaN, so a first argument of undefined leaves the whole date NaN. Reading
    // stops at the first undefined, so (2000, undefined, 5) reads only the year and the day stays
    // 1.
    std::array<double, 7> parts = {NAN, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    for (size_t i = 0; i < parts.size() && i < call.arguments.size() && !call.arguments[i].isUndefined(); ++i) {
        parts[i] = toNumber(call.context, call.arguments[i]);
    }
    // Example: 99 becomes 1999 while 100 stays 100; negative years also get 1900 added (-5 becomes
    // 1895); NaN fails the test and stays NaN.
    if (parts[0] < 100.0) {
        parts[0] += 1900.0;
    }
    return makeDate(makeDay(parts[0], parts[1], parts[2]), makeTime(parts[3], parts[4], parts[5], parts[6]));
}

ScriptValue constructDate(NativeCall& call) {
    ScriptRuntime& runtime = call.interpreter.runtime();
    InterpreterHost& host = call.interpreter.host();
    // Called without construction, any arguments are ignored.
    if (!call.construct) {
        // Called as a function: the current time as text.
        const std::string text = dateText(host.currentTimeMilliseconds(), zoneOffset(call));
        return runtime.makeAsciiString(text);
    }
    ScriptObject* date = ScriptRuntime::objectOf(call.thisValue);
    // Only plain objects or existing Dates may become dates; any other receiver, or a clip object,
    // is left unchanged and undefined is returned.
    if (date == nullptr || date->isClipObject() ||
        (date->objectClass() != ObjectClass::Object && date->objectClass() != ObjectClass::Date)) {
        return ScriptValue::undefined();
    }
    double t = NAN;
    if (call.arguments.empty()) {
        t = host.currentTimeMilliseconds();
        // From version 8 the current time is rounded to a whole millisecond, so 1.5 becomes 2.
        if (call.context.version >= 8) {
            t = std::round(t);
        }
    } else if (call.arguments.size() == 1) {
        // The one argument goes through toNumber only; text is converted as a number, not read as
        // a calendar date, and the result is not clipped.
        t = toNumber(call.context, call.arguments[0]);
    } else {
        // The components are taken as local time, converted to universal time and then clipped.
        t = timeClip(utcFromLocal(dateFromComponents(call), zoneOffset(call)));
    }
    // The class is set before the time is stored, so a plain object becomes a Date here.
    date->setObjectClass(ObjectClass::Date);
    storeTime(call, *date, t);
    return ScriptValue::undefined();
}

ScriptValue utc(NativeCall& call) {
    // With fewer than two arguments no date is built and undefined comes back instead of a number.
    if (call.arguments.size() < 2) {
        return ScriptValue::undefined();
    }
    // The components are taken as universal time, with no zone conversion, unlike the constructor.
    return call.interpreter.runtime().makeNumber(timeClip(dateFromComponents(call)));
}

ScriptValue getter(NativeCall& call, ScriptObject& date, int32_t index, DateForm form) {
    const ZoneOffset offset = zoneOffset(call);
    const double t = timeValueOf(date);
    const double view = viewOf(t, form, offset);
    double result = NAN;
    switch (index) {
    case kGetFullYear:
        result = yearFromTime(view);
        break;
    case kGetYear:
        // Example: 2024 gives 124, and 1850 gives -50.
        result = yearFromTime(view) - 1900.0;
        break;
    case kGetMonth:
        result = monthFromTime(view);
        break;
    case kGetDate:
        result = dateFromTime(view);
        break;
    case kGetDay:
        result = weekDay(view);
        break;
    case kGetHours:
        result = hourFromTime(view);
        break;
    case kGetMinutes:
        result = minFromTime(view);
        break;
    case kGetSeconds:
        result = secFromTime(view);
        break;
    case kGetMilliseconds:
        result = msFromTime(view);
        break;
    case kGetTimezoneOffset:
        // Uses the universal t, not the view, and reverses the sign in minutes: an offset of
        // +3600000 gives -60.
        result = isCalendarTime(t) ? -offset(t) / kMsPerMinute : NAN;
        break;
    default:
        return ScriptValue::undefined();
    }
    return call.interpreter.runtime().makeNumber(result);
}

// The setters: components that are not passed keep their values in the form's frame.
ScriptValue setter(NativeCall& call, ScriptObject& date, int32_t index, DateForm form) {
    const ZoneOffset offset = zoneOffset(call);
    const size_t count = call.arguments.size();
    const double t = timeValueOf(date);
    const bool setsYear = index == kSetFullYear || index == kSetYear;
    // Setting the year of an invalid date starts from the epoch.
    const double view = std::isnan(t) && setsYear ? 0.0 : viewOf(t, form, offset);
    if (std::isnan(view)) {
        return storeTime(call, date, NAN);
    }
    // Controls how timeOfDay splits times before the epoch; NonNegative applies from version 8.
    const DayRemainder remainder = call.context.version >= 8 ? DayRemainder::NonNegative : DayRemainder::SignOfTime;
    const TimeOfDay time = timeOfDay(view, remainder);
    const double year = yearFromTime(view);
    const double month = monthFromTime(view);
    const double dayOfMonth = dateFromTime(view);
    // Later, optional arguments keep the current component when they are not passed; the first
    // argument is always converted, even when it is absent.
    auto argument = [&](size_t i, double kept) { return i < count ? numberArgument(call, i) : kept; };

    double changed = NAN;
    switch (index) {
    case kSetMilliseconds:
        // Any arguments after the first are ignored here.
        changed = makeDate(day(view), makeTime(time.hour, time.minute, time.second, numberArgument(call, 0)));
        break;
    case kSetSeconds:
        changed = makeDate(day(view), makeTime(time.hour, time.minute, numberArgument(call, 0),
                                               argument(1, time.millisecond)));
        break;
    case kSetMinutes:
        changed = makeDate(day(view), makeTime(time.hour, numberArgument(call, 0), argument(1, time.second),
                                               argument(2, time.millisecond)));
        break;
    case kSetHours:
        changed = makeDate(day(view), makeTime(numberArgument(call, 0), argument(1, time.minute),
                                               argument(2, time.second), argument(3, time.millisecond)));
        break;
    case kSetDate:
        // time.milliseconds carries the whole time of day over into the new day.
        changed = makeDate(makeDay(year, month, numberArgument(call, 0)), time.milliseconds);
        break;
    case kSetMonth: {
        const double newMonth = numberArgument(call, 0);
        double newDate = dayOfMonth;
        if (count > 1) {
            newDate = numberArgument(call, 1);
        } else if (call.context.version >= 7 && std::isfinite(newMonth)) {
            // From version 7 the day is lowered to the new month's last day instead of running
            // into the next month.
            const double whole = toInteger(newMonth);
            // Dividing by 12 carries months past 11 into a later year, so month 14 is looked up in
            // year + 1; a 31st moved into a 30-day month becomes the 30th.
            const int last = daysInMonth(year + std::floor(whole / 12.0), whole);
            newDate = std::min(newDate, static_cast<double>(last));
        }
        changed = makeDate(makeDay(year, newMonth, newDate), time.milliseconds);
        break;
    }
    case kSetYear:
    case kSetFullYear: {
        double newYear = numberArgument(call, 0);
        // Example: 95 and 95.7 both become 1995, while 100 and -1 are kept as they are;
        // setFullYear takes its year without this change.
        if (index == kSetYear && !std::isnan(newYear)) {
            newYear = toInteger(newYear);
            if (newYear >= 0.0 && newYear <= 99.0) {
                newYear += 1900.0;
            }
        }
        changed = makeDate(makeDay(newYear, argument(1, month), argument(2, dayOfMonth)), time.milliseconds);
        break;
    }
    default:
        return ScriptValue::undefined();
    }
    // A local result is turned back into universal time and clipped before it is stored.
    return storeTime(call, date, timeClip(fromView(changed, form, offset)));
}

} // namespace

ScriptValue dateNatives(NativeCall& call) {
    // The constructor and UTC are dispatched first because they need no Date receiver; the
    // constructor checks its own receiver.
    if (call.index == kConstructor) {
        return constructDate(call);
    }
    if (call.index == kUtc) {
        return utc(call);
    }
    ScriptObject* date = dateObject(call);
    if (date == nullptr) {
        return ScriptValue::undefined();
    }
    // Example: index 130 runs as index 2 in the universal frame.
    const DateForm form = call.index >= kUniversalBase ? DateForm::Universal : DateForm::Local;
    const int32_t index = form == DateForm::Universal ? call.index - kUniversalBase : call.index;
    switch (index) {
    case kGetTime:
        return call.interpreter.runtime().makeNumber(timeValueOf(*date));
    case kSetTime:
        return storeTime(call, *date, timeClip(numberArgument(call, 0)));
    case kToString:
        // toString and the zone offset exist only in the local form, so index 147 and index 146
        // return undefined.
        if (form == DateForm::Universal) {
            return ScriptValue::undefined();
        }
        return call.interpreter.runtime().makeAsciiString(dateText(timeValueOf(*date), zoneOffset(call)));
    case kGetTimezoneOffset:
        if (form == DateForm::Universal) {
            return ScriptValue::undefined();
        }
        return getter(call, *date, index, form);
    default:
        break;
    }
    // The setters 9–15 are handled as a range; setYear, at 20, is checked on its own because
    // indices 16–19 lie between them.
    if (index >= kSetFullYear && index <= kSetMilliseconds) {
        return setter(call, *date, index, form);
    }
    if (index == kSetYear) {
        return setter(call, *date, index, form);
    }
    if (index >= kGetFullYear && index <= kGetMilliseconds) {
        return getter(call, *date, index, form);
    }
    // Every other index, including 21–127, returns undefined.
    return ScriptValue::undefined();
}

} // namespace vexel::actions

// The calendar arithmetic of Date: time values (milliseconds since 1970-01-01 00:00:00
// universal time, as doubles) split into and made from calendar components, the proleptic
// Gregorian calendar of ECMA-262 with its day, year, month and week-day functions, MakeTime,
// MakeDay, MakeDate and TimeClip, and the conversion between universal and local time given
// the local zone's offset at an instant.
//
// Every function is defined for every double: NaN and infinities give NaN, and components are
// computed exactly for time values within kMaxTime (doubles hold those days and milliseconds
// without rounding); callers that may hold larger values check them with isCalendarTime.
#pragma once

#include <cstdint>
#include <functional>

namespace vexel::script::calendar {

inline constexpr double kMsPerSecond = 1000.0;
inline constexpr double kMsPerMinute = 60000.0;
inline constexpr double kMsPerHour = 3600000.0;
inline constexpr double kMsPerDay = 86400000.0;
// TimeClip's limit: 100,000,000 days either side of the epoch.
inline constexpr double kMaxTime = 8.64e15;

// ToInteger: NaN gives 0, otherwise truncation toward zero (infinities stay).
double toInteger(double value);
// Whether t is a time value the calendar functions split exactly (finite, |t| <= kMaxTime plus
// a day, room for a zone offset).
bool isCalendarTime(double t);

double day(double t);           // floor(t / msPerDay)
double timeWithinDay(double t); // t modulo msPerDay, in [0, msPerDay)
double daysInYear(double year);
double dayFromYear(double year);
double timeFromYear(double year);
double yearFromTime(double t);
bool inLeapYear(double t);
double dayWithinYear(double t);
double monthFromTime(double t); // 0 January .. 11 December
double dateFromTime(double t);  // 1 .. 31
double weekDay(double t);       // 0 Sunday .. 6 Saturday
double hourFromTime(double t);
double minFromTime(double t);
double secFromTime(double t);
double msFromTime(double t);

// NaN when any argument is not finite; arguments go through ToInteger.
double makeTime(double hour, double minute, double second, double millisecond);
// Months past 11 or below 0 carry into the year. NaN for non-finite arguments and for years
// beyond +-400000 (no time value lies there).
double makeDay(double year, double month, double date);
double makeDate(double day, double time);
// NaN for non-finite values and magnitudes above kMaxTime; otherwise ToInteger (-0 becomes 0).
double timeClip(double t);

// The number of days of a month (0-based, taken modulo 12; a month that is not finite counts as
// January) in a year.
int daysInMonth(double year, double month);

// How the time of day of a time before 1970 is taken: with a remainder that keeps the sign of
// the time value (the older rule: a negative time of day), or never negative.
enum class DayRemainder : uint8_t { SignOfTime, NonNegative };

// A time value split into local or universal components.
struct TimeOfDay {
    double hour = 0.0;
    double minute = 0.0;
    double second = 0.0;
    double millisecond = 0.0;
    double milliseconds = 0.0; // the whole time of day
};
TimeOfDay timeOfDay(double t, DayRemainder remainder);

// The local zone's offset from universal time (zone plus daylight saving, in milliseconds) at a
// universal instant.
using ZoneOffset = std::function<double(double utcMilliseconds)>;

// LocalTime(t) = t + offset(t).
double localTime(double t, const ZoneOffset& offset);
// UTC(l) = l - zone - adjustment(l - zone): the standard zone offset is taken as the smaller of
// the offsets in early January and in early July of l's year, so a local time that a change to
// daylight saving skipped or repeated resolves as ECMA-262 resolves it.
double utcFromLocal(double local, const ZoneOffset& offset);

} // namespace vexel::script::calendar

/*
 * Calendar arithmetic on time values, doubles counting milliseconds from the 1970 epoch, as the
 * Date classes use it. Times split into day numbers and times within the day; years come from a
 * mean-year estimate, months from scanning the month-start table, and hours, minutes, seconds and
 * milliseconds from floored division. makeTime, makeDay and makeDate build values back, and
 * timeClip bounds them. Local time comes from a caller-given ZoneOffset, which is called with
 * universal instants.
 */
#include "script/date_calendar.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vexel::script::calendar {
namespace {

// Years a time value can reach, with room for month carries: beyond them makeDay gives NaN
// instead of days that doubles no longer hold exactly.
constexpr double kMaxYear = 400000.0;
// The mean Gregorian year, 146097 days over 400 years, in milliseconds.
constexpr double kMeanYearMs = 365.2425 * kMsPerDay;

// The first day of each month in a common year, and the year's length after December.
constexpr std::array<int, 13> kMonthStarts = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// fmod keeps the dividend's sign; adding the divisor moves negative remainders into [0, divisor),
// so -1 modulo 7 gives 6.
double positiveModulo(double value, double divisor) {
    const double remainder = std::fmod(value, divisor);
    return remainder < 0.0 ? remainder + divisor : remainder;
}

// month runs 0 to 12; a leap year adds a day from March (index 2) on, so monthStart(2, true) is
// 60.
double monthStart(int month, bool leap) { return kMonthStarts[month] + (leap && month >= 2 ? 1.0 : 0.0); }

bool isLeapYear(double year) { return daysInYear(year) == 366.0; }

} // namespace

// NaN becomes 0 and everything else is truncated toward zero; infinities pass through unchanged.
double toInteger(double value) {
    if (std::isnan(value)) {
        return 0.0;
    }
    return std::trunc(value);
}

// Allows one day beyond kMaxTime so values shifted by a zone offset near the limit still
// decompose.
bool isCalendarTime(double t) { return std::isfinite(t) && std::fabs(t) <= kMaxTime + kMsPerDay; }

// Flooring puts negative times on the earlier day: t of -1 is day -1.
double day(double t) { return std::floor(t / kMsPerDay); }

double timeWithinDay(double t) { return positiveModulo(t, kMsPerDay); }

// Gregorian rule: 1900 gives 365, 2000 gives 366.
double daysInYear(double year) {
    if (!std::isfinite(year)) {
        return NAN;
    }
    if (std::fmod(year, 4.0) != 0.0) {
        return 365.0;
    }
    if (std::fmod(year, 100.0) != 0.0) {
        return 366.0;
    }
    return std::fmod(year, 400.0) != 0.0 ? 365.0 : 366.0;
}

// Days from 1970-01-01 to January 1 of year, counting leap days since then: 1973 gives 3 * 365 + 1
// = 1096.
double dayFromYear(double year) {
    return 365.0 * (year - 1970.0) + std::floor((year - 1969.0) / 4.0) - std::floor((year - 1901.0) / 100.0) +
           std::floor((year - 1601.0) / 400.0);
}

double timeFromYear(double year) { return kMsPerDay * dayFromYear(year); }

double yearFromTime(double t) {
    if (!std::isfinite(t)) {
        return NAN;
    }
    // The mean year gives the year or one next to it; the corrections are bounded, so values
    // too large for exact days cannot loop.
    double year = std::floor(t / kMeanYearMs) + 1970.0;
    // Each correction loop moves at most four years.
    for (int step = 0; step < 4 && timeFromYear(year) > t; ++step) {
        year -= 1.0;
    }
    for (int step = 0; step < 4 && timeFromYear(year + 1.0) <= t; ++step) {
        year += 1.0;
    }
    return year;
}

bool inLeapYear(double t) { return isLeapYear(yearFromTime(t)); }

double dayWithinYear(double t) { return day(t) - dayFromYear(yearFromTime(t)); }

double monthFromTime(double t) {
    if (!isCalendarTime(t)) {
        return NAN;
    }
    const double dayInYear = dayWithinYear(t);
    const bool leap = inLeapYear(t);
    int month = 0;
    // Month start table scan; in a leap year, day 59 passes February's start (31) but not March's
    // (60), so the month is 1.
    while (month < 11 && dayInYear >= monthStart(month + 1, leap)) {
        ++month;
    }
    return month;
}

double dateFromTime(double t) {
    if (!isCalendarTime(t)) {
        return NAN;
    }
    const double month = monthFromTime(t);
    // With the example above, 59 - 31 + 1 gives the 29th.
    return dayWithinYear(t) - monthStart(static_cast<int>(month), inLeapYear(t)) + 1.0;
}

// Day 0, 1970-01-01, was a Thursday, weekday 4 when counting from Sunday as 0.
double weekDay(double t) { return positiveModulo(day(t) + 4.0, 7.0); }

double hourFromTime(double t) { return positiveModulo(std::floor(t / kMsPerHour), 24.0); }

double minFromTime(double t) { return positiveModulo(std::floor(t / kMsPerMinute), 60.0); }

double secFromTime(double t) { return positiveModulo(std::floor(t / kMsPerSecond), 60.0); }

double msFromTime(double t) { return positiveModulo(t, kMsPerSecond); }

double makeTime(double hour, double minute, double second, double millisecond) {
    if (!std::isfinite(hour) || !std::isfinite(minute) || !std::isfinite(second) || !std::isfinite(millisecond)) {
        return NAN;
    }
    // No part is range-checked or carried into another, so an hour of 25 simply adds 25 hours.
    return toInteger(hour) * kMsPerHour + toInteger(minute) * kMsPerMinute + toInteger(second) * kMsPerSecond +
           toInteger(millisecond);
}

double makeDay(double year, double month, double date) {
    if (!std::isfinite(year) || !std::isfinite(month) || !std::isfinite(date)) {
        return NAN;
    }
    const double wholeMonth = toInteger(month);
    // Whole years in the month carry into the year: month 13 of 2000 becomes month 1 of 2001, and
    // month -1 becomes month 11 of the year before.
    const double carriedYear = toInteger(year) + std::floor(wholeMonth / 12.0);
    if (std::fabs(carriedYear) > kMaxYear) {
        return NAN;
    }
    const int monthInYear = static_cast<int>(positiveModulo(wholeMonth, 12.0));
    // The date is added as a day offset, so a date of 0 gives the last day of the previous month.
    return dayFromYear(carriedYear) + monthStart(monthInYear, isLeapYear(carriedYear)) + toInteger(date) - 1.0;
}

double makeDate(double day, double time) {
    if (!std::isfinite(day) || !std::isfinite(time)) {
        return NAN;
    }
    return day * kMsPerDay + time;
}

double timeClip(double t) {
    if (!std::isfinite(t) || std::fabs(t) > kMaxTime) {
        return NAN;
    }
    // Adding 0.0 turns a negative zero into positive zero.
    return toInteger(t) + 0.0;
}

// A non-finite month counts as January, and months wrap modulo 12 without carrying into the year:
// daysInMonth(2000, 1) is 29.
int daysInMonth(double year, double month) {
    const double whole = std::isfinite(month) ? toInteger(month) : 0.0;
    const int monthInYear = std::clamp(static_cast<int>(positiveModulo(whole, 12.0)), 0, 11);
    const bool leap = isLeapYear(year);
    return static_cast<int>(monthStart(monthInYear + 1, leap) - monthStart(monthInYear, leap));
}

TimeOfDay timeOfDay(double t, DayRemainder remainder) {
    TimeOfDay result;
    // NaN fails the comparison and so takes the floored path, as does any non-negative time.
    if (remainder == DayRemainder::NonNegative || !(t < 0.0)) {
        result.hour = hourFromTime(t);
        result.minute = minFromTime(t);
        result.second = secFromTime(t);
        result.millisecond = msFromTime(t);
        result.milliseconds = timeWithinDay(t);
        return result;
    }
    // The older rule: the remainder and each component keep the sign of the time value.
    const double within = std::fmod(t, kMsPerDay);
    result.milliseconds = within;
    result.hour = std::trunc(within / kMsPerHour);
    result.minute = std::trunc(std::fmod(within, kMsPerHour) / kMsPerMinute);
    result.second = std::trunc(std::fmod(within, kMsPerMinute) / kMsPerSecond);
    // A time of -1 gives milliseconds -1 and zero for every other component.
    result.millisecond = std::fmod(within, kMsPerSecond);
    return result;
}

double localTime(double t, const ZoneOffset& offset) {
    if (!std::isfinite(t)) {
        return NAN;
    }
    // The offset is looked up at the universal instant itself.
    return t + offset(t);
}

double utcFromLocal(double local, const ZoneOffset& offset) {
    if (!std::isfinite(local)) {
        return NAN;
    }
    // The standard offset is the smaller of the offsets at the year's start and about half a year
    // later, which avoids daylight saving in either hemisphere.
    const double yearStart = timeFromYear(yearFromTime(local));
    const double standard = std::min(offset(yearStart), offset(yearStart + 182.0 * kMsPerDay));
    // The offset is then read at the estimated universal instant: with a standard offset of 1 hour
    // and 2 in summer, a summer local 12:00 gives an estimate of 11:00, an offset of 2 hours there
    // and 10:00 universal time.
    return local - offset(local - standard);
}

} // namespace vexel::script::calendar

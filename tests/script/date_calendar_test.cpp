// The calendar arithmetic of Date against known instants: day numbers, leap years, month
// carries, TimeClip, the two time-of-day remainders, and local/universal conversion in a zone
// with daylight saving.
#include "script/date_calendar.h"

#include <cmath>

#include <gtest/gtest.h>

namespace vexel::script::calendar {
namespace {

// Each row gives a year, the day number of its first day (1 January 1970 is day 0) and its length.
// Years 0, -4 and -400 are leap years; -100, 1900 and 2100 are not.
struct YearCase {
    double year;
    double dayFromYear;
    double daysInYear;
};

TEST(DateCalendar, YearStartsAndLeapYears) {
    const YearCase cases[] = {
        {1970, 0, 365},     {1971, 365, 365},       {1972, 730, 366},   {1973, 1096, 365},
        {1969, -365, 365},  {2000, 10957, 366},     {1900, -25567, 365}, {1601, -134774, 365},
        {2100, 47482, 365}, {0, -719528, 366},      {-1, -719893, 365},  {-4, -720989, 366},
        {-100, -756052, 365}, {-400, -865625, 366},
    };
    for (const YearCase& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(dayFromYear(c.year), c.dayFromYear);
        EXPECT_EQ(daysInYear(c.year), c.daysInYear);
        // Converting a year to the time of its first millisecond and back must give the same year,
        // and one millisecond earlier must give the year before, which pins each boundary exactly.
        EXPECT_EQ(yearFromTime(timeFromYear(c.year)), c.year);
        EXPECT_EQ(yearFromTime(timeFromYear(c.year) - 1), c.year - 1);
    }
}

// Months are zero-based, as the table shows: month 0 is January. weekDay 4 is the Thursday of 1
// January 1970, so 0 is Sunday.
struct InstantCase {
    double t;
    double year, month, date, weekDay, hour, minute, second, millisecond;
};

TEST(DateCalendar, ComponentsOfKnownInstants) {
    const InstantCase cases[] = {
        {0, 1970, 0, 1, 4, 0, 0, 0, 0},
        {-1, 1969, 11, 31, 3, 23, 59, 59, 999},
        {951782400000, 2000, 1, 29, 2, 0, 0, 0, 0},          // a leap day
        {951868800000, 2000, 2, 1, 3, 0, 0, 0, 0},
        {-2203891200000, 1900, 2, 1, 4, 0, 0, 0, 0},         // 1900 has no 29 February
        {1234567890123, 2009, 1, 13, 5, 23, 31, 30, 123},
        {8.64e15, 275760, 8, 13, 6, 0, 0, 0, 0},             // the last time value
        {-8.64e15, -271821, 3, 20, 2, 0, 0, 0, 0},           // the first
    };
    // A negative time such as -1 belongs to the day before: 31 December 1969 at 23:59:59.999. So
    // the components round down, not toward zero.
    for (const InstantCase& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(yearFromTime(c.t), c.year);
        EXPECT_EQ(monthFromTime(c.t), c.month);
        EXPECT_EQ(dateFromTime(c.t), c.date);
        EXPECT_EQ(weekDay(c.t), c.weekDay);
        EXPECT_EQ(hourFromTime(c.t), c.hour);
        EXPECT_EQ(minFromTime(c.t), c.minute);
        EXPECT_EQ(secFromTime(c.t), c.second);
        EXPECT_EQ(msFromTime(c.t), c.millisecond);
    }
}

// Far outside the range, monthFromTime and dateFromTime give NaN, but yearFromTime still returns a
// finite number. isCalendarTime accepts -8.64e15 but not infinity.
TEST(DateCalendar, ValuesBeyondTheCalendarStayDefined) {
    EXPECT_TRUE(std::isnan(yearFromTime(NAN)));
    EXPECT_TRUE(std::isnan(monthFromTime(1e300)));
    EXPECT_TRUE(std::isnan(dateFromTime(-1e300)));
    EXPECT_TRUE(std::isfinite(yearFromTime(1e300))); // bounded corrections, no hang
    EXPECT_FALSE(isCalendarTime(INFINITY));
    EXPECT_TRUE(isCalendarTime(-8.64e15));
}

struct MakeDayCase {
    double year, month, date;
    double expected; // NaN: invalid
};

// Months outside 0..11 carry into the year: 1999 month 13 and 2001 month -11 both land on February
// 2000, day 11016. Fractions are truncated, and date 0 is the day before the first, day -1.
TEST(DateCalendar, MakeDayCarriesMonthsIntoYears) {
    const MakeDayCase cases[] = {
        {2000, 1, 29, 11016},   {1999, 13, 29, 11016},  {2001, -11, 29, 11016}, {2000, 1.9, 29.7, 11016},
        {1970, 0, 0, -1},       {1970, 12, 1, 365},     {1970, -1, 1, -31},     {1970, 0, 400, 399},
        {NAN, 0, 1, NAN},       {1970, INFINITY, 1, NAN}, {1e300, 0, 1, NAN},   {1970, -1e300, 1, NAN},
    };
    for (const MakeDayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << " " << c.month << " " << c.date);
        const double result = makeDay(c.year, c.month, c.date);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(result));
        } else {
            EXPECT_EQ(result, c.expected);
        }
    }
    // 2000 is a leap year by the 400 rule; 1900 is not, by the 100 rule.
    EXPECT_EQ(daysInMonth(2000, 1), 29);
    EXPECT_EQ(daysInMonth(1900, 1), 28);
    EXPECT_EQ(daysInMonth(2001, 11), 31);
    EXPECT_EQ(daysInMonth(2001, 15), 30); // months are taken modulo 12
    // Non-finite months give 31 rather than NaN.
    EXPECT_EQ(daysInMonth(2001, INFINITY), 31);
    EXPECT_EQ(daysInMonth(2001, NAN), 31);
}

TEST(DateCalendar, MakeTimeMakeDateAndTimeClip) {
    // 1 h + 2 min + 3 s + 4 ms = 3600000 + 120000 + 3000 + 4. The next call truncates each part
    // (1.7 to 1, -0.5 to 0), giving 3600000 + 61000.
    EXPECT_EQ(makeTime(1, 2, 3, 4), 3723004);
    EXPECT_EQ(makeTime(1.7, -0.5, 61, 0), 3661000);
    EXPECT_TRUE(std::isnan(makeTime(NAN, 0, 0, 0)));
    EXPECT_TRUE(std::isnan(makeTime(0, 0, 0, INFINITY)));
    // Day -1 at 86399999 ms is the last millisecond of 1969: -86400000 + 86399999 = -1.
    EXPECT_EQ(makeDate(-1, 86399999), -1);
    EXPECT_TRUE(std::isnan(makeDate(NAN, 0)));

    // The clip keeps ±8.64e15 itself, truncates toward zero and never returns negative zero, so
    // -0.5 becomes +0.
    EXPECT_EQ(timeClip(8.64e15), 8.64e15);
    EXPECT_EQ(timeClip(-8.64e15), -8.64e15);
    EXPECT_TRUE(std::isnan(timeClip(8.64e15 + 1)));
    EXPECT_TRUE(std::isnan(timeClip(INFINITY)));
    EXPECT_TRUE(std::isnan(timeClip(NAN)));
    EXPECT_EQ(timeClip(1.9), 1);
    EXPECT_EQ(timeClip(-1.9), -1);
    EXPECT_FALSE(std::signbit(timeClip(-0.0)));
    EXPECT_FALSE(std::signbit(timeClip(-0.5)));
}

TEST(DateCalendar, TimeOfDayRemainders) {
    // With SignOfTime every component keeps the sign of the time: -1 ms is hour 0 and millisecond
    // -1, and -3600001 ms is hour -1 with millisecond -1.
    const TimeOfDay older = timeOfDay(-1, DayRemainder::SignOfTime);
    EXPECT_EQ(older.milliseconds, -1);
    EXPECT_EQ(older.hour, 0);
    EXPECT_EQ(older.minute, 0);
    EXPECT_EQ(older.second, 0);
    EXPECT_EQ(older.millisecond, -1);
    const TimeOfDay olderHour = timeOfDay(-3600001, DayRemainder::SignOfTime);
    EXPECT_EQ(olderHour.hour, -1);
    EXPECT_EQ(olderHour.minute, 0);
    EXPECT_EQ(olderHour.millisecond, -1);

    // NonNegative wraps into the previous day: -1 ms is 86399999, that is 23:59:59.999.
    const TimeOfDay current = timeOfDay(-1, DayRemainder::NonNegative);
    EXPECT_EQ(current.milliseconds, 86399999);
    EXPECT_EQ(current.hour, 23);
    EXPECT_EQ(current.minute, 59);
    EXPECT_EQ(current.second, 59);
    EXPECT_EQ(current.millisecond, 999);
    // After 1970 both rules agree.
    const TimeOfDay later = timeOfDay(3723004, DayRemainder::SignOfTime);
    EXPECT_EQ(later.hour, 1);
    EXPECT_EQ(later.minute, 2);
    EXPECT_EQ(later.second, 3);
    EXPECT_EQ(later.millisecond, 4);
}

// A zone five hours behind universal time, four during daylight saving, which runs in 2021 from
// 14 March 07:00 to 7 November 06:00 universal time.
double easternOffset(double utc) {
    // Months 2 and 10 are March and November. Offsets are in milliseconds, negative for a zone
    // behind universal time.
    const double start = makeDate(makeDay(2021, 2, 14), 7 * kMsPerHour);
    const double end = makeDate(makeDay(2021, 10, 7), 6 * kMsPerHour);
    return utc >= start && utc < end ? -4 * kMsPerHour : -5 * kMsPerHour;
}

TEST(DateCalendar, LocalAndUniversalTimeAroundDaylightSaving) {
    // The offset function is keyed by universal time, so converting from local time needs a rule
    // at the two changes, which the last two cases fix.
    const ZoneOffset zone = easternOffset;
    auto at = [](double month, double date, double hours) {
        return makeDate(makeDay(2021, month, date), hours * kMsPerHour);
    };
    struct Case {
        double local;
        double utc;
    };
    const Case cases[] = {
        {at(0, 15, 12), at(0, 15, 17)},   // winter
        {at(6, 1, 12), at(6, 1, 16)},     // summer
        {at(2, 14, 2.5), at(2, 14, 6.5)}, // skipped by the change: taken as 01:30 standard time
        {at(10, 7, 1.5), at(10, 7, 6.5)}, // repeated: the second, standard-time 01:30
    };
    // 12:00 in January adds five hours, 12:00 in July four.
    for (const Case& c : cases) {
        EXPECT_EQ(utcFromLocal(c.local, zone), c.utc);
    }
    // 16:00 UTC on 1 July takes the summer offset and reads as 12:00 local.
    EXPECT_EQ(localTime(at(6, 1, 16), zone), at(6, 1, 12));
    EXPECT_TRUE(std::isnan(utcFromLocal(NAN, zone)));
    EXPECT_TRUE(std::isnan(localTime(INFINITY, zone)));
}

} // namespace
} // namespace vexel::script::calendar

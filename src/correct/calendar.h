// The one calendar of the programs: the stored two-digit years as the pass
// reads them, and the civil date arithmetic that building and checking a
// database need (the proleptic Gregorian calendar, year 0 being 1 BC).
//
// Its range is the years kMinYear..kMaxYear, each in full, and the days
// from 1970-01-01 to their days: callers keep to it. No input makes any of
// these functions overflow or read out of bounds: is_real_day says no to a
// day outside the range, ordinal_day gives 0 for a day that is not real,
// days_from_civil takes a year outside the range as the nearest one inside
// it, and civil_from_days a day outside as the nearest inside; what they
// return for such an input is of no use, but safe.
#pragma once

#include <cstdint>

// The years of at most nine digits, either side of year 0.
constexpr int64_t kMinYear = -999999999;
constexpr int64_t kMaxYear = 999999999;

// The pass's reading of a stored year: 0..49 stand for 2000-2049, and
// every other stored 16-bit year, 50..99 and those outside 0..99 alike
// (a negative one too), is 1900 more, so that 50..99 stand for 1950-1999.
constexpr int full_year(int two_digit_year) {
    return two_digit_year >= 0 && two_digit_year <= 49 ? 2000 + two_digit_year
                                                       : 1900 + two_digit_year;
}

// The other way: the last two digits of a full year, 0..99, counted as the
// calendar counts, so that 1 BC (year 0) is 0 and 2 BC (year -1) is 99.
// For the years of the window, full_year gives the year back.
constexpr int two_digit_year(int64_t year) {
    return static_cast<int>((year % 100 + 100) % 100);
}

// The years that the stored two-digit years stand for, 1950-2049, as
// full_year reads them.
constexpr int64_t kFirstWindowYear = full_year(50);
constexpr int64_t kLastWindowYear = full_year(49);
// The days of those years, with the every-fourth leap rule that is the
// Gregorian one within them.
constexpr int64_t kWindowDays = (kLastWindowYear - kFirstWindowYear + 1) * 365 +
                                (kLastWindowYear / 4 - (kFirstWindowYear - 1) / 4);

// The pass's leap rule for a stored year: every fourth, which for 1950-2049
// is the Gregorian rule (2000 is a leap year). Any other stored number is
// taken by the same rule.
inline bool is_leap_two_digit(int year) {
    return year % 4 == 0;
}

// The Gregorian rule, for any year.
bool is_leap_year(int64_t year);
// Days in month `month` of `year`: 28 to 31 for a month 1..12, 0 for any
// other.
int days_in_month(int64_t year, int month);
// Whether month-day exists in `year`, and the year is in the range.
bool is_real_day(int64_t year, int month, int day);
// 1 for 1 January, up to 365 or 366 for 31 December, of a real day; 0 for
// any other.
int ordinal_day(int64_t year, int month, int day);

struct CivilDate {
    int64_t year;
    int month, day;
};

// Days from 1970-01-01 to a real day of the range, negative before it, and
// back from any day of the range. days_from_civil counts a day of the month
// past its end, or before its start, on into the next month or back into
// the last, as the algorithm does.
int64_t days_from_civil(int64_t year, int month, int day);
CivilDate civil_from_days(int64_t days);

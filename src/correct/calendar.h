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

// 0..49 stand for 2000-2049 and 50..99 for 1950-1999; any other stored
// 16-bit year is taken by the same rule.
constexpr int full_year(int two_digit_year) {
    return two_digit_year < 50 ? 2000 + two_digit_year : 1900 + two_digit_year;
}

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

// The one calendar of the programs: the stored two-digit years as the pass
// reads them, and the civil date arithmetic that building and checking a
// database need (the proleptic Gregorian calendar).
#pragma once

#include <cstdint>

// 0..49 stand for 2000-2049 and 50..99 for 1950-1999.
inline int full_year(int two_digit_year) {
    return two_digit_year < 50 ? 2000 + two_digit_year : 1900 + two_digit_year;
}

// The pass's leap rule for a stored year: every fourth, which for 1950-2049
// is the Gregorian rule (2000 is a leap year). Any other stored number is
// taken by the same rule.
inline bool is_leap_two_digit(int year) {
    return year % 4 == 0;
}

bool is_leap_year(int64_t year);
// Days in month `month` (1..12) of `year`.
int days_in_month(int64_t year, int month);
// Whether month-day exists in `year`.
bool is_real_day(int64_t year, int month, int day);
// 1 for 1 January; `month` is 1..12.
int ordinal_day(int64_t year, int month, int day);

struct CivilDate {
    int64_t year;
    int month, day;
};

// Days from 1970-01-01 to a civil date, negative before it, and back.
int64_t days_from_civil(int64_t year, int month, int day);
CivilDate civil_from_days(int64_t days);

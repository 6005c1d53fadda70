/*
 * Checks civil dates and converts them to and from day counts. The checks build on one another,
 * from leap year to month length to real day to ordinal; the conversions skip them and clamp to
 * the range instead.
 */
#include "correct/calendar.h"

#include <algorithm>

bool is_leap_year(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int64_t y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    return days[m - 1] + (m == 2 && is_leap_year(y));
}

bool is_real_day(int64_t y, int m, int d) {
    return y >= kMinYear && y <= kMaxYear && d >= 1 && d <= days_in_month(y, m);
}

int ordinal_day(int64_t y, int m, int d) {
    // Days before each month of a common year.
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (!is_real_day(y, m, d))
        return 0;
    return before[m - 1] + d + (m > 2 && is_leap_year(y));
}

// Howard Hinnant's algorithms, on eras of 400 years (146,097 days). For a
// year of the range and any month and day an int holds, every value below
// stays under 2^40.
static constexpr int64_t civil_days(int64_t y, int64_t m, int64_t d) {
    // Years here begin on 1 March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first: -1 gives era -1 and yoe
    // 399.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Five months from March hold 153 days; 1 May gives (153 * 2 + 2) / 5 = 61, March plus April.
    int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

static constexpr int64_t kFirstDay = civil_days(kMinYear, 1, 1);
static constexpr int64_t kLastDay = civil_days(kMaxYear, 12, 31);

int64_t days_from_civil(int64_t y, int m, int d) {
    return civil_days(std::clamp(y, kMinYear, kMaxYear), m, d);
}

CivilDate civil_from_days(int64_t z) {
    z = std::clamp(z, kFirstDay, kLastDay) + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing: doe 1460, a 29 February, gives 1459 / 365 = 3,
    // still the fourth year.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

#include "correct/correction.h"

#include "correct/calendar.h"

namespace {

// The day after which the lag is 27 days.
constexpr int64_t kCutoverYear = 1992;
constexpr int kCutoverMonth = 3, kCutoverDay = 3;

int compare_to_cutover(int64_t y, int m, int d) {
    if (y != kCutoverYear)
        return y < kCutoverYear ? -1 : 1;
    if (m != kCutoverMonth)
        return m < kCutoverMonth ? -1 : 1;
    if (d != kCutoverDay)
        return d < kCutoverDay ? -1 : 1;
    return 0;
}

} // namespace

int lag_days(int64_t year, int month, int day) {
    return compare_to_cutover(year, month, day) > 0 ? kLongestLagDays : kShortLagDays;
}

bool is_lag_cutover(int64_t year, int month, int day) {
    return compare_to_cutover(year, month, day) == 0;
}

bool date_is_possible(const DayRecord &record) {
    int m = month(record), d = day(record), doy = day_of_year(record);
    return m >= 1 && m <= 12 && d >= 1 && d <= 31 && doy >= 1 && doy <= 366;
}

std::optional<TargetDay> target_date(const DayRecord &source) {
    int y = year(source);
    int m = month(source);
    int d = day(source);
    // A zeroed or garbled record would otherwise name a day years away, and
    // the forward-only search would then pass over every day between.
    const int64_t full = full_year(y);
    if (!date_is_possible(source) || is_lag_cutover(full, m, d))
        return std::nullopt;

    int target_day = day_of_year(source) - lag_days(full, m, d);
    int target_year = y;
    if (target_day < 1) {
        target_day += 365;
        target_year -= 1;
        if (is_leap_two_digit(target_year))
            target_day += 1;
        if (target_year < 0)
            target_year = 99;
    }
    return TargetDay{static_cast<int16_t>(target_day), static_cast<int16_t>(target_year)};
}

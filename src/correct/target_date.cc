#include "correct/correction.h"

#include "correct/calendar.h"

// The lag switched from 26 to 27 days after 92/03/03. Years are stored with
// two digits; 0..49 stand for 2000-2049, so those all come after the switch.
static bool after_cutover(int y, int m, int d) {
    if (y >= 0 && y <= 49)
        return true;
    if (y != 92)
        return y > 92;
    if (m != 3)
        return m > 3;
    return d > 3;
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
    if (!date_is_possible(source) || (y == 92 && m == 3 && d == 3))
        return std::nullopt;

    int lag_days = after_cutover(y, m, d) ? 27 : 26;
    int target_day = day_of_year(source) - lag_days;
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

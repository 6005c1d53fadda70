#include "check/check_dates.h"

#include "correct/correction.h"
#include "db/day_record.h"
#include "db/record_format.h"

#include <optional>

namespace checking {

namespace {

const int64_t kFirstDay = days_from_civil(kFirstWindowYear, 1, 1);

// The calendar's answers for each two-digit year, asked for several times
// a record: days from 1950-01-01 to its 1 January, its length, and the
// length of each month and the day number before its first day.
struct YearTable {
    long first[100];
    int length[100];
    int month_days[100][13];
    int before_month[100][13];
    YearTable() {
        for (int yy = 0; yy < 100; ++yy) {
            const int64_t y = full_year(yy);
            first[yy] = static_cast<long>(days_from_civil(y, 1, 1) - kFirstDay);
            length[yy] = is_leap_year(y) ? 366 : 365;
            for (int m = 1; m <= 12; ++m) {
                month_days[yy][m] = days_in_month(y, m);
                before_month[yy][m] = ordinal_day(y, m, 1) - 1;
            }
        }
    }
};
const YearTable kYears;

// A record that holds only the date given, as stored, for the pass's own
// rules to look at.
DayRecord record_dated(int yy, int mm, int dd, int doy) {
    DayRecord r = {};
    put_i16(r, record_format::kDayOfYear, static_cast<int16_t>(doy));
    put_i16(r, record_format::kMonth, static_cast<int16_t>(mm));
    put_i16(r, record_format::kDay, static_cast<int16_t>(dd));
    put_i16(r, record_format::kYear, static_cast<int16_t>(yy));
    return r;
}

} // namespace

long carrier_of(long serial) {
    CivilDate own = civil_of_serial(serial);
    TargetDay wanted{static_cast<int16_t>(ordinal_day(own.year, own.month, own.day)),
                     static_cast<int16_t>(two_digit_year(own.year))};
    for (long lag : {long{kShortLagDays}, long{kLongestLagDays}}) {
        CivilDate c = civil_of_serial(serial + lag);
        std::optional<TargetDay> t = target_date(record_dated(
            two_digit_year(c.year), c.month, c.day, ordinal_day(c.year, c.month, c.day)));
        if (t && t->day_of_year == wanted.day_of_year && t->year == wanted.year)
            return serial + lag;
    }
    return -1;
}

long serial_day(int yy, int doy) {
    if (yy < 0 || yy > 99 || doy < 1 || doy > kYears.length[yy])
        return -1;
    return kYears.first[yy] + doy - 1;
}

CivilDate civil_of_serial(int64_t serial) {
    return civil_from_days(kFirstDay + serial);
}

DateFaults date_faults(const Stamp &d) {
    DateFaults f;
    f.year = d.year < 0 || d.year > 99;
    f.month = d.month < 1 || d.month > 12;
    // Without a year, February may have 29 days, as in 2000 (year 0).
    const int yy = f.year ? 0 : d.year;
    if (!f.month)
        f.last_day = kYears.month_days[yy][d.month];
    f.day = d.day < 1 || d.day > f.last_day;
    if (!f.year)
        f.last_number = kYears.length[yy];
    f.day_number = d.day_of_year < 1 || d.day_of_year > f.last_number;
    if (!f.any()) {
        f.own_number = kYears.before_month[yy][d.month] + d.day;
        f.disagrees = f.own_number != d.day_of_year;
    }
    return f;
}

DateBytes date_bytes(const DayRecord &r) {
    const size_t n = record_format::kYear + 2;
    unsigned char all_zero = 0, all_one = 0xff;
    for (size_t i = 0; i < n; ++i) {
        all_zero |= r.bytes[i];
        all_one &= r.bytes[i];
    }
    return all_zero == 0 ? DateBytes::zeros : all_one == 0xff ? DateBytes::ones : DateBytes::date;
}

bool pass_takes_date(const Stamp &d) {
    return date_is_possible(record_dated(d.year, d.month, d.day, d.day_of_year));
}

} // namespace checking

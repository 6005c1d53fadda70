// quellar-db check's dates: stored two-digit years read as the pass reads
// them, the one test of a stored date, and the day that carries a day's
// corrected values.
#pragma once

#include "correct/calendar.h"
#include "db/day_record.h"

#include <cstdint>

namespace checking {

// The days that two-digit years can name: 1950-01-01 to 2049-12-31.
constexpr long kDays = kWindowDays;

// A record's number and its stored date, which begin every finding line.
struct Stamp {
    uint64_t record;
    int year, month, day, day_of_year;
};

// Days from 1950-01-01 to day `doy` of `yy`, or -1 when that is no day of
// the century. This is the day a search for (doy, yy) meets.
long serial_day(int yy, int doy);
// The date of a day counted from 1950-01-01.
CivilDate civil_of_serial(int64_t serial);

// The one test of a stored date: each way in which it is no real day of the
// century with its own day number, with the bounds it was held to.
struct DateFaults {
    bool year = false;       // not 0-99
    bool month = false;      // not 1-12
    bool day = false;        // not 1-last_day
    bool day_number = false; // not 1-last_number
    bool disagrees = false;  // all in range, but the date's own day number is own_number
    int last_day = 31, last_number = 366, own_number = 0;
    bool any() const { return year || month || day || day_number || disagrees; }
};
DateFaults date_faults(const Stamp &d);

// A sound date: a real day of the century with its own day number.
inline bool date_is_sound(const Stamp &d) {
    return !date_faults(d).any();
}

// What a record's 8 date bytes are: a date, sound or not, or none at all,
// every byte 0x00 or every byte 0xFF, as damage such as a zeroed stretch
// or an erased one leaves.
enum class DateBytes { date, zeros, ones };
DateBytes date_bytes(const DayRecord &r);

// Whether the pass takes the stored date as a source's (date_is_possible).
bool pass_takes_date(const Stamp &d);

// The day whose record carries the corrected values of day `serial`, found
// with the pass's own rule: the record of the day 26 days on, or 27, whose
// target_date names it. -1 when no day names it.
long carrier_of(long serial);

} // namespace checking

/*
 * Writes dates digit by digit when each field fits its width, and through snprintf otherwise; both
 * string forms share that one writer.
 */
#include "dates.h"

#include "correct/calendar.h"

#include <cinttypes>
#include <cstdio>

namespace {

// `value`, 0 <= value < 10^width, in `width` digits.
void put_fixed(char *dst, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        dst[i] = static_cast<char>('0' + value % 10);
}

} // namespace

size_t put_iso_date(char *dst, int64_t year, int month, int day) {
    // put_fixed keeps only the low digits, so year 12345 would come out as "2345" without this
    // test.
    if (year < 0 || year > 9999 || month < 0 || month > 99 || day < 0 || day > 99)
        return static_cast<size_t>(
            snprintf(dst, kIsoDateRoom, "%04" PRId64 "-%02d-%02d", year, month, day));
    put_fixed(dst, year, 4);
    dst[4] = '-';
    put_fixed(dst + 5, month, 2);
    dst[7] = '-';
    put_fixed(dst + 8, day, 2);
    // No terminating null is written here, so callers must go by the returned length.
    return 10;
}

std::string iso_date(int64_t year, int month, int day) {
    char text[kIsoDateRoom];
    return std::string(text, put_iso_date(text, year, month, day));
}

std::string iso_date(int64_t days) {
    CivilDate c = civil_from_days(days);
    return iso_date(c.year, c.month, c.day);
}

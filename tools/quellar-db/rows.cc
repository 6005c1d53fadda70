/*
 * Formats CSV fields straight into the caller's buffer, with no terminating null.
 */
#include "rows.h"

#include "app/console_text.h"
#include "db/record_format.h"

#include <charconv>

char *put_number(char *p, long long v) {
    // The longest value, -9223372036854775808, takes exactly 20 characters.
    return std::to_chars(p, p + 20, v).ptr;
}

char *put_record_start(char *p, off_t offset, const DayRecord &r) {
    p = put_number(p, offset / static_cast<off_t>(record_format::kRecordSize));
    *p++ = ',';
    p += put_stored_date(p, year(r), month(r), day(r));
    *p++ = ',';
    return put_number(p, day_of_year(r));
}

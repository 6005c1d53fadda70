// The beginning of a CSV row that names a record, shared by every command
// that prints one (preview, carry, compare). Rows are formatted by hand, as
// a command prints one per record it acts on: a printf call per number
// would cost more than the walk that finds the records. Each put_* writes
// at `p` and returns the end.
#pragma once

#include "db/day_record.h"

#include <sys/types.h>

// `v` in decimal; `p` has room for the 20 characters of any long long.
char *put_number(char *p, long long v);

// "RECORD,YY/MM/DD,DAY_OF_YEAR": the record's number in the file (from 0),
// its stored date (put_stored_date) and its day of the year.
char *put_record_start(char *p, off_t offset, const DayRecord &r);

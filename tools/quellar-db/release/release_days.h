// The days of a release of the daily indices, as carry and compare see
// them: one or more INPUTs already read and merged (release_input.h), each
// day with its indices and whether they are definitive; and what the two
// commands share around them: the opening of FILE against the release,
// the days that records name, and the rows they print.
#pragma once

#include "app/process.h"
#include "correct/correction.h"
#include "db/day_record.h"
#include "db/record_io.h"
#include "db/sys.h"
#include "indices/daily_indices.h"
#include "rows.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// One day of the release: its day, counted from 1970-01-01, its indices,
// and whether they are definitive (else preliminary).
struct ReleaseDay {
    int64_t days;
    Indices v;
    bool definitive;
};

struct ReleaseDays {
    std::vector<ReleaseDay> days;  // in date order, one a day, all of 1950-2049
    std::vector<FileInfo> sources; // who the INPUTs were, for FILE to be none of them
    // The day `days`, or null when the release does not hold it.
    const ReleaseDay *find(int64_t days) const;
};

// The day a record's own date names, in days from 1970-01-01, its two-digit
// year read by full_year; false when the date is not possible or names no
// real day.
bool day_of_record(const DayRecord &r, int64_t &days);
// The day a target names (its day number in its year, read by full_year);
// false when it names no day of 1950-2049.
bool day_of_target(const TargetDay &t, int64_t &days);

// The 27-day fields' bytes, 280..299 as stored, for the indices `v`, the
// two carried bytes between them taken from `record`.
void carried_fields(const DayRecord &record, const Indices &v,
                    unsigned char (&fields)[record_format::kCarriedLength]);
// The 27-day values of `r`, and its own nine indices, as Indices.
Indices values_27day(const DayRecord &r);
Indices own_indices(const DayRecord &r);

// Whether FILE, asked what it is without being opened, is one of the
// standard streams, which is then said (report_own_output): so that no
// message about the INPUTs, read before FILE is opened, lands in it.
bool is_own_output(SysCalls &calls, const StandardStreams &streams, const char *path, FILE *out,
                   FILE *err);

// Opens FILE read-only for a command of `name` acting on `release`, and
// refuses it, after saying why on `err` (or on `out`, when `err` is FILE),
// when it is one of the standard streams, opens to no regular file, is one
// of the release's INPUTs, or is a file that check calls "not a daily
// database" (check's own decision, made on the records it decides by).
// Returns whether `f` holds an open handle, which the caller closes.
bool open_against_release(SysCalls &calls, const StandardStreams &streams,
                          const ReleaseDays &release, const char *path, FILE *out, FILE *err,
                          OpenedDayFile &f);

// The rows of carry and compare, formatted by hand as rows.h says: a row
// begins with put_record_start; each put_* writes at `p` and returns the
// end; a row has room for any of them.
constexpr size_t kRowRoom = 512;
// ",YYYY-MM-DD".
char *put_full_date(char *p, int64_t days);
// The eight Kp and the Ap, each after a comma.
char *put_values(char *p, const Indices &v);
// The header's names of the nine values, each after a comma and `prefix`.
void put_value_names(FILE *out, const char *prefix, const char *kp, const char *ap);

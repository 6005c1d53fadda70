// quellar-db carry: a newer release's definitive values brought into a
// database's 27-day fields, so that the next quellar puts them in place.
#pragma once

#include "app/process.h"
#include "db/sys.h"
#include "db_exit.h"
#include "release/release_days.h"

#include <cstdio>
#include <vector>

// Reads the INPUTs at `inputs` (release_input.h), then carries them into
// the database at `path` (carry_release). Returns kDbExitOk, or
// kDbExitFailure after saying why on `err`.
int carry_database(SysCalls &calls, const std::vector<const char *> &inputs, const char *path,
                   FILE *out, FILE *err, const StandardStreams &streams = {});

// A pass over the database at `path` like quellar's, by its code (its
// opens, same-file checks and refusal of a standard stream, its walk, fsync
// and closes), once open_against_release accepts the file. For each record
// whose target day by the pass's own rule is definitive in `release`, and
// whose 27-day values are not that day's, it writes them: bytes 280..299 in
// one request (write_day_carrier), nothing else. Each written carrier is
// a CSV row on `out`, flushed before its write, since it is the only
// record of the values replaced: the record, its date and day of year,
// the target's full date, the 27-day values before and after. Once `out`
// fails no further carrier is written. The count, and every failure, go
// to `err`; a failed write names the record as perhaps partly written.
// Returns kDbExitOk, or kDbExitFailure when anything failed, a failed
// fsync or close included (the disk may not hold what was written); a
// failed `out` is its caller's to report.
int carry_release(SysCalls &calls, const ReleaseDays &release, const char *path, FILE *out,
                  FILE *err, const StandardStreams &streams = {});

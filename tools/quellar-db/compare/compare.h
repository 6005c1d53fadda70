// quellar-db compare: a database's own indices against a release's, and
// what keeps each definitive day that differs from being right.
#pragma once

#include "app/process.h"
#include "db/sys.h"
#include "db_exit.h"
#include "release/release_days.h"

#include <cstdio>
#include <vector>

// Reads the INPUTs at `inputs` (release_input.h), then compares the
// database at `path` with them (compare_release).
int compare_database(SysCalls &calls, const std::vector<const char *> &inputs, const char *path,
                     FILE *out, FILE *err, const StandardStreams &streams = {});

// Reads the database at `path` without writing it, once
// open_against_release accepts it, walking it as the pass does with the
// pass's own searches. For each record of a day the release holds, its own
// nine indices against the release's: on `out`, CSV in preview's shape, a
// header, then a row for each record that differs (record, date, day of
// year, the full date, the release's status, the database's indices and
// the release's). On `err` one summary line: records compared, equal, and
// differing (preliminary and definitive apart); records of days the
// release does not hold; and the definitive ones that differ by what keeps
// them from being right: their carrier, met by the pass's search, already
// holds the release's values (the next quellar corrects them) or other
// values (carry writes them), the skip rule keeps them off, no record of
// the file names them yet (they await a carrier), or the search meets
// them from no carrier (check says why). Returns kDbExitOk when every
// definitive day that differs awaits a carrier or is kept off by the skip
// rule, else kDbExitFailure, as when a read fails; a failed `out` is its
// caller's to report.
int compare_release(SysCalls &calls, const ReleaseDays &release, const char *path, FILE *out,
                    FILE *err, const StandardStreams &streams = {});

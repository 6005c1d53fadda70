// quellar-db preview: what a run of quellar would change in a database,
// found by running the pass itself over the file with its writes kept in
// memory.
#pragma once

#include "app/process.h"
#include "db/sys.h"
#include "db_exit.h"

#include <cstdio>

// Runs the whole pass of quellar over the database at `path` through
// `calls`, without writing it, then prints on `out` a CSV header and one
// line for each record whose indices the run would leave changed (its
// number, stored date, day of the year, the nine indices before and after),
// in file order: nothing but CSV. The run's warnings and errors go to `err`
// as "quellar-db: <path>: <reason>", and after them the number of changes
// the run would report, "quellar would make N changes", unless `out` could
// not be written. Returns kDbExitOk, or kDbExitFailure when the run failed
// or `out` could not be written; on a failed run nothing is printed on
// `out`. A failed `out` is its caller's to report. A file that is one of
// `streams` is read no further (report_own_output says so), and the run
// counts as failed.
int preview_database(SysCalls &calls, const char *path, FILE *out, FILE *err,
                     const StandardStreams &streams = {});

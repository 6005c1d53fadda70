// quellar-db preview: what a run of quellar would change in a database,
// found by running the pass itself over the file with its writes kept in
// memory.
#pragma once

#include <cstdio>

// Runs the whole pass of quellar over the database at `path` (any name)
// without writing it, then prints on `out` a CSV header, one line for each
// record whose indices the run would leave changed (its number, stored
// date, day of the year, the nine indices before and after), in file order,
// and a last line with the number of changes the run would report. The
// run's warnings and errors go to `err` as "quellar-db: <path>: <reason>".
// Returns 0, or 1 when the run failed or `out` could not be written; on a
// failed run nothing is printed on `out`. Unsets BCAST in this process: the
// pass is pointed at `path` by the system-call table, not by BCAST.
int preview_database(const char *path, FILE *out, FILE *err);

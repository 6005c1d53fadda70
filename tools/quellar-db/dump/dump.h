// quellar-db dump: a database as CSV, one line per record, so that it can
// be compared before and after a run with ordinary tools.
#pragma once

#include "app/process.h"
#include "db/sys.h"
#include "db_exit.h"

#include <cstdio>

// Reads the database at `path`, opened read-only (open_to_read), and prints
// on `out` a CSV header and one line per whole record: its date as stored
// (YY/MM/DD), day of the year, the eight K values and A, then the 27-day A
// and eight K values. The header follows the first read, so that a file
// that cannot be read gets its error and no header. A read failure goes to
// `err` as "quellar-db: PATH: REASON", and so does a trailing piece that is
// no whole record, which is not shown (put_trailing_piece). Nothing more is read once `out`
// fails; a failed `out` is its caller's to report. Returns kDbExitOk, or
// kDbExitFailure when the file could not be opened or read.
int dump_database(SysCalls &calls, const char *path, FILE *out, FILE *err,
                  const StandardStreams &streams = {});

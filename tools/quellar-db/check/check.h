// quellar-db check: what a database holds that the pass would silently get
// wrong, found without writing the file.
#pragma once

#include "app/process.h"
#include "db/sys.h"
#include "db_exit.h"

#include <cstdio>

// Reads the database at `path`, opened read-only, front to back and through
// the pass's own searches (each block once for a file in order), and
// writes one line per finding and a summary line to `out`; an open or read
// failure goes to `err` as "quellar-db: PATH: REASON", and so does the one
// line for a file that is no daily database (more than half of its first
// 100 records that hold a date, or of all in a shorter file, have
// impossible dates) or none of whose records holds a date, which lists no
// records. A file that is one of `streams` is read no further
// (report_own_output says so). Returns kDbExitOk when nothing was found,
// else kDbExitFailure.
int check_database(SysCalls &calls, const char *path, FILE *out, FILE *err,
                   const StandardStreams &streams = {});

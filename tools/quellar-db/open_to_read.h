// How quellar-db's commands that only read a database open it.
#pragma once

#include "app/process.h"
#include "db/record_io.h"
#include "db/sys.h"

#include <cstdio>

// Opens the database at `path` for a program that only reads it. Refused,
// with report_own_output's line (on `out` or `err`) or report_unopened's
// (on `err`, no call named), when it is one of the standard `streams`,
// whether it opens or not, or when it gives no handle. Returns whether `f`
// holds an open handle, which the caller closes.
bool open_to_read(SysCalls &calls, const StandardStreams &streams, const char *program,
                  const char *path, FILE *out, FILE *err, OpenedDayFile &f);

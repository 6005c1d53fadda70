// The INPUTs of carry and compare read into the days of one release, by
// build's reader of daily indices (daily_indices.h), one INPUT at a time:
// a day given by more than one is merged by its status.
#pragma once

#include "app/process.h"
#include "db/sys.h"
#include "release_days.h"

#include <cstdio>
#include <vector>

// Reads every INPUT in `paths`, in order, into `release`, and the identity
// of each file through `calls` (none for a file that cannot be asked).
// Rows dated outside 1950-2049 are read for their form and order and then
// left out; one line on `err` says how many. A day given by more than one
// INPUT: a definitive value beats a preliminary one, in either order; of
// two preliminary ones the later INPUT's is kept; two definitive ones that
// differ are refused, naming both INPUTs. Returns false after
// "quellar-db: PATH: reason" on `err` when an INPUT cannot be read, holds a
// bad line, or no INPUT holds a day of 1950-2049.
bool read_release(SysCalls &calls, const std::vector<const char *> &paths, ReleaseDays &release,
                  FILE *err);

// What carry and compare do with the release at FILE `path`.
using ReleaseCommand = int (*)(SysCalls &calls, const ReleaseDays &release, const char *path,
                               FILE *out, FILE *err, const StandardStreams &streams);

// A command of INPUT... FILE: refuses a FILE that is one of the standard
// streams before anything is read (is_own_output), reads the INPUTs and
// runs `command` on them. Returns its status, or kDbExitFailure.
int run_on_release(SysCalls &calls, const std::vector<const char *> &inputs, const char *path,
                   FILE *out, FILE *err, const StandardStreams &streams, ReleaseCommand command);

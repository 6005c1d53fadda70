// The INPUTs of carry and compare read into the days of one release, by
// build's reading and merging of daily indices (daily_inputs.h).
#pragma once

#include "app/process.h"
#include "db/sys.h"
#include "release/release_days.h"

#include <cstdio>
#include <vector>

// Reads every INPUT in `paths`, in order, into `release`, merged as build
// merges them (daily_inputs.h), and the identity of each file through
// `calls` (none for a file that cannot be asked). Rows dated outside
// 1950-2049 are read for their form and order and then left out; one line
// on `err` says how many, and each day without all its indices is told as
// build tells it. Returns false after "quellar-db: PATH: reason" on `err`
// when an INPUT cannot be read, holds a bad line, two give a day differing
// definitive values, or no INPUT holds a day of 1950-2049.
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

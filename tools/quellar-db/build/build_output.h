// Where `quellar-db build` writes its database: the refusals of OUT, all
// decided before anything is written, and the new file made beside OUT
// through the seam, written, synced and put in place.
#pragma once

#include "app/process.h"
#include "db/day_record.h"
#include "db/sys.h"

#include <cstdio>
#include <functional>
#include <vector>

// What build may do at OUT: whether a file is there to be replaced, and the
// permission bits its replacement gets (negative: a plain creation's).
struct Target {
    bool exists = false;
    int mode = -1;
    FileInfo identity; // of the file there, when it exists
};

// Whether OUT may be written, decided before anything is. Refused, with
// "quellar-db: OUT: reason" on `err`, whatever `force` says, when an input
// or OUT is one of the standard `streams`, when OUT is one of the `inputs`
// (one file to the platform), when it is no regular file (a device, a FIFO
// or a directory is never replaced by a database), when it is absent and
// so is its directory, or that is no directory, when it is a symbolic link,
// dangling or not (neither the link nor a file elsewhere is replaced
// unasked), when its first line reads as a line of an input
// (reads_as_input), or when it cannot be asked what it is; and, without
// `force`, when it exists at all. A replaced file's permission bits are
// kept, but never its set-user-ID, set-group-ID or sticky bit: the new file
// is the builder's own.
bool may_write(SysCalls &calls, const StandardStreams &streams, const char *out_path,
               const std::vector<const char *> &inputs, bool force, Target &target, FILE *err);

// Writes the records that `next` gives, in order until it returns false, to
// a new file beside `out_path`, syncs it, puts it in place as `target`
// says and forces its directory entry to the disk. Returns kDbExitOk, or
// kDbExitFailure after "quellar-db: PATH: reason" on `err`; OUT is then as
// it was and no new file is left. The one exception is a directory that
// could not be synced: the new file is at OUT then, but may not survive a
// crash, and the reason is "in place, but may not be on the disk: ...".
int write_database(SysCalls &calls, const char *out_path, const Target &target,
                   const std::function<bool(DayRecord &r)> &next, FILE *err);

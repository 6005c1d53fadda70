// Run control: the data-file path, the walk over every record with its
// progress display, and the whole run from banner to exit status.
#pragma once

#include "correct/correction.h"
#include "db/sys.h"

#include <cstddef>
#include <cstdio>

// Exit statuses of the run.
enum ExitStatus {
    kExitOk = 0,            // the pass ran to the end and every handle closed cleanly
    kExitFailure = 1,       // the file could not be opened or used, or a call failed mid-run
    kExitCloseFailed = 255, // a close, or the flush of rewritten records to disk, failed
};

constexpr size_t kPathBufferSize = 256; // up to 255 characters and a zero byte
constexpr const char kDataFileName[] = "datasets.dat";

// Takes the value of BCAST once, as it stands (unset or empty: the current
// directory). A value longer than 255 characters is not kept; make_data_path
// then yields no path.
void load_data_dir();

// The path under which `name` is opened: `name` itself when it holds "/" or
// "\", or when no directory was given; else the directory, the platform's
// separator and `name`. Returns null when the path would not fit in 255
// characters; a cut path could name another file. The result lives in one
// buffer that the next call overwrites.
const char *make_data_path(const char *name);

// The longest BCAST value whose path for datasets.dat still fits.
constexpr size_t kMaxDataDirLength = kPathBufferSize - 1 - 1 - (sizeof kDataFileName - 1);

// The per-record step of the walk: called once per whole record read, with
// the record and the progress value just shown.
using RecordStep = StepResult (*)(void *context, const DayRecord &record, long percent);

struct WalkResult {
    long changes = 0;           // records the step reported rewritten
    ssize_t trailing_bytes = 0; // size of a final piece shorter than a record, not handed on
    IoFailure failure;          // set when the walk stopped on a failed call
};

// Walks `reader` (open, at offset 0) record by record, drawing the progress
// display on `out` and calling `step` after each update. Stops at the end of
// the file, before a trailing piece, or at the first failed call, its own or
// the step's (the step's failure is taken from `*step_failure`).
WalkResult walk_source_records(DayHandle &reader, off_t file_length, RecordStep step, void *context,
                               const IoFailure *step_failure, FILE *out);

// The progress value for an offset: offset * 100 / file_length, exact for
// any length; 0 for an empty file.
long progress_percent(off_t offset, off_t file_length);

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null on each one
// that is closed: otherwise the data file could be opened as one of them,
// and console text would be written into it. Call before anything is
// opened. Returns false, touching nothing else, when that fails; a message
// goes to standard error only if it was open.
bool open_standard_descriptors();

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe on standard output or
// a file-size limit shows as a failed write, reported like any other,
// instead of killing the pass between a write and its fsync.
void ignore_write_signals();

// Makes `out` unbuffered when it is a terminal, so that every progress
// update shows at once though it ends in no newline, and fully buffered in
// a 64 KiB buffer otherwise (one buffer: call it for one stream at a time).
// Call before the first write.
void set_output_buffering(FILE *out);

// How the run reads the file: through the shared block cache, or one
// request per record, as the pass was first written (the reference that
// the cached pass must match).
enum class Reads { cached, record_at_a_time };

// The whole run: banner, open, walk with the correction step, report, close.
// Returns the exit status.
int run_quellar(FILE *out, FILE *err, Reads reads = Reads::cached);

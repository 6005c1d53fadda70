// Run control: the data-file path, the walk over every record with its
// progress display, and the whole run from banner to exit status.
#pragma once

#include "correct/correction.h"

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

// Exit statuses of the run.
enum ExitStatus {
    kExitOk = 0,            // the pass ran to the end and every handle closed cleanly
    kExitFailure = 1,       // the file could not be opened or used, or a call failed mid-run
    kExitCloseFailed = 255, // a close, or the flush of rewritten records to disk, failed
};

constexpr size_t kPathBufferSize = 256; // up to 255 characters and a zero byte
constexpr const char kDataFileName[] = "datasets.dat";

// The value of BCAST as it stands, or "" when it is unset.
const char *load_data_dir();

// The path under which `name` is opened, given the BCAST value `data_dir`:
// `name` itself when it holds "/" or "\", or when `data_dir` is empty;
// else `data_dir`, "/" and `name`, built in `buffer`. Returns null when the
// path would not fit in 255 characters, since a cut path could name another
// file. Pure: the result depends on the arguments alone.
const char *make_data_path(const char *data_dir, const char *name, char (&buffer)[kPathBufferSize]);

// The longest BCAST value whose path for datasets.dat still fits.
constexpr size_t kMaxDataDirLength = kPathBufferSize - 1 - 1 - (sizeof kDataFileName - 1);

// The per-record step of the walk: called once per whole record read.
using RecordStep = StepResult (*)(void *context, const DayRecord &record);

struct WalkResult {
    long changes = 0;           // records the step reported rewritten
    ssize_t trailing_bytes = 0; // size of a final piece shorter than a record, not handed on
    long undated = 0;           // source records whose own date is not possible
    off_t first_undated = 0;    // the offset of the first of them
    IoFailure failure;          // set when the walk stopped on a failed call
};

// Walks `reader` from offset 0 record by record, drawing the progress
// display on `out` and calling `step` after each update; for each record the
// step rewrote it shows the change line and a fresh progress text. Stops at
// the end of the file, before a trailing piece, or at the first failed call,
// its own or the step's (the step's failure is taken from `*step_failure`).
WalkResult walk_source_records(DayHandle &reader, off_t file_length, RecordStep step, void *context,
                               const IoFailure *step_failure, FILE *out);

// The progress value for an offset: offset * 100 / file_length, exact for
// every file length up to 92 PB and any offset; 0 for an empty file.
long progress_percent(off_t offset, off_t file_length);

// The console texts of the pass. write_progress_update erases the last
// progress field with seven backspaces and writes the next: `percent` in
// three columns, a percent sign and three dots. write_change_line writes
// " Modifying Planetary A/K-Indices for YY/MM/DD...\n" and a fresh progress
// text ending in such a field.
void write_progress_update(FILE *out, long percent);
// Puts `value` (0..999) right-aligned in three characters at `dst`.
void put_progress_field(char *dst, long value);
// The change line and fresh progress text that write_change_line writes,
// into `dst`, which has room for kChangeLineLength characters: returns its
// length, or 0 for a date or value outside the two-digit and 0..999 forms
// (write_change_line then formats it).
constexpr size_t kChangeLineLength = 75;
size_t format_change_line(char *dst, int year, int month, int day, long percent);
void write_change_line(FILE *out, int year, int month, int day, long percent);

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

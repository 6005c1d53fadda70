// Run control: the data-file path, the walk over every record with its
// progress display, the pass as a function of its inputs, and the whole run
// from banner to exit status with all of its console text.
#pragma once

#include "correct/correction.h"
#include "db/block_cache.h"
#include "db/sys.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Exit statuses of the run.
enum ExitStatus {
    kExitOk = 0,      // the pass ran to the end and every handle closed cleanly
    kExitFailure = 1, // the file could not be opened or used, or a call failed mid-run
    // Forcing the rewritten records to the disk (fsync), or a close, failed:
    // the disk may not hold what the run reports.
    kExitSyncOrCloseFailed = 255,
};

constexpr size_t kPathBufferSize = 256; // up to 255 characters and a zero byte
constexpr const char kDataFileName[] = "datasets.dat";

// The value of BCAST as it stands, or "" when it is unset.
const char *load_data_dir();

// The path under which `name` is opened, given the BCAST value `data_dir`:
// `name` itself when it holds "/" or "\", or when `data_dir` is empty;
// else `data_dir`, kDirectorySeparator and `name`, built in `buffer`.
// Returns null when the path would not fit in 255 characters, since a cut
// path could name another file. Pure: the result depends on the arguments
// alone.
const char *make_data_path(const char *data_dir, const char *name, char (&buffer)[kPathBufferSize]);

// The separator that make_data_path inserts: the backslash on Windows,
// whose paths the database's users write with it, the slash elsewhere.
extern const char kDirectorySeparator;

// The longest BCAST value whose path for datasets.dat still fits.
constexpr size_t kMaxDataDirLength = kPathBufferSize - 1 - 1 - (sizeof kDataFileName - 1);

// The per-record step: what the pass does with each whole record it walks,
// given the correction's state (whose writer is the pass's second handle).
using RecordStep = StepResult (*)(CorrectionPass &pass, const DayRecord &source);

// What the walk did.
struct WalkResult {
    int64_t changes = 0;        // records the step reported rewritten
    ssize_t trailing_bytes = 0; // size of a final piece shorter than a record, not handed on
    int64_t undated = 0;        // source records whose own date is not possible
    off_t first_undated = 0;    // the offset of the first of them
    IoFailure failure;          // set when the walk stopped on a failed call
};

// Where the walk's progress display and change lines go. A console that
// is a terminal gets each text at once, so that every update shows;
// otherwise texts are gathered and written a few KiB at a time. Null
// `out`: the text goes nowhere.
struct Console {
    FILE *out = nullptr;
    bool terminal = false;
};

// Walks `reader` from offset 0 record by record, drawing the progress
// display on `console` and calling `step` after each update; for each record
// the step rewrote it shows the change line and a fresh progress text. Stops
// at the end of the file, before a trailing piece, or at the first failed
// call, its own or the step's (the step's is taken from pass.failure).
WalkResult walk_source_records(DayHandle &reader, off_t file_length, CorrectionPass &pass,
                               RecordStep step, Console console);

// The progress value for an offset: offset * 100 / file_length, exact for
// every file length up to 92 PB and any offset; 0 for an empty file.
int64_t progress_percent(off_t offset, off_t file_length);

// The console texts of the pass, each formatted into `dst`, which has room
// for kConsoleTextRoom characters; each returns its length. A progress
// field is the value right-aligned in three columns (more if it needs
// them), a percent sign and three dots.
constexpr size_t kConsoleTextRoom = 128;
// "Percent Complete :" and a progress field: the walk's first text.
size_t format_progress_start(char *dst, int64_t percent);
// Seven backspaces, erasing the last progress field, and the next one.
size_t format_progress_update(char *dst, int64_t percent);
// " Modifying Planetary A/K-Indices for YY/MM/DD...\n" (each number as
// printf's "%02d" writes it), then a fresh progress text.
size_t format_change_line(char *dst, int year, int month, int day, int64_t percent);

// Writes `count` bytes of console text to `out`, as fwrite does; the
// caller is the stream's only user meanwhile, so the platform may skip the
// stream's lock.
void write_console(FILE *out, const char *text, size_t count);

// Whether `out` is a terminal, to the walk and to the buffering alike.
bool is_terminal(FILE *out);

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null through
// `calls` on each one that is closed: otherwise the data file could be
// opened as one of them, and console text would be written into it. Call
// before anything is opened. Returns false, touching nothing else, when
// that fails; a message goes to standard error only if it was open.
bool open_standard_descriptors(SysCalls &calls);

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe on standard output or
// a file-size limit shows as a failed write, reported like any other,
// instead of killing the pass between a write and its fsync.
void ignore_write_signals();

// Makes `out` unbuffered when it is a terminal, so that every progress
// update shows at once though it ends in no newline, and fully buffered in
// a 64 KiB buffer otherwise (one buffer: call it for one stream at a time).
// Call before the first write.
void set_output_buffering(FILE *out);

// Who standard output and standard error are, asked through the seam
// (fstat of descriptors 1 and 2) before the program writes anything, so that
// a file that is also one of them is never taken as the file to read or
// write: its own text would land in it. A stream that cannot be asked
// matches no file, as a pipe or a terminal does.
struct StandardStreams {
    FileInfo out;
    FileInfo err;
};
StandardStreams identify_standard_streams(SysCalls &calls);

// Which of the standard streams are the file `file`.
struct OwnOutput {
    bool out = false;
    bool err = false;
    bool any() const { return out || err; }
};
OwnOutput own_output(const StandardStreams &streams, const FileInfo &file);

// Says that `path` is one of the program's own streams, on the stream that
// is not: "PROGRAM: PATH: is also standard output" on `err`, or "... is
// also standard error" on `out`; nothing when it is both.
void report_own_output(const OwnOutput &own, const char *program, const char *path, FILE *out,
                       FILE *err);

// What one pass is given: the file, the calls it is reached through, the
// cache both handles share (null: one request per record, as the pass was
// first written, the reference that the cached pass must match; else reset
// for this file), the step for each record, and where the walk's console
// text goes; who the standard streams are, which the file must not be;
// and what to call, with `opened_context`, once both handles are open and
// before the walk's first text (null: nothing).
struct PassInputs {
    const char *path = nullptr;
    SysCalls *calls = nullptr;
    BlockCache *cache = nullptr;
    RecordStep step = process_source_record;
    Console console;
    StandardStreams streams;
    void (*opened)(void *context) = nullptr;
    void *opened_context = nullptr;
};

// What one pass did, for whoever shows it.
struct PassReport {
    enum Outcome {
        walked,            // both handles opened; see walk for how the walk ended
        read_open_failed,  // the open for reading failed (err)
        write_open_failed, // the open for writing failed (err)
        stat_failed,       // a handle could not be asked what it is (err)
        not_regular,       // the path names no regular file
        replaced,          // the two opens met two files
        own_output,        // the file is one of the standard streams (own); not written
    } outcome = walked;
    int err = 0;
    OwnOutput own;
    WalkResult walk;
    IoFailure sync_failure;     // forcing the rewrites to the disk failed
    IoFailure close_failure[2]; // closing the reader, the writer
    int status = kExitOk;       // the run's exit status so far
};

// The pass: opens `path` twice (read, then read and write) through the
// seam, walks it with the step, forces any rewrites to the disk and closes
// both handles. A file that the reader finds to be one of `in.streams` is
// opened no further. Writes no console text but the walk's.
PassReport run_pass(const PassInputs &in);

// Writes the report's messages about the file to `err`, each as
// "PROGRAM: PATH: ...": the failure that ended the pass, the warnings
// about undated records and a trailing piece, and failed closes. The open
// failures and the standard stream that is the file are left to the
// caller, whose texts differ.
void write_pass_messages(FILE *err, const char *program, const char *path, const PassReport &r);

// The whole run of quellar: banner, the pass over `in.path` (null when the
// BCAST directory was too long for the path), its closing result on
// `in.console` and its messages on `err`. Returns the exit status. When the
// file is one of `in.streams`, nothing but report_own_output's line is
// written, not even the banner.
int run_quellar(const PassInputs &in, FILE *err);

// Run control: the pass as a function of its inputs, its messages, and the
// whole run of quellar from banner to exit status. The pass's parts have
// headers of their own: the data path (data_path.h), the walk (walk.h), its
// console texts (console_text.h) and the process around it (process.h).
#pragma once

#include "app/process.h"
#include "app/walk.h"
#include "db/block_cache.h"
#include "db/record_io.h"
#include "db/sys.h"

#include <cstdio>

// The program's name, which begins each of its messages as "quellar: ".
constexpr const char kQuellarName[] = "quellar";

// Exit statuses of the run.
enum ExitStatus {
    kExitOk = 0,      // the pass ran to the end and every handle closed cleanly
    kExitFailure = 1, // the file could not be opened or used, or a call failed mid-run
    // Forcing the rewritten records to the disk (fsync), or a close, failed:
    // the disk may not hold what the run reports.
    kExitSyncOrCloseFailed = 255,
};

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
    RecordStep step = {correct_source_record, nullptr};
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
        standard_stream,   // the file is one of the standard streams (own); not written
    } outcome = walked;
    int err = 0;
    OwnOutput own;
    WalkResult walk;
    IoFailure sync_failure;     // forcing the rewrites to the disk failed
    IoFailure close_failure[2]; // closing the reader, the writer
    int status = kExitOk;       // the run's exit status so far
};

// The message for an open of a database at `path` that gave no handle
// (`outcome` is not `opened`), on `err` as "PROGRAM: PATH: REASON": the
// error's text for a failed open, "not a regular file", or for a failed
// fstat its error's text, after "fstat: " when `name_fstat` says so (as
// the pass's messages name each call that failed).
void report_unopened(FILE *err, const char *program, const char *path,
                     OpenedDayFile::Outcome outcome, int error, bool name_fstat);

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

// For a program other than quellar, whose texts for these are the plain
// "PROGRAM: PATH: REASON": reports a pass that walked nothing (the file is
// one of the streams, an open failed, or the pass ended before its walk)
// on `err`, or on `out` as report_own_output says, and returns true; false,
// saying nothing, when it walked.
bool report_pass_not_walked(const PassReport &r, const char *program, const char *path, FILE *out,
                            FILE *err);

// The whole run of quellar: banner, the pass over `in.path` (null when the
// BCAST directory was too long for the path), its closing result on
// `in.console` and its messages on `err`. Returns the exit status. When the
// file is one of `in.streams`, nothing but report_own_output's line is
// written, not even the banner.
int run_quellar(const PassInputs &in, FILE *err);

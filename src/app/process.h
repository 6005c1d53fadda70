// What the process needs around the run, on every platform: standard
// descriptors that cannot be mistaken for the data file, signals that cannot
// cut a pass in half, the console's buffering and writes, and which standard
// streams a file is. The platform's part is in one file per platform
// (process_posix.cc, process_windows.cc).
#pragma once

#include "db/sys.h"

#include <cstddef>
#include <cstdio>

// Writes `count` bytes of console text to `out`, as fwrite does.
void write_console(FILE *out, const char *text, size_t count);

// Whether `out` is a terminal, to the walk and to the buffering alike.
bool is_terminal(FILE *out);

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null (NUL on
// Windows) through `calls` on each one that is closed: otherwise a file the
// program opens could be one of them, and console text would be written
// into it. Call before anything is opened. Returns false, touching nothing
// else, when that fails; "PROGRAM: /dev/null: reason" goes to standard
// error only if it was open.
bool open_standard_descriptors(SysCalls &calls, const char *program);

// Ignores SIGPIPE and SIGXFSZ, so that a closed pipe on standard output or
// a file-size limit shows as a failed write, reported like any other,
// instead of killing the pass between a write and its fsync.
void ignore_write_signals();

// The size of the buffer that set_output_buffering gives a stream.
constexpr size_t kOutputBufferSize = 1 << 16;

// Makes `out` unbuffered when it is a terminal, so that every progress
// update shows at once though it ends in no newline, and fully buffered in
// `buffer` otherwise. The buffer is the stream's alone and must outlive it,
// to the exit of the process for a standard stream. Call before the first
// write.
void set_output_buffering(FILE *out, char (&buffer)[kOutputBufferSize]);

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
// also standard error" on `out`; nothing when it is both. Returns whether it
// is either, so that the caller then reads and writes nothing more.
bool report_own_output(const OwnOutput &own, const char *program, const char *path, FILE *out,
                       FILE *err);

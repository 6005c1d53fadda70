// The one seam between the program and the operating system's file calls.
//
// Every call that touches the data file goes through `sys_calls`, a table of
// plain function pointers. Production uses the POSIX table; a test or a fuzzer
// installs its own table to make any call fail, come back short or be
// interrupted, or to serve the file from memory.
//
// The sys_* wrappers are the only callers of the table. They retry calls
// interrupted by a signal (EINTR) and complete short transfers, so no caller
// above this layer ever sees either.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit");

struct SysCalls {
    int (*open)(const char *path, int flags);
    ssize_t (*pread)(int fd, void *buf, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void *buf, size_t count, off_t offset);
    int (*fstat)(int fd, struct stat *st);
    int (*fsync)(int fd);
    int (*close)(int fd);
};

// The table of the real system calls, and the table in use (initially it).
extern const SysCalls posix_sys_calls;
extern const SysCalls *sys_calls;

// Opens `path` with `flags` as given (the caller decides: the program never
// asks to create or truncate). Retries an interrupted open; -1 on failure.
int sys_open(const char *path, int flags);

// Reads up to `count` bytes at `offset`. Returns `count`, or fewer only when
// the file ends first (0 at its end), or -1 on failure with errno set.
ssize_t sys_pread_full(int fd, void *buf, size_t count, off_t offset);

// Writes all `count` bytes at `offset`. Returns `count`, or -1 on failure
// with errno set (a write that makes no progress counts as a failure, EIO).
ssize_t sys_pwrite_full(int fd, const void *buf, size_t count, off_t offset);

int sys_fstat(int fd, struct stat *st);
int sys_fsync(int fd);

// Closes `fd` exactly once. An interrupted close is not retried: the
// descriptor is already released, and a retry could close another file.
int sys_close(int fd);

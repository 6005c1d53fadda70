// The one seam between the program and the operating system's file calls.
//
// Every call that touches a database goes through a SysCalls object that
// the caller passes in, as a database library is handed its environment.
// The platform's own calls are platform_calls(); a test or a fuzzer passes
// an object of its own to make any call fail, come back short or be
// interrupted, or to serve the file from memory, and `quellar-db preview`
// passes one that keeps every write in memory.
//
// The sys_* wrappers are the only callers of the raw calls. They retry calls
// interrupted by a signal (EINTR) and complete short transfers, so no caller
// above this layer ever sees either.
#pragma once

// First, so that where the C library renames fstat by a macro (MinGW-w64
// does), every file that includes this one sees the member renamed alike.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit");

// How a database is opened. Neither mode creates or truncates the file,
// nor blocks on a FIFO or takes a terminal as the controlling one.
enum class Access { read, read_write };

// What the program needs to know of an open file: whether it is a regular
// file, its length, and its identity: the device and inode on POSIX, the
// volume serial number and file index on Windows.
struct FileInfo {
    bool regular = false;
    int64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Whether two handles are on one regular file: both are regular files and
// both numbers of their identity agree. A pipe, a terminal or a device is
// never the same file as a database, whatever numbers it was given.
bool same_file(const FileInfo &a, const FileInfo &b);

class SysCalls {
  public:
    // Each returns what the system call does: -1 on failure with errno set.
    virtual int open(const char *path, Access access) = 0;
    virtual ssize_t pread(int fd, void *buf, size_t count, off_t offset) = 0;
    virtual ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) = 0;
    virtual int fstat(int fd, FileInfo &info) = 0;
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;

  protected:
    // Never destroyed through this type, so the program needs no deleting
    // destructor (and so none of the C++ runtime library).
    ~SysCalls() = default;
};

// The platform's own calls; one object for the whole process.
SysCalls &platform_calls();

// Opens `path` with `access`. Retries an interrupted open; -1 on failure.
int sys_open(SysCalls &calls, const char *path, Access access);

// Reads up to `count` bytes at `offset`. Returns `count`, or fewer only when
// the file ends first (0 at its end), or -1 on failure with errno set.
ssize_t sys_pread_full(SysCalls &calls, int fd, void *buf, size_t count, off_t offset);

// Writes all `count` bytes at `offset`. Returns `count`, or -1 on failure
// with errno set (a write that makes no progress counts as a failure, EIO).
ssize_t sys_pwrite_full(SysCalls &calls, int fd, const void *buf, size_t count, off_t offset);

int sys_fstat(SysCalls &calls, int fd, FileInfo &info);
int sys_fsync(SysCalls &calls, int fd);

// Closes `fd` exactly once. An interrupted close is not retried: the
// descriptor is already released, and a retry could close another file.
int sys_close(SysCalls &calls, int fd);

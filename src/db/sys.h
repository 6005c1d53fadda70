// The one seam between the program and the operating system's file calls.
//
// Every call that touches a database goes through a SysCalls object that
// the caller passes in, as a database library is handed its environment:
// the pass's reads and rewrites, and the making of a new database by
// `quellar-db build` (create, write, sync, put in place, sync the
// directory).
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

#include <cerrno>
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

// What stands at a path, a symbolic link not followed.
struct PathInfo {
    // On Windows also a junction; no other reparse point (a file kept in
    // the cloud, a deduplicated one) is taken as a link.
    bool symlink = false;
    bool directory = false;
    // Permission bits; on Windows, which has none, 0444 for a read-only
    // file and 0666 for any other.
    unsigned mode = 0;
};

// A database written anew beside the file it replaces, so that a build that
// fails or is stopped leaves that file as it was and no new file behind.
// What each platform does:
//
//  - Linux: the file is made without a name in the directory (O_TMPFILE),
//    so that nothing is left however the process ends, even killed; it is
//    named only when put in place, complete and synced (to replace a file,
//    with a temporary name for the one step of the rename).
//  - Where the file system makes no unnamed files or /proc is missing (so
//    that a finished one could not be named), and on other POSIX systems:
//    a named temporary file, `.quellar-db-build-XXXXXX`, that a
//    terminating signal (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM,
//    PROF, XCPU) removes before the process ends by that signal; only a
//    KILL can leave it.
//  - Windows: a named temporary file of the same pattern, marked for
//    deletion until it is put in place, so that the system removes it
//    however the process ends, but for a kill between the clearing of the
//    mark and the move; a console event (Ctrl-C, Ctrl-Break, the console
//    closed, log-off, shut-down) removes it, or waits for the move under
//    way, and ends the process with STATUS_CONTROL_C_EXIT.
struct NewFile {
    static constexpr size_t kMaxPath = 4096;
    int fd = -1;
    char dir[kMaxPath] = {};  // the directory it is made in
    char temp[kMaxPath] = {}; // its temporary name; empty while it has none
    bool read_only = false;   // Windows: put in place read-only
    // Windows: called by put_in_place in the section that a console event
    // waits for, after the file's deletion mark is cleared and before the
    // move, so that a test can send an event there. Null in the programs.
    void (*while_moving)() = nullptr;
    // The seam it was made through, which put_in_place and discard take
    // each of their steps through, so that a wrapper sees every one.
    class SysCalls *steps = nullptr;
};

class SysCalls {
  public:
    // Each returns what the system call does: -1 on failure with errno set.
    virtual int open(const char *path, Access access) = 0;
    virtual ssize_t pread(int fd, void *buf, size_t count, off_t offset) = 0;
    virtual ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) = 0;
    virtual int fstat(int fd, FileInfo &info) = 0;
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    // The identity of the file at `path`, a symbolic link followed, asked
    // without opening it to read or write: that of a file the program may
    // not open, which may still be one of its standard streams. A seam with
    // no such call refuses (ENOTSUP), and the file is then taken as none.
    virtual int stat(const char *, FileInfo &) { return refused(); }

    // What a new database needs. A seam that serves only databases in
    // place (a preview, a fuzzer's memory) keeps these, which refuse with
    // ENOTSUP and discard nothing; a seam that wraps another derives from
    // ForwardingCalls instead, so that it refuses nothing unasked. (Defined
    // here, so that the class keeps no key function and its type
    // information is made where it is used.)
    //
    // Looks at `path` without following a symbolic link; ENOENT: nothing.
    virtual int lstat(const char *, PathInfo &) { return refused(); }
    // Creates `made` in `made.dir`, open for writing, with no name, with
    // the permission bits `mode` (a negative one: those a plain creation
    // gives). Returns its descriptor, also in `made.fd`; EOPNOTSUPP where
    // the platform or the file system makes no file without a name.
    virtual int create_unnamed(NewFile &, int /*mode*/) { return refused(); }
    // The same with a fresh temporary name in `made.temp`.
    virtual int create_named(NewFile &, int /*mode*/) { return refused(); }
    // Puts the complete and synced `made` at `path` in one step, over what
    // is there only when `replace` is true (EEXIST otherwise), and closes
    // it; on POSIX never over a symbolic link that its last look finds
    // there (ELOOP). On failure `made` is left as it was, for discard. On
    // success `made.temp` is empty, or holds a temporary name of the file
    // that could not be removed (errno says why): the file is in place, and
    // that name is a second one of it.
    virtual int put_in_place(NewFile &, const char * /*path*/, bool /*replace*/) {
        return refused();
    }
    // Forces the entries of the directory `dir` to the disk, so that a file
    // just put in place there survives a crash. POSIX: fsync of the
    // directory, 0 when it cannot be opened to be synced; Windows: 0, as the
    // move went through to the disk already.
    virtual int sync_directory(const char * /*dir*/) { return refused(); }
    // Closes `made` and removes it if it is not in place. Returns 0, or -1
    // with errno set when a name it had could not be removed and the file
    // is left there; the descriptor is closed either way.
    virtual int discard(NewFile &) { return 0; }

    // The steps of put_in_place and discard, each one system call, taken
    // through NewFile::steps, so that a test can fail each way of putting
    // a file in place. POSIX: linkat of an unnamed file's /proc name, and of
    // its descriptor (AT_EMPTY_PATH), link, rename and unlink of a path;
    // Windows takes only unlink_file (DeleteFile).
    virtual int link_by_proc(int /*fd*/, const char * /*path*/) { return refused(); }
    virtual int link_by_descriptor(int /*fd*/, const char * /*path*/) { return refused(); }
    virtual int hard_link(const char * /*from*/, const char * /*to*/) { return refused(); }
    virtual int rename_file(const char * /*from*/, const char * /*to*/) { return refused(); }
    virtual int unlink_file(const char * /*path*/) { return refused(); }

  protected:
    static int refused() {
        errno = ENOTSUP;
        return -1;
    }
    // Never destroyed through this type, so the program needs no deleting
    // destructor (and so none of the C++ runtime library).
    ~SysCalls() = default;
};

// A seam that passes every call on to `target`, as it is: the base of a
// wrapper that changes or counts some calls and must pass on all the
// others, none refused unasked.
class ForwardingCalls : public SysCalls {
  public:
    explicit ForwardingCalls(SysCalls &target) : target_(target) {}
    SysCalls &target() const { return target_; }

    int open(const char *path, Access access) override { return target_.open(path, access); }
    ssize_t pread(int fd, void *buf, size_t count, off_t offset) override {
        return target_.pread(fd, buf, count, offset);
    }
    ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) override {
        return target_.pwrite(fd, buf, count, offset);
    }
    int fstat(int fd, FileInfo &info) override { return target_.fstat(fd, info); }
    int fsync(int fd) override { return target_.fsync(fd); }
    int close(int fd) override { return target_.close(fd); }
    int stat(const char *path, FileInfo &info) override { return target_.stat(path, info); }
    int lstat(const char *path, PathInfo &info) override { return target_.lstat(path, info); }
    int create_unnamed(NewFile &made, int mode) override {
        return target_.create_unnamed(made, mode);
    }
    int create_named(NewFile &made, int mode) override { return target_.create_named(made, mode); }
    int put_in_place(NewFile &made, const char *path, bool replace) override {
        return target_.put_in_place(made, path, replace);
    }
    int sync_directory(const char *dir) override { return target_.sync_directory(dir); }
    int discard(NewFile &made) override { return target_.discard(made); }
    int link_by_proc(int fd, const char *path) override { return target_.link_by_proc(fd, path); }
    int link_by_descriptor(int fd, const char *path) override {
        return target_.link_by_descriptor(fd, path);
    }
    int hard_link(const char *from, const char *to) override { return target_.hard_link(from, to); }
    int rename_file(const char *from, const char *to) override {
        return target_.rename_file(from, to);
    }
    int unlink_file(const char *path) override { return target_.unlink_file(path); }

  protected:
    ~ForwardingCalls() = default;

  private:
    SysCalls &target_;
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
int sys_stat(SysCalls &calls, const char *path, FileInfo &info);
int sys_fsync(SysCalls &calls, int fd);

// Closes `fd` exactly once. An interrupted close is not retried: the
// descriptor is already released, and a retry could close another file.
int sys_close(SysCalls &calls, int fd);

int sys_lstat(SysCalls &calls, const char *path, PathInfo &info);

// Sets `dir` to the directory part of `path` ("." for none), as the
// platform splits a path; false when it does not fit.
bool directory_of(const char *path, char (&dir)[NewFile::kMaxPath]);

// Creates `made` beside `path` for writing: without a name where the
// platform and the file system can, else with a temporary one. Returns its
// descriptor, or -1 with errno set and nothing made.
int sys_create_beside(SysCalls &calls, const char *path, int mode, NewFile &made);

// calls.put_in_place, retried when interrupted.
int sys_put_in_place(SysCalls &calls, NewFile &made, const char *path, bool replace);

// calls.sync_directory, retried when interrupted.
int sys_sync_directory(SysCalls &calls, const char *dir);

// Closes a new file and removes it unless it is in place: 0, or -1 with
// errno set when its name could not be removed (an interrupted removal is
// made again).
int sys_discard(SysCalls &calls, NewFile &made);

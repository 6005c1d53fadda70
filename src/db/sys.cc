/*
 * Turns the raw calls of a SysCalls object into ones a caller makes once. Most wrappers repeat a
 * call while it fails with EINTR, and the two transfer loops also go on after a short count. Close
 * and discard are each asked once. The new-file wrappers share one NewFile, which
 * sys_create_beside prepares and sys_put_in_place or sys_discard finishes.
 */
#include "db/sys.h"

#include <cerrno>

int sys_open(SysCalls &calls, const char *path, Access access) {
    for (;;) {
        int fd = calls.open(path, access);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

ssize_t sys_pread_full(SysCalls &calls, int fd, void *buf, size_t count, off_t offset) {
    unsigned char *p = static_cast<unsigned char *>(buf);
    size_t done = 0;
    while (done < count) {
        // If 200 of 518 bytes have come, the next request asks for 318 at `offset` + 200. An
        // interrupted call leaves `done` alone, so the same rest is asked again.
        ssize_t n = calls.pread(fd, p + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

ssize_t sys_pwrite_full(SysCalls &calls, int fd, const void *buf, size_t count, off_t offset) {
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    size_t done = 0;
    while (done < count) {
        ssize_t n = calls.pwrite(fd, p + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero bytes written sets no errno, and trying again could loop for ever, so it is made an
        // error here.
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int sys_fstat(SysCalls &calls, int fd, FileInfo &info) {
    for (;;) {
        int r = calls.fstat(fd, info);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

int sys_fsync(SysCalls &calls, int fd) {
    for (;;) {
        int r = calls.fsync(fd);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

int sys_stat(SysCalls &calls, const char *path, FileInfo &info) {
    for (;;) {
        int r = calls.stat(path, info);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

int sys_close(SysCalls &calls, int fd) {
    // An interrupted close is reported as success; other errors reach the caller.
    int r = calls.close(fd);
    if (r < 0 && errno == EINTR)
        return 0;
    return r;
}

bool same_file(const FileInfo &a, const FileInfo &b) {
    // The `regular` tests also keep two default FileInfo values, whose numbers are all zero, from
    // matching; open_day_file leaves one when its stat fails.
    return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

int sys_lstat(SysCalls &calls, const char *path, PathInfo &info) {
    for (;;) {
        int r = calls.lstat(path, info);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

int sys_create_beside(SysCalls &calls, const char *path, int mode, NewFile &made) {
    if (!directory_of(path, made.dir)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Emptied so that a name left from an earlier use is not taken for this file's.
    made.temp[0] = '\0';
    made.steps = &calls;
    int fd;
    do
        fd = calls.create_unnamed(made, mode);
    while (fd < 0 && errno == EINTR);
    // Only EOPNOTSUPP leads on to a named file; another error, such as a full disk, is returned as
    // it is.
    if (fd >= 0 || errno != EOPNOTSUPP)
        return fd;
    do
        fd = calls.create_named(made, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int sys_put_in_place(SysCalls &calls, NewFile &made, const char *path, bool replace) {
    for (;;) {
        int r = calls.put_in_place(made, path, replace);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

int sys_sync_directory(SysCalls &calls, const char *dir) {
    for (;;) {
        int r = calls.sync_directory(dir);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

int sys_discard(SysCalls &calls, NewFile &made) {
    // No retry here: the Windows discard repeats an interrupted removal itself and then clears
    // `fd` and `temp`, so a second call would have nothing left to remove.
    return calls.discard(made);
}

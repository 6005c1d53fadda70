#include "db/sys.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

static int posix_open(const char *path, int flags) {
    return ::open(path, flags);
}

const SysCalls posix_sys_calls = {
    posix_open, ::pread, ::pwrite, ::fstat, ::fsync, ::close,
};

const SysCalls *sys_calls = &posix_sys_calls;

int sys_open(const char *path, int flags) {
    for (;;) {
        int fd = sys_calls->open(path, flags);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

ssize_t sys_pread_full(int fd, void *buf, size_t count, off_t offset) {
    unsigned char *p = static_cast<unsigned char *>(buf);
    size_t done = 0;
    while (done < count) {
        ssize_t n = sys_calls->pread(fd, p + done, count - done, offset + static_cast<off_t>(done));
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

ssize_t sys_pwrite_full(int fd, const void *buf, size_t count, off_t offset) {
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    size_t done = 0;
    while (done < count) {
        ssize_t n =
            sys_calls->pwrite(fd, p + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int sys_fstat(int fd, struct stat *st) {
    for (;;) {
        int r = sys_calls->fstat(fd, st);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

int sys_fsync(int fd) {
    for (;;) {
        int r = sys_calls->fsync(fd);
        if (r == 0 || errno != EINTR)
            return r;
    }
}

int sys_close(int fd) {
    int r = sys_calls->close(fd);
    if (r < 0 && errno == EINTR)
        return 0;
    return r;
}

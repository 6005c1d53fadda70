// The seam's calls on a POSIX system.
#include "db/sys.h"

#include "db/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void take_info(const struct stat &st, FileInfo &info) {
    info.regular = S_ISREG(st.st_mode);
    info.size = st.st_size;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
}

class PosixCalls final : public PlatformCalls {
  public:
    int open(const char *path, Access access) override {
        // Without blocking, so that a FIFO cannot hang the open; for a
        // regular file the flag changes nothing.
        int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        return ::open(path, flags | (access == Access::read ? O_RDONLY : O_RDWR));
    }
    ssize_t pread(int fd, void *buf, size_t count, off_t offset) override {
        return ::pread(fd, buf, count, offset);
    }
    ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) override {
        return ::pwrite(fd, buf, count, offset);
    }
    int fstat(int fd, FileInfo &info) override {
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return -1;
        take_info(st, info);
        return 0;
    }
    int stat(const char *path, FileInfo &info) override {
        struct stat st;
        if (::stat(path, &st) != 0)
            return -1;
        take_info(st, info);
        return 0;
    }
    int fsync(int fd) override { return ::fsync(fd); }
    int close(int fd) override { return ::close(fd); }
};

// Constant-initialized: no guard, no start-up code.
PosixCalls posix_calls;

} // namespace

SysCalls &platform_calls() {
    return posix_calls;
}

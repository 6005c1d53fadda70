// The seam's calls on Windows. A descriptor is the C library's, wrapped
// around the file's handle, so that the seam keeps one kind of descriptor on
// every platform; each transfer names its offset in the request itself,
// which leaves the handle's own file pointer out of the pass.
#include "db/sys.h"

#include "db/new_file.h"
#include "db/sys_windows.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>

int errno_for(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
        return EINVAL;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    default:
        return EIO;
    }
}

namespace {

int fail_with(DWORD error) {
    errno = errno_for(error);
    return -1;
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// ReadFile and WriteFile move at most a DWORD at a time; the seam's loops
// complete what a call leaves.
DWORD transfer_size(size_t count) {
    return count > (DWORD{1} << 30) ? DWORD{1} << 30 : static_cast<DWORD>(count);
}

OVERLAPPED at_offset(off_t offset) {
    OVERLAPPED where = {};
    uint64_t at = static_cast<uint64_t>(offset);
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    return where;
}

// What the seam asks of an open handle; see fstat.
int info_of(HANDLE h, FileInfo &info) {
    // A device such as NUL or CON, or a pipe, has no file index: it is
    // no regular file, and that is all the program asks of it.
    if (GetFileType(h) != FILE_TYPE_DISK) {
        info = FileInfo{};
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION about;
    if (!GetFileInformationByHandle(h, &about))
        return fail_with(GetLastError());
    info.regular = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    info.size = static_cast<int64_t>(uint64_t{about.nFileSizeHigh} << 32 | about.nFileSizeLow);
    // The C library's st_ino is 16 bits and always 0 here; the volume
    // and the 64-bit index are what tell two files apart.
    info.device = about.dwVolumeSerialNumber;
    info.inode = uint64_t{about.nFileIndexHigh} << 32 | about.nFileIndexLow;
    return 0;
}

class WindowsCalls final : public PlatformCalls {
  public:
    int open(const char *path, Access access) override {
        // Sharing for reads, writes and deletes lets the pass hold its two
        // handles at once and keeps other programs' handles from blocking
        // it, as on POSIX. Backup semantics let a directory be opened, so
        // that it is refused as no regular file, as on POSIX. The handle is
        // not inherited by any program this one might start.
        DWORD desired = access == Access::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
        HANDLE h =
            CreateFileA(path, desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return fail_with(GetLastError());
        int mode = (access == Access::read ? _O_RDONLY : _O_RDWR) | _O_BINARY | _O_NOINHERIT;
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), mode);
        if (fd < 0) {
            CloseHandle(h);
            errno = EMFILE;
        }
        return fd;
    }
    ssize_t pread(int fd, void *buf, size_t count, off_t offset) override {
        if (offset < 0)
            return fail_with(ERROR_NEGATIVE_SEEK);
        OVERLAPPED where = at_offset(offset);
        DWORD got = 0;
        if (!ReadFile(handle_of(fd), buf, transfer_size(count), &got, &where)) {
            DWORD error = GetLastError();
            // A read that starts at or past the end of the file.
            if (error == ERROR_HANDLE_EOF)
                return 0;
            return fail_with(error);
        }
        return static_cast<ssize_t>(got);
    }
    ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset) override {
        if (offset < 0)
            return fail_with(ERROR_NEGATIVE_SEEK);
        OVERLAPPED where = at_offset(offset);
        DWORD put = 0;
        if (!WriteFile(handle_of(fd), buf, transfer_size(count), &put, &where))
            return fail_with(GetLastError());
        return static_cast<ssize_t>(put);
    }
    int fstat(int fd, FileInfo &info) override {
        HANDLE h = handle_of(fd);
        if (h == INVALID_HANDLE_VALUE)
            return fail_with(ERROR_INVALID_HANDLE);
        return info_of(h, info);
    }
    int stat(const char *path, FileInfo &info) override {
        // A handle with no access to the data, which a file the program may
        // not read or write still gives.
        HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return fail_with(GetLastError());
        int r = info_of(h, info);
        CloseHandle(h);
        return r;
    }
    int fsync(int fd) override {
        if (!FlushFileBuffers(handle_of(fd)))
            return fail_with(GetLastError());
        return 0;
    }
    int close(int fd) override { return _close(fd); }
};

// Constant-initialized: no guard, no start-up code.
WindowsCalls windows_calls;

} // namespace

SysCalls &platform_calls() {
    return windows_calls;
}

// A new database on Windows: a named temporary file, marked for deletion
// until it is put in place, and removed by a console event that ends the
// process.
#include "db/new_file.h"
#include "db/sys_windows.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace {

int fail_with(DWORD error) {
    errno = errno_for(error);
    return -1;
}

// The temporary file a console event must remove, and the lock that keeps
// the handler from it while it is being put in place or discarded.
//
// The system calls the handler on a thread of its own while it holds the
// console's lock, which SetConsoleCtrlHandler takes too: so the handler is
// set once and never removed, and nothing that takes the console's lock is
// called with `pending_lock` held, or the two threads would each wait for
// the other's lock for ever.
CRITICAL_SECTION pending_lock;
char pending[NewFile::kMaxPath];

// Removes the temporary file, if any (open with sharing for deletes, so that
// it goes once the process has ended), and ends the process as the system's
// own handler would, never with status 0. The lock is never given back, so
// nothing is put in place after it.
BOOL WINAPI remove_pending(DWORD) {
    EnterCriticalSection(&pending_lock);
    if (pending[0] != '\0')
        DeleteFileA(pending);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void watch(const char *path) {
    static bool initialized = false;
    if (!initialized) {
        InitializeCriticalSection(&pending_lock);
        SetConsoleCtrlHandler(remove_pending, TRUE);
        initialized = true;
    }
    EnterCriticalSection(&pending_lock);
    snprintf(pending, sizeof pending, "%s", path);
    LeaveCriticalSection(&pending_lock);
}

void forget_pending() {
    EnterCriticalSection(&pending_lock);
    pending[0] = '\0';
    LeaveCriticalSection(&pending_lock);
}

// Whether the file of `h` goes when its last handle is closed.
bool set_doomed(HANDLE h, bool doomed) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = doomed;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Moves the closed temporary file to `path`, through to the disk before it
// returns. A read-only file cannot be replaced, so a read-only OUT (its
// attributes `out_attributes`) loses the attribute for the move and gets it
// back if the move fails; the new file carries it already.
DWORD move_into_place(const NewFile &made, const char *path, bool replace, DWORD out_attributes) {
    if (made.read_only)
        SetFileAttributesA(made.temp, FILE_ATTRIBUTE_READONLY);
    bool out_read_only = out_attributes != INVALID_FILE_ATTRIBUTES &&
                         (out_attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (out_read_only)
        SetFileAttributesA(path, out_attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(made.temp, path, how))
        return ERROR_SUCCESS;
    DWORD e = GetLastError();
    if (out_read_only)
        SetFileAttributesA(path, out_attributes);
    if (made.read_only)
        SetFileAttributesA(made.temp, FILE_ATTRIBUTE_NORMAL);
    return e;
}

// Whether the reparse point at `path` is a link: a symbolic link or a
// junction. Other reparse points (a file kept in the cloud, a deduplicated
// one) are the files they seem. One whose tag cannot be read is taken as a
// link, so that nothing is written through it unasked.
bool is_link(const char *path) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(path, &found);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    FindClose(h);
    return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
           found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

} // namespace

int PlatformCalls::lstat(const char *path, PathInfo &info) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail_with(GetLastError());
    info.symlink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link(path);
    info.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.mode = attributes & FILE_ATTRIBUTE_READONLY ? 0444 : 0666;
    return 0;
}

int PlatformCalls::create_unnamed(NewFile &made, int) {
    made.fd = -1;
    errno = EOPNOTSUPP;
    return -1;
}

int PlatformCalls::create_named(NewFile &made, int mode) {
    made.read_only = mode >= 0 && (mode & 0200) == 0;
    size_t length = strlen(made.dir);
    char last = length == 0 ? '\\' : made.dir[length - 1];
    const char *separator = last == '\\' || last == '/' || last == ':' ? "" : "\\";
    for (int attempt = 0; attempt < 100; ++attempt) {
        int n = snprintf(made.temp, sizeof made.temp, "%s%s.quellar-db-build-XXXXXX", made.dir,
                         separator);
        if (n < 0 || static_cast<size_t>(n) >= sizeof made.temp) {
            made.temp[0] = '\0';
            errno = ENAMETOOLONG;
            return made.fd = -1;
        }
        if (_mktemp_s(made.temp, static_cast<size_t>(n) + 1) != 0) {
            made.temp[0] = '\0';
            errno = EEXIST;
            return made.fd = -1;
        }
        watch(made.temp);
        HANDLE h =
            CreateFileA(made.temp, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            forget_pending();
            made.temp[0] = '\0';
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
                continue;
            return made.fd = fail_with(e);
        }
        // Marked for deletion until it is complete: should the process end
        // in any way, even killed, the system removes the file with its last
        // handle.
        set_doomed(h, true);
        made.fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (made.fd < 0) {
            CloseHandle(h);
            forget_pending();
            made.temp[0] = '\0';
            errno = EMFILE;
            return -1;
        }
        return made.fd;
    }
    errno = EEXIST;
    return made.fd = -1;
}

int PlatformCalls::put_in_place(NewFile &made, const char *path, bool replace) {
    DWORD out_attributes = replace ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    // The move needs the file closed, and so no longer marked for deletion.
    // From the clearing of the mark to the end of the move a console event
    // waits for the lock: it then finds the file in place and nothing to
    // remove, or, should the move fail, removes the file it left. Only a
    // process killed within these few calls leaves the file behind.
    EnterCriticalSection(&pending_lock);
    if (!set_doomed(handle_of(made.fd), false)) {
        DWORD e = GetLastError();
        LeaveCriticalSection(&pending_lock);
        return fail_with(e);
    }
    if (made.while_moving != nullptr)
        made.while_moving();
    _close(made.fd);
    made.fd = -1;
    DWORD e = move_into_place(made, path, replace, out_attributes);
    if (e == ERROR_SUCCESS) {
        made.temp[0] = '\0';
        pending[0] = '\0';
    }
    LeaveCriticalSection(&pending_lock);
    return e == ERROR_SUCCESS ? 0 : fail_with(e);
}

int PlatformCalls::sync_directory(const char *) {
    return 0;
}

int PlatformCalls::discard(NewFile &made) {
    SysCalls &steps = made.steps != nullptr ? *made.steps : *this;
    int r = 0, err = 0;
    EnterCriticalSection(&pending_lock);
    if (made.fd >= 0) {
        _close(made.fd); // marked for deletion, it goes with its handle
    } else if (made.temp[0] != '\0') {
        do
            r = steps.unlink_file(made.temp);
        while (r != 0 && errno == EINTR);
        err = errno;
    }
    made.fd = -1;
    made.temp[0] = '\0';
    pending[0] = '\0';
    LeaveCriticalSection(&pending_lock);
    if (r != 0)
        errno = err;
    return r;
}

int PlatformCalls::unlink_file(const char *path) {
    return DeleteFileA(path) ? 0 : fail_with(GetLastError());
}

bool directory_of(const char *path, char (&dir)[NewFile::kMaxPath]) {
    const char *slash = strrchr(path, '\\'), *other = strrchr(path, '/');
    if (other != nullptr && (slash == nullptr || other > slash))
        slash = other;
    size_t length;
    if (slash == nullptr)
        length = path[0] != '\0' && path[1] == ':' ? 2 : 0; // "C:name": the drive's own directory
    else if (slash == path || (slash == path + 2 && path[1] == ':'))
        length = static_cast<size_t>(slash - path) + 1; // the root, "\" or "C:\"
    else
        length = static_cast<size_t>(slash - path);
    if (length >= sizeof dir)
        return false;
    if (length == 0) {
        memcpy(dir, ".", 2);
        return true;
    }
    memcpy(dir, path, length);
    dir[length] = '\0';
    return true;
}

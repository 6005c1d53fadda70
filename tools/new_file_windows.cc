#include "new_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

bool look_at(const char *path, Entry &entry) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        errno = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? ENOENT
                : e == ERROR_ACCESS_DENIED                             ? EACCES
                                                                       : EIO;
        return false;
    }
    entry.symlink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.mode = attributes & FILE_ATTRIBUTE_READONLY ? 0444 : 0666;
    return true;
}

std::string directory_of(const char *path) {
    std::string p = path;
    size_t slash = p.find_last_of("/\\");
    if (slash == std::string::npos)
        return p.size() >= 2 && p[1] == ':' ? p.substr(0, 2) : ".";
    return slash == 0 || (slash == 2 && p[1] == ':') ? p.substr(0, slash + 1) : p.substr(0, slash);
}

// The temporary file a console event must remove, and the lock that keeps
// the handler from it while it is being put in place.
static CRITICAL_SECTION pending_lock;
static std::string pending;

// Runs on a thread of its own: removes the temporary file (open with
// sharing for deletes, so it goes once the process has ended) and ends the
// process as the system's own handler would, never with status 0. The lock
// is never given back, so nothing is put in place after it.
static BOOL WINAPI remove_pending(DWORD) {
    EnterCriticalSection(&pending_lock);
    if (!pending.empty())
        DeleteFileA(pending.c_str());
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

static void watch(const std::string &path) {
    static bool initialized = false;
    if (!initialized) {
        InitializeCriticalSection(&pending_lock);
        initialized = true;
    }
    EnterCriticalSection(&pending_lock);
    pending = path;
    LeaveCriticalSection(&pending_lock);
    SetConsoleCtrlHandler(remove_pending, TRUE);
}

// Called with the lock held.
static void forget_pending() {
    pending.clear();
    SetConsoleCtrlHandler(remove_pending, FALSE);
}

// Whether the file of `h` goes when its last handle is closed.
static bool set_doomed(HANDLE h, bool doomed) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = doomed;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

bool create_beside(const char *out_path, int mode, NewFile &made) {
    made.dir = directory_of(out_path);
    made.unnamed = false;
    made.read_only = mode >= 0 && (mode & 0200) == 0;
    char last = made.dir.empty() ? '\\' : made.dir.back();
    std::string base = made.dir + (last == '\\' || last == '/' || last == ':' ? "" : "\\");
    for (int attempt = 0; attempt < 100; ++attempt) {
        made.temp = base + ".quellar-db-build-XXXXXX";
        if (_mktemp_s(&made.temp[0], made.temp.size() + 1) != 0)
            return false;
        watch(made.temp);
        HANDLE h = CreateFileA(made.temp.c_str(), GENERIC_WRITE | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD e = GetLastError();
            EnterCriticalSection(&pending_lock);
            forget_pending();
            LeaveCriticalSection(&pending_lock);
            if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
                continue;
            errno = e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? ENOENT
                    : e == ERROR_ACCESS_DENIED                             ? EACCES
                                                                           : EIO;
            return false;
        }
        // Marked for deletion until it is complete: should the process end
        // in any way, even killed, the system removes the file with its
        // last handle.
        set_doomed(h, true);
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd >= 0)
            made.stream = _fdopen(fd, "wb");
        if (made.stream == nullptr) {
            if (fd >= 0)
                _close(fd);
            else
                CloseHandle(h);
            EnterCriticalSection(&pending_lock);
            DeleteFileA(made.temp.c_str());
            forget_pending();
            LeaveCriticalSection(&pending_lock);
            errno = EMFILE;
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

// Moves the closed temporary file to `out_path`, through to the disk before
// it returns. A read-only file cannot be replaced, so a read-only OUT loses
// the attribute for the move and gets it back if the move fails; the new
// file carries it already.
static DWORD move_into_place(const NewFile &made, const char *out_path, bool replace) {
    if (made.read_only)
        SetFileAttributesA(made.temp.c_str(), FILE_ATTRIBUTE_READONLY);
    DWORD out_attributes = replace ? GetFileAttributesA(out_path) : INVALID_FILE_ATTRIBUTES;
    bool out_read_only = out_attributes != INVALID_FILE_ATTRIBUTES &&
                         (out_attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (out_read_only)
        SetFileAttributesA(out_path, out_attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExA(made.temp.c_str(), out_path, how))
        return ERROR_SUCCESS;
    DWORD e = GetLastError();
    if (out_read_only)
        SetFileAttributesA(out_path, out_attributes);
    if (made.read_only)
        SetFileAttributesA(made.temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    return e;
}

bool put_in_place(const char *out_path, NewFile &made, bool replace) {
    FILE *f = made.stream;
    bool ok = fflush(f) == 0 && !ferror(f) && _commit(_fileno(f)) == 0;
    int err = errno;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    EnterCriticalSection(&pending_lock);
    if (ok && !set_doomed(h, false)) {
        ok = false;
        err = EIO;
    }
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) {
        DWORD e = move_into_place(made, out_path, replace);
        if (e != ERROR_SUCCESS) {
            ok = false;
            err = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST
                  : e == ERROR_ACCESS_DENIED                          ? EACCES
                                                                      : EIO;
        }
    }
    if (!ok)
        DeleteFileA(made.temp.c_str());
    forget_pending();
    LeaveCriticalSection(&pending_lock);
    errno = err;
    return ok;
}

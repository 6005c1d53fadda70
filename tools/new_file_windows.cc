#include "new_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

std::string directory_of(const char *path) {
    std::string p = path;
    size_t slash = p.find_last_of("/\\");
    if (slash == std::string::npos)
        return p.size() >= 2 && p[1] == ':' ? p.substr(0, 2) : ".";
    return slash == 0 || (slash == 2 && p[1] == ':') ? p.substr(0, slash + 1) : p.substr(0, slash);
}

bool create_beside(const char *out_path, NewFile &made) {
    made.dir = directory_of(out_path);
    char last = made.dir.empty() ? '\\' : made.dir.back();
    std::string base = made.dir + (last == '\\' || last == '/' || last == ':' ? "" : "\\");
    for (int attempt = 0; attempt < 100; ++attempt) {
        made.temp = base + ".quellar-db-build-XXXXXX";
        if (_mktemp_s(&made.temp[0], made.temp.size() + 1) != 0)
            return false;
        int fd = _open(made.temp.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                       _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        made.stream = _fdopen(fd, "wb");
        if (made.stream == nullptr) {
            int err = errno;
            _close(fd);
            _unlink(made.temp.c_str());
            errno = err;
            return false;
        }
        return true;
    }
    errno = EEXIST;
    return false;
}

bool put_in_place(const char *out_path, NewFile &made, bool replace) {
    FILE *f = made.stream;
    bool ok = fflush(f) == 0 && !ferror(f) && _commit(_fileno(f)) == 0;
    int err = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // In one step, and through to the disk before it returns; over the file
    // there only when asked to.
    DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (ok && !MoveFileExA(made.temp.c_str(), out_path, how)) {
        ok = false;
        DWORD e = GetLastError();
        err = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST
              : e == ERROR_ACCESS_DENIED                          ? EACCES
                                                                  : EIO;
    }
    if (!ok) {
        _unlink(made.temp.c_str());
        errno = err;
        return false;
    }
    return true;
}

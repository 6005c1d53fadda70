#include "new_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string directory_of(const char *path) {
    std::string p = path;
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

bool create_beside(const char *out_path, NewFile &made) {
    made.dir = directory_of(out_path);
    made.temp = made.dir + "/.quellar-db-build-XXXXXX";
    int fd = mkstemp(&made.temp[0]);
    if (fd < 0)
        return false;
    // mkstemp makes the file private; the database gets the mode that a
    // plain creation would give it.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    made.stream = fdopen(fd, "wb");
    if (made.stream == nullptr) {
        int err = errno;
        close(fd);
        unlink(made.temp.c_str());
        errno = err;
        return false;
    }
    return true;
}

bool put_in_place(const char *out_path, NewFile &made) {
    FILE *f = made.stream;
    bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
    int err = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(made.temp.c_str(), out_path) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(made.temp.c_str());
        errno = err;
        return false;
    }
    int dir = open(made.dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

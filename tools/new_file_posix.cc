#include "new_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string directory_of(const char *path) {
    std::string p = path;
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

// The temporary file an interrupt must remove, kept where a signal handler
// may read it; empty while there is none.
static char pending[4096];

static void remove_pending(int sig) {
    if (pending[0] != '\0')
        unlink(pending);
    signal(sig, SIG_DFL);
    raise(sig);
}

static const int kInterrupts[] = {SIGHUP, SIGINT, SIGTERM};
// What each did before; one that was ignored (as under nohup) stays so.
static void (*before[3])(int);

static void forget_pending() {
    for (size_t i = 0; i < 3; ++i)
        if (before[i] != SIG_IGN)
            signal(kInterrupts[i], before[i]);
    pending[0] = '\0';
}

// Makes the temporary file from `pattern`, in `pending` itself, with the
// handlers already in place: there is no moment at which the file exists
// and an interrupt would leave it.
static int make_pending(const std::string &pattern) {
    if (pattern.size() >= sizeof pending) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(pending, pattern.c_str(), pattern.size() + 1);
    for (size_t i = 0; i < 3; ++i) {
        before[i] = signal(kInterrupts[i], remove_pending);
        if (before[i] == SIG_IGN)
            signal(kInterrupts[i], SIG_IGN);
    }
    int fd = mkstemp(pending);
    if (fd < 0) {
        int err = errno;
        forget_pending();
        errno = err;
    }
    return fd;
}

bool create_beside(const char *out_path, NewFile &made) {
    made.dir = directory_of(out_path);
    int fd = make_pending(made.dir + "/.quellar-db-build-XXXXXX");
    if (fd < 0)
        return false;
    made.temp = pending;
    // mkstemp makes the file private; the database gets the mode of the
    // file it replaces, or the one a plain creation would give it.
    struct stat st;
    mode_t mode;
    if (stat(out_path, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    made.stream = fdopen(fd, "wb");
    if (made.stream == nullptr) {
        int err = errno;
        close(fd);
        unlink(made.temp.c_str());
        forget_pending();
        errno = err;
        return false;
    }
    return true;
}

// Renames `temp` to `out` only if nothing is there: a hard link fails when
// `out` exists, and the temporary name then goes. A file system without
// hard links gets a plain rename after one more look.
static int rename_new(const char *temp, const char *out) {
    if (link(temp, out) == 0) {
        unlink(temp);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP)
        return -1;
    if (access(out, F_OK) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(temp, out);
}

bool put_in_place(const char *out_path, NewFile &made, bool replace) {
    FILE *f = made.stream;
    bool ok = fflush(f) == 0 && !ferror(f) && fsync(fileno(f)) == 0;
    int err = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && (replace ? rename(made.temp.c_str(), out_path)
                       : rename_new(made.temp.c_str(), out_path)) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(made.temp.c_str());
        forget_pending();
        errno = err;
        return false;
    }
    forget_pending();
    int dir = open(made.dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

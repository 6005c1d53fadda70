#include "new_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool look_at(const char *path, Entry &entry) {
    struct stat st;
    if (lstat(path, &st) != 0)
        return false;
    entry.symlink = S_ISLNK(st.st_mode);
    entry.mode = static_cast<unsigned>(st.st_mode & 07777);
    return true;
}

std::string directory_of(const char *path) {
    std::string p = path;
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

// The named temporary file a terminating signal must remove, kept where a
// signal handler may read it; empty while there is none.
static char pending[4096];

static void remove_pending(int sig) {
    if (pending[0] != '\0')
        unlink(pending);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Every signal whose default ends the process and that a person, a script
// or a limit sends: all but KILL, which cannot be caught, and PIPE and XFSZ,
// which the program ignores.
static const int kInterrupts[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
static const size_t kInterruptCount = sizeof kInterrupts / sizeof kInterrupts[0];
// What each did before; one that was ignored (as under nohup) stays so.
static void (*before[kInterruptCount])(int);

// Makes `path` the pending name, with the handlers in place before the
// file is made: there is no moment at which it exists and a signal would
// leave it.
static bool watch(const std::string &path) {
    if (path.size() >= sizeof pending) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(pending, path.c_str(), path.size() + 1);
    for (size_t i = 0; i < kInterruptCount; ++i) {
        before[i] = signal(kInterrupts[i], remove_pending);
        if (before[i] == SIG_IGN)
            signal(kInterrupts[i], SIG_IGN);
    }
    return true;
}

static void forget_pending() {
    for (size_t i = 0; i < kInterruptCount; ++i)
        if (before[i] != SIG_IGN)
            signal(kInterrupts[i], before[i]);
    pending[0] = '\0';
}

static std::string temp_pattern(const NewFile &made) {
    return made.dir + "/.quellar-db-build-XXXXXX";
}

// An unnamed file in `dir`, or -1 with errno set; EOPNOTSUPP when the
// system or the file system makes no unnamed files.
static int open_unnamed(const std::string &dir) {
#ifdef O_TMPFILE
    int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // A file system without unnamed files refuses with EOPNOTSUPP; a
    // kernel that predates them takes the flag for O_DIRECTORY (EISDIR) or
    // rejects it (EINVAL).
    if (fd < 0 && (errno == EISDIR || errno == EINVAL || errno == ENOTSUP))
        errno = EOPNOTSUPP;
    return fd;
#else
    (void)dir;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool create_beside(const char *out_path, int mode, NewFile &made) {
    made.dir = directory_of(out_path);
    made.temp.clear();
    int fd = open_unnamed(made.dir);
    made.unnamed = fd >= 0;
    if (fd < 0) {
        if (errno != EOPNOTSUPP || !watch(temp_pattern(made)))
            return false;
        fd = mkstemp(pending);
        if (fd < 0) {
            int err = errno;
            forget_pending();
            errno = err;
            return false;
        }
        made.temp = pending;
    }
    // The file is made private; the database gets the mode of the file it
    // replaces, or the one a plain creation would give it.
    mode_t bits;
    if (mode >= 0) {
        bits = static_cast<mode_t>(mode);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        bits = 0666 & ~mask;
    }
    if (fchmod(fd, bits) == 0)
        made.stream = fdopen(fd, "wb");
    if (made.stream == nullptr) {
        int err = errno;
        close(fd);
        if (!made.unnamed) {
            unlink(made.temp.c_str());
            forget_pending();
        }
        errno = err;
        return false;
    }
    return true;
}

// Gives the unnamed file `fd` the name `path`; EEXIST when something is
// there. Through /proc, which needs no privilege, or where /proc is not
// mounted by the descriptor itself, which needs CAP_DAC_READ_SEARCH.
static int link_unnamed(int fd, const char *path) {
#ifdef O_TMPFILE
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
#else
    (void)fd;
    (void)path;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// Names the unnamed file with a fresh temporary name, watched as a named
// one is, so that it can be renamed over OUT: linking never replaces.
static bool name_unnamed(int fd, NewFile &made) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(getpid()) << 32;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temp_pattern(made);
        for (size_t i = name.size() - 6; i < name.size(); ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            name[i] = digits[(seed >> 33) % 36];
        }
        if (!watch(name))
            return false;
        if (link_unnamed(fd, pending) == 0) {
            made.temp = pending;
            return true;
        }
        int err = errno;
        forget_pending();
        errno = err;
        if (errno != EEXIST)
            return false;
    }
    return false;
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

// Puts the complete file in place: an unnamed one that replaces nothing is
// linked at `out_path` directly, which fails if anything is there.
static bool place(const char *out_path, NewFile &made, int fd, bool replace) {
    if (made.unnamed && !replace)
        return link_unnamed(fd, out_path) == 0;
    if (made.unnamed && !name_unnamed(fd, made))
        return false;
    return (replace ? rename(made.temp.c_str(), out_path)
                    : rename_new(made.temp.c_str(), out_path)) == 0;
}

bool put_in_place(const char *out_path, NewFile &made, bool replace) {
    FILE *f = made.stream;
    int fd = fileno(f);
    bool ok = fflush(f) == 0 && !ferror(f) && fsync(fd) == 0 && place(out_path, made, fd, replace);
    int err = errno;
    if (!ok && !made.temp.empty())
        unlink(made.temp.c_str());
    if (pending[0] != '\0')
        forget_pending();
    // Closed only now, as an unnamed file is linked through its descriptor;
    // what it holds is on the disk already, so the close can lose nothing.
    fclose(f);
    if (!ok) {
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

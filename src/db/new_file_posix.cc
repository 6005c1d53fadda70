// A new database on a POSIX system: unnamed where the system has O_TMPFILE
// and the file system allows it, else a named temporary file removed by
// every catchable signal that ends the process.
#include "db/new_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The named temporary file a terminating signal must remove, kept where a
// signal handler may read it; empty while there is none.
char pending[NewFile::kMaxPath];

void remove_pending(int sig) {
    if (pending[0] != '\0')
        unlink(pending);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Every signal whose default ends the process and that a person, a script
// or a limit sends: all but KILL, which cannot be caught, and PIPE and XFSZ,
// which the programs ignore.
const int kInterrupts[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                           SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
const size_t kInterruptCount = sizeof kInterrupts / sizeof kInterrupts[0];
// What each did before; one that was ignored (as under nohup) stays so.
void (*before[kInterruptCount])(int);

// Makes `path` the pending name, with the handlers in place before the file
// is made: there is no moment at which it exists and a signal would leave
// it.
bool watch(const char *path) {
    size_t length = strlen(path);
    if (length >= sizeof pending) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(pending, path, length + 1);
    for (size_t i = 0; i < kInterruptCount; ++i) {
        before[i] = signal(kInterrupts[i], remove_pending);
        if (before[i] == SIG_IGN)
            signal(kInterrupts[i], SIG_IGN);
    }
    return true;
}

void forget_pending() {
    if (pending[0] == '\0')
        return;
    for (size_t i = 0; i < kInterruptCount; ++i)
        if (before[i] != SIG_IGN)
            signal(kInterrupts[i], before[i]);
    pending[0] = '\0';
}

// `made.dir` + "/.quellar-db-build-XXXXXX" in `made.temp`.
bool set_temp_pattern(NewFile &made) {
    int n = snprintf(made.temp, sizeof made.temp, "%s/.quellar-db-build-XXXXXX", made.dir);
    if (n < 0 || static_cast<size_t>(n) >= sizeof made.temp) {
        made.temp[0] = '\0';
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// The file is made private; the database gets the bits asked for, or those
// a plain creation would give it.
int set_mode(int fd, int mode) {
    mode_t bits;
    if (mode >= 0) {
        bits = static_cast<mode_t>(mode);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        bits = 0666 & ~mask;
    }
    return fchmod(fd, bits);
}

// The name of an open descriptor under /proc.
struct ProcName {
    char path[64];
    explicit ProcName(int fd) { snprintf(path, sizeof path, "/proc/self/fd/%d", fd); }
};

// Gives the unnamed file `fd` the name `path`, through its name under /proc
// or through the descriptor itself; EOPNOTSUPP where the platform makes no
// unnamed files.
int link_unnamed_file(int fd, const char *path, bool by_descriptor) {
#ifdef O_TMPFILE
    if (by_descriptor)
        return linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH);
    return linkat(AT_FDCWD, ProcName(fd).path, AT_FDCWD, path, AT_SYMLINK_FOLLOW);
#else
    (void)fd;
    (void)path;
    (void)by_descriptor;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// The seam that takes the steps of `made`: the one it was made through.
SysCalls &steps_of(NewFile &made, SysCalls &platform) {
    return made.steps != nullptr ? *made.steps : platform;
}

// A step, taken again while it is interrupted.
template <class Step> int retried(Step step) {
    for (;;) {
        int r = step();
        if (r == 0 || errno != EINTR)
            return r;
    }
}

// Gives the unnamed file `fd` the name `path`; EEXIST when something is
// there. Through /proc, which needs no privilege, or should /proc have gone
// since the file was made, through the descriptor itself, which needs
// CAP_DAC_READ_SEARCH.
int link_unnamed(SysCalls &steps, int fd, const char *path) {
    if (retried([&] { return steps.link_by_proc(fd, path); }) == 0)
        return 0;
    if (errno != ENOENT)
        return -1;
    return retried([&] { return steps.link_by_descriptor(fd, path); });
}

// Names the unnamed file with a fresh temporary name, watched as a named
// one is, so that it can be renamed over OUT: a link never replaces.
bool name_unnamed(SysCalls &steps, NewFile &made) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(getpid()) << 32;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!set_temp_pattern(made))
            return false;
        for (size_t i = strlen(made.temp) - 6; made.temp[i] != '\0'; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            made.temp[i] = digits[(seed >> 33) % 36];
        }
        if (!watch(made.temp))
            return false;
        if (link_unnamed(steps, made.fd, made.temp) == 0)
            return true;
        int err = errno;
        forget_pending();
        made.temp[0] = '\0';
        errno = err;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Renames `temp` to `out` only if nothing is there: a hard link fails when
// `out` exists, and the temporary name then goes. A file system without
// hard links gets a plain rename after one more look.
// Puts the file named `temp` at `out`, which must hold nothing. Once it is
// at `out`, `temp_left` says whether its temporary name could not be
// removed (errno then says why).
int rename_new(SysCalls &steps, const char *temp, const char *out, bool &temp_left) {
    temp_left = false;
    if (retried([&] { return steps.hard_link(temp, out); }) == 0) {
        temp_left = retried([&] { return steps.unlink_file(temp); }) != 0;
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOTSUP)
        return -1;
    // A symbolic link is there too, dangling or not.
    PathInfo there;
    if (sys_lstat(steps, out, there) == 0) {
        errno = EEXIST;
        return -1;
    }
    return retried([&] { return steps.rename_file(temp, out); });
}

// Renames `temp` over the file at `out`, but never over a symbolic link that
// has taken its place since it was looked at (ELOOP): the rename would
// replace the link. One that appears after this last look is still
// replaced, the link itself and never the file it points to.
int rename_over(SysCalls &steps, const char *temp, const char *out) {
    PathInfo there;
    if (sys_lstat(steps, out, there) == 0 && there.symlink) {
        errno = ELOOP;
        return -1;
    }
    return retried([&] { return steps.rename_file(temp, out); });
}

} // namespace

int PlatformCalls::lstat(const char *path, PathInfo &info) {
    struct stat st;
    if (::lstat(path, &st) != 0)
        return -1;
    info.symlink = S_ISLNK(st.st_mode);
    info.directory = S_ISDIR(st.st_mode);
    info.mode = static_cast<unsigned>(st.st_mode & 07777);
    return 0;
}

int PlatformCalls::create_unnamed(NewFile &made, int mode) {
#ifdef O_TMPFILE
    made.fd = ::open(made.dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (made.fd < 0) {
        // A file system without unnamed files refuses with EOPNOTSUPP; a
        // kernel that predates them takes the flag for O_DIRECTORY (EISDIR)
        // or rejects it (EINVAL).
        if (errno == EISDIR || errno == EINVAL || errno == ENOTSUP)
            errno = EOPNOTSUPP;
        return -1;
    }
    // Without /proc (a chroot, a bare container) the finished file could be
    // named only with a privilege the builder may lack: a named file then
    // serves, rather than a whole build that cannot be put in place.
    ProcName proc(made.fd);
    bool nameable = access(proc.path, F_OK) == 0;
    if (!nameable || set_mode(made.fd, mode) != 0) {
        int err = nameable ? errno : EOPNOTSUPP;
        ::close(made.fd);
        made.fd = -1;
        errno = err;
        return -1;
    }
    return made.fd;
#else
    (void)mode;
    errno = EOPNOTSUPP;
    return made.fd = -1;
#endif
}

int PlatformCalls::create_named(NewFile &made, int mode) {
    if (!set_temp_pattern(made) || !watch(made.temp))
        return made.fd = -1;
    made.fd = mkstemp(pending);
    if (made.fd < 0) {
        int err = errno;
        forget_pending();
        made.temp[0] = '\0';
        errno = err;
        return -1;
    }
    memcpy(made.temp, pending, sizeof made.temp);
    if (fcntl(made.fd, F_SETFD, FD_CLOEXEC) == 0 && set_mode(made.fd, mode) == 0)
        return made.fd;
    int err = errno;
    discard(made);
    errno = err;
    return -1;
}

int PlatformCalls::put_in_place(NewFile &made, const char *path, bool replace) {
    SysCalls &steps = steps_of(made, *this);
    // An unnamed file that replaces nothing is linked at `path` directly,
    // which fails if anything is there.
    if (made.temp[0] == '\0') {
        if (!replace ? link_unnamed(steps, made.fd, path) != 0 : !name_unnamed(steps, made))
            return -1;
    }
    bool temp_left = false;
    if (made.temp[0] != '\0' && (replace ? rename_over(steps, made.temp, path)
                                         : rename_new(steps, made.temp, path, temp_left)) != 0)
        return -1;
    const int why_left = errno;
    if (!temp_left)
        made.temp[0] = '\0';
    forget_pending();
    // What the file holds is on the disk already, so the close can lose
    // nothing.
    ::close(made.fd);
    made.fd = -1;
    errno = why_left;
    return 0;
}

int PlatformCalls::sync_directory(const char *dir) {
    int fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int r = ::fsync(fd);
    int err = errno;
    ::close(fd);
    errno = err;
    return r;
}

int PlatformCalls::discard(NewFile &made) {
    SysCalls &steps = steps_of(made, *this);
    int r = 0, err = 0;
    if (made.temp[0] != '\0' && retried([&] { return steps.unlink_file(made.temp); }) != 0) {
        r = -1;
        err = errno;
    }
    made.temp[0] = '\0';
    forget_pending();
    if (made.fd >= 0)
        ::close(made.fd);
    made.fd = -1;
    if (r != 0)
        errno = err;
    return r;
}

int PlatformCalls::link_by_proc(int fd, const char *path) {
    return link_unnamed_file(fd, path, false);
}

int PlatformCalls::link_by_descriptor(int fd, const char *path) {
    return link_unnamed_file(fd, path, true);
}

int PlatformCalls::hard_link(const char *from, const char *to) {
    return ::link(from, to);
}

int PlatformCalls::rename_file(const char *from, const char *to) {
    return ::rename(from, to);
}

int PlatformCalls::unlink_file(const char *path) {
    return ::unlink(path);
}

bool directory_of(const char *path, char (&dir)[NewFile::kMaxPath]) {
    const char *slash = strrchr(path, '/');
    size_t length = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
    if (slash == nullptr) {
        memcpy(dir, ".", 2);
        return true;
    }
    if (length >= sizeof dir)
        return false;
    memcpy(dir, path, length);
    dir[length] = '\0';
    return true;
}

// What the process needs around the run on a POSIX system: standard
// descriptors that cannot be mistaken for the data file, signals that cannot
// cut a pass in half, whether a stream is a terminal and the console's
// writes.
#include "app/process.h"

#include "db/sys.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool is_terminal(FILE *out) {
    return isatty(fileno(out)) != 0;
}

bool open_standard_descriptors(SysCalls &calls, const char *program) {
    bool err_open = fcntl(STDERR_FILENO, F_GETFD) != -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one just found closed.
        int opened = sys_open(calls, "/dev/null", Access::read_write);
        if (opened != fd) {
            int saved = errno;
            if (opened >= 0)
                sys_close(calls, opened);
            if (err_open)
                fprintf(stderr, "%s: /dev/null: %s\n", program,
                        opened >= 0 ? "opened as the wrong descriptor" : strerror(saved));
            return false;
        }
        // A standard descriptor stays open across an exec, as any other.
        fcntl(fd, F_SETFD, 0);
    }
    return true;
}

void ignore_write_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void write_console(FILE *out, const char *text, size_t count) {
    fwrite(text, 1, count, out);
}

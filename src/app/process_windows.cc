// What the process needs around the run on Windows: standard descriptors
// that cannot be mistaken for the data file, whether a stream is a console
// and the console's writes.
#include "app/process.h"

#include "db/sys.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <io.h>

bool is_terminal(FILE *out) {
    // _isatty is true for any character device, NUL included; only a
    // console answers GetConsoleMode.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool open_standard_descriptors(SysCalls &calls, const char *program) {
    // A descriptor the process was started without has no handle behind it
    // (the C library marks it with -2, or -1 when it is closed).
    auto closed = [](int fd) { return _get_osfhandle(fd) < 0; };
    bool err_open = !closed(2);
    for (int fd = 0; fd <= 2; ++fd) {
        if (!closed(fd))
            continue;
        // The C library gives the lowest free descriptor, which is the one
        // just found closed when the lower ones are open.
        int opened = sys_open(calls, "NUL", Access::read_write);
        if (opened < 0 || (opened != fd && _dup2(opened, fd) != 0)) {
            int saved = errno;
            if (opened >= 0)
                sys_close(calls, opened);
            if (err_open)
                fprintf(stderr, "%s: NUL: %s\n", program, strerror(saved));
            return false;
        }
        if (opened != fd)
            sys_close(calls, opened);
        // The standard streams were set up before, on nothing; text goes
        // through the descriptor from now on.
        FILE *stream = fd == 0 ? stdin : fd == 1 ? stdout : stderr;
        clearerr(stream);
    }
    return true;
}

void ignore_write_signals() {
    // Windows raises no signal for a closed pipe or a file-size limit: the
    // write itself fails, and is reported as any other.
}

void write_console(FILE *out, const char *text, size_t count) {
    fwrite(text, 1, count, out);
}

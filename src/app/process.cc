// What the process needs around the run on every platform, once the
// platform has said whether a stream is a terminal: the buffering of
// standard output, and which standard streams a file is.
#include "app/process.h"

#include "db/sys.h"

void set_output_buffering(FILE *out, char (&buffer)[kOutputBufferSize]) {
    // glibc ignores the size it is given without a buffer, so it is given one.
    if (is_terminal(out))
        setvbuf(out, nullptr, _IONBF, 0);
    else
        setvbuf(out, buffer, _IOFBF, sizeof buffer);
}

StandardStreams identify_standard_streams(SysCalls &calls) {
    StandardStreams s;
    if (sys_fstat(calls, 1, s.out) < 0)
        s.out = FileInfo{};
    if (sys_fstat(calls, 2, s.err) < 0)
        s.err = FileInfo{};
    return s;
}

OwnOutput own_output(const StandardStreams &streams, const FileInfo &file) {
    OwnOutput own;
    own.out = same_file(streams.out, file);
    own.err = same_file(streams.err, file);
    return own;
}

bool report_own_output(const OwnOutput &own, const char *program, const char *path, FILE *out,
                       FILE *err) {
    if (own.out && !own.err && err != nullptr)
        fprintf(err, "%s: %s: is also standard output\n", program, path);
    else if (own.err && !own.out && out != nullptr)
        fprintf(out, "%s: %s: is also standard error\n", program, path);
    return own.any();
}

// quellar-db check: opens the file read-only, has it analysed
// (check_analysis.h) and tells what the analysis found (check_report.h).
#include "check/check.h"

#include "app/process.h"
#include "check/check_analysis.h"
#include "check/check_report.h"
#include "db/record_io.h"
#include "open_to_read.h"
#include "say.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

int fail(FILE *err, const char *path, const char *reason) {
    say(err, "%s: %s\n", path, reason);
    return kDbExitFailure;
}

// The check of the file open as `f`, which it leaves open.
int check_open_file(SysCalls &calls, const OpenedDayFile &f, const char *path, FILE *out,
                    FILE *err) {
    checking::Analysis a;
    checking::analyse_file(calls, f, a);
    if (a.err != 0)
        return fail(err, path, strerror(a.err));
    if (a.no_database) {
        checking::write_not_a_database(err, path, a.first);
        return kDbExitFailure;
    }
    checking::write_analysis(a, out);
    return checking::anything_found(a) ? kDbExitFailure : kDbExitOk;
}

} // namespace

int check_database(SysCalls &calls, const char *path, FILE *out, FILE *err,
                   const StandardStreams &streams) {
    OpenedDayFile f;
    if (!open_to_read(calls, streams, kProgramName, path, out, err, f))
        return kDbExitFailure;
    // Check keeps a few bytes for each record, which a file of a few
    // hundred gigabytes may not find: that is a failure to say, not a crash.
    int status;
    try {
        status = check_open_file(calls, f, path, out, err);
    } catch (const std::bad_alloc &) {
        status = fail(err, path, strerror(ENOMEM));
    }
    sys_close(calls, f.fd);
    return status;
}

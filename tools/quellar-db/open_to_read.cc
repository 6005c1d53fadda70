/*
 * Opens a database for reading and refuses it with one message, checking first for a standard
 * stream.
 */
#include "open_to_read.h"

#include "app/process.h"
#include "app/run.h"
#include "db/record_io.h"
#include "db/sys.h"

bool open_to_read(SysCalls &calls, const StandardStreams &streams, const char *program,
                  const char *path, FILE *out, FILE *err, OpenedDayFile &f) {
    f = open_day_file(calls, path, Access::read);
    if (report_own_output(own_output(streams, f.info), program, path, out, err)) {
        // The stream refusal applies even when the open failed, so there may be no handle to
        // close.
        if (f.outcome == OpenedDayFile::opened)
            sys_close(calls, f.fd);
        return false;
    }
    if (f.outcome != OpenedDayFile::opened) {
        report_unopened(err, program, path, f.outcome, f.err, false);
        return false;
    }
    return true;
}

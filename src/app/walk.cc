#include "app/run.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

using record_format::kRecordSize;

long progress_percent(off_t offset, off_t file_length) {
    if (file_length <= 0)
        return 0;
    if (offset >= 0 && offset <= INT64_MAX / 100)
        return static_cast<long>(offset * 100 / file_length);
    // Beyond, a 128-bit product: the value must be exact for every length.
    __extension__ typedef __int128 wide;
    wide scaled = static_cast<wide>(offset) * 100;
    return static_cast<long>(scaled / file_length);
}

WalkResult walk_source_records(DayHandle &reader, off_t file_length, RecordStep step, void *context,
                               const IoFailure *step_failure, FILE *out) {
    WalkResult result;
    DayRecord buffer;
    fputs("Percent Complete :   0%...", out);
    for (;;) {
        // The source is looked at where the cache holds it, and held there
        // until the next one: the step may read many other blocks meanwhile.
        ssize_t n;
        const DayRecord *source = view_day_record(reader, buffer, n, true);
        if (n < 0) {
            result.failure = {"read", errno};
            return result;
        }
        if (n == 0)
            return result;
        if (n < static_cast<ssize_t>(kRecordSize)) {
            result.trailing_bytes = n;
            return result;
        }
        off_t offset = seek_day_handle(reader, 0, SEEK_CUR);
        if (offset < 0) {
            result.failure = {"seek", errno};
            return result;
        }
        long percent = progress_percent(offset, file_length);
        write_progress_update(out, percent);
        switch (step(context, *source, percent)) {
        case StepResult::rewritten:
            ++result.changes;
            break;
        case StepResult::failed:
            result.failure = *step_failure;
            return result;
        case StepResult::unchanged:
            break;
        }
    }
}

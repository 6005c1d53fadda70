#include "app/run.h"

#include <cerrno>

using record_format::kRecordSize;

long progress_percent(off_t offset, off_t file_length) {
    if (file_length <= 0)
        return 0;
    // In two parts, so that offset * 100 cannot overflow: exact while
    // file_length * 100 fits in 64 bits, whatever the offset.
    off_t whole = offset / file_length, rest = offset % file_length;
    return static_cast<long>(whole * 100 + rest * 100 / file_length);
}

WalkResult walk_source_records(DayHandle &reader, off_t file_length, RecordStep step, void *context,
                               const IoFailure *step_failure, FILE *out) {
    WalkResult result;
    DayRecord buffer;
    fputs("Percent Complete :   0%...", out);
    for (off_t offset = 0;; offset += static_cast<off_t>(kRecordSize)) {
        // The source is looked at where the cache holds it, and held there
        // until the next one: the step may read many other blocks meanwhile.
        ssize_t n;
        const DayRecord *source = view_day_record(reader, offset, buffer, n, true);
        if (n < 0) {
            result.failure = {"read", errno};
            return result;
        }
        if (n == 0)
            return result;
        if (source == nullptr) {
            result.trailing_bytes = n;
            return result;
        }
        long percent = progress_percent(offset + static_cast<off_t>(kRecordSize), file_length);
        write_progress_update(out, percent);
        StepResult did = step(context, *source);
        switch (did.kind) {
        case StepResult::rewritten:
            ++result.changes;
            write_change_line(out, did.year, did.month, did.day, percent);
            break;
        case StepResult::failed:
            result.failure = *step_failure;
            return result;
        case StepResult::undated:
            if (result.undated++ == 0)
                result.first_undated = offset;
            break;
        case StepResult::unchanged:
            break;
        }
    }
}
